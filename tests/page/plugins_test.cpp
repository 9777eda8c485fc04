#include "page/plugins.h"
#include "page_fixture.h"

#include <algorithm>
#include <cstdlib>

class PluginTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        DoorSession& s = door_session;
        s.caller.first_name = "John";
        s.caller.last_name = "Smith";
        s.caller.sysop_first_name = "Sam";
        s.caller.sysop_last_name = "Sysop";
        s.caller.bbs_name = "The Board";
        s.caller.graphics_mode = 3;
        s.caller.minutes_allowed = 57;
    }

    // start_plugin's exit code, or -1 when it returned.
    int press(std::uint8_t key)
    {
        return exit_code_of([key] { start_plugin(key); });
    }

    // The descriptors in the order the directory search gives them.
    static std::vector<std::string> descriptor_order()
    {
        std::vector<std::string> names;
        SearchRec rec;
        for (int e = find_first("*.VLP", attr_archive, rec); e == dos_ok; e = find_next(rec))
            names.push_back(rec.name);
        return names;
    }
};

TEST_F(PluginTest, HandOffWritesOutInfAndOutBatWithCrLf)
{
    door_session.line.com_port = 2;
    door_session.line.caller_baud = 14400;
    put("PLUG.VLP", "p\r\nA plug-in\r\nPLUG.EXE %u %t %C %B %f/%L %x 100%\r\n");
    door_session.caller.node_number = 3;
    door_session.caller.drop_file_kind = 11;
    door_session.caller.drop_file_dir = "C:\\NODE3\\";
    EXPECT_EQ(press('P'), 0);
    // The nine lines plug-ins read, then the node, drop-file kind and
    // drop-file directory of the run that wrote them.
    EXPECT_EQ(get("out.inf"),
              "2\r\n14400\r\n57\r\nJohn\r\nSmith\r\nThe Board\r\nSam\r\nSysop\r\n3\r\n3\r\n11\r\nC:\\NODE3\\\r\n");
    EXPECT_EQ(get("out.bat"), "PLUG.EXE JOHN SMITH 57 2 14400 JOHN/SMITH %x 100%\r\n");
    EXPECT_FALSE(fs::exists("out.in$"));
    EXPECT_FALSE(fs::exists("out.ba$"));
}

TEST_F(PluginTest, LocalSessionHandsOffRateZeroAndMissingLinesAreEmpty)
{
    put("SHORT.VLP", "s\r\n");
    EXPECT_EQ(press('s'), 0);
    EXPECT_EQ(get("out.inf"), "0\r\n0\r\n57\r\nJohn\r\nSmith\r\nThe Board\r\nSam\r\nSysop\r\n3\r\n1\r\n1\r\n\r\n");
    EXPECT_EQ(get("out.bat"), "\r\n");
}

TEST_F(PluginTest, LocalSessionHandsOffPortZeroWhateverPortIsConfigured)
{
    use_local_session();
    door_session.line.com_port = 1;
    put("PLUG.VLP", "p\r\nA plug-in\r\nPLUG.EXE %C\r\n");
    EXPECT_EQ(press('p'), 0);
    EXPECT_EQ(get("out.inf").substr(0, 6), "0\r\n0\r\n");
}

TEST_F(PluginTest, MacrosExpandOnceEachFromLeftToRight)
{
    door_session.line.com_port = 1;
    door_session.line.caller_baud = 2400;
    struct Case {
        const char* line;
        const char* expanded;
    } cases[] = {
        {"%U|%F|%L|%C|%B|%T", "JOHN SMITH|JOHN|SMITH|1|2400|42"},
        {"%%T", "%42"},
        {"%", "%"},
        {"50%x%", "50%x%"},
        {"%t%t", "4242"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand_plugin_macros(c.line, 42), c.expanded) << c.line;
    door_session.caller.first_name = "%T";
    EXPECT_EQ(expand_plugin_macros("%F", 42), "_T");
}

TEST_F(PluginTest, EveryShellAndBatchMetacharacterInAValueIsAnUnderscore)
{
    const std::string metacharacters = ";&|<>$`'\"()[]{}*?!~#%^\\";
    std::vector<std::string> names;
    for (char c : metacharacters)
        names.push_back(std::string("A") + c + "B");
    for (const char* control : {"\x01", "\t", "\n", "\r", "\x1B", "\x7F"})
        names.push_back(std::string("A") + control + "B");
    for (const std::string& name : names) {
        door_session.caller.first_name = name;
        door_session.caller.last_name = name;
        EXPECT_EQ(expand_plugin_macros("RUN %F %L %U", 1), "RUN A_B A_B A_B A_B") << name;
    }
    // Spaces, punctuation that starts nothing, and code page 437 letters stay.
    door_session.caller.first_name = "Jos\x82";
    door_session.caller.last_name = "O'Neil-Smith, Jr. = @+:/";
    EXPECT_EQ(expand_plugin_macros("%u", 1), "JOS\x82 O_NEIL-SMITH, JR. = @+:/");
    // The sysop's own text is written as it stands.
    EXPECT_EQ(expand_plugin_macros("door.sh %F >> log 2>&1 | tee; echo $HOME", 1),
              "door.sh JOS\x82 >> log 2>&1 | tee; echo $HOME");
}

// A word of a value that starts with "-" would be an option of the plug-in
// program: from the caller's name, the drop file's rate or the minutes.
TEST_F(PluginTest, NoValueStartsAWordWithADash)
{
    door_session.caller.first_name = "-RF";
    door_session.caller.last_name = "--HELP";
    door_session.line.caller_baud = -2400;
    EXPECT_EQ(expand_plugin_macros("PLUG %F %L %U %B %T -x", -5), "PLUG _RF _-HELP _RF _-HELP _2400 _5 -x");
    door_session.caller.last_name = "O-NEIL -X";
    EXPECT_EQ(expand_plugin_macros("%L", 1), "O-NEIL _X");
}

TEST_F(PluginTest, OutBatRunByShLeavesNoFileWhateverTheCallersName)
{
    // Each name would create a file if the shell saw its characters, whatever
    // the letter case (a redirection needs no command).
    const char* last_names[] = {
        "$(touch${IFS}PWNED)|x&y>z", "$(>P1)", "`>P2`", ">P3", ";>P4", "&>P5", "|>P6", "<>P7", "\n>P8",
    };
    put("PLUG.VLP", "p\r\nA plug-in\r\necho %U\r\n");
    for (const char* last : last_names) {
        door_session.caller.first_name = "JOHN";
        door_session.caller.last_name = last;
        ASSERT_EQ(press('p'), 0) << last;
        const int status = std::system("tr -d '\\r' < out.bat | sh > plugin.out 2>&1");
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator("."))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string> {"PLUG.VLP", "out.bat", "out.inf", "plugin.out"})) << last;
        EXPECT_EQ(status, 0) << last;
        EXPECT_EQ(get("plugin.out").find("JOHN "), 0u) << get("plugin.out");
    }
}

TEST_F(PluginTest, HotKeyMatchesOneCharacterWithoutRegardToCase)
{
    struct Case {
        const char* hot_key;
        std::uint8_t key;
        bool starts;
    } cases[] = {
        {"x", 'X', true}, {"X", 'x', true}, {"X", 'X', true}, {"XY", 'X', false},
        {"", 'X', false}, {"", 0, false},   {"x ", 'x', false}, {"1", '1', true},
    };
    for (const auto& c : cases) {
        put("ONE.VLP", std::string(c.hot_key) + "\r\nmenu\r\nRUN.EXE\r\n");
        EXPECT_EQ(press(c.key), c.starts ? 0 : -1) << c.hot_key;
        EXPECT_EQ(fs::exists("out.inf"), c.starts) << c.hot_key;
        EXPECT_EQ(fs::exists("out.bat"), c.starts) << c.hot_key;
        fs::remove("out.inf");
        fs::remove("out.bat");
    }
}

TEST_F(PluginTest, EntriesAreListedAndTheFirstMatchWinsInDirectoryOrder)
{
    put("ALPHA.VLP", "A\r\nFirst door\r\nFIRST\r\n");
    put("BETA.VLP", "a\r\nSecond door\r\nSECOND\r\n");
    put("NOTES.TXT", "N\r\nnot a descriptor\r\n");
    use_remote_session();
    show_plugin_entries();
    std::vector<std::string> order = descriptor_order();
    ASSERT_EQ(order.size(), 2u);
    bool alpha_first = order[0] == "ALPHA.VLP";
    std::string alpha = "A) First door\r\n  (", beta = "a) Second door\r\n  (";
    EXPECT_EQ(seen(), alpha_first ? alpha + beta : beta + alpha);

    EXPECT_EQ(press('a'), 0);
    EXPECT_EQ(get("out.bat"), alpha_first ? "FIRST\r\n" : "SECOND\r\n");
}

TEST_F(PluginTest, HandOffThatCannotBeWrittenLeavesNeitherFile)
{
    put("PLUG.VLP", "p\r\nA plug-in\r\nPLUG.EXE\r\n");
    fs::create_directory("out.bat"); // in the way of the batch file
    use_remote_session();
    type(" ");
    EXPECT_EQ(press('p'), -1);
    EXPECT_NE(seen().find("The plug-in could not be started"), std::string::npos);
    EXPECT_FALSE(fs::exists("out.inf"));
    EXPECT_FALSE(fs::exists("out.in$"));
    EXPECT_FALSE(fs::exists("out.ba$"));
    EXPECT_TRUE(fs::is_directory("out.bat"));
    EXPECT_TRUE(all_keys_read());
}
