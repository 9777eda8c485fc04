#include "startup_fixture.h"

#include <sys/socket.h>

#include <climits>
#include <span>

#include "platform/host/com_wires.h"
#include "platform/host/wire.h"

namespace {

// A DOOR.SYS as a BBS writes it: 52 lines, caller on COM2 at 19200.
std::vector<std::string> door_sys_lines()
{
    return {"COM2:", "19200", "8", "1", "19200", "Y", "N", "Y", "Y", "Robbie Whiting", "Berkeley, CA",
            "00-0000-0000", "00-0000-0000", "SECRET", "10", "12", "01-01-1971", "1991", "33", "GR", "25", "N",
            "", "", "", "1", "", "0", "0", "0", "99999", "01-01-1971", "", "", "Sysop", "j0hnny a1pha", "none",
            "Y", "N", "Y", "7", "0", "01-01-1971", "00:00", "00:00", "32768", "0", "0", "0", "None.", "0", "0"};
}

std::string joined(const std::vector<std::string>& text, const char* end = "\r\n")
{
    std::string out;
    for (const std::string& line : text)
        out += line + end;
    return out;
}

// The lines with some replaced, each given by its number (from 1).
std::string with_lines(std::vector<std::string> text, std::initializer_list<std::pair<std::size_t, const char*>> changes)
{
    for (const auto& [number, line] : changes)
        text[number - 1] = line;
    return joined(text);
}

// A drop file and the caller its reader must find in it.
struct FileCase {
    const char* name;
    const char* file_name;
    std::string bytes;
    Caller caller;
    const char* shown = nullptr; // on the local screen after the reading
    std::function<void()> prepare = {}; // the session before the reading
};

} // namespace

class DropFileTest : public StartupTest {
protected:
    // Each case read by the reader of `type` from a new session and an
    // otherwise empty door directory.
    void read_each(const DropFileType& type, std::span<const FileCase> cases)
    {
        for (const FileCase& c : cases) {
            SCOPED_TRACE(c.name);
            start_afresh();
            write_file(c.file_name, c.bytes);
            ASSERT_EQ(read_caller(type.code, c.prepare), returned);
            if (c.shown) {
                EXPECT_TRUE(screen_shows(c.shown)) << screen_dump_text();
            }
            expect_caller(c.caller);
        }
    }
};

TEST_F(DropFileTest, DoorSys)
{
    const std::vector<std::string> text = door_sys_lines();
    std::string mixed_line_ends;
    for (std::size_t i = 0; i < text.size(); ++i)
        mixed_line_ends += text[i] + (i % 2 == 0 ? "\r\n" : "\n");
    const FileCase cases[] = {
        {"as a BBS writes it", "door.sys", joined(door_sys_lines()),
         {.first_name = "ROBBIE", .last_name = "WHITING", .full_name = "ROBBIE WHITING", .com_port = 2, .local_mode = false, .baud = 19200,
          .security_level = 10, .minutes_allowed = 33, .graphics_mode = 3, .ansi_capable = true},
         "Opening \"DOOR.SYS\"."},
        {"port without a colon", "DOOR.SYS", with_lines(door_sys_lines(), {{1, "COM4"}}), {.com_port = 4, .local_mode = false}},
        {"COM0 is local", "DOOR.SYS", with_lines(door_sys_lines(), {{1, "COM0:"}}), {.com_port = 0, .local_mode = true}},
        {"CR LF and LF line ends mixed", "DOOR.SYS", mixed_line_ends,
         {.last_name = "WHITING", .minutes_allowed = 33, .graphics_mode = 3}},
        {"missing lines read empty", "DOOR.SYS", "",
         {.first_name = "", .com_port = 0, .local_mode = true, .graphics_mode = 1}},
        // The 31-line form: line 5 is "N", blank and ";" lines after the data.
        {"short form with words for numbers", "DOOR.SYS",
         lines({"COM1:", "0", "8", "1", "N", "Y", "Y", "Y", "Y", "John Stephenson", "Kingston, Ont", "(613)542-8848",
                "(613)542-8848", "Mypass", "100", "14", "01/01/90", "86390", "1440", "GR", "25", "N", "1,2,3,4,5,6,7",
                "1", "01/01/99", "1", "X", "0", "0", "0", "9999", "", "", "; NOTES"}),
         {.last_name = "STEPHENSON", .com_port = 1, .local_mode = false, .baud = 0, .minutes_allowed = 999}}, // 1440, capped
        // Only CHAIN.TXT replaces them.
        {"board and sysop names stay", "DOOR.SYS", joined(door_sys_lines()), {.bbs_name = "Mine", .sysop_first_name = "Me"},
         nullptr, [] {
             door_session.caller.bbs_name = "Mine";
             door_session.caller.sysop_first_name = "Me";
         }},
    };
    read_each(door_sys_type, cases);
}

TEST_F(DropFileTest, DoorSysGraphicsLine)
{
    const std::tuple<const char*, int, bool> cases[] = {
        {"GR", 3, true}, {"gr", 1, false}, {"RIP", 5, true}, {"NG", 1, false}, {"", 1, false}};
    for (const auto& [value, mode, ansi] : cases) {
        SCOPED_TRACE(value);
        auto text = door_sys_lines();
        text[19] = value;
        write_file("DOOR.SYS", joined(text));
        ASSERT_EQ(read_caller(door_sys_type.code), returned);
        EXPECT_EQ(door_session.caller.graphics_mode, mode);
        EXPECT_EQ(door_session.caller.ansi_capable, ansi);
    }
}

TEST_F(DropFileTest, NumbersBeyondTheirFieldAreItsLargestOrSmallestValue)
{
    const std::tuple<const char*, const char*, int, int, int> cases[] = {
        // port, speed, security, minutes -> port, security, minutes (MAXTIME 32767)
        {"COM3000", "99999999999", 65535, 40000, 255}, // "3000" less its second digit: 300
        {"COM9:", "-99999999999", -40000, -99999, 9},
    };
    for (const auto& [port, speed, security, minutes, expected_port] : cases) {
        SCOPED_TRACE(speed);
        auto text = door_sys_lines();
        text[0] = port;
        text[4] = speed;
        text[14] = std::to_string(security);
        text[18] = std::to_string(minutes);
        write_file("DOOR.SYS", joined(text));
        ASSERT_EQ(read_caller(door_sys_type.code, [] { door_session.settings.max_minutes = 32767; }), returned);
        const bool too_big = minutes > 0;
        EXPECT_EQ(door_session.line.com_port, expected_port);
        EXPECT_EQ(door_session.line.caller_baud, too_big ? INT32_MAX : INT32_MIN);
        EXPECT_EQ(door_session.caller.security_level, too_big ? 32767 : -32768);
        EXPECT_EQ(door_session.caller.minutes_allowed, too_big ? 32767 : -32768);
    }
}

TEST_F(DropFileTest, MinutesCappedByMaxtime)
{
    const std::tuple<const char*, int, int> cases[] = {
        {"1200", 999, 999}, {"37", 30, 30}, {"20", 30, 20}, {"-5", 30, -5},
        {"32756", 999, 999}, {"40000", 30, 30}, {"40000", 999, 999}, {"99999999999", 999, 999}};
    for (const auto& [minutes, max, expected] : cases) {
        SCOPED_TRACE(minutes);
        auto text = door_sys_lines();
        text[18] = minutes;
        write_file("DOOR.SYS", joined(text));
        ASSERT_EQ(read_caller(door_sys_type.code, [max = max] { door_session.settings.max_minutes = static_cast<std::uint16_t>(max); }),
                  returned);
        EXPECT_EQ(door_session.caller.minutes_allowed, expected);
    }
}

namespace {

// DORINFO1.DEF as RemoteAccess writes it; line 10 is the graphics value.
std::vector<std::string> dorinfo_lines()
{
    return {"Planet Zod", "Brian", "Schulteis", "COM2", "38400 BAUD,N,8,1", "0", "Jason", "Kessler",
            "Port Orchard, WA", "1", "10", "60"};
}

} // namespace

TEST_F(DropFileTest, Dorinfo)
{
    const FileCase cases[] = {
        {"as a BBS writes it: lines 1-3 are not used", "DORINFO1.DEF", joined(dorinfo_lines()),
         {.first_name = "JASON", .last_name = "KESSLER", .full_name = "JASON KESSLER", .com_port = 2, .local_mode = false, .baud = 38400,
          .security_level = 10, .minutes_allowed = 60, .graphics_mode = 2, .ansi_capable = false, .bbs_name = "Mine"},
         nullptr, [] { door_session.caller.bbs_name = "Mine"; }},
        // Only one leading space is taken off a number; security is the
        // largest 16-bit signed value.
        {"empty last name and padded numbers", "DORINFO1.DEF",
         with_lines(dorinfo_lines(), {{8, ""}, {10, " 2  "}, {11, " 65535 "}, {12, "  60"}}),
         {.last_name = "", .full_name = "JASON", .security_level = 32767, .minutes_allowed = 60, .graphics_mode = 3}},
    };
    read_each(rbbs_type, cases);
}

TEST_F(DropFileTest, DorinfoGraphicsValueCountsHigherForQuickAndColor1)
{
    write_file("DORINFO1.DEF", joined(dorinfo_lines()));
    ASSERT_EQ(read_caller(quick_type.code), returned);
    EXPECT_EQ(door_session.caller.graphics_mode, 3);
    ASSERT_EQ(read_caller(dorinfo1_type.code, [] { door_session.caller.dorinfo_one_is_color = false; }), returned);
    EXPECT_EQ(door_session.caller.graphics_mode, 3);
    ASSERT_EQ(read_caller(rbbs_type.code, [] { door_session.caller.dorinfo_one_is_color = true; }), returned);
    EXPECT_EQ(door_session.caller.graphics_mode, 3);
}

TEST_F(DropFileTest, DorinfoPortAndSpeedQuirks)
{
    const std::tuple<const char*, const char*, int, int, bool> cases[] = {
        {"COM2:", "19200 BAUD,N,8,1", 2, 19200, false},
        {"COM2", "0 BAUD-R,N,8,1", 2, 0, true},
        {"COM1", " 2400 BAUD,N,8,1", 1, 2400, false},
        {"COM1", "LOCAL", 1, 0, true},
        {"COM1", "local baud", 1, 0, true},
        {"COM1", "9600", 1, 0, true}, // no "BAUD": no speed
        {"COM0", "2400 BAUD", 0, 2400, true},
        {"CO", "2400 BAUD", 0, 2400, true},
    };
    for (const auto& [port, speed, com, baud, local] : cases) {
        SCOPED_TRACE(std::string(port) + " / " + speed);
        auto text = dorinfo_lines();
        text[3] = port;
        text[4] = speed;
        write_file("DORINFO1.DEF", joined(text));
        ASSERT_EQ(read_caller(rbbs_type.code), returned);
        EXPECT_EQ(door_session.line.com_port, com);
        EXPECT_EQ(door_session.line.caller_baud, baud);
        EXPECT_EQ(door_session.line.local_mode, local);
    }
}

TEST_F(DropFileTest, DorinfoFileNameByNode)
{
    const std::tuple<std::uint8_t, int, const char*> cases[] = {
        {rbbs_type.code, 12, "DORINFOC.DEF"}, {rbbs_type.code, 10, "DORINFOA.DEF"},
        {rbbs_type.code, 35, "DORINFOZ.DEF"}, {quick_type.code, 36, "DORINFO36.DEF"},
        {rbbs_type.code, 0, "DORINFO0.DEF"},  {dorinfo1_type.code, 5, "DORINFO1.DEF"},
    };
    for (const auto& [kind, node, file] : cases) {
        SCOPED_TRACE(file);
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove(entry.path());
        auto text = dorinfo_lines();
        text[6] = file;
        write_file(file, joined(text));
        ASSERT_EQ(read_caller(kind, [node = node] { door_session.caller.node_number = static_cast<std::uint8_t>(node); }), returned);
        EXPECT_EQ(door_session.caller.first_name, file);
    }
}

TEST_F(DropFileTest, NodeSuffix)
{
    const std::pair<int, const char*> cases[] = {{0, "0"}, {1, "1"}, {9, "9"}, {10, "A"}, {11, "B"},
                                                 {35, "Z"}, {36, "36"}, {255, "255"}};
    for (const auto& [node, suffix] : cases)
        EXPECT_EQ(node_suffix(static_cast<std::uint8_t>(node)), suffix) << node;
}

TEST_F(DropFileTest, SplitName)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Mary Ann Smith", "Mary", "AnnSmith"}, {"  Bob", "", "Bob"}, {"Cher", "Cher", ""},
        {"John  Smith ", "John", "Smith"},      {"", "", ""},
    };
    for (const auto& [text, first, rest] : cases) {
        const SplitName name = split_name(text);
        EXPECT_EQ(name.first, first) << text;
        EXPECT_EQ(name.rest, rest) << text;
    }
}

TEST_F(DropFileTest, InfoBbs)
{
    const FileCase cases[] = {
        {"as a BBS writes it", "INFO.BBS", lines({"John Q Public", "2400", "1", "100", "false", "x", "45", "TRUE", "x"}),
         {.first_name = "JOHN", .last_name = "QPUBLIC", .com_port = 1, .local_mode = false, .baud = 2400,
          .security_level = 100, .minutes_allowed = 45, .graphics_mode = 3},
         "Opening file \"info.bbs\""},
        // Only "TRUE" in capitals is ANSI; the speed is not the 16-bit -27136.
        {"local flag and the exact graphics word", "info.bbs", lines({"Bob", "38400", "0", "10", "true", "", "45", "true"}),
         {.local_mode = true, .baud = 38400, .graphics_mode = 1}},
    };
    read_each(phoenix_type, cases);
}

namespace {

std::vector<std::string> chain_txt_lines()
{
    return {"1", "John Smith", "JOHN SMITH", "", "30", "M", "0", "01/01/95", "80", "25", "50", "0", "0",
            "1", "1", "   2259.58", "c:\\wwiv\\gfiles\\", "c:\\wwiv\\data\\", "NODE1.LOG", "14400", "2",
            "WWIV Central", "Wayne Bell", "0", "0", "0", "0", "0", "0", "0", "0"};
}

} // namespace

TEST_F(DropFileTest, ChainTxt)
{
    const FileCase cases[] = {
        {"as a BBS writes it", "CHAIN.TXT", joined(chain_txt_lines()),
         {.first_name = "JOHN", .last_name = "SMITH", .com_port = 2, .local_mode = false, .baud = 14400,
          .security_level = 50, .minutes_allowed = 37 /* 2259 seconds */, .graphics_mode = 3,
          .bbs_name = "WWIV Central", .sysop_first_name = "Wayne", .sysop_last_name = "Bell"},
         "Opening file \"Chain.txt\""},
        {"flags that are exactly zero", "chain.txt", with_lines(chain_txt_lines(), {{14, "0"}, {15, "0"}}),
         {.local_mode = true, .graphics_mode = 1}},
    };
    read_each(wwiv_type, cases);
}

TEST_F(DropFileTest, ChainTxtSecondsLeft)
{
    const std::pair<const char*, int> cases[] = {
        {"   2259.58", 37}, {"3600", 60}, {"59.99", 0}, {"7200.0  ", 120}, {"99999.5", 1092},
        {"-30.5", 0},       {"", 0},      {"abc", 0},   {".5", 0},
    };
    for (const auto& [line, minutes] : cases) {
        SCOPED_TRACE(line);
        auto text = chain_txt_lines();
        text[15] = line;
        write_file("chain.txt", joined(text));
        ASSERT_EQ(read_caller(wwiv_type.code, [] { door_session.settings.max_minutes = 9999; }), returned);
        EXPECT_EQ(door_session.caller.minutes_allowed, minutes);
    }
}

TEST_F(DropFileTest, SfdoorsDat)
{
    const FileCase cases[] = {
        {"as a BBS writes it", "SFDOORS.DAT", lines({"1", "john smith", "JOHN", "", "2400", "1", "60", "", "", "true", "50"}),
         {.first_name = "JOHN", .last_name = "SMITH", .com_port = 1, .local_mode = false, .baud = 2400,
          .security_level = 50, .minutes_allowed = 60, .graphics_mode = 3},
         "Opening \"SFDOORS.DAT\"."},
        // The port alone decides whether the caller is local.
        {"no speed on a port", "SFDOORS.DAT", lines({"1", "john smith", "", "", "0", "2", "60", "", "", "FALSE", "50"}),
         {.local_mode = false, .graphics_mode = 1}},
        {"a speed on port 0", "SFDOORS.DAT", lines({"1", "john smith", "", "", "2400", "0", "60"}), {.local_mode = true}},
    };
    read_each(spitfire_type, cases);
}

TEST_F(DropFileTest, JumperDat)
{
    const FileCase cases[] = {
        {"as a BBS writes it: no security level", "JUMPER.DAT",
         lines({"", "", "", "", "John", "Smith", "", "45", "1", "9600", "", "", "", "", "TRUE", "FALSE"}),
         {.first_name = "JOHN", .last_name = "SMITH", .com_port = 1, .local_mode = false, .baud = 9600,
          .security_level = 0, .minutes_allowed = 45, .graphics_mode = 2},
         "Opening JUMPER.DAT", [] { door_session.caller.security_level = 77; }},
    };
    read_each(jumper_type, cases);
}

TEST_F(DropFileTest, JumperGraphicsAndLocalLines)
{
    const std::tuple<const char*, const char*, const char*, const char*, int, bool> cases[] = {
        {"1", "9600", "TRUE", "TRUE", 3, false}, {"1", "9600", "FALSE", "TRUE", 3, false},
        {"1", "9600", "FALSE", "FALSE", 1, false}, {"1", "9600", "true", "false", 1, false},
        {"0", "9600", "", "", 1, true},           {"1", "0", "", "", 1, true},
    };
    for (const auto& [port, speed, line15, line16, mode, local] : cases) {
        write_file("JUMPER.DAT", lines({"", "", "", "", "A", "B", "", "5", port, speed, "", "", "", "", line15, line16}));
        ASSERT_EQ(read_caller(jumper_type.code), returned);
        EXPECT_EQ(door_session.caller.graphics_mode, mode) << line15 << "/" << line16;
        EXPECT_EQ(door_session.line.local_mode, local) << port << "/" << speed;
    }
}

TEST_F(DropFileTest, TribbsSys)
{
    const FileCase cases[] = {
        {"as a BBS writes it: the locked rate is the file's, no security level", "TRIBBS.SYS",
         lines({"1", "john smith", "pw", "10", "Y", "Y", "30", "555-1212", "Town", "x", "3", "2", "2400", "19200", "N"}),
         {.first_name = "JOHN", .last_name = "SMITH", .com_port = 2, .local_mode = false, .baud = 19200,
          .locked_baud = 19200, .security_level = 0, .minutes_allowed = 30, .graphics_mode = 3, .node_number = 3},
         "Opening TRIBBS.SYS", [] { door_session.line.locked_baud = 57600; }},
        {"a zero rate is local", "TRIBBS.SYS", lines({"1", "bob", "", "", "", "N", "30", "", "", "", "1", "2", "2400", "0"}),
         {.local_mode = true, .graphics_mode = 1}},
    };
    read_each(tribbs_type, cases);
}

TEST_F(DropFileTest, DropFileDirectoryIsUsed)
{
    std::filesystem::create_directory(dir + "/Node1");
    write_file("Node1/door.sys", joined(door_sys_lines()));
    ASSERT_EQ(run({"/P" + dir + "/node1"}, [] {
                  door_session.caller.drop_file_kind = door_sys_type.code;
                  parse_command_line();
                  read_caller_info();
              }),
              returned);
    EXPECT_EQ(door_session.caller.last_name, "WHITING");
}

TEST_F(DropFileTest, DropFileTableIsComplete)
{
    for (int code = 0; code <= 14; ++code) {
        const DropFileType* type = drop_file_type_by_code(static_cast<std::uint8_t>(code));
        if (code == 2) {
            EXPECT_EQ(type, nullptr);
            continue;
        }
        ASSERT_NE(type, nullptr) << code;
        if (code != 0) {
            EXPECT_EQ(drop_file_type_by_name(type->bbs_type), type) << code;
        }
    }
    EXPECT_EQ(drop_file_type_by_name(""), nullptr);
}

// ---- Every reader: its missing-file message, and bad contents.

struct ReaderCase {
    const DropFileType* type;
    const char* file_name; // what the reader opens with node 1
    const char* message;
    friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.type->bbs_type; }
};

class ReaderTest : public StartupTest, public ::testing::WithParamInterface<ReaderCase> {
protected:
    static std::string repeated(const std::string& line, int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += line + "\r\n";
        return out;
    }
};

TEST_P(ReaderTest, MissingFileStopsWithItsMessage)
{
    const ReaderCase& c = GetParam();
    EXPECT_EQ(read_caller(c.type->code), 0);
    EXPECT_TRUE(screen_shows(std::string("ERROR: ") + c.message)) << screen_dump_text();
}

TEST_P(ReaderTest, BadContentsGiveADefinedResult)
{
    const ReaderCase& c = GetParam();
    std::string binary;
    for (int i = 0; i < 512; ++i)
        binary += static_cast<char>((i * 37) & 0xFF);
    const std::pair<const char*, std::string> contents[] = {
        {"empty", ""},
        {"binary", binary},
        {"CR only", std::string(40, '1') + "\r" + "2\r3\r4\r5\r6\r7\r8\r9\r10\r11\r12\r13\r14\r15\r16\r17\r18\r19\r20"},
        {"LF only", "COM1:\n2400\n3\n4\n5\n6\n7\n8\n9\nA B\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n21\n22\n23\n"},
        {"no final line end", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8"},
        {"huge numbers", repeated("99999999999999999999", 40)},
        {"negative numbers", repeated("-32769", 40)},
        {"long lines", repeated("COM1 " + std::string(400, 'n') + " x " + std::string(100, 'm'), 40)},
        {"NUL and Ctrl-Z", std::string("1\0\r\n\0\0\0\r\n\x1A 3\r\n", 12)},
    };
    for (const auto& [name, bytes] : contents) {
        SCOPED_TRACE(name);
        write_file(c.file_name, bytes);
        const int code = read_caller(c.type->code);
        const DoorSession& s = door_session;
        if (code == 0) {
            // Only the fixed-size PCBOARD.SYS refuses a file too short to hold it.
            EXPECT_LT(bytes.size(), 128u);
            EXPECT_NE(std::string(c.file_name).find("PCB"), std::string::npos);
            EXPECT_TRUE(screen_shows(std::string("ERROR: ") + c.message));
            continue;
        }
        ASSERT_EQ(code, returned);
        EXPECT_LE(s.caller.first_name.size(), 30u);
        EXPECT_EQ(s.caller.first_name, ascii_upper(s.caller.first_name));
        EXPECT_EQ(s.caller.last_name, ascii_upper(s.caller.last_name));
        EXPECT_EQ(s.caller.ansi_capable, s.caller.graphics_mode >= 3);
        EXPECT_LE(s.caller.minutes_allowed, static_cast<int>(s.settings.max_minutes));
        // Numbers never wrap: too big is the most time, too negative none.
        // (PCBOARD.SYS holds its numbers in binary.)
        const bool text_reader = std::string(c.file_name).find("PCB") == std::string::npos;
        if (text_reader && std::string_view(name) == "huge numbers") {
            EXPECT_EQ(s.caller.minutes_allowed, s.settings.max_minutes);
        }
        if (text_reader && std::string_view(name) == "negative numbers") {
            EXPECT_LE(s.caller.minutes_allowed, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllReaders, ReaderTest,
    ::testing::Values(ReaderCase {&quick_type, "DORINFO1.DEF", "Can't open DORINFO1.DEF"},
                      ReaderCase {&rbbs_type, "DORINFO1.DEF", "Can't open DORINFO1.DEF"},
                      ReaderCase {&dorinfo1_type, "DORINFO1.DEF", "Can't open DORINFO1.DEF"},
                      ReaderCase {&pcb12_type, "PCBOARD.SYS", "Can't read system file PCBOARD.SYS"},
                      ReaderCase {&pcb14_type, "PCBOARD.SYS", "... Unable to open pcboard.sys file..."},
                      ReaderCase {&pcb15_type, "PCBOARD.SYS", "... Unable to open pcboard.sys file..."},
                      ReaderCase {&wwiv_type, "chain.txt", "Error in opening \"Chain.txt\""},
                      ReaderCase {&phoenix_type, "info.bbs", "Error in opening \"info.bbs\""},
                      ReaderCase {&door_sys_type, "DOOR.SYS", "Cannot load DOOR.SYS"},
                      ReaderCase {&spitfire_type, "SFDOORS.DAT", "Cannot load SFDOORS.DAT"},
                      ReaderCase {&jumper_type, "JUMPER.DAT", "Cannot open JUMPER.DAT"},
                      ReaderCase {&tribbs_type, "TRIBBS.SYS", "Cannot open TRIBBS.SYS"}),
    [](const ::testing::TestParamInfo<ReaderCase>& reader) {
        // Test names must start with a letter.
        return std::string("Type") + reader.param.type->bbs_type;
    });

// DOOR32.SYS: LF line ends and no final one, as the BBS packages write it.
class Door32Test : public StartupTest {
protected:
    void TearDown() override
    {
        platform_reset(); // the handed-over wire goes before its socket
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
        StartupTest::TearDown();
    }
    static std::string door32(const std::string& comm_type, const std::string& handle, const std::string& real_name = "Mason Green",
                              const std::string& emulation = "1")
    {
        return comm_type + "\n" + handle + "\n38400\nTalisman v0.37-dev\n1\n" + real_name + "\nZzzzrrr\n100\n90\n" + emulation + "\n3";
    }
    int fds[2] = {-1, -1};
};

TEST_F(Door32Test, TelnetSocketHandleBecomesTheComWire)
{
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    write_file("DOOR32.SYS", door32("2", std::to_string(fds[0])));
    ASSERT_EQ(read_caller(door32_type.code), returned);
    const DoorSession& s = door_session;
    EXPECT_TRUE(screen_shows("Opening \"DOOR32.SYS\"."));
    EXPECT_FALSE(s.line.local_mode);
    EXPECT_EQ(s.line.com_port, 1);
    EXPECT_EQ(s.line.caller_baud, 38400);
    EXPECT_EQ(s.caller.first_name, "MASON");
    EXPECT_EQ(s.caller.last_name, "GREEN");
    EXPECT_EQ(s.caller.security_level, 100);
    EXPECT_EQ(s.caller.minutes_allowed, 90);
    EXPECT_EQ(s.caller.graphics_mode, 3);
    EXPECT_EQ(s.caller.node_number, 3);
    // The socket is the line, with telnet: the door's offers reach the peer.
    com_wire(1).send('x');
    com_wire(1).flush();
    char buffer[64];
    const ssize_t n = read(fds[1], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)).substr(0, 3), "\xFF\xFB\x01");
    EXPECT_EQ(buffer[n - 1], 'x');
}

TEST_F(Door32Test, SerialHandleHasNoTelnetAndComportPicksThePort)
{
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    write_file("DOOR32.SYS", door32("1", std::to_string(fds[0])));
    ASSERT_EQ(read_caller(door32_type.code, [] { door_session.line.com_port = 3; }), returned);
    EXPECT_EQ(door_session.line.com_port, 3);
    com_wire(3).send(0xFF);
    com_wire(3).flush();
    char buffer[8];
    EXPECT_EQ(read(fds[1], buffer, sizeof buffer), 1);
}

TEST_F(Door32Test, LocalCommTypeFromTheLocalFixture)
{
    write_file("DOOR32.SYS", "0\n0\n38400\nMystic 1.07\n1\nJames Coyle\ng00r00\n255\n58\n1\n1");
    ASSERT_EQ(read_caller(door32_type.code), returned);
    const DoorSession& s = door_session;
    EXPECT_TRUE(s.line.local_mode);
    EXPECT_EQ(s.caller.first_name, "JAMES");
    EXPECT_EQ(s.caller.last_name, "COYLE");
    EXPECT_EQ(s.caller.security_level, 255);
    EXPECT_EQ(s.caller.minutes_allowed, 58);
    EXPECT_EQ(s.caller.node_number, 1);
}

TEST_F(Door32Test, EmulationAndEmptyRealName)
{
    const std::pair<const char*, int> emulations[] = {{"0", 1}, {"1", 3}, {"2", 3}, {"3", 5}, {"4", 1}, {"ANSI", 1}, {"", 1}};
    for (const auto& [emulation, graphics] : emulations) {
        write_file("DOOR32.SYS", door32("0", "0", "Mason Green", emulation));
        ASSERT_EQ(read_caller(door32_type.code), returned);
        EXPECT_EQ(door_session.caller.graphics_mode, graphics) << emulation;
        EXPECT_EQ(door_session.caller.ansi_capable, graphics >= 3) << emulation;
    }
    write_file("DOOR32.SYS", door32("0", "0", ""));
    ASSERT_EQ(read_caller(door32_type.code), returned);
    EXPECT_EQ(door_session.caller.first_name, "ZZZZRRR");
}

// Hosts that cannot share their socket (ENiGMA½) write comm type 2 with
// handle -1: the port's setting names the line, exactly as it names it.
TEST_F(Door32Test, HandleThatIsNotOpenTakesTheLineThePortSettingNames)
{
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const std::string line = "fd:" + std::to_string(fds[0]);
    struct Case {
        const char* handle;
        int com_port; // COMPORT (0: none)
    } cases[] = {{"-1", 0}, {"999", 0}, {"-1", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("handle ") + c.handle + ", COMPORT " + std::to_string(c.com_port));
        const int com = c.com_port == 0 ? 1 : c.com_port;
        const std::string setting = "DOORPC_COM" + std::to_string(com);
        setenv(setting.c_str(), line.c_str(), 1);
        write_file("DOOR32.SYS", door32("2", c.handle));
        ASSERT_EQ(read_caller(door32_type.code, [&] { door_session.line.com_port = static_cast<std::uint8_t>(c.com_port); }),
                  returned);
        EXPECT_FALSE(door_session.line.local_mode);
        EXPECT_EQ(door_session.line.com_port, com);
        EXPECT_TRUE(screen_shows(std::string("DOOR32.SYS line handle ") + c.handle + " is not open: COM" +
                                 std::to_string(com) + " is the line " + setting + " names"))
            << screen_dump_text();
        // The host strips telnet itself: no offers, FFh goes out once.
        com_wire(com).send(0xFF);
        com_wire(com).flush();
        char buffer[8];
        EXPECT_EQ(read(fds[1], buffer, sizeof buffer), 1);
        EXPECT_EQ(buffer[0], '\xFF');
        unsetenv(setting.c_str());
        platform_reset();
    }
}

TEST_F(Door32Test, UnusableDropFileStopsWithAMessage)
{
    struct Case {
        std::string contents;
        const char* com1; // DOORPC_COM1 (nullptr: not set)
        const char* message;
    } cases[] = {
        {"", nullptr, "ERROR: Cannot load DOOR32.SYS"},
        {door32("2", "999"), nullptr, "ERROR: DOOR32.SYS line handle 999 is not open"},
        {door32("1", "-1"), nullptr, "ERROR: DOOR32.SYS line handle -1 is not open"},
        {door32("2", "-1"), "none", "ERROR: DOOR32.SYS line handle -1 is not open"},
        {door32("5", "0"), nullptr, "ERROR: DOOR32.SYS comm type 5 is not 0, 1 or 2"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir + "/DOOR32.SYS");
        if (!c.contents.empty())
            write_file("DOOR32.SYS", c.contents);
        if (c.com1)
            setenv("DOORPC_COM1", c.com1, 1);
        else
            unsetenv("DOORPC_COM1");
        EXPECT_EQ(read_caller(door32_type.code), 0) << c.message;
        EXPECT_TRUE(screen_shows(c.message)) << screen_dump_text();
    }
    unsetenv("DOORPC_COM1");
}
