#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/host/com_wires.h"
#include "platform/host/host_wait.h"
#include "platform/dos/interrupts.h"
#include "platform/machine/ports.h"
#include "platform/platform.h"
#include "platform/host/wire.h"

namespace {

// Reads what the peer has within the wait (all of it that arrives).
std::string drain_peer(int fd, int wait_ms = 200)
{
    std::string got;
    pollfd p {fd, POLLIN, 0};
    while (poll(&p, 1, wait_ms) > 0) {
        char buffer[65536];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
        wait_ms = 50;
    }
    return got;
}

void write_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
}

// Waits until the wire has taken n bytes from the host, or gives up.
bool wait_for_input(Wire& wire, std::size_t n)
{
    long long start = host_now_ms();
    while (wire.input_held() < n && host_now_ms() - start < 2000)
        host_wait(10);
    return wire.input_held() >= n;
}

std::string pattern(std::size_t n)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

class SocketWireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        wire = open_wire("fd:" + std::to_string(fds[0]));
    }
    void TearDown() override
    {
        wire.reset();
        close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
    }
    std::string take_all_input()
    {
        std::string got;
        std::uint8_t byte;
        while (wire->receive(byte))
            got += static_cast<char>(byte);
        return got;
    }
    int fds[2] = {-1, -1};
    std::unique_ptr<Wire> wire;
};

TEST_F(SocketWireTest, BytesBothWaysInBatches)
{
    EXPECT_TRUE(wire->carrier());
    std::string out = pattern(3000);
    for (char c : out)
        wire->send(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(wire->output_pending());
    wire->flush();
    EXPECT_FALSE(wire->output_pending());
    char buffer[8192];
    EXPECT_EQ(read(fds[1], buffer, sizeof buffer), 3000); // one write for the batch

    std::string in = pattern(10000);
    write_all(fds[1], in);
    host_wait(100);
    EXPECT_EQ(wire->input_held(), 4096); // one read of at most 4 KB per ready descriptor
    ASSERT_TRUE(wait_for_input(*wire, in.size()));
    EXPECT_EQ(take_all_input(), in);
}

TEST_F(SocketWireTest, EachWholeFourKilobytesGoOutWithoutAHostWait)
{
    // A door busy sending does not look at the host for a while: each
    // whole chunk leaves at once, the rest at the next look.
    std::string out = pattern(2 * 4096 + 100);
    for (char c : out)
        wire->send(static_cast<std::uint8_t>(c));
    EXPECT_EQ(wire->output_held(), 100);
    EXPECT_EQ(drain_peer(fds[1], 100), out.substr(0, 2 * 4096));
    wire->flush();
    EXPECT_EQ(drain_peer(fds[1], 100), out.substr(2 * 4096));
}

TEST_F(SocketWireTest, PeerCloseIsLostCarrier)
{
    write_all(fds[1], "bye");
    close(fds[1]);
    fds[1] = -1;
    long long start = host_now_ms();
    while (wire->carrier() && host_now_ms() - start < 2000)
        host_wait(10);
    EXPECT_FALSE(wire->carrier());
    EXPECT_EQ(take_all_input(), "bye");
    wire->send('x'); // dropped, no error
    EXPECT_TRUE(wire->can_send());
}

TEST_F(SocketWireTest, PeerThatDoesNotReadPushesBackWithoutLoss)
{
    std::string sent;
    long long start = host_now_ms();
    // Fill the kernel's buffer and the wire's until the wire refuses.
    while (wire->can_send() && host_now_ms() - start < 5000) {
        char c = static_cast<char>(sent.size() % 253);
        wire->send(static_cast<std::uint8_t>(c));
        sent += c;
        if (sent.size() % 1024 == 0)
            host_wait(0);
    }
    ASSERT_FALSE(wire->can_send());
    EXPECT_EQ(wire->output_held(), wire_output_capacity);
    std::string got;
    while (got.size() < sent.size()) {
        std::string part = drain_peer(fds[1], 100);
        host_wait(10);
        if (part.empty() && !wire->output_pending())
            break;
        got += part;
    }
    got += drain_peer(fds[1], 50);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

TEST_F(SocketWireTest, DoorThatDoesNotReadStopsTakingInput)
{
    std::string in = pattern(4 * 1024 * 1024);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    long long start = host_now_ms();
    while (host_now_ms() - start < 500) {
        ssize_t n = write(fds[1], in.data() + written, in.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        host_wait(1);
    }
    ASSERT_LT(written, in.size()); // the peer was held back
    EXPECT_EQ(wire->input_held(), wire_input_capacity);
    EXPECT_TRUE(wire->carrier());
    std::string got;
    fcntl(fds[1], F_SETFL, 0);
    // The door reads again; everything arrives in order.
    while (got.size() < written) {
        got += take_all_input();
        host_wait(10);
    }
    EXPECT_TRUE(got == in.substr(0, written));
}

// RTS low leaves what the peer sends in the host's buffer; RTS up reads it.
TEST_F(SocketWireTest, LowRtsLeavesInputOnTheLine)
{
    wire->set_dtr_rts(true, false);
    ASSERT_EQ(write(fds[1], "held", 4), 4);
    host_wait(20);
    EXPECT_EQ(wire->input_held(), 0);
    EXPECT_TRUE(wire->carrier());
    wire->set_dtr_rts(true, true);
    std::string got;
    for (long long start = host_now_ms(); got.size() < 4 && host_now_ms() - start < 2000; host_wait(10))
        got += take_all_input();
    EXPECT_EQ(got, "held");
}

TEST_F(SocketWireTest, ChipShowsABusyTransmitterWhileTheWireIsFull)
{
    wire.reset();
    setenv("DOORPC_COM1", ("fd:" + std::to_string(fds[0])).c_str(), 1);
    platform_reset();
    disable_interrupts();
    std::size_t sent = 0;
    while ((port_in(0x3FD) & 0x20) && sent < 10u * 1024 * 1024) {
        port_out(0x3F8, 'z');
        ++sent;
    }
    EXPECT_EQ(port_in(0x3FD) & 0x60, 0x00); // THRE and TEMT clear: backpressure
    std::string got;
    while (got.size() < sent) {
        got += drain_peer(fds[1], 100);
        port_in(0x3FD); // the chip hands its held byte on when the wire has room
    }
    EXPECT_EQ(got.size(), sent);
    EXPECT_EQ(port_in(0x3FD) & 0x20, 0x20);
    enable_interrupts();
    unsetenv("DOORPC_COM1");
}

TEST_F(SocketWireTest, ChildGetsTheDescriptorAfterPendingOutput)
{
    wire.reset();
    setenv("DOORPC_COM1", ("fd:" + std::to_string(fds[0])).c_str(), 1);
    platform_reset();
    EXPECT_EQ(serial_wire_for_child().in_fd, -1); // no port used yet
    port_out(0x3F8, 'a');
    LentLine line = serial_wire_for_child();
    EXPECT_EQ(line.in_fd, fds[0]);
    EXPECT_EQ(line.out_fd, fds[0]);
    EXPECT_EQ(line.protocol, nullptr);
    EXPECT_EQ(drain_peer(fds[1], 100), "a"); // written before the child runs
    EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0); // the child reads and writes blocking
    serial_wire_after_child();
    EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    write_all(fds[1], "b");
    long long start = host_now_ms();
    while (!(port_in(0x3FD) & 0x01) && host_now_ms() - start < 2000)
        host_wait(10);
    EXPECT_EQ(port_in(0x3F8), 'b'); // watched again
    unsetenv("DOORPC_COM1");
}

// What the peer has now, without waiting.
std::string peer_has_now(int fd)
{
    std::string got;
    pollfd p {fd, POLLIN, 0};
    char buffer[65536];
    ssize_t n = 0;
    while (poll(&p, 1, 0) > 0 && (n = read(fd, buffer, sizeof buffer)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
    return got;
}

// The state a host wire keeps for the resident drivers' status calls, and
// the byte it takes in one call when it has room, against the same wire
// asked the long way (each question on its own, can_send then send), over
// random use: bursts sent past the buffer's end and read back in pieces,
// bytes typed and taken, purges, host waits, and at the end the peer
// hanging up.
TEST_F(SocketWireTest, KeptStateAndOneCallSendAgreeWithTheLongWay)
{
    std::mt19937 random(20260112);
    std::string accepted, got;
    for (int step = 0; step < 3000; ++step) {
        switch (random() % 6) {
        case 0:
        case 1: // a burst, mostly the one-call way
            for (int n = static_cast<int>(random() % 9000); n > 0; --n) {
                auto byte = static_cast<std::uint8_t>(random());
                bool room = wire->can_send();
                if (random() % 4 == 0) {
                    if (room)
                        wire->send(byte);
                } else {
                    ASSERT_EQ(wire->send_if_room(byte), room);
                }
                if (room)
                    accepted += static_cast<char>(byte);
            }
            break;
        case 2: // the caller types
            write_all(fds[1], std::string(random() % 300, 'k'));
            break;
        case 3: { // the door takes some of what arrived
            std::uint8_t byte = 0;
            for (int n = static_cast<int>(random() % 400); n > 0 && wire->receive(byte); --n) {
            }
            break;
        }
        case 4: // the host moves bytes; the caller reads some of them
            host_wait(0);
            if (random() % 2)
                got += peer_has_now(fds[1]);
            break;
        case 5: // now and then a purge
            if (random() % 8 == 0) {
                got += peer_has_now(fds[1]);
                accepted = got;
                wire->purge_output();
            } else if (random() % 8 == 0) {
                wire->purge_input();
            }
            break;
        }
        ASSERT_EQ(wire->state(), wire->Wire::state()) << "step " << step;
    }
    while (wire->output_pending()) {
        host_wait(10);
        got += peer_has_now(fds[1]);
        ASSERT_EQ(wire->state(), wire->Wire::state());
    }
    got += drain_peer(fds[1], 50);
    EXPECT_TRUE(got == accepted) << got.size() << " bytes arrived of " << accepted.size();
    close(fds[1]);
    fds[1] = -1;
    for (int wait = 0; wait < 200 && wire->carrier(); ++wait)
        host_wait(10);
    EXPECT_FALSE(wire->carrier());
    EXPECT_EQ(wire->state(), wire->Wire::state());
}

// The one-call send at its edges: each whole 4 KB it completes leaves at
// once, and after a hang-up it takes bytes and drops them; the state the
// resident drivers read agrees with the long way throughout.
TEST_F(SocketWireTest, OneCallSendAtTheChunkEdgesAndAfterAHangUp)
{
    std::string out = pattern(2 * 4096 + 100);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(wire->send_if_room(static_cast<std::uint8_t>(out[i])));
        ASSERT_EQ(wire->output_held(), (i + 1) % 4096) << "byte " << i;
        ASSERT_EQ(wire->known_state(), wire->Wire::state());
    }
    EXPECT_EQ(drain_peer(fds[1], 100), out.substr(0, 2 * 4096));

    close(fds[1]);
    fds[1] = -1;
    for (int wait = 0; wait < 200 && wire->carrier(); ++wait)
        host_wait(10);
    ASSERT_FALSE(wire->carrier());
    for (int n = 0; n < 5000; ++n)
        ASSERT_TRUE(wire->send_if_room('x'));
    EXPECT_EQ(wire->output_held(), 0);
    EXPECT_EQ(wire->known_state(), wire->Wire::state());
    EXPECT_EQ(wire->known_state() & wire_carrier, 0);
}

TEST(WireSettingTest, UnusableSettingsGiveNoCarrier)
{
    platform_reset();
    for (const char* setting : {"none", "fd:", "fd:x1", "fd:987654", "/nonexistent/ttyS9", "tcp:127.0.0.1", "tcp:127.0.0.1:1"}) {
        SCOPED_TRACE(setting);
        auto wire = open_wire(setting);
        EXPECT_FALSE(wire->carrier());
        EXPECT_FALSE(wire->available());
        wire->send('x');
    }
}

// Which settings name a given host file: a pty reached by its path or by
// another descriptor, a socket by a descriptor of it, never a TCP address.
TEST(WireSettingTest, SettingsNameTheHostFileTheyUse)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave_path = ptsname(master);
    int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int socket_copy = dup(pair[0]);
    struct Case {
        std::string setting;
        int fd; // the host file asked about
        bool names_it;
    };
    const Case cases[] = {
        {slave_path, slave, true},
        {"fd:" + std::to_string(slave), slave, true},
        {slave_path, pair[0], false},
        {"fd:" + std::to_string(socket_copy), pair[0], true},
        {"fd:" + std::to_string(socket_copy) + ",telnet", pair[0], true},
        {"fd:" + std::to_string(pair[1]), pair[0], false},
        {"tcp:127.0.0.1:23", pair[0], false},
        {"none", slave, false},
        {"", slave, false},
        {"/nonexistent/ttyS9", slave, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        struct stat file {};
        ASSERT_EQ(fstat(c.fd, &file), 0);
        EXPECT_EQ(wire_setting_names_file(c.setting, file), c.names_it);
    }
    for (int fd : {master, slave, pair[0], pair[1], socket_copy})
        close(fd);
}

TEST(TcpWireTest, ConnectsAndLosesCarrierWhenThePeerCloses)
{
    platform_reset();
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    auto wire = open_wire("tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(wire->carrier());
    wire->send('T');
    wire->flush();
    EXPECT_EQ(drain_peer(peer), "T");
    write_all(peer, "ok");
    ASSERT_TRUE(wait_for_input(*wire, 2));
    close(peer);
    long long start = host_now_ms();
    while (wire->carrier() && host_now_ms() - start < 2000)
        host_wait(10);
    EXPECT_FALSE(wire->carrier());
    close(listener);
}

class PtyWireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave_path = ptsname(master);
        // The slave starts with hang-up on close, as a serial port may.
        int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
        termios t {};
        tcgetattr(slave, &t);
        t.c_cflag |= HUPCL;
        tcsetattr(slave, TCSANOW, &t);
        close(slave);
    }
    void TearDown() override
    {
        if (master >= 0)
            close(master);
    }
    termios slave_settings()
    {
        int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
        termios t {};
        tcgetattr(slave, &t);
        close(slave);
        return t;
    }
    int master = -1;
    std::string slave_path;
};

TEST_F(PtyWireTest, RawLineWithoutHangUpAndSpeedFromTheDivisor)
{
    auto wire = open_wire(slave_path);
    ASSERT_TRUE(wire->available());
    termios t = slave_settings();
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    wire->configure(12, 0x03); // 9600, 8N1
    t = slave_settings();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    wire->configure(1, 0x07); // 115200, 8 bits, 2 stop bits (a pty keeps neither parity nor other sizes)
    t = slave_settings();
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB), static_cast<tcflag_t>(CS8 | CSTOPB));
    wire->restore_at_exit();
    EXPECT_EQ(slave_settings().c_cflag & HUPCL, 0u); // never set again
}

TEST_F(PtyWireTest, BytesBothWaysAndPeerCloseDropsCarrier)
{
    auto wire = open_wire(slave_path);
    EXPECT_TRUE(wire->carrier());
    for (char c : std::string("\r\n\xFF\x00", 4))
        wire->send(static_cast<std::uint8_t>(c));
    wire->flush();
    EXPECT_EQ(drain_peer(master), std::string("\r\n\xFF\x00", 4)); // raw: nothing translated
    write_all(master, "hi\r");
    ASSERT_TRUE(wait_for_input(*wire, 3));
    close(master);
    master = -1;
    long long start = host_now_ms();
    while (wire->carrier() && host_now_ms() - start < 2000)
        host_wait(10);
    EXPECT_FALSE(wire->carrier());
}

TEST_F(PtyWireTest, FossilSetsTheRateFromItsTable)
{
    struct Case {
        const char* ident;
        std::uint8_t al;
        bool mark;
        speed_t want;
    };
    const Case cases[] = {
        {"Vistrel virtual FOSSIL driver", 0xE3, false, B9600},
        {"Vistrel virtual FOSSIL driver", 0x23, false, B38400},
        {"Vistrel virtual FOSSIL driver", 0x63, true, B600}, // the mark means nothing without BNU
        {"BNU 1.70", 0x63, true, B57600},
        {"BNU 1.70", 0x83, true, B115200},
        {"BNU 1.70", 0x83, false, B1200},
    };
    setenv("DOORPC_COM1", slave_path.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ident) + " AL=" + std::to_string(c.al));
        setenv("DOORPC_FOSSIL_ID", c.ident, 1);
        platform_reset();
        Registers r;
        r.set_ah(0x00);
        r.set_al(c.al);
        if (c.mark)
            r.bx = r.cx = 0x69DC;
        intr(0x14, r);
        termios t = slave_settings();
        EXPECT_EQ(cfgetospeed(&t), c.want);
    }
    unsetenv("DOORPC_FOSSIL_ID");
    unsetenv("DOORPC_COM1");
}

} // namespace
