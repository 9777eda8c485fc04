#include <functional>
#include <memory>

#include "page/browse.h"
#include "page/script.h"
#include "page_fixture.h"
#include "platform/host/host_wait.h"
#include "tests/software_clock.h"
#include "tests/support/memory_wire.h"

namespace {

// n script lines that do nothing, then the last line.
std::string lines_then(int n, const std::string& last)
{
    std::string script;
    for (int i = 0; i < n; ++i)
        script += "REM\r\n";
    return script + last;
}

const std::string too_long = "Script stopped: it ran too long without waiting for a key.\r\nPress a key\r\n";

} // namespace

class ScriptTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        use_remote_session();
        fs::create_directories("PAGES/BOB");
    }

    // A visit of PAGES\BOB running the script at path.
    static Visit visit_of(const char* path)
    {
        Visit visit;
        visit.root = "PAGES";
        visit.page = "BOB";
        visit.script_path = path;
        return visit;
    }

    // Runs the script text as PAGES\BOB\T.SCR with the keys typed and gives
    // what the caller saw; next is what it handed over to.
    std::string run(const std::string& script, const std::string& keys = "")
    {
        // Each run is a visit of its own, after a key wait at the menu.
        Visit visit = visit_of("PAGES\\BOB\\T.SCR");
        put("PAGES/BOB/T.SCR", script);
        type(keys);
        next = run_page_script(visit);
        EXPECT_TRUE(all_keys_read()) << script;
        return seen();
    }

    std::optional<Text> next;

    // Runs spin in a new session with a remote caller who types the keys;
    // the thing happens at the tenth look at the line, long after the
    // script began.  The exit code, or -1 when spin returned.
    int spin_in_new_session(void (*spin)(), const std::function<void(MemoryWire&)>& happen, const std::string& keys)
    {
        platform_reset();
        DoorSession fresh;
        fresh.caller.minutes_allowed = 120;
        fresh.time.start_hour = door_session.time.start_hour;
        fresh.time.start_minute = door_session.time.start_minute;
        fresh.time.start_second = door_session.time.start_second;
        door_session = fresh;
        serial_layer_start();
        use_remote_session();
        type(keys);
        // The handler is copied for every call: the count lives outside it.
        auto looks = std::make_shared<int>(0);
        InterruptVector driver = get_vector(0x14);
        set_vector(0x14, [this, driver, happen, looks](Registers& regs) {
            if (regs.ah() == 0x03 && ++*looks == 10)
                happen(*wire);
            driver(regs);
        });
        return exit_code_of(spin);
    }
};

TEST_F(ScriptTest, IfKeyBranchesOnTheLastKey)
{
    const std::string script = "TEXT=Hello\r\nWAIT=KEY\r\nIFKEY=Y GOTO=YES\r\nTEXT=No\r\nQUIT\r\n#YES\r\nTEXT=Yes\r\n";
    EXPECT_EQ(run(script, "y"), "Hello\r\nYes\r\n");
    EXPECT_EQ(run(script, "Y"), "Hello\r\nYes\r\n");
    EXPECT_EQ(run(script, "n"), "Hello\r\nNo\r\n");
}

TEST_F(ScriptTest, LinesAreSplitAtTheFirstEqualsAndNeverTrimmed)
{
    struct Case {
        const char* script;
        const char* seen;
    } cases[] = {
        {"text=a=b\r\n", "a=b\r\n"},
        {" TEXT=a\r\n", ""},
        {"TEXT =a\r\n", ""},
        {"QUIT \r\nTEXT=after\r\n", "after\r\n"},
        {"quit\r\nTEXT=after\r\n", ""},
        {"just words\r\n\r\nTEXT=x\r\n", "x\r\n"},
        {"TEXT=\x1B[1mbold\r\n", "bold\r\n"},
        {"TEXT=no line end", "no line end\r\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.script), c.seen) << c.script;
    // A line longer than 255 characters is cut and its rest skipped.
    EXPECT_EQ(run("TEXT=" + std::string(300, 'a') + "\r\nTEXT=next\r\n"),
              std::string(250, 'a') + "\r\nnext\r\n");
}

TEST_F(ScriptTest, NumbersAreSixteenBitDecimalsTakenModulo256)
{
    struct Case {
        const char* arg;
        int fore;
    } cases[] = {
        {"12", 12}, {"  5", 5}, {"+3", 3}, {"268", 12}, {"-244", 12}, {"abc", 0},
        {"5 ", 0},  {"", 0},    {"$0A", 0}, {"40000", 0}, {"32780", 0},
    };
    for (const auto& c : cases) {
        run("FORE=7\r\nFORE=" + std::string(c.arg) + "\r\n");
        EXPECT_EQ(door_session.screen.current_fore, c.fore) << c.arg;
    }
    run("BACK=4\r\n");
    EXPECT_EQ(door_session.screen.current_back, 4);
}

TEST_F(ScriptTest, ClearWaitAndKeyCommandsInAnyCase)
{
    EXPECT_EQ(run("TEXT=a\r\nclear\r\nWAIT=0\r\nwait=xyz\r\nWait=Key\r\nIFKEY=q TEXT=got q\r\n", "Q"),
              "a\r\ngot q\r\n");
}

TEST_F(ScriptTest, IfKeyCanNestAndNeedsAKeyOfThisRun)
{
    EXPECT_EQ(run("WAIT=KEY\r\nIFKEY=A IFKEY=a IFKEY=A TEXT=deep\r\nIFKEY=AB TEXT=two\r\nIFKEY=A\r\n", "a"),
              "deep\r\n");
    // Before any WAIT=KEY nothing matches, not even a key typed earlier.
    EXPECT_EQ(run("IFKEY=A TEXT=no key yet\r\nTEXT=end\r\n"), "end\r\n");
    EXPECT_EQ(run("WAIT=KEY\r\nIFKEY=A QUIT\r\nTEXT=not quit\r\n", "a"), "");
}

TEST_F(ScriptTest, GotoFindsTheFirstLabelFromTheTop)
{
    EXPECT_EQ(run("GOTO=end\r\nTEXT=skipped\r\n#END\r\nTEXT=one\r\n#end\r\nTEXT=two\r\n"), "one\r\ntwo\r\n");
    EXPECT_EQ(run("#TOP\r\nTEXT=loop\r\nWAIT=KEY\r\nIFKEY=A GOTO=TOP\r\nTEXT=out\r\n", "ab"),
              "loop\r\nloop\r\nout\r\n");
}

TEST_F(ScriptTest, GotoToAMissingLabelEndsTheScript)
{
    EXPECT_EQ(run("GOTO=End\r\n#End \r\nTEXT=after\r\n", " "),
              "Error in script - Label not found: #End\r\nPress a key\r\n");
    EXPECT_FALSE(next);
}

TEST_F(ScriptTest, ShowPausesEvery24LinesWithAKeyThatIsNotTheLastKey)
{
    std::string file, expected;
    for (int i = 1; i <= 50; ++i) {
        file += "line " + std::to_string(i) + "\r\n";
        expected += "line " + std::to_string(i) + "\r\n";
        if (i % 24 == 0)
            expected += "Press a key" + std::string(11, '\b') + std::string(11, ' ') + std::string(11, '\b');
    }
    put("PAGES/BOB/LONG.TXT", file);
    EXPECT_EQ(run("WAIT=KEY\r\nSHOW=long.txt\r\nIFKEY=B TEXT=wrong\r\nIFKEY=A TEXT=right\r\n", "abb"),
              expected + "right\r\n");
}

TEST_F(ScriptTest, ShowOfAMissingFileSaysSoAndGoesOn)
{
    EXPECT_EQ(run("SHOW=NOPE.TXT\r\nTEXT=after\r\n"), "File NOPE.TXT not found.\r\nafter\r\n");
}

TEST_F(ScriptTest, RunHandsTheFileOfThePageBack)
{
    EXPECT_EQ(run("TEXT=a\r\nRUN=pic.ans\r\nTEXT=never\r\n"), "a\r\n");
    EXPECT_EQ(next, "pic.ans");
    // RUN with nothing hands back the page's index.
    run("WAIT=KEY\r\nIFKEY=x RUN=\r\n", "x");
    EXPECT_EQ(next, "");

    run("QUIT\r\n");
    EXPECT_FALSE(next);
}

TEST_F(ScriptTest, BadNamesInShowAndRunEndTheScript)
{
    put("secret.txt", "SECRET");
    fs::create_symlink(dir + "/secret.txt", "PAGES/BOB/link.txt");
    const std::string bad_name = "Invalid characters in filename specification in script, aborting\r\nPress a key\r\n";
    for (const char* cmd : {"SHOW=..\\secret.txt", "SHOW=../secret.txt", "SHOW=/etc/passwd", "SHOW=C:secret.txt",
                            "SHOW=..", "SHOW=CON", "SHOW=nul.txt", "SHOW=*.txt", "RUN=sub/x.scr",
                            "RUN=..\\x.scr", "RUN=..", "RUN=AUX.SCR", "SHOW=.hidden", "RUN=-x.scr"}) {
        EXPECT_EQ(run(std::string(cmd) + "\r\nTEXT=after\r\n", " "), bad_name) << cmd;
        EXPECT_FALSE(next) << cmd;
    }
    // A symlink already in the page does not lead out of it either.
    EXPECT_EQ(run("SHOW=LINK.TXT\r\n"), "File LINK.TXT not found.\r\n");
}

TEST_F(ScriptTest, MissingScriptGivesAMessageInsteadOfEndingTheDoor)
{
    type(" ");
    Visit visit = visit_of("PAGES\\BOB\\NONE.SCR");
    EXPECT_EQ(exit_code_of([&] { EXPECT_FALSE(run_page_script(visit)); }), -1);
    EXPECT_EQ(seen(), "Script PAGES\\BOB\\NONE.SCR not found.\r\nPress a key\r\n");
}

TEST_F(ScriptTest, HelpScriptsChainInTheDoorDirectory)
{
    put("vlhelp.scr", "TEXT=help one\r\nSHOW=topic.txt\r\nRUN=MORE.SCR\r\n");
    put("topic.txt", "a topic\r\n");
    put("more.scr", "TEXT=help two\r\n");
    run_help_scripts();
    EXPECT_EQ(seen(), "help one\r\na topic\r\nhelp two\r\n");
}

TEST_F(ScriptTest, TenThousandLinesWithoutAKeyWaitAreTooMany)
{
    EXPECT_EQ(run(lines_then(9998, "TEXT=done\r\n")), "done\r\n");
    // The 10,000th line is not run; the message comes as after the other errors.
    EXPECT_EQ(run(lines_then(9999, "TEXT=done\r\n"), " "), too_long);
    EXPECT_EQ(door_session.screen.current_fore, 12);
    EXPECT_FALSE(next);
    // A jump counts as a line like any other.
    EXPECT_EQ(run("TEXT=spinning\r\n#SPIN\r\nGOTO=SPIN\r\n", " "), "spinning\r\n" + too_long);
}

TEST_F(ScriptTest, OnlyAWaitForTheCallerStartsTheCountAgain)
{
    std::string page;
    for (int i = 1; i <= 30; ++i)
        page += "line\r\n";
    put("PAGES/BOB/PAGE.TXT", page);
    struct Case {
        const char* middle;
        const char* keys;
        bool stopped;
    } cases[] = {
        {"WAIT=KEY", "x", false},
        {"SHOW=PAGE.TXT", " ", false}, // its page pause
        {"WAIT=1", " ", true},
    };
    for (const auto& c : cases) {
        std::string out = run(lines_then(6000, std::string(c.middle) + "\r\n") + lines_then(6000, "TEXT=end\r\n"), c.keys);
        EXPECT_EQ(out.ends_with("end\r\n"), !c.stopped) << c.middle;
        EXPECT_EQ(out.ends_with(too_long), c.stopped) << c.middle;
    }
}

// Pauses are no wait for the caller: five minutes of them, on the tests'
// clock, stop the script, the last pause cut short at the fifth minute;
// a key wait between them starts the five minutes again.
TEST_F(ScriptTest, FiveMinutesWithoutAKeyWaitAreTooLongPausesIncluded)
{
    SoftwareClock clock;
    const long long start = host_now_ms();
    EXPECT_EQ(run("TEXT=pausing\r\n#A\r\nWAIT=-1\r\nGOTO=A\r\n", " "), "pausing\r\n" + too_long);
    EXPECT_GE(host_now_ms() - start, 300000);
    EXPECT_LT(host_now_ms() - start, 301000);

    std::string four_minutes;
    for (int i = 0; i < 8; ++i)
        four_minutes += "WAIT=30000\r\n";
    const std::string one_more_minute = "WAIT=30000\r\nWAIT=30000\r\n";
    EXPECT_EQ(run(four_minutes + "WAIT=30000\r\nWAIT=29999\r\nTEXT=done\r\n"), "done\r\n");
    EXPECT_EQ(run(four_minutes + one_more_minute + "TEXT=done\r\n", " "), too_long);
    std::string with_key_waits;
    for (int i = 0; i < 3; ++i)
        with_key_waits += four_minutes + "WAIT=KEY\r\n";
    EXPECT_EQ(run(with_key_waits + "TEXT=done\r\n", "abc"), "done\r\n");
}

TEST_F(ScriptTest, ScriptsChainedByRunCountTogether)
{
    put("vlhelp.scr", lines_then(5000, "RUN=MORE.SCR\r\n"));
    put("more.scr", lines_then(5000, "TEXT=end\r\n"));
    type(" ");
    run_help_scripts();
    EXPECT_EQ(seen(), too_long);
    EXPECT_TRUE(all_keys_read());
}

// Lines that are slow in themselves: every jump searches a long script.
TEST_F(ScriptTest, TwoSecondsOfProcessorTimeWithoutAKeyWaitAreTooMuch)
{
    std::string script = "TEXT=start\r\nGOTO=END\r\n" + lines_then(50000, "#END\r\nGOTO=END\r\n");
    EXPECT_EQ(run(script, " "), "start\r\n" + too_long);
}

// What happens at the line, on the local keyboard or to the clock while a
// script spins without ever waiting for a key: by jumps, or by handing
// over to itself.
TEST_F(ScriptTest, ASpinningScriptStillAnswersTheLineTheSysopAndTheClock)
{
    put("PAGES/BOB/SPIN.SCR", "TEXT=spinning\r\n#SPIN\r\nGOTO=SPIN\r\n");
    put("vlhelp.scr", "TEXT=spinning\r\nRUN=AGAIN.SCR\r\n");
    put("again.scr", "RUN=AGAIN.SCR\r\n");
    const std::pair<const char*, void (*)()> spinners[] = {
        {"jumps", [] {
             Visit visit = visit_of("PAGES\\BOB\\SPIN.SCR");
             run_page_script(visit);
         }},
        {"hand-overs", run_help_scripts},
    };
    struct Case {
        const char* name;
        std::function<void(MemoryWire&)> happen;
        const char* keys; // the caller's; none when the door ends
        std::function<void(const std::string& seen)> afterwards;
    } cases[] = {
        {"carrier lost", [](MemoryWire& w) { w.carrier = false; }, "",
         [](const std::string&) {
             EXPECT_NE(screen_dump_text().find("Carrier Dropped, returning to BBS."), std::string::npos);
         }},
        {"F10 behind a typed key", [](MemoryWire&) { keyboard_feed("a\x1b[21~"); }, "",
         [](const std::string&) {
             ASSERT_TRUE(crt_key_pressed()); // the key typed ahead is still there
             EXPECT_EQ(crt_read_key(), 'a');
         }},
        {"time up", [](MemoryWire&) { door_session.time.minutes_adjust = -200; }, "", [](const std::string&) {}},
        {"F7", [](MemoryWire&) { keyboard_feed("\x1b[18~"); }, " ",
         [](const std::string&) { EXPECT_EQ(door_session.time.minutes_adjust, 5); }},
        // The caller's ESC ends the chat; the script goes on until it is stopped.
        {"F2", [](MemoryWire&) { keyboard_feed("\x1bOQ"); }, "\x1b ",
         [](const std::string& seen) { EXPECT_NE(seen.find("The SYSOP wants to chat with you."), std::string::npos); }},
    };
    for (const auto& [spinner, spin] : spinners) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(spinner) + ", " + c.name);
            int code = spin_in_new_session(spin, c.happen, c.keys);
            std::string out = seen();
            EXPECT_TRUE(out.starts_with("spinning\r\n")) << out;
            if (*c.keys == '\0') {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(out.find("Script stopped"), std::string::npos) << out;
            } else {
                EXPECT_EQ(code, -1);
                EXPECT_TRUE(out.ends_with(too_long)) << out;
            }
            c.afterwards(out);
        }
    }
}
