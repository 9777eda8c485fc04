#include "serial/serial_port.h"

#include "platform/host/host_wait.h"
#include "serial/digi.h"
#include "serial/fossil.h"
#include "serial/uart_driver.h"

SerialLayer serial_layer;

namespace {

constexpr std::array<std::uint16_t, 4> default_port_base {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::array<std::uint8_t, 4> default_port_irq {4, 3, 4, 3};

std::string com_name(std::uint8_t port) { return "COM" + decimal_text(port); }

// Output that cannot leave: the reason is kept for the one who reports it.
[[gnu::cold, gnu::noinline]] SendStatus output_stalled(std::string (*reason)())
{
    serial_layer.stall_reason = reason();
    return SendStatus::stalled;
}

// The transmit ring did not move: its interrupt never came.
std::string uart_stall_reason()
{
    std::uint8_t port = serial_layer.line_port;
    std::string irq = port >= 1 && port <= 4 ? decimal_text(serial_layer.port_table_irq[port - 1]) : "?";
    return "Output to " + com_name(port) + " stalled: no transmit interrupt on IRQ " + irq + " (PORT" +
        decimal_text(port) + ", DOOR.CTL).";
}

std::string uart_not_ready_reason() { return "Output to " + com_name(serial_layer.line_port) + " stalled: the line is not ready to send."; }

std::string digi_stall_reason()
{
    // Built piece by piece: g++ 12 warns falsely on the same concatenation
    // in one expression.
    std::string reason = "Output to DigiBoard ";
    reason += com_name(serial_layer.line_port);
    reason += " stalled.";
    return reason;
}

// The internal driver's port at the base and IRQ of the layer's port table.
bool open_uart(std::uint8_t port)
{
    if (port < 1 || port > 4)
        return false;
    std::size_t entry = static_cast<std::size_t>(port - 1);
    return uart_open(port, serial_layer.port_table_base[entry], serial_layer.port_table_irq[entry],
                     serial_layer.uart_in_buffer_size, serial_layer.uart_out_buffer_size);
}

// A status register of the line's UART, read at the port table's base
// whether its port is open or not (before an open the line is COM1); 0 for
// a port outside 1..4.
std::uint8_t line_register(std::uint8_t (*read)(std::uint16_t base))
{
    unsigned entry = serial_layer.line_port - 1u; // past the table for port 0
    return entry < 4 ? read(serial_layer.port_table_base[entry]) : 0;
}

// Clear to send, and the transmitter holding register empty: both read at
// the base found once.
bool uart_line_ready()
{
    unsigned entry = serial_layer.line_port - 1u;
    if (entry >= 4)
        return false; // both registers read 0
    std::uint16_t base = serial_layer.port_table_base[entry];
    return (uart_modem_status(base) & msr_cts) != 0 && (uart_line_status(base) & lsr_thre) != 0;
}

// Waits until ready() holds, testing the carrier on each pass in which it
// does not: sent when the line may take the byte, no_carrier when the
// carrier is absent, stalled when the line stays not ready, with carrier,
// for the stall limit.
template <class Ready>
[[gnu::noinline]] SendStatus wait_until_ready(Ready ready, std::string (*stall_reason)())
{
    long long start_ms = -1;
    do {
        if (!carrier_present())
            return SendStatus::no_carrier;
        long long now_ms = host_now_ms();
        if (start_ms < 0)
            start_ms = now_ms;
        else if (now_ms - start_ms >= uart_stall_limit_ms)
            return output_stalled(stall_reason);
        // Not ready: the line behind is full or held; the wait wakes as
        // soon as it takes bytes again.
        host_idle_for_room();
    } while (!ready());
    return SendStatus::sent;
}

// The usual case, a line ready at once, apart from the wait, so that the
// per-byte send stays small.
template <class Ready>
SendStatus wait_for_line(Ready ready, std::string (*stall_reason)())
{
    if (ready()) [[likely]]
        return SendStatus::sent;
    return wait_until_ready(ready, stall_reason);
}

// A FOSSIL driver; one the BBS keeps open (external) is neither
// initialised, set to a speed nor closed.
const LineDriver fossil_line_driver {
    .open =
        [](std::uint8_t port) {
            fossil_port = static_cast<std::uint16_t>(port - 1);
            if (!serial_layer.fossil_external) {
                fossil_deinitialise();
                return fossil_initialise();
            }
            fossil_purge_output();
            fossil_purge_input();
            return true;
        },
    .set_speed =
        [](std::int32_t rate) {
            if (!serial_layer.fossil_external)
                fossil_set_speed(rate, serial_layer.bnu_fossil);
        },
    .send =
        [](std::uint8_t byte) {
            fossil_transmit(byte);
            return SendStatus::sent;
        },
    .char_waiting = fossil_data_ready,
    .receive = fossil_receive,
    .carrier = fossil_carrier,
    .drain =
        [] {
            fossil_drain();
            return true;
        },
    .purge_output = fossil_purge_output,
    // The port opened last; the argument is not used.
    .close =
        [](std::uint8_t) {
            if (!serial_layer.fossil_external)
                fossil_deinitialise();
        },
};

// A DigiBoard driver; its port is never closed.
const LineDriver digi_line_driver {
    .open =
        [](std::uint8_t port) {
            digi_port = static_cast<std::uint16_t>(port - 1);
            return digi_open();
        },
    .set_speed = [](std::int32_t) { digi_set_speed(); },
    .send =
        [](std::uint8_t byte) {
            if (SendStatus ready = wait_for_line([] { return digi_tx_ready; }, digi_stall_reason); ready != SendStatus::sent)
                return ready;
            digi_transmit(byte);
            return SendStatus::sent;
        },
    .char_waiting = digi_data_ready,
    .receive = digi_receive,
    .carrier = digi_carrier_present,
    .drain =
        [] {
            digi_flush();
            return true;
        },
    .purge_output = digi_flush,
    .close = [](std::uint8_t) {},
};

} // namespace

// The internal UART driver on the line's port.
const LineDriver uart_line_driver {
    .open =
        [](std::uint8_t port) {
            uart_close_all();
            return open_uart(port);
        },
    .set_speed = [](std::int32_t rate) { uart_set_line(serial_layer.line_port, rate, 8, 'N', 1); },
    .send =
        [](std::uint8_t byte) {
            if (SendStatus ready = wait_for_line(uart_line_ready, uart_not_ready_reason); ready != SendStatus::sent)
                return ready;
            if (!uart_write(serial_layer.line_port, byte))
                return output_stalled(uart_stall_reason);
            return SendStatus::sent;
        },
    .char_waiting =
        [] {
            // Fewer free slots than the ring's size: it holds a byte (a full
            // ring counts as holding bytes), which is what its empty flag says.
            const UartPort* p = uart_open_port(serial_layer.line_port);
            return p && (p->flags & uart_in_empty) == 0;
        },
    .receive = [] { return uart_read(serial_layer.line_port); },
    .carrier = [] { return (line_register(uart_modem_status) & msr_dcd) != 0; },
    .drain =
        [] {
            if (uart_output_drained(serial_layer.line_port))
                return true;
            output_stalled(uart_stall_reason);
            return false;
        },
    .purge_output = [] { uart_purge(serial_layer.line_port, 'O'); },
    .close = [](std::uint8_t port) { uart_close(port); },
};

void serial_layer_start()
{
    serial_layer = SerialLayer{};
    fossil_port = 0;
    digi_port = 0;
    digi_tx_ready = false;
}

namespace {

// The driver of the kind, from now on: every call of the layer goes to it.
void choose_driver(std::uint8_t kind)
{
    serial_layer.driver_kind = kind;
    serial_layer.driver = kind == driver_fossil ? &fossil_line_driver
                        : kind == driver_digi   ? &digi_line_driver
                                                : &uart_line_driver;
}

} // namespace

void select_uart_driver() { choose_driver(driver_uart); }

void select_fossil_driver(Text& driver_info)
{
    choose_driver(driver_fossil);
    driver_info = fossil_identification();
    if (ascii_upper(driver_info.view()).find("BNU") != std::string::npos)
        serial_layer.bnu_fossil = true;
}

void select_digi_driver(Text& driver_info)
{
    choose_driver(driver_digi);
    driver_info = digi_identification();
}

void open_line(std::uint8_t port)
{
    serial_layer.line_port = port;
    choose_driver(serial_layer.driver_kind);
    serial_layer.line_ready = serial_layer.driver->open(port);
}

void set_line_speed(std::int32_t rate) { serial_layer.driver->set_speed(rate); }

SendStatus send_char(std::uint8_t byte) { return serial_layer.driver->send(byte); }

bool char_waiting() { return serial_layer.driver->char_waiting(); }

void receive_char(std::uint8_t& byte) { byte = serial_layer.driver->receive(); }

bool carrier_present() { return serial_layer.driver->carrier(); }

bool drain_output() { return serial_layer.driver->drain(); }

void purge_output() { serial_layer.driver->purge_output(); }

void close_line(std::uint8_t port) { serial_layer.driver->close(port); }

void get_default_ports(std::array<std::uint16_t, 4>& base, std::array<std::uint8_t, 4>& irq)
{
    base = default_port_base;
    irq = default_port_irq;
}

void set_ports(const std::array<std::uint16_t, 4>& base, const std::array<std::uint8_t, 4>& irq)
{
    serial_layer.port_table_base = base;
    serial_layer.port_table_irq = irq;
}
