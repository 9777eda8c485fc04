// The sysop's log: the line format, values that cannot break a line, the
// reports and end reasons, and a log that cannot be written.
#include <filesystem>

#include "session/door_log.h"
#include "session_fixture.h"
#include "tests/log_lines.h"

// A session on node 3 whose log lies in a temporary directory. The base set-up runs first, and the
// node and log path are then put into the session it leaves behind.
class DoorLogTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        door_session.caller.node_number = 3;
        door_session.settings.log_file = make_temp_dir() + "/vistrel.log";
    }

    // The lines compared with this begin at node=, without the time stamp, which differs from run
    // to run.
    std::vector<std::string> logged() const { return log_lines(temp_dir + "/vistrel.log"); }
};

// Text fields are quoted, even when empty, while words and numbers stand bare, so an empty value
// still shows as a value.
TEST_F(DoorLogTest, LineIsStampNodeEventAndFields)
{
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    } cases[] = {
        {"no fields", door_log_line("2025-03-14 21:07:33", 2, "start", {}), "2025-03-14 21:07:33 node=2 start"},
        {"text, word and number",
         door_log_line("2025-03-14 21:07:33", 12, "transfer",
                       {log_text("file", "/bbs/pages/bob/GAME.ZIP"), log_word("protocol", "Zmodem"),
                        log_number("bytes", 48213), log_number("result", -1)}),
         "2025-03-14 21:07:33 node=12 transfer file=\"/bbs/pages/bob/GAME.ZIP\" protocol=Zmodem bytes=48213 result=-1"},
        {"empty text", door_log_line("2025-03-14 21:07:33", 1, "page", {log_text("address", "")}),
         "2025-03-14 21:07:33 node=1 page address=\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, c.expected) << c.name;
}

TEST_F(DoorLogTest, NoValueCanBreakALine)
{
    // A control byte becomes a caret and the character 40h away: 1Bh gives ^[ and DEL (7Fh) gives
    // ^?. The explicit length 6 keeps the NUL inside the string, and the literal after \x9B is
    // split because the 2 would otherwise be read as another hex digit.
    struct Case {
        const char* name;
        std::string value;
        std::string quoted;
    } cases[] = {
        {"escape sequence", "\x1B[2J\x1B]0;owned\x07", "\"^[[2J^[]0;owned^G\""},
        {"line ends", "one\r\ntwo", "\"one^M^Jtwo\""},
        {"NUL, tab and DEL", std::string("a\0b\tc\x7F", 6), "\"a^@b^Ic^?\""},
        {"double quotes", "say \"hi\"", "\"say 'hi'\""},
        {"code page 437 as UTF-8", "M\x81ller \xE1", "\"M\xC3\xBCller \xC3\x9F\""},
        {"CP437 9Bh is a cent sign, never the 8-bit CSI", "\x9B" "2J", "\"\xC2\xA2" "2J\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(log_value(c.value, true), c.quoted);
        std::string line = door_log_line("2025-03-14 21:07:33", 1, "start", {log_text("caller", c.value)});
        // The cast matters where char is signed: the UTF-8 bytes from 80h up would be negative
        // there and be taken for control characters.
        for (char ch : line)
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << line;
    }
    // Without the quotes, control characters are still made visible.
    EXPECT_EQ(log_value("a\x1B" "b", false), "a^[b");
}

TEST_F(DoorLogTest, ReportsAreErrorsAndTheFirstReasonCounts)
{
    door_log_open();
    local_report_line("Output to COM1 stalled: the line is not ready to send.");
    door_log_end_reason("carrier-lost");
    // As an exit handler, door_log_end runs inside program_exit(5) and so logs code 5. The earlier
    // report has already set the reason to error, which carrier-lost does not replace.
    push_exit_handler(door_log_end);
    EXPECT_EQ(exit_code_of([] { program_exit(5); }), 5);
    // The log has had its end line by now, so this report must add nothing.
    local_report_line("after the end");
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "node=3 error text=\"Output to COM1 stalled: the line is not ready to send.\"",
                            "node=3 end reason=error code=5",
                        }));
}

TEST_F(DoorLogTest, EndReasonIsTheOneGivenOrExit)
{
    door_log_end_reason("quit");
    door_log_end_reason("carrier-lost");
    door_log_end();
    // Emptying the reason brings back the state of a run that gave none, for which the log says
    // exit.
    door_session.log.end_reason.clear();
    door_log_end();
    EXPECT_EQ(logged(), (std::vector<std::string>{"node=3 end reason=quit code=0", "node=3 end reason=exit code=0"}));
}

// The sysop is told once, on the local screen, and the end of the run
// is no error for it.
TEST_F(DoorLogTest, ALogThatCannotBeWrittenIsGivenUpForTheRun)
{
    const std::string missing = temp_dir + "/later";
    door_session.settings.log_file = missing + "/vistrel.log";
    door_log_open();
    door_log("start", {});
    EXPECT_TRUE(door_session.log.given_up);
    // From here on the path could be written. That the file still does not appear shows that the
    // log is not tried again after its first failure.
    std::filesystem::create_directory(missing);
    door_log("page", {});
    EXPECT_FALSE(std::filesystem::exists(missing + "/vistrel.log"));
    const std::string told = row_text(1) + row_text(2); // the line wraps at column 80
    EXPECT_EQ(told.find("LOGFILE " + missing + "/vistrel.log: No such file or directory;"), 0u) << told;
    EXPECT_TRUE(told.ends_with("the door goes on without its log.")) << told;
    EXPECT_EQ(row_text(3), "");
    // The notice about the log must not count as an error report, which would have set the end
    // reason.
    EXPECT_TRUE(door_session.log.end_reason.empty());

    // A new session also clears given_up, so the check below shows that a call without a log file
    // does not count as a failure.
    door_session = DoorSession{}; // no LOGFILE read: no log
    door_log("start", {});
    EXPECT_FALSE(door_session.log.given_up);
}
