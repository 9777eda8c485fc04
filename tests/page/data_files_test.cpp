#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include "page/data_files.h"
#include "page/page_screen.h"
#include "page_fixture.h"

class DataFilesTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        crt_clr_scr();
    }

    // The local screen as text, one line per row.
    static std::string local_screen() { return screen_dump_text(); }

    // Joins the encoded records without separators, so record i starts at byte 342 * i and the
    // list order gives the indexes that the tests expect.
    static std::string user_dat_bytes(std::initializer_list<UserRecord> records)
    {
        std::string bytes;
        for (const auto& r : records) {
            UserRecordBytes b = encode_user_record(r);
            bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        return bytes;
    }

    static UserRecord account(const char* caller, const char* page)
    {
        UserRecord r;
        r.caller_name = caller;
        r.page_name = page;
        r.page_root = "PAGES";
        r.account_flag = whole_name_flag;
        return r;
    }

    static UserRecord earlier_account(const char* caller, const char* page)
    {
        UserRecord r = account(caller, page);
        r.account_flag = run_together_name_flag;
        return r;
    }
};

// Each text field takes one length byte plus its maximum length, which gives the offsets: a
// 50-character name ends at 51, the 20-character page name at 72, the next 50 at 123. The space
// value takes four bytes from 255, and the flag at 341 is the last of 342.
TEST(UserRecordLayout, FieldsLieAtTheirOffsetsAsLengthByteAndCharacters)
{
    UserRecord r;
    r.caller_name = "JOHN DOE";
    r.page_name = "JOHN";
    r.page_root = "PAGES";
    r.theme1 = "one";
    r.theme2 = "two";
    r.theme3 = "three";
    r.date_text = "00/00/00";
    // Four different bytes make the order visible: the lowest, 04, has to come first on disk.
    r.max_space_kb = 0x01020304;
    r.reserved_text = "";
    r.note = "a note";
    r.account_flag = true;
    UserRecordBytes b = encode_user_record(r);
    // Some literals are split after the length byte, since a following digit or a letter from a to
    // f would be read as part of the hex escape.
    struct Field {
        std::size_t offset;
        std::string bytes;
    } fields[] = {
        {0, "\x08JOHN DOE"}, {51, "\x04JOHN"},    {72, "\x05PAGES"},  {123, "\x03one"},
        {164, "\x03two"},    {205, "\x05three"},  {246, "\x08" "00/00/00"},
        {255, "\x04\x03\x02\x01"}, {259, std::string(1, '\0')}, {300, "\x06" "a note"}, {341, "\x01"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + f.offset, f.bytes.size()), f.bytes)
            << "offset " << f.offset;

    UserRecord back = decode_user_record(b);
    // Encoding the decoded record again compares all the stored fields at once.
    EXPECT_EQ(encode_user_record(back), b);
    EXPECT_EQ(back.note, "a note");
    EXPECT_EQ(back.max_space_kb, 0x01020304);
}

TEST(UserRecordLayout, NegativeSpaceAndOverlongLengthBytesDecodeSafely)
{
    UserRecordBytes b {};
    b.fill(0xFF); // every length byte above its maximum, space -1
    UserRecord r = decode_user_record(b);
    // A length byte of 255 is cut to what its field can hold, so a damaged record cannot make a
    // text run on into the next field.
    EXPECT_EQ(r.caller_name.size(), 50u);
    EXPECT_EQ(r.page_name.size(), 20u);
    EXPECT_EQ(r.date_text.size(), 8u);
    EXPECT_EQ(r.note.size(), 40u);
    EXPECT_EQ(r.max_space_kb, -1);
    EXPECT_TRUE(r.account_flag);
}

TEST_F(DataFilesTest, ConfigLoadsFourLinesAndAShortFileLeavesTheRestEmpty)
{
    // The cases cover a last line without its line end, lines ended by LF or CR alone, a surplus
    // fifth line that is ignored, and files that stop early.
    struct Case {
        const char* file;
        const char* sysop;
        const char* baud;
        const char* port;
    } cases[] = {
        {"Sysop\r\nBoard\r\n19200\r\n2\r\n", "Sysop", "19200", "2"},
        {"Sysop\r\nBoard\r\n19200\r\n2", "Sysop", "19200", "2"},
        {"Sysop\nBoard\n0\n1\nextra\n", "Sysop", "0", "1"},
        {"Sysop\rBoard\r", "Sysop", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        put("config.dat", c.file);
        Config loaded = load_config();
        EXPECT_EQ(loaded.sysop_name, c.sysop) << c.file;
        EXPECT_EQ(loaded.locked_baud, c.baud) << c.file;
        EXPECT_EQ(loaded.com_port, c.port) << c.file;
    }
    // The line is cut at 255 characters and the other 45 are dropped; if they were left unread,
    // they would turn up as the board name instead of B.
    put("config.dat", std::string(300, 'x') + "\r\nB\r\n");
    Config loaded = load_config();
    EXPECT_EQ(loaded.sysop_name, std::string(255, 'x'));
    EXPECT_EQ(loaded.bbs_name, "B");
    EXPECT_NE(local_screen().find(" \xE2\x96\xA0 Loading CONFIG.DAT"), std::string::npos);
}

TEST_F(DataFilesTest, MissingFilesEndTheDoorThroughFatalErrorWithTheirLines)
{
    // 0 is the exit code with which the loader ended the program. Had it returned to its caller,
    // the result would be -1.
    EXPECT_EQ(exit_code_of(load_config), 0);
    EXPECT_NE(local_screen().find("** ERROR **\nFile CONFIG.DAT is damaged or missing.\nPlease run setup.... Aborting!"),
              std::string::npos)
        << local_screen();
    crt_clr_scr();
    EXPECT_EQ(exit_code_of(load_page_roots), 0);
    EXPECT_NE(local_screen().find("** ERROR **\nFile DIRLIST.TXT is damaged or missing.\nFix this file and re-try."),
              std::string::npos)
        << local_screen();
}

TEST_F(DataFilesTest, PageRootsFillSlotsInLineOrderUpToTwenty)
{
    std::string many;
    for (int i = 1; i <= 25; ++i)
        many += "ROOT" + std::to_string(i) + "\r\n";
    // 25 lines fill the 20 slots and the last five are dropped. A blank line keeps its slot and is
    // counted, so D stays in slot 4. An empty file fills nothing, yet its message still says 1
    // directory.
    struct Case {
        std::string file;
        std::vector<std::string> slots; // the filled part; the rest must be empty
        const char* count_line;
    } cases[] = {
        {many, {"ROOT1", "ROOT2", "ROOT3", "ROOT4", "ROOT5", "ROOT6", "ROOT7", "ROOT8", "ROOT9", "ROOT10",
                "ROOT11", "ROOT12", "ROOT13", "ROOT14", "ROOT15", "ROOT16", "ROOT17", "ROOT18", "ROOT19", "ROOT20"},
         "Using 20 directories."},
        {"A\r\nB\r\n\r\nD\r\nE\r\n", {"A", "B", "", "D", "E"}, "Using 5 directories."},
        {"A\nB", {"A", "B"}, "Using 2 directories."},
        {"ONLY\r\n", {"ONLY"}, "Using 1 directory."},
        {"", {}, "Using 1 directory."},
    };
    for (const auto& c : cases) {
        put("dirlist.txt", c.file);
        // Two cases expect the same count line, so the screen is cleared to keep one from passing
        // on the other's output.
        crt_clr_scr();
        PageRoots loaded = load_page_roots();
        for (std::size_t n = 0; n < page_root_slots; ++n)
            EXPECT_EQ(loaded[n], n < c.slots.size() ? c.slots[n] : "") << "slot " << n + 1 << ", " << c.count_line;
        EXPECT_NE(local_screen().find(std::string(" \xE2\x96\xA0 ") + c.count_line), std::string::npos)
            << local_screen();
    }
}

TEST_F(DataFilesTest, MissingOrRecordlessUserFileIsRepairedToTheDefaultsRecord)
{
    // A null pointer stands for no file at all. The five bytes of \"short\" are less than one
    // record, so they are replaced and not kept in front of the new one. The cast gives the braced
    // list a single element type.
    for (const char* existing : {static_cast<const char*>(nullptr), "", "short"}) {
        if (existing)
            put("user.dat", existing);
        else
            fs::remove("user.dat");
        crt_clr_scr();
        open_user_file();
        // 256 is 0x0100, so byte 255 stays 0 and the next one holds the 1.
        std::string want(342, '\0');
        want[256] = 1; // 256 little-endian at offset 255
        EXPECT_EQ(get("user.dat"), want);
        EXPECT_NE(local_screen().find(" \xE2\x96\xA0 User Data File is damaged or missing.  Correcting problem.\n"
                                      " \xE2\x96\xA0 Finished.  You should run ROLVEK.EXE to set user defaults."),
                  std::string::npos)
            << local_screen();
    }
}

TEST_F(DataFilesTest, UserFileWithRecordsIsLeftAsItIs)
{
    // One whole record and a torn tail: not repaired, the tail is kept.
    std::string bytes = user_dat_bytes({account("A B", "AB")}) + "tail";
    put("user.dat", bytes);
    open_user_file();
    EXPECT_EQ(get("user.dat"), bytes);
    EXPECT_EQ(local_screen().find("damaged"), std::string::npos);
}

// The whole name as the BBS gives it, letter case and outer spaces aside:
// every other difference is another caller, whatever form the earlier
// version would have made of the two names.
TEST_F(DataFilesTest, CallerAccountIsTheRecordOfTheWholeName)
{
    UserRecord defaults;
    defaults.max_space_kb = 256;
    const std::string a30(30, 'A');
    put("user.dat", user_dat_bytes({defaults, account("JOHN VAN DYKE", "SPACED"), account("JOHN VANDYKE", "JOINED"),
                                    account("J\x84RG DOE", "UMLAUT"), account((a30 + "XXXXX SMITH").c_str(), "LONGFIRST"),
                                    // The record keeps the first 50 characters of a longer name.
                                    account((a30 + " " + std::string(19, 'B')).c_str(), "LONG")}));
    const std::string file = get("user.dat");
    struct Case {
        std::string whole;
        std::string run_together; // first name, a space and the rest run together, each cut to 30
        std::int32_t index;       // 0: no account
    } cases[] = {
        {"john van dyke", "JOHN VANDYKE", 1},
        {"  John Van Dyke ", "JOHN VANDYKE", 1},
        {"John VanDyke", "JOHN VANDYKE", 2},
        {"john v a n d y k e", "JOHN VANDYKE", 0},
        {"John  Van Dyke", "JOHN VANDYKE", 0},
        {"John Van Dyke Jr", "JOHN VANDYKEJR", 0},
        {"j\x84rg doe", "J\x84RG DOE", 3},
        {"J\x8Erg doe", "J\x8ERG DOE", 0},
        {a30 + "YYYYY SMITH", a30 + " SMITH", 0}, // differs after its 30th letter only
        {a30 + "XXXXX SMITH", a30 + " SMITH", 4},
        {a30 + " " + std::string(32, 'B'), a30 + " " + std::string(30, 'B'), 5},
        {"", " ", 0},
        {"JOHN", "JOHN ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whole);
        Account account = find_caller_account(c.whole, c.run_together);
        EXPECT_EQ(account.has_account, c.index != 0);
        EXPECT_EQ(account.user_index, c.index);
    }
    EXPECT_EQ(get("user.dat"), file) << "an account of the whole name is never rewritten";
}

// A record of the earlier version holds "FIRST REST" with the rest run
// together: its owner, known now by the whole name, takes it up once, and
// from then on it is an account of that whole name only.
TEST_F(DataFilesTest, AnEarlierRecordIsTakenUpByItsOwnerUnderTheWholeName)
{
    UserRecord defaults;
    defaults.max_space_kb = 256;
    UserRecord joined = earlier_account("JOHN VANDYKE", "JOINED");
    joined.theme1 = "kept";
    put("user.dat", user_dat_bytes({defaults, joined, earlier_account("ANN LEE", "ANN"),
                                    earlier_account("MARY ANNLEE", "MARY"), account("MARY ANN LEE", "MARY2")}));

    Account owner = find_caller_account("John Van Dyke", "JOHN VANDYKE");
    ASSERT_TRUE(owner.has_account);
    EXPECT_EQ(owner.user_index, 1);
    UserRecord taken_up = joined;
    taken_up.caller_name = "JOHN VAN DYKE";
    taken_up.account_flag = whole_name_flag;
    EXPECT_EQ(encode_user_record(owner.user), encode_user_record(taken_up));
    EXPECT_EQ(encode_user_record(read_user_record(1)), encode_user_record(taken_up));
    EXPECT_EQ(find_caller_account("JOHN VAN DYKE", "JOHN VANDYKE").user_index, 1);
    for (const char* look_alike : {"John VanDyke", "John Van  Dyke", "John V an Dyke"})
        EXPECT_FALSE(find_caller_account(look_alike, "JOHN VANDYKE").has_account) << look_alike;

    // The same name as the record holds marks it, so that no run-together
    // look-alike takes it later.
    EXPECT_EQ(find_caller_account("Ann Lee", "ANN LEE").user_index, 2);
    EXPECT_EQ(read_user_record(2).account_flag, whole_name_flag);
    EXPECT_FALSE(find_caller_account("An N Lee", "ANN LEE").has_account);

    // A whole name that another record holds is that record's, and the
    // earlier record stays as it is.
    EXPECT_EQ(find_caller_account("Mary Ann Lee", "MARY ANNLEE").user_index, 4);
    EXPECT_EQ(read_user_record(3).account_flag, run_together_name_flag);
}

// The name check of account creation reads the other records, to the end
// when the name is free: the caller's record stays as it was found, so that
// the setup screen shows and saves the caller's own fields.
TEST_F(DataFilesTest, NameChecksLeaveTheCallersRecordAsItWasFound)
{
    UserRecord mine = account("JOHN DOE", "MINE");
    mine.theme1 = "my theme";
    mine.note = "my note";
    UserRecord other = account("ANN OTHER", "OTHER");
    other.theme1 = "not mine";
    other.note = "not mine either";
    const std::string file = user_dat_bytes({UserRecord{}, mine, other});
    put("user.dat", file);
    const Account caller = find_caller_account("John Doe", "JOHN DOE");
    ASSERT_TRUE(caller.has_account);
    EXPECT_TRUE(page_name_taken("other"));
    EXPECT_FALSE(page_name_taken("free"));
    EXPECT_EQ(encode_user_record(caller.user), encode_user_record(mine));
    write_setup_fields(caller.user_index, caller.user);
    EXPECT_EQ(get("user.dat"), file);
}

TEST_F(DataFilesTest, RecordsAreReadAndTheSetupFieldsRewrittenInPlace)
{
    UserRecord defaults;
    defaults.max_space_kb = 512;
    put("user.dat", user_dat_bytes({defaults, account("A B", "AB"), account("C D", "CD")}));
    UserRecord user = read_user_record(1);
    EXPECT_EQ(user.page_name, "AB");
    // Meanwhile the sysop gives the page more space and a byte past the end
    // of the owner's name is not zero: both stay when the owner saves.
    UserRecord sysop_changed = account("A B", "AB");
    sysop_changed.max_space_kb = 2048;
    std::string on_disk = user_dat_bytes({defaults, sysop_changed, account("C D", "CD")});
    // Byte 40 of record 1 lies in the caller name field, far behind the three characters of \"A
    // B\". Encoding the whole record anew would lose it.
    on_disk[user_record_size + 40] = 'x';
    put("user.dat", on_disk);
    user.theme2 = "two";
    user.note = "changed";
    // user was read before the file changed, so writing it back whole would undo the new space
    // value. Only the setup fields may reach the disk.
    write_setup_fields(1, user);
    UserRecord saved = sysop_changed;
    saved.theme2 = "two";
    saved.note = "changed";
    std::string expected = user_dat_bytes({defaults, saved, account("C D", "CD")});
    expected[user_record_size + 40] = 'x';
    EXPECT_EQ(get("user.dat"), expected);
    EXPECT_EQ(user_record_count(), 3);

    // Three records have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(exit_code_of([] { read_user_record(3); }), dos_read_error);
    fs::remove("user.dat");
    EXPECT_EQ(exit_code_of([] { read_user_record(0); }), dos_file_not_found);
}

TEST_F(DataFilesTest, AppendChecksTheNameAgainWithTheFileLocked)
{
    put("user.dat", user_dat_bytes({UserRecord{}, account("A B", "Taken")}));
    // Being static, the string can be used by lambdas that capture nothing; it is cleared because
    // it outlives a single run of the test.
    static std::string prepared;
    prepared.clear();
    auto prepare = [](const UserRecord& user) { return prepared += user.page_name.view(), true; };
    auto undo = [](const UserRecord&) {};
    std::int32_t index = -1;

    // TAKEN clashes with the stored Taken, as case does not count. The name is checked before
    // prepare runs, so nothing has been prepared that would need undoing.
    EXPECT_EQ(append_new_account(account("C D", "TAKEN"), index, prepare, undo), AppendResult::name_taken);
    EXPECT_EQ(prepared, "");
    EXPECT_EQ(user_record_count(), 2);

    const UserRecord free = account("C D", "FREE");
    // When prepare returns false, no record is written and index keeps its earlier value.
    EXPECT_EQ(append_new_account(free, index, [](const UserRecord&) { return false; }, undo), AppendResult::refused);
    EXPECT_EQ(user_record_count(), 2);
    EXPECT_EQ(index, -1);

    EXPECT_EQ(append_new_account(free, index, prepare, undo), AppendResult::appended);
    EXPECT_EQ(prepared, "FREE");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(get("user.dat"), user_dat_bytes({UserRecord{}, account("A B", "Taken"), account("C D", "FREE")}));
}

TEST_F(DataFilesTest, AppendThatCannotBeWrittenTakesBackWhatWasPrepared)
{
    put("user.dat", user_dat_bytes({UserRecord{}}));
    static std::string undone;
    undone.clear();
    // A file-size limit at the current size stands in for a full disk (it
    // holds for root too); the write then fails instead of raising SIGXFSZ.
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    // The file already holds one record of 342 bytes, so the new one would start right at the
    // limit and not a byte of it fits. Lowering only the soft limit lets the saved value be set
    // again.
    full.rlim_cur = user_record_size;
    setrlimit(RLIMIT_FSIZE, &full);
    int code = exit_code_of([] {
        std::int32_t index = 0;
        append_new_account(account("C D", "FULL"), index, [](const UserRecord&) { return true; },
                           [](const UserRecord& user) { undone = user.page_name.view(); });
    });
    // The limit and the signal setting belong to the whole process, so both are put back before
    // the checks and before later tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_GT(code, 0);
    EXPECT_EQ(undone, "FULL");
    EXPECT_EQ(user_record_count(), 1);
}

TEST_F(DataFilesTest, AppendWaitsForAnotherNodeHoldingTheLock)
{
    put("user.dat", user_dat_bytes({UserRecord{}}));
    // Another node: a child process that holds the lock while it appends
    // the name, then lets go.
    int ready[2];
    // ready carries a byte from the child once it has the lock; release carries one back to let it
    // write its record and finish.
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordFile f;
        record_open(f, "user.dat", user_record_size);
        record_lock(f);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        UserRecordBytes b = encode_user_record(account("OTHER NODE", "SAME"));
        record_seek(f, 1);
        record_write(f, b.data());
        record_close(f);
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // process.
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // The lock is held: this node's append can only finish after the other
    // node's record is in, and then it must see the name as taken.
    ASSERT_EQ(write(release[1], &c, 1), 1);
    // The release has to be sent before the append, which could otherwise wait for a child that
    // waits for this process. Whether the child finishes before or during the call, \"same\"
    // clashes with its SAME.
    std::int32_t index = 0;
    EXPECT_EQ(append_new_account(account("THIS NODE", "same"), index, [](const UserRecord&) { return true; },
                                 [](const UserRecord&) {}),
              AppendResult::name_taken);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(user_record_count(), 2);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

// The demo door directory ships a user file: its defaults record and one
// example account whose page exists under a root of its dirlist.txt.
TEST_F(DataFilesTest, DemoDirectoryHoldsConsistentDataFiles)
{
    fs::current_path(std::string(SOURCE_DIR) + "/demo");
    EXPECT_EQ(load_config().com_port, "1");
    PageRoots roots = load_page_roots();
    EXPECT_EQ(roots[0], "PAGES");
    EXPECT_EQ(roots[1], "HOMES");

    UserRecord defaults;
    defaults.max_space_kb = 256;
    UserRecord example = account("DEMO SYSOP", "DEMO");
    example.theme1 = "The demo page of this board";
    example.theme2 = "Press G and type PAGES/DEMO";
    example.date_text = "00/00/00";
    example.max_space_kb = 256;
    example.note = "Log on as Demo Sysop to edit this";
    // Accounts made while trying the demo follow these two records.
    EXPECT_EQ(get("user.dat").substr(0, 2 * 342), user_dat_bytes({defaults, example}));
    EXPECT_TRUE(find_caller_account("Demo Sysop", "DEMO SYSOP").has_account);
    EXPECT_TRUE(find_page(roots, "PAGES", "DEMO"));
    EXPECT_TRUE(fs::is_directory(dos_host_path("HOMES")));
    fs::current_path(dir); // the fixture removes its own directory
}
