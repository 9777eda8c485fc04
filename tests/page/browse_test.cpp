#include <sys/stat.h>

#include "page/browse.h"
#include "page/page_files.h"
#include "page_fixture.h"

TEST_F(PageTest, FindPageSearchesEveryMatchingRootSlotWithoutRegardToCase)
{
    put("PAGES/BOB/index.txt", "x");
    put("PAGES/BOB.OLD/index.txt", "x");
    put("PAGES/NOTES", "a file without extension");
    put("last/ann/index.txt", "x");
    set_roots({"", "OTHER", "pages"});
    page_roots[19] = "LAST";
    struct Case {
        const char* root;
        const char* page;
        bool found;
    } cases[] = {
        {"pages", "bob", true},     {"PAGES", "Bob", true},   {"last", "ANN", true},
        {"pages", "notes", true},   {"pages", "bob.old", false}, {"pages", "..", false},
        {"pages", ".", false},      {"", "bob", false},       {"OTHER", "bob", false},
        {"pages", "", false},       {"nowhere", "bob", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_page(page_roots, c.root, c.page), c.found) << c.root << "/" << c.page;
}

TEST_F(PageTest, BadAddressesGiveTheirMessageAndReturn)
{
    put("PAGES/BOB/index.txt", "x");
    set_roots({"PAGES"});
    use_remote_session();
    struct Case {
        const char* typed;
        const char* message;
    } cases[] = {
        {"pages bob\r ", "Invalid characters in input.  Make sure to use / and not \\\r\nPress a key.\r\n"},
        {"pages\\bob\r ", "Invalid characters in input.  Make sure to use / and not \\\r\nPress a key.\r\n"},
        {"pages\r ", "Please review the help!\r\nPress a key\r\n"},
        {"pages/nobody\r ", "File/directory not found! Press a key.\r\n"},
        {"/bob\r ", "File/directory not found! Press a key.\r\n"},
        {"pages/../bob\r ", "File/directory not found! Press a key.\r\n"},
        {"pages/bob/sub/index.txt\r ", "File not found! Press a key.\r\n"},
        {"pages/bob/missing.txt\r ", "File not found! Press a key.\r\n"},
        {"\r", "Enter the address of the page to visit\r\n:\r\n"},
    };
    for (const auto& c : cases) {
        type(c.typed);
        go_to_page(config, page_roots);
        std::string out = seen();
        EXPECT_TRUE(out.ends_with(c.message)) << c.typed << " gave: " << out;
        EXPECT_TRUE(all_keys_read()) << c.typed;
    }
}

TEST_F(PageTest, IndexIsTheFirstOfScriptAnsiAsciiText)
{
    set_roots({"PAGES"});
    use_remote_session();
    struct Case {
        std::initializer_list<const char*> files;
        const char* shown;
    } cases[] = {
        {{"index.scr", "index.ans", "index.asc", "index.txt"}, "from index.scr"},
        {{"INDEX.ANS", "index.asc", "index.txt"}, "from INDEX.ANS"},
        {{"index.asc", "index.txt"}, "from index.asc"},
        {{"index.txt"}, "from index.txt"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string page = "PAGES/P" + std::to_string(++n);
        for (const char* f : c.files)
            put(page + "/" + f, std::string(f).ends_with("scr") ? "TEXT=from index.scr\r\nWAIT=KEY\r\n"
                                                                  : std::string("from ") + f);
        type_when_idle({"pages/p" + std::to_string(n) + "\r", " "});
        go_to_page(config, page_roots);
        std::string out = seen();
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        EXPECT_EQ(out.find("from ", out.find(c.shown) + 1), std::string::npos) << out;
        EXPECT_TRUE(all_keys_read());
    }
}

// Names another program gave files of the page that are no plain names
// (an escape sequence for the caller's terminal among them) are left out.
TEST_F(PageTest, PageWithoutIndexListsItsOrdinaryFiles)
{
    put("PAGES/BOB/A.DOC", "12");
    put("PAGES/BOB/.hidden", "x");
    put("PAGES/BOB/SUB/x.txt", "x");
    for (const char* odd : {"a\x1B]52;c;aGk=\x07b.txt", "t\x1B[2Jx", "-rf", "two words", "nul.txt", "b\x7F"})
        put(std::string("PAGES/BOB/") + odd, "x");
    set_roots({"PAGES"});
    use_remote_session();
    type("pages/bob\r ");
    go_to_page(config, page_roots);
    EXPECT_TRUE(seen().ends_with("List of files in pages/bob\r\n" + std::string(48, '\xC4') +
                                 "\r\nA.DOC           \r\n\r\nPress a key"));

    fs::remove("PAGES/BOB/A.DOC");
    put("PAGES/BOB/ABCDEFGHIJKLMNOP.DAT", "x");
    type("pages/bob\r ");
    go_to_page(config, page_roots);
    EXPECT_TRUE(seen().ends_with("\r\nABCDEFGHIJKLMNOP.DAT\r\n\r\nPress a key"));
}

// Opening a pipe would wait for a writer that never comes: entries that are
// not files count as missing, also behind a link inside the page.
TEST_F(PageTest, IndexEntriesThatAreNotFilesCountAsMissing)
{
    put("PAGES/BOB/A.DOC", "12");
    ASSERT_EQ(mkfifo("PAGES/BOB/index.scr", 0644), 0);
    ASSERT_EQ(mkfifo("PAGES/BOB/index.ans", 0644), 0);
    fs::create_symlink("index.ans", "PAGES/BOB/index.asc");
    set_roots({"PAGES"});
    use_remote_session();
    type("pages/bob\r ");
    go_to_page(config, page_roots);
    EXPECT_TRUE(seen().ends_with("\r\nA.DOC           \r\n\r\nPress a key"));
    type("pages/bob/index.ans\r ");
    go_to_page(config, page_roots);
    EXPECT_TRUE(seen().ends_with("File not found! Press a key.\r\n"));
}

TEST_F(PageTest, FileComponentIsShownRunOrOfferedByItsFirstExtension)
{
    put("PAGES/BOB/PIC.ANS", "the picture");
    put("PAGES/BOB/go.scr", "TEXT=script ran\r\n");
    put("PAGES/BOB/a.b.txt", "not shown");
    set_roots({"PAGES"});
    use_remote_session();

    type_when_idle({"pages/bob/pic.ans\r", " "});
    go_to_page(config, page_roots);
    EXPECT_TRUE(seen().ends_with("the picturePress a key..."));

    type("pages/bob/GO.SCR\r");
    go_to_page(config, page_roots);
    EXPECT_TRUE(seen().ends_with("script ran\r\n"));

    type("pages/bob/a.b.txt\rxn");
    go_to_page(config, page_roots);
    std::string out = seen();
    EXPECT_TRUE(out.ends_with("Do you want to download this file (y/n)? ")) << out;
    EXPECT_EQ(out.find("not shown"), std::string::npos);
    EXPECT_TRUE(all_keys_read());
}

TEST_F(PageTest, ScriptEndingWithRunChainsWithinThePage)
{
    put("PAGES/BOB/index.scr", "TEXT=first\r\nRUN=NEXT.SCR\r\nTEXT=never\r\n");
    put("PAGES/BOB/next.scr", "TEXT=second\r\nRUN=pic.txt\r\n");
    put("PAGES/BOB/PIC.TXT", "the text");
    set_roots({"PAGES"});
    use_remote_session();
    type_when_idle({"pages/bob\r", " "});
    go_to_page(config, page_roots);
    std::string out = seen();
    EXPECT_TRUE(out.ends_with("first\r\nsecond\r\nthe textPress a key...")) << out;
    EXPECT_EQ(out.find("never"), std::string::npos);
    EXPECT_TRUE(all_keys_read());
}

TEST_F(PageTest, ScriptsThatHandOverToEachOtherForEverAreStopped)
{
    put("PAGES/BOB/index.scr", "RUN=B.SCR\r\n");
    put("PAGES/BOB/b.scr", "RUN=INDEX.SCR\r\n");
    set_roots({"PAGES"});
    use_remote_session();
    type("pages/bob\r ");
    go_to_page(config, page_roots);
    EXPECT_TRUE(seen().ends_with("Script stopped: it ran too long without waiting for a key.\r\nPress a key\r\n"));
    EXPECT_TRUE(all_keys_read());
}

TEST_F(PageTest, RemoteDownloadRunsTheProtocolsBatchFileWithThePageFile)
{
    put("PAGES/BOB/PIC.GIF", "gif");
    set_roots({"PAGES"});
    put_recording_batch("Z.BAT");
    use_remote_session();
    type("pages/bob/pic.gif\rYq!z");
    type_when_idle({" "}); // what arrives while the transfer ends is thrown away
    go_to_page(config, page_roots);
    std::string out = seen();
    EXPECT_TRUE(out.ends_with("Y\r\nChoose a protocol: (X)modem, (Y)modem, (Z)modem? Z\r\n\r\n"
                              "Download done! Press a key.\r\n"))
        << out;
    EXPECT_TRUE(all_keys_read());
    std::vector<std::string> args = recorded_args("Z.BAT");
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "38400");
    EXPECT_EQ(args[1], "3");
    EXPECT_TRUE(same_path(args[2], "PAGES/BOB/PIC.GIF")) << args[2];
}

TEST(TransferCommandLine, NamesTheBatchFileThenBaudPortAndPath)
{
    Config config;
    config.locked_baud = "38400";
    config.com_port = "3";
    struct Case {
        char protocol;
        TransferDirection direction;
        const char* line;
    } cases[] = {
        {'X', TransferDirection::upload, "Xup.BAT 38400 3 PAGES\\BOB\\PIC.GIF"},
        {'Y', TransferDirection::upload, "Yup.BAT 38400 3 PAGES\\BOB\\PIC.GIF"},
        {'Z', TransferDirection::upload, "Zup.BAT 38400 3 PAGES\\BOB\\PIC.GIF"},
        {'X', TransferDirection::download, "X.BAT 38400 3 PAGES\\BOB\\PIC.GIF"},
        {'Y', TransferDirection::download, "Y.BAT 38400 3 PAGES\\BOB\\PIC.GIF"},
        {'Z', TransferDirection::download, "Z.BAT 38400 3 PAGES\\BOB\\PIC.GIF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transfer_command_line(config, c.protocol, c.direction, "PAGES\\BOB\\PIC.GIF"), c.line);
}

TEST_F(PageTest, LocalDownloadCopiesInBlocksAndReportsTheSize)
{
    std::string data;
    for (int i = 0; i < 5000; ++i)
        data += static_cast<char>(i * 7);
    put("PAGES/BOB/BIG.DAT", data);
    fs::create_directory("target");
    set_roots({"PAGES"});
    use_local_session();
    type("pages/bob/big.dat\ry" + dir + "/target\r ");
    EXPECT_EQ(exit_code_of([this] { go_to_page(config, page_roots); }), -1);
    EXPECT_EQ(get("target/big.dat"), data);
    EXPECT_EQ(screen_row_text(11), "Copied 5000 bytes");
    EXPECT_TRUE(all_keys_read());
}

TEST_F(PageTest, LocalCopyTyposGiveAMessageInsteadOfEndingTheDoor)
{
    put("PAGES/BOB/BIG.DAT", "keep me");
    set_roots({"PAGES"});
    use_local_session();
    struct Case {
        std::string target_dir;
        const char* message;
    } cases[] = {
        {dir + "/no/such/dir", "Directory not found! Press a key."},
        {"PAGES\\BOB", "Cannot copy a file onto itself! Press a key."},
    };
    for (const auto& c : cases) {
        crt_clr_scr();
        type("pages/bob/big.dat\ry" + c.target_dir + "\r ");
        EXPECT_EQ(exit_code_of([this] { go_to_page(config, page_roots); }), -1) << c.target_dir;
        EXPECT_NE(screen_dump_text().find(c.message), std::string::npos) << screen_dump_text();
        EXPECT_EQ(get("PAGES/BOB/BIG.DAT"), "keep me");
        EXPECT_TRUE(all_keys_read());
    }
    EXPECT_FALSE(fs::exists("no"));
}

TEST_F(PageTest, AddressNeverReachesOutsideThePage)
{
    put("secret.txt", "SECRET");
    put("PAGES/BOB/index.txt", "x");
    put("PAGES/BOB/.big", "SECRET");
    put("PAGES/BOB/-x", "SECRET");
    put("PAGES/ANN/other.txt", "SECRET");
    fs::create_symlink(dir + "/secret.txt", "PAGES/BOB/link.txt");
    fs::create_symlink(dir, "PAGES/BOB/updir");
    set_roots({"PAGES"});
    use_remote_session();
    for (const char* file : {"..", ".", "CON", "nul.txt", "com1", "*.txt", "?ndex.txt", "link.txt",
                             "updir", "c:secret.txt", ".big", ".BIG", "-x"}) {
        type(std::string("pages/bob/") + file + "\r ");
        go_to_page(config, page_roots);
        std::string out = seen();
        EXPECT_TRUE(out.ends_with("File not found! Press a key.\r\n")) << file << ": " << out;
        EXPECT_EQ(out.find("SECRET"), std::string::npos) << file;
    }
}
