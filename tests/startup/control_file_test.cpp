#include "startup_fixture.h"
#include "tests/software_clock.h"

namespace {

using Field = std::function<long(const DoorSession&)>;

struct ControlCase {
    const char* name;
    std::string control_file;
    std::vector<std::string> arguments;
    Field field;
    long expected;
};

const Field max_minutes = [](const DoorSession& s) { return s.settings.max_minutes; };
const Field com_port = [](const DoorSession& s) { return s.line.com_port; };
const Field drop_file_kind = [](const DoorSession& s) { return s.caller.drop_file_kind; };
const Field status_line = [](const DoorSession& s) { return s.settings.status_line_enabled; };
const Field local_color = [](const DoorSession& s) { return s.settings.local_color; };
const Field utf8_line = [](const DoorSession& s) { return s.line.utf8_line; };
const Field skip_rip_probe = [](const DoorSession& s) { return s.settings.skip_rip_probe; };

} // namespace

class ControlFileTest : public StartupTest {
protected:
    int read_control(std::vector<std::string> arguments = {}, std::string_view name = "DOOR.CTL")
    {
        return run(std::move(arguments), [name] { read_control_file(name); });
    }
};

TEST_F(ControlFileTest, EveryKeywordFillsItsField)
{
    write_file("DOOR.CTL", lines({
                               "; Vistrel control file",
                               "SYSOPFIRST   Jean Luc  ",
                               "SYSOPLAST Picard",
                               "BBSNAME The Enterprise BBS",
                               "BBSTYPE doorsys",
                               "STATUS off",
                               "DIGI",
                               "FOSSIL",
                               "LOCKBAUD 38400",
                               "PORT2 2F8 3",
                               "PORT4 2e8 5",
                               "STATFORE 14",
                               "STATBACK 4",
                               "MAXTIME 60",
                               "MONO",
                               "COLOR1",
                               "COMPORT 2 ; second port",
                           }));
    ASSERT_EQ(read_control(), returned);
    const DoorSession& s = door_session;
    EXPECT_EQ(s.caller.sysop_first_name, "Jean Luc");
    EXPECT_EQ(s.caller.sysop_last_name, "Picard");
    EXPECT_EQ(s.caller.bbs_name, "The Enterprise BBS");
    EXPECT_EQ(s.caller.drop_file_kind, 11);
    EXPECT_FALSE(s.settings.status_line_enabled);
    EXPECT_TRUE(s.line.use_digiboard);
    EXPECT_TRUE(s.line.use_fossil);
    EXPECT_FALSE(serial_layer.fossil_external);
    EXPECT_EQ(s.line.locked_baud, 38400);
    EXPECT_EQ(s.line.port_base[1], 0x2F8);
    EXPECT_EQ(s.line.port_irq[1], 3);
    EXPECT_EQ(s.line.port_base[3], 0x2E8);
    EXPECT_EQ(s.line.port_irq[3], 5);
    EXPECT_EQ(s.line.port_base[0], 0x3F8);
    EXPECT_EQ(s.settings.status_fore, 14);
    EXPECT_EQ(s.settings.status_back, 4);
    EXPECT_EQ(s.settings.max_minutes, 60);
    EXPECT_FALSE(s.settings.local_color);
    EXPECT_TRUE(s.caller.dorinfo_one_is_color);
    EXPECT_EQ(s.line.com_port, 2);
    EXPECT_FALSE(s.caller.returning_from_plugin);
}

TEST_F(ControlFileTest, DefaultsWithoutKeywords)
{
    write_file("DOOR.CTL", "");
    door_session.settings.max_minutes = 5;
    door_session.line.locked_baud = 1200;
    ASSERT_EQ(read_control(), returned);
    const DoorSession& s = door_session;
    EXPECT_EQ(s.settings.max_minutes, 999);
    EXPECT_EQ(s.caller.drop_file_kind, 1);
    EXPECT_EQ(s.caller.sysop_first_name, default_sysop_first_name);
    EXPECT_EQ(s.caller.sysop_last_name, default_sysop_last_name);
    EXPECT_EQ(s.caller.bbs_name, default_bbs_name);
    EXPECT_EQ(s.line.locked_baud, 0);
    EXPECT_TRUE(s.settings.status_line_enabled);
    EXPECT_TRUE(s.settings.local_color);
    EXPECT_TRUE(s.caller.drop_file_dir.empty());
}

TEST_F(ControlFileTest, LinesAndValues)
{
    const std::string long_name(300, 'x');
    const ControlCase cases[] = {
        {"lower-case keyword", "maxtime 5\r\n", {}, max_minutes, 5},
        {"hexadecimal number", "MAXTIME $FF\r\n", {}, max_minutes, 255},
        {"not a number", "MAXTIME abc\r\n", {}, max_minutes, 0},
        {"missing number", "MAXTIME\r\n", {}, max_minutes, 0},
        {"16-bit field keeps the low bits", "MAXTIME 70000\r\n", {}, max_minutes, 70000 - 65536},
        {"8-bit field keeps the low bits", "COMPORT 258\r\n", {}, com_port, 2},
        {"negative number", "COMPORT -1\r\n", {}, com_port, 255},
        {"tab is no separator", "MAXTIME\t30\r\n", {}, max_minutes, 999},
        {"second-column comment", "x;MAXTIME 5\r\n", {}, max_minutes, 999},
        {"space then comment", " ;MAXTIME 5\r\n", {}, max_minutes, 999},
        {"three spaces then ; is a keyword", "   ;MAXTIME 5\r\n", {}, max_minutes, 999},
        {"leading spaces before a keyword", "   MAXTIME 5\r\n", {}, max_minutes, 5},
        {"unknown keyword", "FROBNICATE 1\r\nMAXTIME 7\r\n", {}, max_minutes, 7},
        {"LF-only lines", "MAXTIME 5\nCOMPORT 3\n", {}, com_port, 3},
        {"CR-only lines", "MAXTIME 5\rCOMPORT 3\r", {}, com_port, 3},
        {"no final line end", "COMPORT 3", {}, com_port, 3},
        {"Ctrl-Z ends the file", "MAXTIME 5\r\n\x1AMAXTIME 6\r\n", {}, max_minutes, 5},
        {"a line past 255 characters", "BBSNAME " + long_name + "\r\nMAXTIME 8\r\n", {}, max_minutes, 8},
        {"BBSTYPE LOCAL goes on reading", "BBSTYPE LOCAL\r\nMAXTIME 9\r\n", {}, max_minutes, 9},
        {"no BBSTYPE: local logon", "MAXTIME 9\r\n", {}, drop_file_kind, 1},
        {"BBSTYPE 2AM", "BBSTYPE 2am\r\n", {}, drop_file_kind, 13},
        {"BBSTYPE PCB15", "BBSTYPE PCB15\r\n", {}, drop_file_kind, 6},
        {"/L wins over BBSTYPE", "BBSTYPE DOORSYS\r\n", {"/L"}, drop_file_kind, 1},
        {"/F is the maintenance run", "BBSTYPE DOORSYS\r\n", {"/F"}, drop_file_kind, 0},
        {"/H is the maintenance run", "BBSTYPE DOORSYS\r\n", {"/h"}, drop_file_kind, 0},
        {"COMPORT replaces /C", "COMPORT 1\r\n", {"/C2"}, com_port, 1},
        {"STATUS on", "STATUS off\r\nSTATUS on\r\n", {}, status_line, 1},
        {"COLOR after MONO", "MONO\r\nCOLOR\r\n", {}, local_color, 1},
        {"UTF8", "utf8\r\n", {}, utf8_line, 1},
        {"no UTF8: CP437 on the line", "MAXTIME 9\r\n", {}, utf8_line, 0},
        {"NORIP", "NoRip\r\n", {}, skip_rip_probe, 1},
        {"no NORIP: the RIP probe runs", "MAXTIME 9\r\n", {}, skip_rip_probe, 0},
        {"BBSTYPE DOOR32", "BBSTYPE Door32\r\n", {}, drop_file_kind, 15},
        {"binary junk", std::string("\0\x01\xFF\xFE MAXTIME\r\n\x80\x90\r\n", 18) + "MAXTIME 4\r\n", {}, max_minutes, 4},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("DOOR.CTL", c.control_file);
        door_session = DoorSession{};
        ASSERT_EQ(read_control(c.arguments), returned);
        EXPECT_EQ(c.field(door_session), c.expected);
    }
}

TEST_F(ControlFileTest, TextsAreCutToTheirFields)
{
    write_file("DOOR.CTL", "BBSNAME " + std::string(100, 'B') + "\r\nSYSOPFIRST " + std::string(50, 'F') +
                               "\r\nSYSOPLAST  Mc Coy   \r\n");
    ASSERT_EQ(read_control(), returned);
    EXPECT_EQ(door_session.caller.bbs_name, std::string(71, 'B'));
    EXPECT_EQ(door_session.caller.sysop_first_name, std::string(31, 'F'));
    EXPECT_EQ(door_session.caller.sysop_last_name, "Mc Coy");
}

TEST_F(ControlFileTest, PortLinesReadHexBaseAndDecimalIrq)
{
    write_file("DOOR.CTL", lines({"PORT1 3f8", "PORT3 zz 7", "PORT5 100 2", "PORT2 $2F8 3"}));
    ASSERT_EQ(read_control(), returned);
    EXPECT_EQ(door_session.line.port_base[0], 0x3F8);
    EXPECT_EQ(door_session.line.port_irq[0], 0);
    EXPECT_EQ(door_session.line.port_base[2], 0);
    EXPECT_EQ(door_session.line.port_irq[2], 7);
    // A "$" of its own makes the value no hexadecimal number.
    EXPECT_EQ(door_session.line.port_base[1], 0);
}

TEST_F(ControlFileTest, XfossilLeavesThePortToTheBbs)
{
    write_file("DOOR.CTL", lines({"XFOSSIL"}));
    ASSERT_EQ(read_control(), returned);
    EXPECT_TRUE(door_session.line.use_fossil);
    EXPECT_TRUE(serial_layer.fossil_external);
}

TEST_F(ControlFileTest, CommandLineSwitches)
{
    write_file("DOOR.CTL", "");
    ASSERT_EQ(read_control({"/b19200", "/C3", "/N300", "/R", "/V", "/W", "/X9", "5", "/", "/C4"}), returned);
    const DoorSession& s = door_session;
    EXPECT_EQ(s.line.locked_baud, 19200);
    EXPECT_EQ(s.line.com_port, 4); // the later /C wins
    EXPECT_EQ(s.caller.node_number, 300 - 256);
    EXPECT_EQ(s.settings.forced_graphics, 4);
    EXPECT_TRUE(s.settings.local_screen_off);
    EXPECT_TRUE(s.settings.network_time_slice);
}

TEST_F(ControlFileTest, DropFileDirectory)
{
    write_file("DOOR.CTL", "");
    const std::pair<std::string, std::string> cases[] = {
        {"/pc:\\bbs", "C:\\BBS\\"},
        {"/PC:\\BBS\\", "C:\\BBS\\"},
        {"/P", "\\"},
        {"/P/bbs/node1", "/BBS/NODE1\\"},
        {"/P/bbs/node1/", "/BBS/NODE1/"},
    };
    for (const auto& [argument, expected] : cases) {
        SCOPED_TRACE(argument);
        ASSERT_EQ(read_control({argument}), returned);
        EXPECT_EQ(door_session.caller.drop_file_dir, expected);
    }
}

TEST_F(ControlFileTest, SuffixPicksThePerNodeControlFile)
{
    write_file("DOOR.CTL", "MAXTIME 1\r\n");
    write_file("DOOR2.CTL", "MAXTIME 2\r\n");
    write_file("DOORAB.CTL", "MAXTIME 3\r\n");
    ASSERT_EQ(read_control({"/M2"}), returned);
    EXPECT_EQ(door_session.settings.max_minutes, 2);
    ASSERT_EQ(read_control({"/MABC"}), returned);
    EXPECT_EQ(door_session.settings.max_minutes, 3);
    EXPECT_EQ(command_line_options.control_file_suffix, "AB");
}

TEST_F(ControlFileTest, ApplySuffix)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"DOOR.CTL", "2", "DOOR2.CTL"},
        {"DOOR.CTL", "AB", "DOORAB.CTL"},
        {"DOOR.CTL", "", "DOOR.CTL"},
        {"C:\\DOORS\\VL.CTL", "2", "C:\\DOORS\\VL2.CTL"},
        {"LONGFILENAME.CONFIG", "1", "LONGFILE1.CON"},
        {"NOEXT", "2", "NOEXT2"},
        {"DIR.D\\NAME", "2", "DIR.D\\NAME2"},
    };
    for (const auto& [name, suffix, expected] : cases)
        EXPECT_EQ(apply_control_file_suffix(name, suffix), expected) << name << " + " << suffix;
}

TEST_F(ControlFileTest, WordsAndRest)
{
    EXPECT_EQ(line_word("  bbstype   doorsys x ", 1), "BBSTYPE");
    EXPECT_EQ(line_word("  bbstype   doorsys x ", 2), "DOORSYS");
    EXPECT_EQ(line_word("  bbstype   doorsys x ", 3), "X");
    EXPECT_EQ(line_word("  bbstype   doorsys x ", 4), "");
    EXPECT_EQ(line_word("A " + std::string(90, 'b'), 2), std::string(80, 'B'));
    EXPECT_EQ(line_rest("  SYSOPFIRST   Jean Luc  "), "Jean Luc");
    EXPECT_EQ(line_rest("SYSOPFIRST"), "");
    EXPECT_EQ(line_rest("SYSOPFIRST    "), "");
    EXPECT_EQ(line_rest("BBSNAME " + std::string(90, 'b')), std::string(80, 'b'));
}

TEST_F(ControlFileTest, FallbackControlFile)
{
    write_file("kestrad.ctl", "MAXTIME 42\r\n");
    ASSERT_EQ(read_control({"/M2"}), returned);
    EXPECT_EQ(door_session.settings.max_minutes, 42);
    EXPECT_FALSE(screen_shows("ERROR"));
}

TEST_F(ControlFileTest, MissingControlFileStopsTheDoor)
{
    EXPECT_EQ(read_control({"/M2"}), missing_control_file_exit_code);
    EXPECT_TRUE(screen_shows("ERROR: Configuration file, DOOR2.CTL, is missing!"));
}

TEST_F(ControlFileTest, LogFileKeywordNamesTheLogOrNone)
{
    const std::pair<std::string, std::string> cases[] = {
        {"MAXTIME 9\r\n", "vistrel.log"},
        {"LOGFILE /var/log/Vistrel Node 1.log  \r\n", "/var/log/Vistrel Node 1.log"},
        {"logfile C:\\LOGS\\DOOR.LOG\r\n", "C:\\LOGS\\DOOR.LOG"},
        {"LOGFILE OFF\r\n", ""},
        {"LOGFILE a.log\r\nLOGFILE off\r\n", ""},
    };
    for (const auto& [control_file, log_file] : cases) {
        SCOPED_TRACE(control_file);
        write_file("DOOR.CTL", control_file);
        door_session = DoorSession{};
        ASSERT_EQ(read_control(), returned);
        EXPECT_EQ(door_session.settings.log_file, log_file);
    }
}

TEST_F(ControlFileTest, InvalidParameterStopsReading)
{
    const char* bad_lines[] = {"BBSTYPE FOO", "BBSTYPE", "STATUS 0", "STATUS", "LOGFILE"};
    for (const char* bad : bad_lines) {
        SCOPED_TRACE(bad);
        write_file("DOOR.CTL", lines({"MAXTIME 5", bad, "MAXTIME 6"}));
        EXPECT_EQ(read_control(), 0);
        EXPECT_TRUE(screen_shows("ERROR: Invalid parameter"));
        EXPECT_EQ(door_session.settings.max_minutes, 5);
    }
}

// NOTELNET and INACTIVITY: the minutes from 0 (none) to a day, 10 without
// the keyword; a value that is no such number stops the door with a line
// that names it, since read as 0 it would keep idle callers on.
TEST_F(ControlFileTest, HostKeywordsNotelnetAndInactivity)
{
    const struct {
        const char* control_file;
        bool plain_line;
        int inactivity_minutes; // -1: refused
    } cases[] = {
        {"", false, 10},
        {"NOTELNET\r\n", true, 10},
        {"INACTIVITY 0\r\n", false, 0},
        {"inactivity 1440\r\n", false, 1440},
        {"INACTIVITY 1441\r\n", false, -1},
        {"INACTIVITY -5\r\n", false, -1},
        {"INACTIVITY ten\r\n", false, -1},
        {"INACTIVITY\r\n", false, -1},
    };
    SoftwareClock clock; // the error's pause passes at once
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control_file);
        write_file("DOOR.CTL", c.control_file);
        door_session = DoorSession{};
        door_session.line.plain_line = !c.plain_line;
        door_session.settings.inactivity_minutes = 77;
        if (c.inactivity_minutes < 0) {
            EXPECT_EQ(read_control(), 0);
            EXPECT_TRUE(screen_shows("give the minutes from 0 (none) to 1440")) << screen_dump_text();
            EXPECT_TRUE(screen_shows("ERROR: Invalid parameter"));
            continue;
        }
        ASSERT_EQ(read_control(), returned);
        EXPECT_EQ(door_session.line.plain_line, c.plain_line);
        EXPECT_EQ(door_session.settings.inactivity_minutes, c.inactivity_minutes);
    }
}

// MAXFILES: the entries a page may hold, 1 to a million, 500 without the
// keyword; anything else stops the door with a line that names it.
TEST_F(ControlFileTest, MaxfilesTakesTheEntriesAPageMayHold)
{
    const struct {
        const char* control_file;
        int max_page_files; // -1: refused
    } cases[] = {{"", 500},           {"MAXFILES 20\r\n", 20},   {"maxfiles 1000000\r\n", 1000000},
                 {"MAXFILES 0\r\n", -1}, {"MAXFILES 1000001\r\n", -1}, {"MAXFILES many\r\n", -1},
                 {"MAXFILES\r\n", -1}};
    SoftwareClock clock; // the error's pause passes at once
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control_file);
        write_file("DOOR.CTL", c.control_file);
        door_session = DoorSession{};
        door_session.settings.max_page_files = 77;
        if (c.max_page_files < 0) {
            EXPECT_EQ(read_control(), 0);
            EXPECT_TRUE(screen_shows("give the files a page may hold, from 1 to 1000000")) << screen_dump_text();
            continue;
        }
        ASSERT_EQ(read_control(), returned);
        EXPECT_EQ(door_session.settings.max_page_files, c.max_page_files);
    }
}

TEST_F(ControlFileTest, PluginReturnFileIsNoticed)
{
    write_file("DOOR.CTL", "");
    write_file("OUT.INF", "1\r\n");
    ASSERT_EQ(read_control(), returned);
    EXPECT_TRUE(door_session.caller.returning_from_plugin);
    EXPECT_TRUE(file_exists("OUT.INF")); // only probed, not read
}
