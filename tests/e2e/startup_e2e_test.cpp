// The real door started by every kind of BBS: full-length drop files as each
// package writes them, the session they give (names on the status line,
// minutes at the prompt, port, line speed, graphics mode, local or remote),
// the start-up errors with their exit codes, and broken drop files.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

constexpr int start_timeout_ms = 10000;

std::string crlf_lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\r\n";
    return out;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// ---- Drop files as the BBS packages write them

std::string dorinfo_def(const std::string& port, const std::string& speed, const std::string& graphics)
{
    return crlf_lines({"Vistrel Test BBS", "JANE", "SYSOP", port, speed, " 0", "John", "Public", "Springfield, IL",
                       graphics, "100", "45", "-1"});
}

std::string info_bbs()
{
    return crlf_lines({"Mary Ann Smith", "9600", "1", "50", "FALSE", "FALSE", "33", "TRUE", "FALSE"});
}

std::string chain_txt(const std::string& ansi, const std::string& remote, const std::string& seconds)
{
    return crlf_lines({"7", "Mister Wizard", "Walter Wizard", "", "30", "M", "0.00", "12/01/26", "80", "25", "100",
                       "0", "0", ansi, remote, seconds, "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "261201.LOG", "9600",
                       "2", "Chain Link BBS", "Wendy Sysop", "36000", "120", "0", "0", "0", "0", "8N1", "9600", "0"});
}

std::string door_sys(const std::string& port, const std::string& speed, const std::string& name,
                     const std::string& minutes, const std::string& graphics)
{
    return crlf_lines({port,       "38400", "8",     "1",          speed,        "Y",       "N",
                       "Y",        "Y",     name,    "Springfield", "555-0100",  "555-0101", "SECRET",
                       "50",       "12",    "12-01-2026", "3600",   minutes,     graphics,  "25",
                       "N",        "",      "",      "1",          "",           "0",       "0",
                       "0",        "99999", "12-01-2026", "",      "",           "Sysop",   "Handle",
                       "none",     "Y",     "N",     "Y",          "7",          "0",       "12-01-2026",
                       "00:00",    "00:00", "32768", "0",          "0",          "0",       "None.",
                       "0",        "0",     ""});
}

std::string sfdoors_dat(const std::string& speed, const std::string& port)
{
    return crlf_lines({"12", "Sam Spitfire", "SECRET", "Sam", speed, port, "50", "36000", "C:\\SF\\", "true", "50",
                       "0", "0", "120", "36000", "0", "FALSE", "FALSE", "FALSE", "19200", "FALSE", "0", "0"});
}

std::string jumper_dat()
{
    return crlf_lines({"2AM Test BBS", "Jane", "Sysop", "1", "Jumping", "Jack", "Springfield", "41", "1", "4800",
                       "50", "0", "0", "12-01-26", "TRUE", "FALSE", "FALSE", "0"});
}

std::string tribbs_sys()
{
    return crlf_lines({"1", "Tom Tribbs", "SECRET", "50", "N", "Y", "44", "555-0100", "Springfield, IL", "01/01/70",
                       "3", "2", "2400", "19200", "Y", "Y", "N", "TriBBS Test", "Terry Sysop", "Tommy", ""});
}

// MBF single: 24-bit mantissa with the sign in its top bit, exponent biased by 129.
std::string mbf_single(double value)
{
    std::string out(4, '\0');
    if (value == 0)
        return out;
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent);   // 0.5 <= fraction < 1
    auto mantissa = static_cast<std::uint32_t>(std::lround((fraction * 2 - 1) * 8388608.0)) & 0x7FFFFF;
    out[0] = static_cast<char>(mantissa & 0xFF);
    out[1] = static_cast<char>((mantissa >> 8) & 0xFF);
    out[2] = static_cast<char>(((mantissa >> 16) & 0x7F) | (value < 0 ? 0x80 : 0));
    out[3] = static_cast<char>(exponent + 128);
    return out;
}

void put(std::string& record, std::size_t offset, std::string_view bytes) { record.replace(offset, bytes.size(), bytes); }

std::string padded(std::string text, std::size_t width)
{
    text.resize(width, ' ');
    return text;
}

std::string int16_le(int value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// PCBoard 12: flags, speed text, name, graphics, and the times in seconds.
std::string pcboard12_sys(const std::string& speed, const std::string& name, const std::string& graphics,
                          double logon_time, double time_allowed, double now)
{
    std::string r(128, ' ');
    put(r, 0, "-1 0-1-1 Y");
    put(r, 10, padded(speed, 4));
    put(r, 14, padded(name, 25));
    put(r, 39, padded("SECRET", 12));
    put(r, 51, int16_le(600));
    put(r, 53, "10:0");
    put(r, 56, graphics);   // "-1" ANSI, " 0" plain
    put(r, 58, int16_le(17));
    put(r, 60, "12-01-26");
    put(r, 68, int16_le(50));
    put(r, 70, int16_le(0));
    put(r, 72, mbf_single(logon_time));
    put(r, 76, mbf_single(time_allowed));
    put(r, 80, mbf_single(now));
    put(r, 84, int16_le(1));
    put(r, 86, "\x01\x00\x00\x00\x00");
    return r;
}

// PCBoard 14/15: the 128-byte record with text and binary fields.
std::string pcboard14_sys(char graphics, const std::string& speed, const std::string& connect,
                          const std::string& first, const std::string& full, int minutes, char port, char flags)
{
    std::string r(128, '\0');
    put(r, 0, "-1 0-1-1 -1");
    r[11] = graphics;
    r[12] = 'A';
    put(r, 13, padded(speed, 5));
    put(r, 18, padded(connect, 5));
    put(r, 23, int16_le(17));
    put(r, 25, padded(first, 15));
    put(r, 40, padded("SECRET", 12));
    put(r, 52, int16_le(600));
    put(r, 54, int16_le(5));
    put(r, 56, "10:00");
    put(r, 61, int16_le(60));
    put(r, 63, int16_le(1024));
    put(r, 80, ".ENG");
    put(r, 84, padded(full, 25));
    put(r, 109, int16_le(minutes));
    r[111] = 1;
    put(r, 112, "23:00");
    r[125] = port;
    r[127] = flags;
    return r;
}

// ---- Running the door

std::string control_file(const std::string& bbs_type, const std::string& more = "")
{
    return "; test board\r\nBBSTYPE " + bbs_type + "\r\nSYSOPFIRST Jane\r\nSYSOPLAST Sysop\r\nBBSNAME Vistrel Test BBS\r\n" +
        more;
}

// Pumps both sides until done() holds or the door has ended; false after the timeout.
bool pump_until(DoorRun& door, const std::function<bool()>& done, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        if (done() || !door.running())
            return done();
        door.wait_caller_bytes(door.caller().raw().size() + 1, 20);
    }
    return done();
}

bool received_probe(DoorRun& door) { return door.caller().raw().find("\x1b[!") != std::string::npos; }

// Answers the RIP query once it arrives; 14 bytes end the probe at once.
void answer_probe(DoorRun& door, const std::string& answer)
{
    ASSERT_TRUE(pump_until(door, [&] { return received_probe(door); }, start_timeout_ms)) << door.console().text();
    door.caller_types(answer);
}

const std::string not_rip = "ANSI-BBS 1.00.";

std::string out_inf_line(const DoorDir& dir, std::size_t line)
{
    std::vector<std::string> lines = split_lines(dir.read("out.inf"));
    return line <= lines.size() ? lines[line - 1] : "<missing line " + std::to_string(line) + ">";
}

// Waits until the status line (the console's last row) shows the text.
bool status_line_shows(DoorRun& door, const std::string& text)
{
    return pump_until(door, [&] { return door.console().row(25).find(text) != std::string::npos; }, start_timeout_ms);
}

bool hang_up_on_close(const termios& settings) { return (settings.c_cflag & HUPCL) != 0; }
bool cooked(const termios& settings) { return (settings.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON); }

// ---- Every BBSTYPE: the session its drop file gives

struct SessionCase {
    const char* name;
    std::string control;                 // DOOR.CTL
    std::vector<std::string> args;       // besides /P
    std::string file_name;               // in the /P directory, as the BBS spells it
    std::string content;
    int caller_com;                      // the COM wire the caller is on
    // Expected
    std::string caller_name;             // on the status line
    int minutes;                         // at the prompt
    int com;                             // handed over in out.inf: 0 for a local session
    long baud;                           // caller_baud
    speed_t line_speed;                  // the speed the line is programmed at
    int graphics;
};

std::vector<SessionCase> session_cases()
{
    return {
        {"Quick", control_file("QUICK"), {}, "DORINFO1.DEF", dorinfo_def("COM1", "19200 BAUD,N,8,1", "1"), 1,
         "JOHN PUBLIC", 45, 1, 19200, B19200, 3},
        {"RbbsNode12OnCom2", control_file("rbbs"), {"/N12"}, "dorinfoc.def", dorinfo_def("COM2", "2400 BAUD,N,8,1", "2"),
         2, "JOHN PUBLIC", 45, 2, 2400, B2400, 3},
        {"Dorinfo1LocalExtendedAscii", control_file("DORINFO1"), {"/N7"}, "DORINFO1.DEF",
         dorinfo_def("COM0", "LOCAL", "0"), 1, "JOHN PUBLIC", 45, 0, 0, 0, 2},
        {"Pcb12PortFromControlFile", control_file("PCB12", "COMPORT 1\r\n"), {}, "PCBOARD.SYS",
         pcboard12_sys("9600", "JOHN VAN DYKE", "-1", 36000.0, 3300.0, 36600.5), 1, "JOHN VANDYKE", 45, 1, 9600, B9600, 3},
        {"Pcb14PlainTextRipBitIgnored", control_file("PCB14"), {}, "PCBoard.Sys",
         pcboard14_sys('N', "38400", "38400", "MARY", "MARY SMITH", 52, '1', 2), 1, "MARY SMITH", 52, 1, 38400, B38400, 1},
        {"Pcb15RipOnCom2", control_file("PCB15"), {}, "pcboard.sys",
         pcboard14_sys('Y', "9600", "9600", "MARY", "MARY SMITH", 52, '2', 2), 2, "MARY SMITH", 52, 2, 9600, B9600, 5},
        {"Pcb15Local", control_file("PCB15"), {}, "PCBOARD.SYS",
         pcboard14_sys('Y', "38400", "Local", "SYSOP", "SYSOP", 200, '1', 0), 1, "SYSOP SYSOP", 200, 0, 0, 0, 3},
        {"WwivOnCom2", control_file("WWIV"), {}, "chain.txt", chain_txt("1", "1", "2736.500"), 2, "MISTER WIZARD", 45, 2,
         9600, B9600, 3},
        {"WwivLocalPlain", control_file("WWIV"), {}, "CHAIN.TXT", chain_txt("0", "0", "600.0"), 1, "MISTER WIZARD", 10, 0,
         9600, 0, 1},   // a local session hands over port 0
        {"Phoenix", control_file("PHOENIX"), {}, "info.bbs", info_bbs(), 1, "MARY ANNSMITH", 33, 1, 9600, B9600, 3},
        {"DoorSysLockedCappedByMaxtime", control_file("DOORSYS", "LOCKBAUD 38400\r\nMAXTIME 90\r\n"), {}, "door.sys",
         door_sys("COM1:", "19200", "John Doe", "1200", "GR"), 1, "JOHN DOE", 90, 1, 19200, B38400, 3},
        {"DoorSysPlainOnCom2", control_file("DOORSYS"), {}, "DOOR.SYS", door_sys("COM2:", "4800", "ann", "30", "gr"), 2,
         "ANN ", 30, 2, 4800, B4800, 1},
        // More minutes than 16 bits hold: the most there are, then MAXTIME.
        {"DoorSysMinutesBeyond16Bits", control_file("DOORSYS"), {}, "DOOR.SYS",
         door_sys("COM1:", "38400", "Ida Long", "40000", "GR"), 1, "IDA LONG", 999, 1, 38400, B38400, 3},
        {"Spitfire", control_file("SPITFIRE"), {}, "SFDOORS.DAT", sfdoors_dat("2400", "1"), 1, "SAM SPITFIRE", 50, 1,
         2400, B2400, 3},
        {"TwoAm", control_file("2AM"), {}, "JUMPER.DAT", jumper_dat(), 1, "JUMPING JACK", 41, 1, 4800, B4800, 2},
        {"TribbsOnCom2Locked", control_file("TRIBBS"), {}, "tribbs.sys", tribbs_sys(), 2, "TOM TRIBBS", 44, 2, 19200,
         B19200, 3},
    };
}

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class DropFileSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(DropFileSession, StartsTheSessionTheDropFileDescribes)
{
    const SessionCase& c = GetParam();
    DoorDir dir;
    dir.copy_demo();
    dir.write("DOOR.CTL", c.control);
    dir.write("node1/" + c.file_name, c.content);
    DoorRun::Options options;
    options.args = {"/p" + dir.path() + "/node1"};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.caller_com = c.caller_com;
    DoorRun door(dir, options);

    const bool remote = c.line_speed != 0;
    const bool probed = remote && c.graphics != 5;   // RIP from the drop file needs no probe
    if (probed)
        answer_probe(door, not_rip);
    auto wait_side = [&](const std::string& text) {
        return remote ? door.wait_caller(text, start_timeout_ms) : door.wait_console(text, start_timeout_ms);
    };
    auto type = [&](const std::string& keys) { remote ? door.caller_types(keys) : door.sysop_types(keys); };

    ASSERT_TRUE(wait_side("Press a key")) << door.console().text() << door.caller().text();
    EXPECT_TRUE(status_line_shows(door, c.caller_name)) << door.console().row(25);
    type(" ");
    const std::string prompt = "[Time Left: " + std::to_string(c.minutes) + " min.]";
    ASSERT_TRUE(wait_side(prompt)) << door.console().text() << door.caller().text();
    if (remote) {
        const termios line = door.caller_line_settings();
        EXPECT_EQ(cfgetospeed(&line), c.line_speed);
        EXPECT_EQ(received_probe(door), probed);
        // An ANSI caller gets the status colours right after the probe; other modes nothing.
        if (probed) {
            EXPECT_EQ(door.caller().raw().find("\x1b[!\r\n\x1b[44m") != std::string::npos, c.graphics == 3);
        }
    } else {
        EXPECT_EQ(door.caller().raw(), "");
    }

    type("p");   // the demo's plug-in: the session record is handed over in out.inf
    ASSERT_EQ(door.wait_exit(), 0) << door.screen_dump();
    EXPECT_EQ(out_inf_line(dir, 1), std::to_string(c.com));
    EXPECT_EQ(out_inf_line(dir, 2), std::to_string(c.baud));
    EXPECT_EQ(out_inf_line(dir, 3), std::to_string(c.minutes));
    EXPECT_EQ(out_inf_line(dir, 9), std::to_string(c.graphics));
    if (remote) {
        EXPECT_FALSE(hang_up_on_close(door.caller_line_settings()));
    }
    EXPECT_TRUE(cooked(door.console_settings()));
}

INSTANTIATE_TEST_SUITE_P(EveryBbsType, DropFileSession, ::testing::ValuesIn(session_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Sessions without a drop file

TEST(StartWithoutDropFile, LocalLogonAsksTheConsoleAndSendsNothingOnTheLine)
{
    DoorDir dir;
    dir.copy_demo();
    dir.write("DOOR.CTL", control_file("LOCAL", "MAXTIME 100\r\n"));
    DoorRun door(dir, {});
    ASSERT_TRUE(door.wait_console("Please enter your name below (or leave blank for Jane Sysop):", start_timeout_ms))
        << door.console().text();
    door.sysop_types("cher\r");
    ASSERT_TRUE(door.wait_console("Please enter your last name:")) << door.console().text();
    door.sysop_types("van der bergX\x7f\r");   // backspace edits the line
    ASSERT_TRUE(door.wait_console("Press a key")) << door.console().text();
    EXPECT_TRUE(status_line_shows(door, "CHER VAN DER BERG")) << door.console().row(25);
    door.sysop_types(" ");
    ASSERT_TRUE(door.wait_console("[Time Left: 100 min.]")) << door.console().text();
    door.sysop_types("p");
    ASSERT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(out_inf_line(dir, 1), "0");
    EXPECT_EQ(out_inf_line(dir, 9), "3");
    EXPECT_EQ(door.caller().raw(), "");
}

TEST(StartWithoutDropFile, MaintenanceRunNeedsNoCallerAndNoDropFile)
{
    DoorDir dir;
    dir.copy_demo();
    dir.write("DOOR.CTL", control_file("DOORSYS"));   // no DOOR.SYS: /F reads none
    DoorRun door(dir, {.args = {"/f"}});
    ASSERT_TRUE(door.wait_console("Press a key", start_timeout_ms)) << door.console().text();
    EXPECT_TRUE(status_line_shows(door, "SYSTEM MAINTENANCE")) << door.console().row(25);
    door.sysop_types(" ");
    ASSERT_TRUE(door.wait_console("[Time Left: 120 min.]")) << door.console().text();
    door.sysop_types("q");
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.caller().raw(), "");
}

// ---- RIP: a terminal that answers the query

TEST(RipProbe, AnAnsweringTerminalGetsRipWhateverTheDropFileSaid)
{
    for (const char* graphics : {"GR", "NG"}) {
        SCOPED_TRACE(graphics);
        DoorDir dir;
        dir.copy_demo();
        dir.write("DOOR.CTL", control_file("DOORSYS"));
        dir.write("DOOR.SYS", door_sys("COM1:", "19200", "Rip Caller", "40", graphics));
        DoorRun door(dir, {});
        answer_probe(door, "RIPSCRIP015400");
        ASSERT_TRUE(door.wait_caller("Press a key", start_timeout_ms)) << door.caller().text();
        EXPECT_EQ(door.caller().raw().find("\x1b[44m"), std::string::npos) << "no status colours for RIP";
        door.caller_types(" ");
        ASSERT_TRUE(door.wait_caller("[Time Left: 40 min.]")) << door.caller().text();
        door.caller_types("p");
        ASSERT_EQ(door.wait_exit(), 0);
        EXPECT_EQ(out_inf_line(dir, 9), "5");
    }
}

TEST(RipProbe, ForcedRipInALocalSessionSkipsTheProbe)
{
    DoorDir dir;
    dir.copy_demo();
    dir.write("DOOR.CTL", control_file("LOCAL"));
    DoorRun door(dir, {.args = {"/R"}});
    ASSERT_TRUE(door.wait_console("Local Logon", start_timeout_ms));
    door.sysop_types("\r");
    ASSERT_TRUE(door.wait_console("Press a key", start_timeout_ms)) << door.console().text();
    EXPECT_EQ(door.console().text().find("Checking for RIP"), std::string::npos);
    door.sysop_types(" ");
    ASSERT_TRUE(door.wait_console("Command:"));
    door.sysop_types("p");
    ASSERT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(out_inf_line(dir, 9), "5");
    EXPECT_EQ(door.caller().raw(), "");
}

TEST(RipProbe, NoripStartsWithoutAskingTheTerminal)
{
    DoorDir dir;
    dir.copy_demo();
    dir.write("DOOR.CTL", control_file("DOORSYS", "NORIP\r\n"));
    dir.write("DOOR.SYS", door_sys("COM1:", "19200", "Telnet Caller", "40", "GR"));
    DoorRun door(dir, {});
    // No answer is ever typed: the title comes without one.
    ASSERT_TRUE(door.wait_caller("Press a key", start_timeout_ms)) << door.caller().text();
    const std::string& sent = door.caller().raw();
    EXPECT_EQ(sent.find("\x1b[!"), std::string::npos) << "no RIP query";
    // The first bytes on the line are the status colours, not the probe's reset.
    EXPECT_TRUE(sent.starts_with("\x1b[44m")) << sent.substr(0, 40);
    EXPECT_EQ(door.console().text().find("Checking for RIP"), std::string::npos);
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("[Time Left: 40 min.]")) << door.caller().text();
    door.caller_types("p");
    ASSERT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(out_inf_line(dir, 9), "3") << "ANSI, as the drop file says";
}

// ---- Start-up errors: the message, the exit code, the line and the console left in order

struct ErrorCase {
    const char* name;
    std::string control;                 // DOOR.CTL; empty: none
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::string> messages;   // on the console, in order
    int exit_code;
    bool with_door_sys = false;          // the cases that get as far as the line
};

std::vector<ErrorCase> error_cases()
{
    const std::string remote_ctl = control_file("DOORSYS");
    return {
        {"ControlFileMissing", "", {}, {}, {"ERROR: Configuration file, DOOR.CTL, is missing!"}, 1},
        {"SuffixedControlFileMissing", remote_ctl, {"/M2"}, {}, {"ERROR: Configuration file, DOOR2.CTL, is missing!"}, 1},
        {"UnknownBbsType", control_file("FIDO"), {}, {}, {"ERROR: Invalid parameter"}, 0},
        {"BadStatusValue", "STATUS 0\r\nBBSTYPE DOORSYS\r\n", {}, {}, {"ERROR: Invalid parameter"}, 0},
        {"MissingValueOfStatus", "STATUS\r\n", {}, {}, {"ERROR: Invalid parameter"}, 0},
        {"DorinfoMissing", control_file("QUICK"), {}, {}, {"ERROR: Can't open DORINFO1.DEF"}, 0},
        {"DorinfoNode12Missing", control_file("RBBS"), {"/N12"}, {}, {"ERROR: Can't open DORINFOC.DEF"}, 0},
        {"Pcb12Missing", control_file("PCB12"), {}, {}, {"ERROR: Can't read system file PCBOARD.SYS"}, 0},
        {"Pcb14Missing", control_file("PCB14"), {}, {}, {"ERROR: ... Unable to open pcboard.sys file..."}, 0},
        {"Pcb15Missing", control_file("PCB15"), {}, {}, {"ERROR: ... Unable to open pcboard.sys file..."}, 0},
        {"ChainTxtMissing", control_file("WWIV"), {}, {}, {"Opening file \"Chain.txt\"", "ERROR: Error in opening \"Chain.txt\""}, 0},
        {"InfoBbsMissing", control_file("PHOENIX"), {}, {}, {"Opening file \"info.bbs\"", "ERROR: Error in opening \"info.bbs\""}, 0},
        {"DoorSysMissing", remote_ctl, {}, {}, {"Opening \"DOOR.SYS\".", "ERROR: Cannot load DOOR.SYS"}, 0},
        {"SfdoorsMissing", control_file("SPITFIRE"), {}, {}, {"Opening \"SFDOORS.DAT\".", "ERROR: Cannot load SFDOORS.DAT"}, 0},
        {"JumperMissing", control_file("2AM"), {}, {}, {"Opening JUMPER.DAT", "ERROR: Cannot open JUMPER.DAT"}, 0},
        {"TribbsMissing", control_file("TRIBBS"), {}, {}, {"Opening TRIBBS.SYS", "ERROR: Cannot open TRIBBS.SYS"}, 0},
        {"FossilNotThere", control_file("DOORSYS", "FOSSIL\r\n"), {}, {"DOORPC_INT14=none"},
         {"Fossil was not initialized properly! You should change to INTERNAL", "communications routines."}, 0, true},
        {"DigiBoardNotThere", control_file("DOORSYS", "DIGI\r\n"), {}, {"DOORPC_INT14=none"},
         {"DigiDriver was not initialized properly!"}, 0, true},
        {"UartIrqOutOfRange", control_file("DOORSYS", "PORT1 3F8 16\r\n"), {}, {}, {}, 0, true},
    };
}

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class StartupError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(StartupError, ShowsItsMessageAndEndsWithItsCode)
{
    const ErrorCase& c = GetParam();
    DoorDir dir;
    dir.copy_demo();
    if (c.control.empty())
        std::filesystem::remove(dir.path() + "/DOOR.CTL");
    else
        dir.write("DOOR.CTL", c.control);
    if (c.with_door_sys)
        dir.write("DOOR.SYS", door_sys("COM1:", "19200", "John Doe", "45", "GR"));
    DoorRun door(dir, {.args = c.args, .env = c.env});
    for (const std::string& message : c.messages)
        ASSERT_TRUE(door.wait_console(message, start_timeout_ms)) << door.console().text();
    if (!c.messages.empty() && door.running()) {
        EXPECT_FALSE(cooked(door.console_settings())) << "the console is raw while the door runs";
    }
    EXPECT_EQ(door.wait_exit(start_timeout_ms), c.exit_code) << door.console().text();
    EXPECT_EQ(door.console().text().find("Checking for RIP"), std::string::npos);
    EXPECT_EQ(door.caller().raw(), "") << "nothing is sent on a line that was not opened";
    EXPECT_TRUE(cooked(door.console_settings()));
}

INSTANTIATE_TEST_SUITE_P(EveryError, StartupError, ::testing::ValuesIn(error_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Broken drop and control files: the door starts or stops with a message, never crashes or hangs

struct BrokenCase {
    const char* name;
    std::string control;                 // DOOR.CTL
    std::string file_name;               // the drop file in the door directory ("" for none)
    std::string content;
    std::string expect;                  // on the console: the title's prompt or a message; "" the door ends by itself
    std::string caller_name = "";        // on the status line, when the door starts
};

std::string binary_bytes()
{
    std::string out;
    for (int i = 0; i < 600; ++i)
        out += static_cast<char>((i * 151 + 7) & 0xFF);
    return out;
}

std::string cr_only(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != '\n')
            out += c;
    return out;
}

std::string lf_only(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

std::vector<BrokenCase> broken_cases()
{
    const std::string started = "Press a key";
    const std::string long_name(300, 'x');
    std::string door_sys_20 = door_sys("COM1:", "19200", "Last Line", "45", "GR");
    door_sys_20 = door_sys_20.substr(0, door_sys_20.find("GR\r\n") + 2);   // ends in "GR", no line end
    std::string pcb_huge_minutes = pcboard14_sys('Y', "38400", "38400", "HUGE", "HUGE MINUTES", 0x7FFF, '1', 0);
    std::string rip_header(128, '\0');
    return {
        {"DoorSysEmpty", control_file("DOORSYS"), "DOOR.SYS", "", started},
        {"DoorSysShortRemoteWithoutSpeed", control_file("DOORSYS"), "DOOR.SYS", "COM1:\r\n", started},
        {"DoorSysBinary", control_file("DOORSYS"), "DOOR.SYS", binary_bytes(), started},
        {"DoorSysCrOnly", control_file("DOORSYS"), "DOOR.SYS", cr_only(door_sys("COM1:", "19200", "Cr Only", "45", "GR")),
         started, "CR ONLY"},
        {"DoorSysLfOnly", control_file("DOORSYS"), "door.sys", lf_only(door_sys("COM1:", "19200", "Lf Only", "45", "GR")),
         started, "LF ONLY"},
        {"DoorSysNoFinalLineEnd", control_file("DOORSYS"), "DOOR.SYS", door_sys_20, started, "LAST LINE"},
        {"DoorSysHugeAndNegativeNumbers", control_file("DOORSYS"), "DOOR.SYS",
         door_sys("COM99999:", "99999999999", "Big Numbers", "-5", "GR"), started},
        {"DoorSysOverlongName", control_file("DOORSYS"), "DOOR.SYS", door_sys("COM0:", "0", long_name, "45", "GR"),
         started},
        {"DorinfoShortFields", control_file("QUICK"), "DORINFO1.DEF",
         crlf_lines({"", "", "", "COM", "BAUD", "", "Short", "", "", "999", "x", "-30"}), "", "SHORT"},   // no time left
        {"DorinfoEmpty", control_file("RBBS"), "DORINFO1.DEF", "", started},
        {"DorinfoBinary", control_file("DORINFO1"), "dorinfo1.def", binary_bytes(), started},
        {"Pcb12Short", control_file("PCB12"), "PCBOARD.SYS", std::string(100, ' '),
         "ERROR: Can't read system file PCBOARD.SYS"},
        {"Pcb12NegativeTime", control_file("PCB12"), "PCBOARD.SYS",
         pcboard12_sys("L", "LOCAL CALLER", "-1", 36000.0, 60.0, 40000.0), "", "LOCAL CALLER"},   // 0 minutes
        {"Pcb12AllOnes", control_file("PCB12", "COMPORT 1\r\n"), "PCBOARD.SYS", std::string(128, '\xFF'), started},
        {"Pcb14Short", control_file("PCB14"), "PCBOARD.SYS", std::string(127, ' '),
         "ERROR: ... Unable to open pcboard.sys file..."},
        {"Pcb14AllNul", control_file("PCB14"), "PCBOARD.SYS", rip_header, started},
        {"Pcb15HugeMinutesCapped", control_file("PCB15", "MAXTIME 30\r\n"), "PCBOARD.SYS", pcb_huge_minutes, started,
         "HUGE MINUTES"},
        {"ChainTxtOddSeconds", control_file("WWIV"), "chain.txt", chain_txt("1", "0", "-100.5"), started},
        {"ChainTxtHugeSeconds", control_file("WWIV"), "chain.txt", chain_txt("1", "0", "99999999.99"), started},
        {"ChainTxtCrOnly", control_file("WWIV"), "chain.txt", cr_only(chain_txt("1", "0", "600")), started},
        // Remote on port 0: the internal driver cannot open it, and the door ends after an empty line.
        {"InfoBbsEmpty", control_file("PHOENIX"), "INFO.BBS", "", ""},
        {"SfdoorsSpeedZeroIsNotLocal", control_file("SPITFIRE"), "SFDOORS.DAT", sfdoors_dat("0", "1"), started,
         "SAM SPITFIRE"},
        {"JumperBinary", control_file("2AM"), "JUMPER.DAT", binary_bytes(), started},
        {"TribbsHugeNode", control_file("TRIBBS"), "TRIBBS.SYS",
         crlf_lines({"1", "Tom Tribbs", "x", "50", "N", "Y", "44", "", "", "", "300", "1", "2400", "-19200"}), started},
        {"ControlFileBinary", binary_bytes(), "", "", "Local Logon"},
        {"ControlFileCrOnlyLongLine", cr_only(control_file("DOORSYS") + std::string(1000, 'k') + "\r\n"), "DOOR.SYS",
         door_sys("COM0:", "0", "Cr Control", "45", "GR"), started, "CR CONTROL"},
        {"ControlFileCtrlZEndsIt", "BBSTYPE LOCAL\r\n\x1A" "BBSTYPE FIDO\r\n", "", "", "Local Logon"},
    };
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenInput : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenInput, StartsOrStopsWithAMessage)
{
    const BrokenCase& c = GetParam();
    DoorDir dir;
    dir.copy_demo();
    dir.write("DOOR.CTL", c.control);
    if (!c.file_name.empty())
        dir.write(c.file_name, c.content);
    DoorRun door(dir, {});
    bool answered = false;
    bool shown = pump_until(door, [&] {
        if (!answered && received_probe(door)) {
            door.caller_types(not_rip);
            answered = true;
        }
        return door.console().text().find(c.expect) != std::string::npos;
    }, start_timeout_ms);
    EXPECT_TRUE(shown) << door.console().text();
    if (shown && !c.expect.empty() && !c.caller_name.empty()) {
        EXPECT_TRUE(status_line_shows(door, c.caller_name)) << door.console().text();
    }
    if (!c.expect.empty())
        door.signal(SIGTERM);   // ends a started door in order; a stopping one has ended by itself
    EXPECT_EQ(door.wait_exit(start_timeout_ms), 0) << door.console().text();
    if (c.expect.empty() && !c.caller_name.empty()) {
        EXPECT_NE(door.screen_dump().find(c.caller_name), std::string::npos) << door.screen_dump();
    }
    EXPECT_TRUE(cooked(door.console_settings()));
}

INSTANTIATE_TEST_SUITE_P(DropAndControlFiles, BrokenInput, ::testing::ValuesIn(broken_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}   // namespace
