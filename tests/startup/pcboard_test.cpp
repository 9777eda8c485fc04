#include <cmath>
#include <span>

#include "startup/dropfile_pcboard.h"
#include "startup_fixture.h"

namespace {

// An MBF single: mantissa bytes least significant first with the sign in the
// top bit of the third, exponent with bias 129 (1.m x 2^(e-129)).
std::string mbf(double value)
{
    if (value == 0)
        return std::string(4, '\0');
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent); // 0.5 <= fraction < 1
    const auto mantissa = static_cast<std::uint32_t>(std::lround((fraction * 2 - 1) * 8388608.0));
    std::string bytes(4, '\0');
    bytes[0] = static_cast<char>(mantissa & 0xFF);
    bytes[1] = static_cast<char>((mantissa >> 8) & 0xFF);
    bytes[2] = static_cast<char>(((mantissa >> 16) & 0x7F) | (value < 0 ? 0x80 : 0));
    bytes[3] = static_cast<char>(exponent + 128);
    return bytes;
}

struct Record {
    std::string bytes = std::string(128, ' ');
    Record& put(std::size_t offset, std::string_view text)
    {
        bytes.replace(offset, text.size(), text);
        return *this;
    }
};

// PCBoard 12: speed "96", name, graphics "1", times giving 50 minutes.
Record pcboard12()
{
    Record r;
    r.put(10, "96").put(14, "JOHN VAN DYKE").put(57, "1");
    r.put(72, mbf(3600)).put(76, mbf(3600)).put(80, mbf(4200));
    return r;
}

std::string le16(int value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// PCBoard 14/15: ANSI caller at 19200 on COM2 with 45 minutes.
Record pcboard14()
{
    Record r;
    r.put(11, "Y").put(13, "19200").put(18, "19200").put(25, "JOHN").put(84, "JOHN SMITH");
    r.put(109, le16(45)).put(125, "2").put(127, std::string(1, '\0'));
    return r;
}

// A PCBOARD.SYS and the caller its reader must find in it.
struct RecordCase {
    const char* name;
    Record record;
    Caller caller;
};

} // namespace

class PcboardTest : public StartupTest {
protected:
    int read_pcboard(const DropFileType& type, const Record& record)
    {
        write_file("PCBOARD.SYS", record.bytes);
        return read_caller(type.code);
    }

    // Each case read by the reader of `type` from a new session.
    void read_each(const DropFileType& type, std::span<const RecordCase> cases)
    {
        for (const RecordCase& c : cases) {
            SCOPED_TRACE(c.name);
            start_afresh();
            ASSERT_EQ(read_pcboard(type, c.record), returned);
            expect_caller(c.caller);
        }
    }
};

TEST_F(PcboardTest, MbfSingles)
{
    const std::pair<std::string, double> known[] = {
        {std::string("\x00\x00\x00\x81", 4), 1.0},   {std::string("\x00\x00\x00\x80", 4), 0.5},
        {std::string("\x00\x00\x80\x81", 4), -1.0},  {std::string("\x00\x00\x20\x84", 4), 10.0},
        {std::string("\x00\x00\x00\x00", 4), 0.0},   {std::string("\xFF\xFF\xFF\x00", 4), 0.0},
    };
    for (const auto& [bytes, value] : known)
        EXPECT_EQ(mbf_single_value(reinterpret_cast<const std::uint8_t*>(bytes.data())), value) << value;
    for (double value : {3600.0, 86399.5, -1234.25, 65535.0}) {
        const std::string bytes = mbf(value);
        EXPECT_EQ(mbf_single_value(reinterpret_cast<const std::uint8_t*>(bytes.data())), value);
    }
}

TEST_F(PcboardTest, Pcboard12)
{
    const RecordCase cases[] = {
        {"as a BBS writes it", pcboard12(),
         {.first_name = "JOHN", .last_name = "VANDYKE", .local_mode = false, .baud = 9600, .security_level = 0,
          .minutes_allowed = 50, .graphics_mode = 3}},
        {"name with NUL bytes, plain text", pcboard12().put(14, std::string("ANN\0MARIE\0\0SMITH", 16)).put(57, "0"),
         {.first_name = "ANN", .last_name = "MARIESMITH", .full_name = "ANN MARIE  SMITH", .graphics_mode = 1}},
    };
    read_each(pcb12_type, cases);
}

TEST_F(PcboardTest, Pcboard12Speeds)
{
    const std::tuple<const char*, int, bool> cases[] = {
        {"12", 1200, false}, {"24", 2400, false}, {"48", 4800, false}, {"96", 9600, false},
        {"19", 19200, false}, {"14", 300, false}, {"30", 300, false}, {"L ", 300, true},
    };
    for (const auto& [speed, baud, local] : cases) {
        ASSERT_EQ(read_pcboard(pcb12_type, pcboard12().put(10, speed)), returned);
        EXPECT_EQ(door_session.line.caller_baud, baud) << speed;
        EXPECT_EQ(door_session.line.local_mode, local) << speed;
    }
}

TEST_F(PcboardTest, Pcboard12Minutes)
{
    // {T72, T76, T80} -> minutes
    const std::tuple<double, double, double, int> cases[] = {
        {0, 60000, 0, 255},         // 1000 minutes: the 8-bit field's limit
        {1000, 600, 1000, 10},
        {0, 5370, 0, 90},           // 89.5 rounds away from zero
        {0, 5369, 0, 89},
        {0, 60.9, 0, 1},            // fractions dropped before the sum
        {0, 600, 3600, 0},          // time used up: 0, not a wrapped byte
        {0, 0, 0, 0},
        {0, 1e30, 0, 255},          // beyond 32 bits
    };
    for (const auto& [t72, t76, t80, minutes] : cases) {
        Record r = pcboard12();
        r.put(72, mbf(t72)).put(76, mbf(t76)).put(80, mbf(t80));
        ASSERT_EQ(read_pcboard(pcb12_type, r), returned);
        EXPECT_EQ(door_session.caller.minutes_allowed, minutes) << t72 << " " << t76 << " " << t80;
    }
}

TEST_F(PcboardTest, Pcboard14)
{
    const RecordCase cases[] = {
        {"as a BBS writes it", pcboard14(),
         {.first_name = "JOHN", .last_name = "SMITH", .com_port = 2, .local_mode = false, .baud = 19200,
          .security_level = 50, .minutes_allowed = 45, .graphics_mode = 3}},
        {"local caller", pcboard14().put(18, "Local").put(125, "1"), {.com_port = 0, .local_mode = true, .baud = 0}},
        {"a port that is no digit is local", pcboard14().put(125, "A"), {.com_port = 0, .local_mode = true}},
        {"blank first name", pcboard14().put(25, std::string(15, ' ')).put(84, "SMITH" + std::string(20, ' ')),
         {.first_name = " ", .last_name = "SMITH"}},
        {"first name cut at NUL, the rest after the first word",
         pcboard14().put(25, std::string(" jo\0\0", 5)).put(84, "MARY ANN LEE"),
         {.first_name = "JO", .last_name = "ANN LEE", .full_name = "MARY ANN LEE"}},
        {"negative minutes stay negative", pcboard14().put(109, le16(0xFFFF)), {.minutes_allowed = -1}},
    };
    read_each(pcb14_type, cases);
}

TEST_F(PcboardTest, GraphicsByteAndRipBit)
{
    const std::tuple<const DropFileType*, char, char, int> cases[] = {
        {&pcb14_type, 'Y', 0x02, 3}, {&pcb15_type, 'Y', 0x02, 5}, {&pcb15_type, 'Y', 0x00, 3},
        {&pcb15_type, 'N', 0x00, 1}, {&pcb15_type, '7', 0x00, 1}, {&pcb14_type, 'X', 0x00, 1},
        {&pcb15_type, 'N', 0x02, 5}, {&pcb15_type, 'Y', 0x05, 3},
    };
    for (const auto& [type, flag, bits, mode] : cases) {
        ASSERT_EQ(read_pcboard(*type, pcboard14().put(11, std::string(1, flag)).put(127, std::string(1, bits))), returned);
        EXPECT_EQ(door_session.caller.graphics_mode, mode) << type->bbs_type << " " << flag << " " << int(bits);
    }
}

TEST_F(PcboardTest, ShortFileStopsTheDoor)
{
    write_file("PCBOARD.SYS", pcboard14().bytes.substr(0, 127));
    EXPECT_EQ(read_caller(pcb14_type.code), 0);
    EXPECT_TRUE(screen_shows("ERROR: ... Unable to open pcboard.sys file..."));
}
