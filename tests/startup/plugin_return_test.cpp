#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include "platform/host/com_wires.h"
#include "platform/dos/keyboard.h"
#include "platform/host/wire.h"
#include "startup/plugin_return.h"
#include "startup_fixture.h"

namespace {

std::string joined(const std::vector<std::string>& text)
{
    std::string out;
    for (const std::string& line : text)
        out += line + "\r\n";
    return out;
}

// A DOOR.SYS for the caller on COM1 at 19200 with 20 minutes and security 10.
std::string door_sys(const std::string& name)
{
    std::vector<std::string> text(20);
    text[0] = "COM1:";
    text[4] = "19200";
    text[9] = name;
    text[14] = "10";
    text[18] = "20";
    text[19] = "GR";
    return joined(text);
}

// out.inf as node 4's DOOR.SYS run (no /P) of Jean Picard writes it, with
// 37 minutes left.
std::vector<std::string> own_record()
{
    return {"2", "38400", "37", "JEAN", "PICARD", "Enterprise", "Will", "Riker", "3", "4", "11", ""};
}

std::vector<Text> as_texts(const std::vector<std::string>& text) { return {text.begin(), text.end()}; }

} // namespace

class PluginReturnTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        write_file("DOOR.CTL", lines({"BBSTYPE DOORSYS", "MAXTIME 30", "BBSNAME Mine", "LOCKBAUD 57600"}));
        write_file("DOOR.SYS", door_sys("Jean Picard"));
    }

    void write_record(const std::vector<std::string>& record) { write_file("out.inf", joined(record)); }

    void age_record(std::chrono::minutes age)
    {
        std::filesystem::last_write_time(dir + "/out.inf", std::filesystem::file_time_type::clock::now() - age);
    }

    // A start with the arguments and the keys at the local console;
    // prepare runs between the control file and the caller fields.
    int start(std::vector<std::string> arguments = {"/N4"}, std::string keys = "", std::function<void()> prepare = {})
    {
        door_session = DoorSession {};
        return run(std::move(arguments), [&] {
            keyboard_feed(keys);
            read_control_file("DOOR.CTL");
            if (prepare)
                prepare();
            read_caller_info();
        });
    }

    // The session as DOOR.SYS alone gives it.
    void expect_drop_file_session()
    {
        EXPECT_FALSE(door_session.caller.returning_from_plugin);
        EXPECT_FALSE(screen_shows("Returning from plugin"));
        expect_caller({.first_name = "JEAN", .last_name = "PICARD", .com_port = 1, .baud = 19200, .locked_baud = 57600,
                       .minutes_allowed = 20, .bbs_name = "Mine"});
    }
};

TEST_F(PluginReturnTest, OwnHandOffResumesAfterTheDropFileIsReadAndIsDeleted)
{
    write_record(own_record());
    ASSERT_EQ(start(), returned);
    const std::string screen = screen_dump_text();
    const std::size_t opening = screen.find("Opening \"DOOR.SYS\".");
    ASSERT_NE(opening, std::string::npos) << screen;
    EXPECT_NE(screen.find("Returning from plugin", opening), std::string::npos) << screen;
    EXPECT_TRUE(door_session.caller.returning_from_plugin);
    expect_caller({.first_name = "JEAN", .last_name = "PICARD", .com_port = 2, .local_mode = false, .baud = 38400,
                   .locked_baud = 38400, .security_level = 10 /* the drop file's */,
                   .minutes_allowed = 30 /* 37, capped by MAXTIME */, .graphics_mode = 3, .node_number = 4,
                   .bbs_name = "Enterprise", .sysop_first_name = "Will", .sysop_last_name = "Riker"});
    EXPECT_FALSE(file_exists("out.inf"));
}

TEST_F(PluginReturnTest, AnyOtherRecordIsRemovedAndTheDropFileStands)
{
    const std::string other = "out.inf was left for another caller or node: removed";
    const std::string stale = "out.inf is older than the minutes it carries: removed";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::size_t line; // 1-based line of the record to replace (0: none)
        const char* value;
        int age_minutes;
        const std::string& message;
        std::size_t kept_lines = own_record().size(); // the record cut to its first lines
    } cases[] = {
        {"another node", {"/N5"}, 0, "", 0, other},
        {"another caller", {"/N4"}, 4, "BEVERLY", 0, other},
        {"another last name", {"/N4"}, 5, "RIKER", 0, other},
        {"another drop-file kind", {"/N4"}, 11, "3", 0, other},
        {"another drop-file directory", {"/N4"}, 12, "C:\\NODE4\\", 0, other},
        {"older than its minutes", {"/N4"}, 0, "", 38, stale},
        {"no minutes left", {"/N4"}, 3, "-1", 0, stale},
        // Nine lines (or fewer) name no node: such a record is for no run.
        {"nine lines", {"/N4"}, 0, "", 0, other, 9},
        {"one line", {"/N4"}, 0, "", 0, other, 1},
        {"an empty record", {"/N4"}, 0, "", 0, other, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> record = own_record();
        if (c.line != 0)
            record[c.line - 1] = c.value;
        record.resize(c.kept_lines);
        write_record(record);
        age_record(std::chrono::minutes(c.age_minutes));
        ASSERT_EQ(start(c.arguments), returned);
        EXPECT_TRUE(screen_shows(c.message)) << screen_dump_text();
        expect_drop_file_session();
        EXPECT_FALSE(file_exists("out.inf"));
    }
}

TEST(PluginReturnJudge, TakesItsOwnRecordUpToTheLastSecondOfItsMinutes)
{
    DoorSession run;
    run.caller.node_number = 4;
    run.caller.drop_file_kind = 11;
    run.caller.first_name = "JEAN";
    run.caller.last_name = "PICARD";
    std::vector<std::string> lower_case = own_record();
    lower_case[3] = "jean"; // names are compared upper-cased
    const PluginReturnRecord record = parse_plugin_return(as_texts(lower_case));
    EXPECT_EQ(judge_plugin_return(record, run, 0), PluginReturnVerdict::resume);
    EXPECT_EQ(judge_plugin_return(record, run, 37 * 60), PluginReturnVerdict::resume);
    EXPECT_EQ(judge_plugin_return(record, run, 37 * 60 + 1), PluginReturnVerdict::stale);
    run.caller.drop_file_dir = "\\";
    EXPECT_EQ(judge_plugin_return(record, run, 0), PluginReturnVerdict::other_run);
}

TEST_F(PluginReturnTest, LocalLogonComparesTheNameTypedAndMaintenanceItsOwn)
{
    const std::vector<std::string> local_record = {"0", "0", "25", "JEAN", "LUCPICARD", "Home", "Sam", "Sysop",
                                                   "3", "3", "1", ""};
    // The local logon asks as on any start; the same name on the same node resumes.
    write_record(local_record);
    ASSERT_EQ(start({"3", "/L"}, "jean luc picard\r"), returned);
    EXPECT_TRUE(door_session.caller.returning_from_plugin);
    EXPECT_TRUE(door_session.line.local_mode);
    EXPECT_EQ(door_session.caller.minutes_allowed, 25);
    EXPECT_EQ(door_session.caller.bbs_name, "Home");

    write_record(local_record);
    ASSERT_EQ(start({"3", "/L"}, "wesley crusher\r"), returned);
    EXPECT_FALSE(door_session.caller.returning_from_plugin);
    EXPECT_EQ(door_session.caller.first_name, "WESLEY");
    EXPECT_EQ(door_session.caller.minutes_allowed, 30); // 120, capped
    EXPECT_FALSE(file_exists("out.inf"));

    write_record({"0", "0", "25", "SYSTEM", "MAINTENANCE", "Home", "Sam", "Sysop", "3", "1", "0", ""});
    ASSERT_EQ(start({"/F"}), returned);
    EXPECT_TRUE(door_session.caller.returning_from_plugin);
    EXPECT_EQ(door_session.caller.minutes_allowed, 25);
    EXPECT_FALSE(file_exists("out.inf"));
}

TEST_F(PluginReturnTest, NumbersBeyondTheirFieldsAreTheirLargestOrSmallest)
{
    std::vector<std::string> record = own_record();
    record[0] = "-3";          // port 0: local
    record[1] = "99999999999"; // caller_baud
    record[2] = "40000";       // minutes
    record[8] = "300";         // graphics mode
    write_record(record);
    ASSERT_EQ(start(), returned);
    const DoorSession& s = door_session;
    EXPECT_TRUE(s.caller.returning_from_plugin);
    EXPECT_EQ(s.line.com_port, 0);
    EXPECT_TRUE(s.line.local_mode);
    EXPECT_EQ(s.line.caller_baud, INT32_MAX);
    EXPECT_EQ(s.caller.minutes_allowed, 30); // 32767, capped by MAXTIME
    EXPECT_EQ(s.caller.graphics_mode, 255);
}

TEST_F(PluginReturnTest, OutInfGoneSinceTheProbeLeavesTheDropFileSession)
{
    write_record(own_record());
    ASSERT_EQ(start({"/N4"}, "", [this] { std::filesystem::remove(dir + "/out.inf"); }), returned);
    EXPECT_TRUE(screen_shows("Cannot read out.inf"));
    expect_drop_file_session();
}

// A DOOR32 host hands the caller's connection over anew at every start:
// the record gives the caller, the minutes and the names, the new
// DOOR32.SYS the line (its comm type and handle, the rate it reports).
TEST_F(PluginReturnTest, Door32LineComesFromTheNewDropFile)
{
    int fds[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    write_file("DOOR.CTL", lines({"BBSTYPE DOOR32", "MAXTIME 60", "LOCKBAUD 57600"}));
    std::vector<std::string> record = own_record();
    record[10] = "15"; // written by a DOOR32 run
    struct Case {
        const char* name;
        std::string comm_type;
        bool local;
    } cases[] = {{"socket", "2", false}, {"local", "0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("DOOR32.SYS", c.comm_type + "\n" + std::to_string(fds[0]) +
                                     "\n115200\nMystic 1.12\n7\nJean Picard\nLocutus\n20\n90\n1\n4");
        write_record(record);
        ASSERT_EQ(start({}), returned);
        const DoorSession& s = door_session;
        EXPECT_TRUE(s.caller.returning_from_plugin);
        EXPECT_EQ(s.line.local_mode, c.local);
        EXPECT_EQ(s.line.com_port, c.local ? 0 : 1); // the record says 2
        EXPECT_EQ(s.line.caller_baud, 115200);
        EXPECT_EQ(s.line.locked_baud, 57600);
        EXPECT_EQ(s.caller.minutes_allowed, 37);
        EXPECT_EQ(s.caller.bbs_name, "Enterprise");
        EXPECT_EQ(s.caller.sysop_first_name, "Will");
        EXPECT_EQ(s.caller.graphics_mode, 3);
        EXPECT_FALSE(file_exists("out.inf"));
        if (!c.local) {
            com_wire(1).send('x');
            com_wire(1).flush();
            char buffer[64];
            const ssize_t n = read(fds[1], buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            EXPECT_EQ(buffer[n - 1], 'x'); // after the door's telnet offers
        }
        platform_reset(); // the handed-over wire goes before its socket
    }
    close(fds[0]);
    close(fds[1]);
}
