#include "page/contents.h"
#include "page_fixture.h"

class ContentsTest : public PageTest {
protected:
    static constexpr fs::perms normal_mode =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

    void SetUp() override
    {
        PageTest::SetUp();
        user.page_root = "PAGES";
        user.page_name = "BOB";
        // 256 KB is 262144 bytes, so a page holding 200000 bytes has 62144 left; the sizes and
        // limits in the tests are worked out from this.
        user.max_space_kb = 256;
        fs::create_directories("PAGES/BOB");
    }

    // Runs the screen with a remote caller's keys and gives what was seen.
    // The door throws away what arrives while a transfer ends: the keys for
    // after it come when the door waits for them.
    std::string manage(const std::string& keys, const std::string& after_transfer = "")
    {
        type(keys);
        if (!after_transfer.empty())
            type_when_idle({after_transfer});
        EXPECT_EQ(exit_code_of([this] { manage_page_contents(config, user); }), -1) << keys;
        EXPECT_TRUE(all_keys_read()) << keys;
        return seen();
    }

    // Runs the screen in a local session, one chunk of keys per wait, and
    // gives every screen seen while waiting.
    std::string manage_local(std::vector<std::string> chunks)
    {
        type_when_idle(std::move(chunks));
        EXPECT_EQ(exit_code_of([this] { manage_page_contents(config, user); }), -1);
        EXPECT_TRUE(all_keys_read());
        return typed_screens();
    }

    void expect_path_args(const std::string& batch, const std::string& page_file)
    {
        std::vector<std::string> args = recorded_args(batch);
        // This returns from the helper only, not from the calling test; it keeps the indexing
        // below within the recorded arguments.
        ASSERT_EQ(args.size(), 3u) << batch;
        EXPECT_EQ(args[0], "38400");
        EXPECT_EQ(args[1], "3");
        EXPECT_TRUE(same_path(args[2], page_file)) << args[2];
    }

    // A fake upload batch file that writes `size` bytes into the file the
    // door names.
    static void put_upload_batch(const std::string& name, int size)
    {
        put_recording_batch(name, "head -c " + std::to_string(size) + " /dev/zero > \"$3\"\n");
    }

    // The owner's record.
    UserRecord user;
};

TEST_F(ContentsTest, ScreenShowsFilesSpaceAndOptions)
{
    use_remote_session();
    // x is no option here and leaves no trace in the output. The literal is split after \xE1
    // because the hex escape would otherwise take the 4 as one more digit.
    EXPECT_EQ(manage("xq"), "Vistrel 0.04 \xE1" "4 - Modifying Page Contents\r\n" + std::string(48, '\xC4') +
                                "\r\n\r\nYou currently have the following files in your directory:\r\n\r\n\r\n"
                                "Space Used: 0 bytes\r\nSpace Left: 262144 bytes\r\n"
                                "Options: (U)pload a file, (D)ownload a file, (E)rase a file, (Q)uit\r\n"
                                "\r\n[Time Left: 120 min.] Command: ");

    // Only the ordinary file is listed; the space counts everything the
    // page holds: hidden files and what subdirectories hold, at any depth
    // up to the bound, but not a link that leads back up.
    put("PAGES/BOB/USED.DAT", std::string(200000, 'u'));
    put("PAGES/BOB/.hidden", std::string(5000, 'h'));
    put("PAGES/BOB/.upload.x/part", std::string(3000, 'p'));
    put("PAGES/BOB/SUB/x.dat", std::string(1000, 's'));
    put("PAGES/BOB/SUB/2/3/4/5/6/7/deep.dat", std::string(100, 'd'));
    // These 50 bytes lie below the depth bound and are left out: 200000 + 5000 + 3000 + 1000 + 100
    // = 209100 used, and 262144 - 209100 = 53044 left.
    put("PAGES/BOB/SUB/2/3/4/5/6/7/8/9/deeper.dat", std::string(50, 'd'));
    fs::create_symlink("..", "PAGES/BOB/SUB/up");
    std::string out = manage("Q");
    EXPECT_NE(out.find("\r\nUSED.DAT        \r\n\r\nSpace Used: 209100 bytes\r\nSpace Left: 53044 bytes\r\n"),
              std::string::npos)
        << out;

    // 100 KB is 102400 bytes, and 102400 - 209100 = -106700: a page over its allowance shows a
    // negative number, not zero.
    user.max_space_kb = 100;
    EXPECT_NE(manage("q").find("Space Left: -106700 bytes"), std::string::npos);
}

TEST_F(ContentsTest, SpaceCountsEveryOrdinaryFileButNoLinkOutOfThePage)
{
    put("big.dat", std::string(5000, 'b'));
    fs::create_symlink(dir + "/big.dat", "PAGES/BOB/link.dat");
    put("PAGES/BOB/NOTES.DAT", std::string(100, 'n'));
    // Listed by plain names only, counted whatever the name.
    put("PAGES/BOB/MY \x1B[2JNOTES.DAT", std::string(20, 'n'));
    use_remote_session();
    std::string out = manage("q");
    EXPECT_NE(out.find("NOTES.DAT       \r\n\r\nSpace Used: 120 bytes\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("link.dat"), std::string::npos);
    EXPECT_EQ(out.find("MY "), std::string::npos);
}

// A batch file that moves a file in (a rename, which no file size limit
// stops) still meets the space check.
TEST_F(ContentsTest, UploadOverTheSpaceLeftIsErased)
{
    put("PAGES/BOB/USED.DAT", std::string(200000, 'u'));
    use_remote_session();
    put_recording_batch("Xup.BAT", "mv incoming \"$3\"\n");
    struct Case {
        int size;
        bool kept;
    } cases[] = {{62144, true}, {62145, false}};
    for (const auto& c : cases) {
        put("incoming", std::string(static_cast<std::size_t>(c.size), 'n'));
        std::string out = manage("upic.gif\rx", " ");
        EXPECT_EQ(fs::exists("PAGES/BOB/pic.gif"), c.kept) << c.size;
        EXPECT_EQ(out.ends_with("\r\nFile PIC.GIF exceeded your space limit and was erased.\r\nPress a key.\r\n"),
                  !c.kept)
            << out;
        expect_path_args("Xup.BAT", "PAGES/BOB/pic.gif");
        fs::remove("PAGES/BOB/pic.gif");
    }
}

// The upload's programs write no file larger than the space left and one
// byte, so that a file cut short at the limit is over the allowance;
// the copy that a new one of the same name replaces counts as free.
TEST_F(ContentsTest, UploadBatchWritesNoMoreThanTheSpaceLeft)
{
    put("PAGES/BOB/USED.DAT", std::string(200000, 'u'));
    put_recording_batch("Zup.BAT", "head -c 1000000 /dev/zero > probe\n");
    use_remote_session();
    struct Case {
        std::int32_t allowance_kb;
        const char* name;
        std::size_t limit;
    } cases[] = {{256, "NEW.DAT", 62145}, {256, "used.dat", 262145}, {100, "NEW.DAT", 1}};
    for (const Case& c : cases) {
        user.max_space_kb = c.allowance_kb;
        manage("u" + std::string(c.name) + "\rz", " ");
        EXPECT_EQ(get("probe").size(), c.limit) << c.name;
    }
    EXPECT_EQ(get("PAGES/BOB/USED.DAT").size(), 200000u);
}

// Whatever mode the upload's program gave the file, the door stores it
// rw-r--r-- less the umask.
TEST_F(ContentsTest, UploadsAreStoredWithTheNormalMode)
{
    mode_t saved = umask(022);
    put_recording_batch("Zup.BAT", "echo new > \"$3\"\nchmod 6777 \"$3\"\n");
    use_remote_session();
    manage("uset.bin\rz", " ");
    EXPECT_EQ(fs::status("PAGES/BOB/set.bin").permissions(), normal_mode);
    umask(saved);
}

TEST_F(ContentsTest, RemoteDownloadHandsThePathToTheBatchFile)
{
    use_remote_session();
    put_recording_batch("Y.BAT");
    std::string out = manage("dmissing.zip\ry", " ");
    EXPECT_NE(out.find("Choose a protocol: (X)modem, (Y)modem, (Z)modem? "), std::string::npos) << out;
    expect_path_args("Y.BAT", "PAGES/BOB/missing.zip");
}

// After a remote transfer the caller and the sysop read what came of it,
// from the batch file's exit status (and for an upload the file kept), and
// press a key before the setup screen.
TEST_F(ContentsTest, EveryRemoteTransferEndsWithItsResult)
{
    struct Case {
        const char* keys;
        const char* batch;
        const char* body; // nullptr: no batch file at all
        const char* result;
    } cases[] = {
        {"unew.bin\rz", "Zup.BAT", "printf 12345 > \"$3\"\n", "Upload done! 5 bytes kept. Press a key."},
        {"unew.bin\rz", "Zup.BAT", "printf 12 > \"$3\"\nexit 3\n", "Upload failed (exit code 3). Press a key."},
        {"unew.bin\rz", "Zup.BAT", "kill -TERM $$\n", "Upload failed (exit code 143). Press a key."},
        {"unew.bin\rz", "Zup.BAT", "exit 0\n", "Upload failed: no file was kept. Press a key."},
        {"unew.bin\rz", "Zup.BAT", nullptr, "Upload failed: Zup.BAT could not be run. Press a key."},
        {"dold.bin\rx", "X.BAT", "exit 0\n", "Download done! Press a key."},
        {"dold.bin\rx", "X.BAT", "exit 1\n", "Download failed (exit code 1). Press a key."},
        {"dold.bin\rx", "X.BAT", nullptr, "Download failed: X.BAT could not be run. Press a key."},
    };
    put("PAGES/BOB/OLD.BIN", "old");
    use_remote_session();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.batch) + ": " + c.result);
        fs::remove(c.batch);
        fs::remove("PAGES/BOB/new.bin");
        if (c.body)
            put_recording_batch(c.batch, c.body);
        std::string out = manage(c.keys, " ");
        const char answer = ascii_upper(c.keys).back();
        EXPECT_TRUE(out.ends_with("(Z)modem? " + std::string(1, answer) + "\r\n\r\n" + c.result + "\r\n")) << out;
    }
}

// Whatever ended the upload's batch file, the scratch directory it was
// given in the page is gone afterwards, with all it held.
TEST_F(ContentsTest, AnUploadsScratchDirectoryIsInThePageAndGoesWithIt)
{
    put_recording_batch("Zup.BAT", "echo \"$TMPDIR\" > tmpdir.txt\nmkdir \"$TMPDIR/part\"\necho x > \"$TMPDIR/part/x\"\n"
                                   "kill -KILL $$\n");
    use_remote_session();
    manage("unew.bin\rz", " ");
    std::string scratch = get("tmpdir.txt");
    ASSERT_FALSE(scratch.empty());
    scratch.pop_back();
    EXPECT_EQ(fs::path(scratch).parent_path(), fs::canonical("PAGES/BOB"));
    EXPECT_TRUE(fs::path(scratch).filename().string().starts_with(".scratch.")) << scratch;
    EXPECT_TRUE(fs::is_empty("PAGES/BOB"));
}

TEST_F(ContentsTest, EraseAsksAndKeepsTheFileOnAnyAnswerButYes)
{
    put("PAGES/BOB/A.TXT", "a");
    use_remote_session();
    // Erase comes back to the contents screen: n answers the question and q then leaves.
    EXPECT_NE(manage("ea.txt\rnq").find("Are you sure (y/n)? "), std::string::npos);
    EXPECT_TRUE(fs::exists("PAGES/BOB/A.TXT"));
    manage("ea.txt\rYq");
    EXPECT_FALSE(fs::exists("PAGES/BOB/A.TXT"));
    EXPECT_NE(manage("eSUB\r q").find("File not Found, press a key.\r\n"), std::string::npos);
}

TEST_F(ContentsTest, NamesOutsideThePageAreRefusedAndNothingOutsideIsTouched)
{
    put("secret.txt", "SECRET");
    put("PAGES/ANN/theirs.txt", "THEIRS");
    fs::create_symlink(dir + "/secret.txt", "PAGES/BOB/link.txt");
    put_recording_batch("X.BAT");
    put_upload_batch("Xup.BAT", 10);
    use_remote_session();
    // The names stand for different grounds of refusal: blanks, DOS and Unix paths, a drive
    // prefix, device names with or without an extension, wildcards, a link inside the page, a
    // leading dash that a program could read as an option, and a leading dot.
    for (const char* name : {"a b", "..\\secret.txt", "../secret.txt", "..", "/etc/passwd", "C:secret.txt",
                             "..\\ANN\\theirs.txt", "CON", "nul.txt", "LPT1.DOC", "*.*", "secret.?xt", "link.txt",
                             "-ZUC", "--help", "-", ".big", ".profile"}) {
        for (const char* action : {"u", "d", "e"}) {
            // The space answers the error's key prompt. The contents screen ignores x, but an
            // upload or download that had accepted the name would take it as the protocol and run
            // a batch file.
            std::string out = manage(std::string(action) + name + "\r xq");
            EXPECT_NE(out.find("Invalid characters in filename.  Press a key.\r\n"), std::string::npos)
                << action << " " << name;
            EXPECT_EQ(out.find("Choose a protocol"), std::string::npos) << action << " " << name;
        }
    }
    EXPECT_EQ(get("secret.txt"), "SECRET");
    EXPECT_EQ(get("PAGES/ANN/theirs.txt"), "THEIRS");
    EXPECT_FALSE(fs::exists("X.BAT.args"));
    EXPECT_FALSE(fs::exists("Xup.BAT.args"));
}

TEST_F(ContentsTest, LocalUploadCopiesAndChecksTheSpace)
{
    put("incoming/NEW.DAT", std::string(3000, 'n'));
    put("incoming/HUGE.DAT", std::string(262145, 'h'));
    put("PAGES/BOB/new.dat", "old copy, replaced");
    // The old copy's mode must not pass to the new contents, as it would if the bytes were just
    // written into the existing file.
    chmod("PAGES/BOB/new.dat", 06777);
    mode_t saved = umask(022);
    use_local_session();
    // The chunks answer the name, directory and key prompts. Unlike a remote transfer, a local
    // copy comes back to the contents screen, so q has to follow.
    std::string out = manage_local({"unew.dat\r", dir + "/incoming\r", " ", "q"});
    umask(saved);
    EXPECT_EQ(get("PAGES/BOB/new.dat"), std::string(3000, 'n'));
    EXPECT_EQ(fs::status("PAGES/BOB/new.dat").permissions(), normal_mode);
    EXPECT_NE(out.find("Copying 3000 bytes..."), std::string::npos) << out;
    EXPECT_NE(out.find("Done! Press a key."), std::string::npos);

    out = manage_local({"uhuge.dat\r", dir + "/incoming\r", " ", "q"});
    EXPECT_FALSE(fs::exists("PAGES/BOB/huge.dat"));
    EXPECT_NE(out.find("File HUGE.DAT exceeded your space limit and was erased."), std::string::npos) << out;
}

TEST_F(ContentsTest, LocalCopyTyposReturnToTheScreen)
{
    put("PAGES/BOB/HERE.DAT", "here");
    use_local_session();
    // The first two cases lack the source file; in the third the file is there, found in spite of
    // its case, but the target directory is not.
    struct Case {
        std::vector<std::string> chunks;
        const char* message;
    } cases[] = {
        {{"umissing.dat\r", dir + "\r", " ", "q"}, "File not found! Press a key."},
        {{"dmissing.dat\r", dir + "\r", " ", "q"}, "File not found! Press a key."},
        {{"dhere.dat\r", dir + "/nowhere\r", " ", "q"}, "Directory not found! Press a key."},
    };
    for (const auto& c : cases)
        EXPECT_NE(manage_local(c.chunks).find(c.message), std::string::npos) << c.chunks[0];
    EXPECT_FALSE(fs::exists("PAGES/BOB/missing.dat"));
    EXPECT_FALSE(fs::exists("nowhere"));
}
