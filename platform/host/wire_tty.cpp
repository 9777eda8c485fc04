// A wire on a terminal device path: a serial port with a modem, or a pty.
// The line is raw, its speed and character format follow the UART's
// divisor latch and line control register, DTR and RTS follow the modem
// control register, and hang-up on close is off, so ending the door never
// hangs up the caller.  Carrier: the modem's DCD where the device has
// modem lines (read at most every 20 ms), else the peer side being open.
// A terminal descriptor that the BBS hands over is driven the same way.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host/host_wait.h"
#include "platform/host/settings.h"
#include "platform/host/wire_fd.h"

namespace {

constexpr long long carrier_check_ms = 20;

struct Speed {
    long rate;
    speed_t code;
};
constexpr Speed speeds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},   {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400}, {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The host speed nearest to 115200 / divisor.
speed_t speed_for(std::uint16_t divisor)
{
    long rate = 115200 / divisor;
    const Speed* best = &speeds[0];
    for (const Speed& s : speeds)
        if (std::labs(s.rate - rate) < std::labs(best->rate - rate))
            best = &s;
    return best->code;
}

bool device_has_modem_lines(int fd)
{
    int lines = 0;
    return ioctl(fd, TIOCMGET, &lines) == 0;
}

class TtyWire : public FdWire {
public:
    TtyWire(int fd, bool modem, bool owns) : FdWire(fd, fd, owns)
    {
        has_modem_lines = modem;
        note_state();
    }

    void configure(std::uint16_t divisor, std::uint8_t lcr) override
    {
        if (divisor == 0 || (divisor == last_divisor && lcr == last_lcr))
            return;
        last_divisor = divisor;
        last_lcr = lcr;
        termios settings {};
        if (tcgetattr(in_fd, &settings) != 0)
            return;
        static const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
        settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | HUPCL);
        settings.c_cflag |= sizes[lcr & 0x03];
        if (lcr & 0x04)
            settings.c_cflag |= CSTOPB;
        if (lcr & 0x08) {
            settings.c_cflag |= PARENB;
            if (!(lcr & 0x10))
                settings.c_cflag |= PARODD;
        }
        cfsetispeed(&settings, speed_for(divisor));
        cfsetospeed(&settings, speed_for(divisor));
        tcsetattr(in_fd, TCSANOW, &settings);
    }

    void set_dtr_rts(bool dtr, bool rts) override
    {
        FdWire::set_dtr_rts(dtr, rts);
        int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
        int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
        if (on)
            ioctl(in_fd, TIOCMBIS, &on);
        if (off)
            ioctl(in_fd, TIOCMBIC, &off);
    }

    bool carrier() override
    {
        if (hung_up || !has_modem_lines)
            return FdWire::carrier();
        read_modem_lines();
        return (modem_lines & TIOCM_CAR) != 0;
    }

    bool clear_to_send() override
    {
        if (hung_up || !has_modem_lines)
            return true;
        read_modem_lines();
        return (modem_lines & TIOCM_CTS) != 0;
    }

private:
    void read_modem_lines()
    {
        long long now_ms = host_now_ms();
        if (last_check_ms >= 0 && now_ms - last_check_ms < carrier_check_ms)
            return;
        last_check_ms = now_ms;
        if (ioctl(in_fd, TIOCMGET, &modem_lines) != 0)
            modem_lines = 0;
    }

    int modem_lines = 0;
    long long last_check_ms = -1;
    std::uint16_t last_divisor = 0;
    std::uint8_t last_lcr = 0;
};

} // namespace

std::unique_ptr<Wire> open_tty_wire(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return make_none_wire(host_error_text(errno));
    if (!isatty(fd)) {
        // Not a terminal (a FIFO, a socket file): bytes only, carrier while open.
        return make_fd_wire(fd, fd, true);
    }
    return std::make_unique<TtyWire>(fd, device_has_modem_lines(fd), true);
}

std::unique_ptr<Wire> adopt_descriptor_wire(int fd)
{
    if (fd >= 0 && isatty(fd))
        return std::make_unique<TtyWire>(fd, device_has_modem_lines(fd), false);
    return make_fd_wire(fd, fd, false);
}
