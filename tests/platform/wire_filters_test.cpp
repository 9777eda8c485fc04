// The telnet and UTF-8 filters in front of a wire, and the ports' calls
// that put them there.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/com_wires.h"
#include "platform/host/host_wait.h"
#include "platform/platform.h"
#include "platform/host/wire.h"
#include "tests/support/memory_wire.h"

namespace {

using namespace std::string_literals;

const std::string offers = "\xFF\xFB\x01"  // WILL ECHO
                           "\xFF\xFB\x03"  // WILL SUPPRESS-GO-AHEAD
                           "\xFF\xFB\x00"  // WILL BINARY
                           "\xFF\xFD\x00"  // DO BINARY
                           "\xFF\xFD\x03"s; // DO SUPPRESS-GO-AHEAD

std::string take_all(Wire& wire)
{
    std::string got;
    std::uint8_t byte = 0;
    while (wire.receive(byte))
        got += static_cast<char>(byte);
    return got;
}

// A filter in front of an in-memory wire.
struct Filtered {
    explicit Filtered(std::unique_ptr<Wire> (*make)(std::unique_ptr<Wire>)) : wire(make(make_memory_wire(memory))) {}
    // Everything at once, or one byte at a time with the door reading in
    // between (every place a sequence can be cut).
    std::string feed(const std::string& bytes, bool byte_by_byte)
    {
        if (!byte_by_byte) {
            memory.to_door += bytes;
            return take_all(*wire);
        }
        std::string got;
        for (char c : bytes) {
            memory.to_door += c;
            got += take_all(*wire);
        }
        return got;
    }
    MemoryWire memory;
    std::unique_ptr<Wire> wire;
};

struct TelnetCase {
    const char* name;
    std::string from_caller;
    std::string to_door;
    std::string answer;
};

const std::vector<TelnetCase> telnet_cases = {
    {"plain bytes", "AB\x1b[A", "AB\x1b[A", ""},
    {"IAC IAC is FFh", "a\xFF\xFF" "b", "a\xFF" "b", ""},
    {"CR NUL is CR", "x\r\0y"s, "x\ry", ""},
    {"CR LF is CR", "x\r\ny", "x\ry", ""},
    {"CR then another byte", "\rq\r\r\n", "\rq\r\r", ""},
    {"commands consumed", "a\xFF\xF1" "b\xFF\xF9" "c\xFF\xF6", "abc", ""},
    {"stray SE consumed", "\xFF\xF0z", "z", ""},
    {"window size accepted", "\xFF\xFB\x1F", "", "\xFF\xFD\x1F"},
    {"window size report ignored", "\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0k"s, "k", ""},
    {"escaped IAC inside a subnegotiation", "\xFF\xFA\x1F\x00\xFF\xFF\x00\x19\xFF\xF0k"s, "k", ""},
    {"subnegotiation ended by a command", "\xFF\xFA\x18\x01\xFF\xFB\x1F" "k", "k", "\xFF\xFD\x1F"},
    {"answers to the door's offers", "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFB\x03"s, "", ""},
    {"a repeated request is not answered again", "\xFF\xFB\x1F\xFF\xFB\x1F", "", "\xFF\xFD\x1F"},
    {"unknown option asked of the door", "\xFF\xFD\x18", "", "\xFF\xFC\x18"},
    {"unknown option offered by the client", "\xFF\xFB\x18", "", "\xFF\xFE\x18"},
    {"client refuses echo", "\xFF\xFE\x01", "", ""},
    {"client turns echo off after agreeing", "\xFF\xFD\x01\xFF\xFE\x01", "", "\xFF\xFC\x01"},
    {"client stops binary after agreeing", "\xFF\xFB\x00\xFF\xFC\x00"s, "", "\xFF\xFE\x00"s},
    {"client refuses, then asks for echo", "\xFF\xFE\x01\xFF\xFD\x01", "", "\xFF\xFB\x01"},
};

class TelnetWireTest : public ::testing::TestWithParam<bool> {};

TEST_P(TelnetWireTest, CallerBytesAndNegotiationAnswers)
{
    for (const TelnetCase& c : telnet_cases) {
        Filtered telnet(make_telnet_wire);
        ASSERT_EQ(telnet.memory.sent, offers);
        telnet.memory.sent.clear();
        EXPECT_EQ(telnet.feed(c.from_caller, GetParam()), c.to_door) << c.name;
        EXPECT_EQ(telnet.memory.sent, c.answer) << c.name;
    }
}

std::string feeding_name(const ::testing::TestParamInfo<bool>& feeding) { return feeding.param ? "ByteByByte" : "AtOnce"; }

INSTANTIATE_TEST_SUITE_P(WholeAndCut, TelnetWireTest, ::testing::Values(false, true), feeding_name);

TEST(TelnetWire, DoubledIacOnTheWayOut)
{
    Filtered telnet(make_telnet_wire);
    telnet.memory.sent.clear();
    for (char c : "A\xFF" "B\xFF\xFF"s)
        telnet.wire->send(static_cast<std::uint8_t>(c));
    EXPECT_EQ(telnet.memory.sent, "A\xFF\xFF" "B\xFF\xFF\xFF\xFF");
}

TEST(TelnetWire, EndlessSubnegotiationKeepsNothingAndTheCallerIsHeardAgain)
{
    Filtered telnet(make_telnet_wire);
    std::string endless = "\xFF\xFA\x18";
    endless += std::string(200000, 'x');
    std::string got = telnet.feed(endless, false);
    // Nothing piles up: what is past the bound arrives as data and leaves
    // the wire; keys typed afterwards get through.
    EXPECT_LT(got.size(), 200000u);
    EXPECT_EQ(telnet.feed("ok", false), "ok");
    EXPECT_EQ(telnet.wire->input_held(), 0);
}

TEST(TelnetWire, PurgeDropsAHalfReadSequence)
{
    Filtered telnet(make_telnet_wire);
    EXPECT_EQ(telnet.feed("\xFF", false), "");
    telnet.wire->purge_input();
    EXPECT_EQ(telnet.feed("\xFB" "z", false), "\xFB" "z");
}

TEST(Utf8Wire, EveryHighCp437ByteGoesOutAsUtf8AndComesBack)
{
    Filtered utf8(make_utf8_wire);
    for (int b = 0x80; b <= 0xFF; ++b)
        utf8.wire->send(static_cast<std::uint8_t>(b));
    std::string sent = utf8.memory.sent;
    EXPECT_EQ(sent.substr(0, 2), "\xC3\x87");                         // 80h: Ç
    EXPECT_NE(sent.find("\xE2\x94\x80"), std::string::npos);           // C4h: ─
    EXPECT_NE(sent.find("\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93"), std::string::npos); // B0h..B2h shading
    EXPECT_NE(sent.find("\xC3\x9F"), std::string::npos);               // E1h: ß
    std::string back;
    for (int b = 0x80; b <= 0xFF; ++b)
        back += static_cast<char>(b);
    EXPECT_EQ(utf8.feed(sent, false), back);
}

TEST(Utf8Wire, ControlsAndAsciiPassUnchanged)
{
    Filtered utf8(make_utf8_wire);
    const std::string ascii = "\x1b[1;33mHi\r\n\a\x08\x7F";
    for (char c : ascii)
        utf8.wire->send(static_cast<std::uint8_t>(c));
    EXPECT_EQ(utf8.memory.sent, ascii);
    EXPECT_EQ(utf8.feed(ascii, false), ascii);
}

TEST(Utf8Wire, CallerInputTable)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"two-byte character", "\xC3\x9F", "\xE1"},
        {"three-byte character", "\xE2\x95\x90", "\xCD"},
        {"character CP437 lacks", "\xE2\x82\xAC", "?"},
        {"four-byte character", "\xF0\x9F\x98\x80", "?"},
        {"stray continuation", "a\x80" "b", "a?b"},
        {"sequence cut by ASCII", "\xC3" "A", "?A"},
        {"sequence cut by a new lead", "\xE2\x94\xC3\x9F", "?\xE1"},
        {"overlong two bytes", "\xC0\xAF", "??"},
        {"overlong three bytes", "\xE0\x80\xAF", "?"},
        {"surrogate", "\xED\xA0\x80", "?"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "?"},
        {"never a lead", "\xF5\xFF", "??"},
    };
    for (const Case& c : cases)
        for (bool byte_by_byte : {false, true}) {
            Filtered utf8(make_utf8_wire);
            EXPECT_EQ(utf8.feed(c.in, byte_by_byte), c.out) << c.name << (byte_by_byte ? " (cut)" : "");
        }
}

TEST(Utf8Wire, AHalfCharacterWaitsForTheRest)
{
    Filtered utf8(make_utf8_wire);
    EXPECT_EQ(utf8.feed("\xE2\x94", false), "");
    EXPECT_FALSE(utf8.wire->input_waiting());
    EXPECT_EQ(utf8.feed("\x80", false), "\xC4");
}

class PortWireFilterTest : public ::testing::Test {
protected:
    void SetUp() override { platform_reset(); }
    void TearDown() override
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
        platform_reset();
    }
    void open_pair() { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    std::string peer_reads(std::size_t count)
    {
        std::string got;
        long long start = host_now_ms();
        while (got.size() < count && host_now_ms() - start < 3000) {
            host_wait(10);
            pollfd p {fds[1], POLLIN, 0};
            char buffer[256];
            ssize_t n = poll(&p, 1, 0) > 0 ? read(fds[1], buffer, sizeof buffer) : 0;
            if (n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    int fds[2] = {-1, -1};
};

TEST_F(PortWireFilterTest, Utf8SwitchesOnAndOffInFrontOfTheComWire)
{
    MemoryWire& memory = attach_memory_wire(2);
    serial_wire_set_utf8(2, true);
    com_wire(2).send(0xE1);
    memory.to_door = "\xE2\x96\x88";
    std::uint8_t byte = 0;
    ASSERT_TRUE(com_wire(2).receive(byte));
    EXPECT_EQ(byte, 0xDB);
    serial_wire_set_utf8(2, true); // twice: still one translation
    com_wire(2).send(0xC4);
    serial_wire_set_utf8(2, false);
    com_wire(2).send(0xE1);
    EXPECT_EQ(memory.sent, "\xC3\x9F\xE2\x94\x80\xE1");
}

TEST_F(PortWireFilterTest, HandedOverDescriptorBecomesTheComWireWithTelnet)
{
    open_pair();
    ASSERT_TRUE(serial_wire_use_descriptor(1, fds[0], true));
    Wire& wire = com_wire(1);
    EXPECT_TRUE(wire.carrier());
    EXPECT_EQ(peer_reads(offers.size()), offers);
    ASSERT_EQ(write(fds[1], "\xFF\xFF\r\n", 4), 4);
    long long start = host_now_ms();
    while (!wire.input_waiting() && host_now_ms() - start < 3000)
        host_wait(10);
    EXPECT_EQ(take_all(wire), "\xFF\r");
}

TEST_F(PortWireFilterTest, HandleThatIsNotOpenIsRefused)
{
    MemoryWire& memory = attach_memory_wire(1);
    open_pair();
    int closed = fds[0];
    close(closed);
    fds[0] = -1;
    EXPECT_FALSE(serial_wire_use_descriptor(1, closed, true));
    EXPECT_FALSE(serial_wire_use_descriptor(1, -1, false));
    EXPECT_FALSE(serial_wire_use_descriptor(5, fds[1], false));
    com_wire(1).send('k'); // the port keeps the wire it had
    EXPECT_EQ(memory.sent, "k");
}

TEST_F(PortWireFilterTest, TelnetMarkInTheSetting)
{
    open_pair();
    std::unique_ptr<Wire> wire = open_wire("fd:" + std::to_string(fds[0]) + ",telnet");
    EXPECT_EQ(peer_reads(offers.size()), offers);
    wire->send(0xFF);
    wire->flush();
    EXPECT_EQ(peer_reads(2), "\xFF\xFF");
    EXPECT_FALSE(open_wire("fd:999,telnet")->available());
    EXPECT_FALSE(open_wire("tcp:,telnet")->available());
}

// While a child program has the line, its bytes pass through the telnet
// filter as binary mode requires in each direction, after what the line
// had brought in before it started; the filter's state carries on across
// the hand-over both ways.
TEST_F(PortWireFilterTest, AChildProgramSeesThePlainStream)
{
    struct Case {
        const char* name;
        std::string caller_answers;
        std::string line_carries; // of the child's "A\xFF\r\nB\r"
        std::string child_reads;  // of the caller's "x\r\0y\r\nz\xFF\xFFw"
    } cases[] = {
        {"binary both ways", "\xFF\xFB\x00\xFF\xFD\x00"s, "A\xFF\xFF\r\nB\r", "x\r\0y\r\nz\xFFw"s},
        {"binary refused both ways", "\xFF\xFC\x00\xFF\xFE\x00"s, "A\xFF\xFF\r\0\nB\r\0"s, "x\ry\r\nz\xFFw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_pair();
        std::unique_ptr<Wire> wire = open_wire("fd:" + std::to_string(fds[0]) + ",telnet");
        ASSERT_EQ(peer_reads(offers.size()), offers);
        // Keys the door has not read yet, and the start of a command.
        const std::string early = c.caller_answers + "k\xFF\xFF\xFF";
        ASSERT_EQ(write(fds[1], early.data(), early.size()), static_cast<ssize_t>(early.size()));
        long long start = host_now_ms();
        while (wire->input_held() < early.size() && host_now_ms() - start < 3000)
            host_wait(10);

        LentLine line = wire->lend_to_child();
        EXPECT_EQ(line.in_fd, fds[0]);
        ASSERT_NE(line.protocol, nullptr);
        EXPECT_EQ(line.arrived, "k\xFF");
        std::string to_line;
        line.protocol->child_output("A\xFF\r\nB\r", to_line);
        EXPECT_EQ(to_line, c.line_carries);
        std::string plain, answers;
        // The command begun before the hand-over ends in it: WILL NAWS.
        line.protocol->child_input("\xFB\x1F" "x\r\0y\r\nz\xFF\xFFw"s, plain, answers);
        EXPECT_EQ(plain, c.child_reads);
        EXPECT_EQ(answers, "\xFF\xFD\x1F");

        wire->take_back_from_child();
        ASSERT_EQ(write(fds[1], "q\r\n", 3), 3);
        start = host_now_ms();
        while (!wire->input_waiting() && host_now_ms() - start < 3000)
            host_wait(10);
        EXPECT_EQ(take_all(*wire), "q\r"); // a key's CR again
        wire.reset();
        for (int& fd : fds) {
            close(fd);
            fd = -1;
        }
    }
}

TEST_F(PortWireFilterTest, ClosedPeerOfATelnetWireIsLostCarrier)
{
    open_pair();
    std::unique_ptr<Wire> wire = open_wire("fd:" + std::to_string(fds[0]) + ",telnet");
    close(fds[1]);
    fds[1] = -1;
    long long start = host_now_ms();
    while (wire->carrier() && host_now_ms() - start < 3000)
        host_wait(10);
    EXPECT_FALSE(wire->carrier());
    EXPECT_FALSE(wire->input_waiting());
    EXPECT_TRUE(wire->can_send()); // bytes are dropped, never waited for
}

} // namespace
