#include "page/accounts.h"
#include "page/data_files.h"
#include "page/main_menu.h"
#include "page_fixture.h"

class AccountsTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        use_remote_session();
        door_session.caller.first_name = "John";
        door_session.caller.last_name = "Doe";
        door_session.caller.full_name = "John Doe";
        set_roots({"PAGES", "HOMES"});
        fs::create_directories("PAGES");
        fs::create_directories("HOMES");
        UserRecord defaults;
        defaults.max_space_kb = 300;
        UserRecord taken;
        taken.caller_name = "ANN OTHER";
        taken.page_name = "Taken";
        taken.page_root = "PAGES";
        taken.account_flag = true;
        put("user.dat", bytes_of({defaults, taken}));
    }

    static std::string bytes_of(std::initializer_list<UserRecord> records)
    {
        std::string bytes;
        for (const auto& r : records) {
            UserRecordBytes b = encode_user_record(r);
            bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        return bytes;
    }

    // Runs the dialogue with the caller's keys; what the caller saw.
    std::string create(const std::string& keys)
    {
        type(keys);
        EXPECT_EQ(exit_code_of([this] { create_account(page_roots, account); }), -1) << keys;
        EXPECT_TRUE(all_keys_read()) << keys;
        return seen();
    }

    // The dialogue ended without writing anything.
    void expect_nothing_created(const std::string& user_dat_before)
    {
        EXPECT_FALSE(account.has_account);
        EXPECT_EQ(get("user.dat"), user_dat_before);
        EXPECT_TRUE(fs::is_empty("HOMES"));
    }

    static std::string padded(std::string entry) { return entry + std::string(40 - entry.size(), ' '); }

    static std::string list_of(std::initializer_list<std::string> entries)
    {
        std::string list;
        for (const auto& e : entries)
            list += e;
        for (std::size_t n = entries.size(); n < 20; ++n)
            list += std::string(40, ' ');
        return list;
    }

    Account account;
};

TEST_F(AccountsTest, CreationWritesTheRecordMakesTheDirectoryAndChangesTheMenu)
{
    std::string seen_text = create("bob\ry2\ryTheme one\rTheme two\r\r ");
    EXPECT_NE(seen_text.find("Choose a directory from the list below: \r\n" +
                             list_of({padded("      1. PAGES"), padded("      2. HOMES")}) +
                             "\r\nChoose a directory by number from the above list: 2\r\n"),
              std::string::npos)
        << seen_text;
    EXPECT_NE(seen_text.find("One moment...\r\nYour information has been saved.  You can configure/view this\r\n"
                             "information by choosing \"Change Setup\" from the main menu.\r\nPress a key when ready\r\n"),
              std::string::npos)
        << seen_text;

    UserRecord want;
    want.caller_name = "JOHN DOE";
    want.page_name = "bob";
    want.page_root = "HOMES";
    want.theme1 = "Theme one";
    want.theme2 = "Theme two";
    want.date_text = "00/00/00";
    want.max_space_kb = 300;
    want.account_flag = whole_name_flag;
    std::string file = get("user.dat");
    ASSERT_EQ(file.size(), 3u * 342);
    EXPECT_EQ(file.substr(2 * 342), bytes_of({want}));
    EXPECT_TRUE(fs::is_directory("HOMES/bob"));
    EXPECT_TRUE(account.has_account);
    EXPECT_EQ(account.user_index, 2);
    EXPECT_EQ(encode_user_record(account.user), encode_user_record(want));

    type("x");
    PageService service {config, page_roots, account};
    main_menu_once(service);
    EXPECT_NE(seen().find("  (C)hange your setup\r\n"), std::string::npos);
}

TEST_F(AccountsTest, BadOrTakenNamesEndTheDialogueWithTheirMessage)
{
    const std::string before = get("user.dat");
    struct Case {
        std::string keys;
        std::string message;
    } cases[] = {
        {"a/b\r ", "Invalid characters in username.  Press a key.\r\n"},
        {"a b\r ", "Invalid characters in username.  Press a key.\r\n"},
        {"a\\b\r ", "Invalid characters in username.  Press a key.\r\n"},
        {"bob.old\r ", "Invalid characters in username.  Press a key.\r\n"},
        {"..\r ", "Invalid characters in username.  Press a key.\r\n"},
        {"c:x\r ", "Invalid characters in username.  Press a key.\r\n"},
        {"a*\r ", "Invalid characters in username.  Press a key.\r\n"},
        {"con\r ", "That username is reserved.  Press a key.\r\n"},
        {"COM1\r ", "That username is reserved.  Press a key.\r\n"},
        {"\r", "Aborted.\r\n"},
        {"TAKEN\ry ", "OK (Y/N)? \r\nThat username is already used.  Press a key.\r\n"},
        {"taken\ry ", "OK (Y/N)? \r\nThat username is already used.  Press a key.\r\n"},
    };
    for (const auto& c : cases) {
        std::string screen = create(c.keys);
        EXPECT_EQ(screen.substr(screen.size() - std::min(screen.size(), c.message.size())), c.message) << c.keys;
        EXPECT_EQ(screen.find("Choose a directory"), std::string::npos) << c.keys;
        expect_nothing_created(before);
    }
}

TEST_F(AccountsTest, NoAtEitherConfirmationAsksAgain)
{
    const std::string before = get("user.dat");
    std::string screen = create("bob\rnann\ry1\rn1\rn0\r");
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = screen.find(what); at != std::string::npos; at = screen.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Enter a user name to use in Vistrel(max 8 char): "), 2u);
    EXPECT_EQ(count("Choose a directory from the list below: "), 3u);
    EXPECT_EQ(screen.substr(screen.size() - 17), "Invalid number.\r\n");
    expect_nothing_created(before);
}

TEST_F(AccountsTest, DirectoryNumberOutOfRangeOrOnAnEmptySlotEndsTheDialogue)
{
    const std::string before = get("user.dat");
    struct Case {
        const char* number;
        const char* message;
    } cases[] = {
        {"0", "Invalid number.\r\n"},  {"21", "Invalid number.\r\n"}, {"abc", "Invalid number.\r\n"},
        {"-1", "Invalid number.\r\n"}, {"3", "That directory is nonexistant.\r\n"},
        {"20", "That directory is nonexistant.\r\n"},
    };
    for (const auto& c : cases) {
        std::string screen = create(std::string("bob\ry") + c.number + "\r");
        EXPECT_EQ(screen.substr(screen.size() - std::string(c.message).size()), c.message) << c.number;
        expect_nothing_created(before);
    }
}

TEST_F(AccountsTest, LongPageRootsFillTheirColumnAndAreStoredCutToFifty)
{
    const std::string root35(35, 'A');
    const std::string root60(60, 'B');
    set_roots({root35.c_str(), root60.c_str()});
    fs::create_directories(root60.substr(0, 50)); // the page goes under the stored root
    std::string screen = create("bob\ry2\ry\r\r\r ");
    EXPECT_NE(screen.find(list_of({"      1. " + root35, "      2. " + root60})), std::string::npos) << screen;
    // The root is stored cut; the directory is made under the cut name.
    EXPECT_EQ(account.user.page_root, root60.substr(0, 50));
    EXPECT_TRUE(account.has_account);
}

TEST_F(AccountsTest, PageDirectoryThatCannotBeMadeGivesAMessageAndWritesNothing)
{
    const std::string before = get("user.dat");
    fs::create_directories("PAGES/bob"); // a page directory without an account
    set_roots({"PAGES", "MISSING"});
    for (const char* slot : {"1", "2"}) {
        std::string screen = create(std::string("bob\ry") + slot + "\ry\r\r\r ");
        EXPECT_NE(screen.find("One moment...\r\nYour page directory could not be created.  Press a key.\r\n"),
                  std::string::npos)
            << screen;
        EXPECT_FALSE(account.has_account);
        EXPECT_EQ(get("user.dat"), before);
    }
    EXPECT_FALSE(fs::exists("MISSING"));
}

TEST_F(AccountsTest, SetupScreenShowsThePageAndWritesTheEditsOnQuit)
{
    UserRecord mine;
    mine.caller_name = "JOHN DOE";
    mine.page_name = "Bob";
    mine.page_root = "pages";
    mine.theme1 = "old one";
    mine.theme2 = "old two";
    mine.max_space_kb = 300;
    mine.note = "old note";
    mine.account_flag = true;
    std::string before = get("user.dat");
    put("user.dat", before + bytes_of({mine}));
    account = {true, 2, mine};
    fs::create_directories("pages/Bob");

    const std::string note(45, 'n');
    type("xA\rb" "new two\r" "d" + note + "\r" "mq" "Q");
    ASSERT_EQ(exit_code_of([this] { show_personal_setup(config, account); }), -1);
    EXPECT_TRUE(all_keys_read());
    std::string screen = seen();
    EXPECT_EQ(screen.substr(0, screen.find("Q> Quit\r\n") + 9),
              "Vistrel 0.04 \xE1" "4 - Setup\r\n" + std::string(48, '\xC4') +
                  "\r\n\r\nYou are Bob.\r\nYour page is located at PAGES/BOB.\r\n"
                  "You have a maximum usage space of 300 kb.\r\n\r\n"
                  "A> Theme (Line 1): old one\r\nB> Theme (Line 2): old two\r\nC> Theme (Line 3): \r\n"
                  "D> Note          : old note\r\n\r\nM> Modify Page Contents\r\nQ> Quit\r\n");
    EXPECT_NE(screen.find("Q> Quit\r\nTheme (line 1): \r\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Q> Quit\r\nNote: " + note + "\r\n"), std::string::npos);
    EXPECT_NE(screen.find("Modifying Page Contents"), std::string::npos);

    UserRecord want = mine;
    want.theme1 = "";
    want.theme2 = "new two";
    want.note = note.substr(0, 40);
    EXPECT_EQ(get("user.dat"), before + bytes_of({want}));
}
