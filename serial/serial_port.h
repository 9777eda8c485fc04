// The serial port layer: one line, three interchangeable drivers (the
// internal UART driver, a FOSSIL driver, a DigiBoard driver).  It tells its
// caller what became of the output (sent, no carrier, stalled and why) and
// leaves telling the sysop to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/host/text.h"

enum DriverKind : std::uint8_t { driver_fossil = 0, driver_uart = 1, driver_digi = 3 };

enum class SendStatus : std::uint8_t;

// One kind of driver as the layer calls it: the layer's calls below, each
// for the line the layer holds.
struct LineDriver {
    bool (*open)(std::uint8_t port); // true: the line is ready
    void (*set_speed)(std::int32_t rate);
    SendStatus (*send)(std::uint8_t byte);
    bool (*char_waiting)();
    std::uint8_t (*receive)();
    bool (*carrier)();
    bool (*drain)();
    void (*purge_output)();
    void (*close)(std::uint8_t port);
};
extern const LineDriver uart_line_driver;

struct SerialLayer {
    std::uint8_t driver_kind = driver_uart;
    // The driver of driver_kind, chosen when a driver is selected and when
    // the line opens (before that, the internal one on COM1).
    const LineDriver* driver = &uart_line_driver;
    std::uint8_t line_port = 1;
    bool line_ready = false;
    bool bnu_fossil = false;
    // A FOSSIL the BBS keeps open for the door (XFOSSIL): the door neither
    // initialises, sets the speed of nor closes it.
    bool fossil_external = false;
    std::uint16_t uart_in_buffer_size = 2048;
    std::uint16_t uart_out_buffer_size = 2048;
    std::array<std::uint16_t, 4> port_table_base {};
    std::array<std::uint8_t, 4> port_table_irq {};
    std::string stall_reason; // why the output stalled, once it has
};

// What became of a byte given to send_char.
enum class SendStatus : std::uint8_t {
    sent,
    // Dropped: the carrier went while the line was not ready.
    no_carrier,
    // Dropped: the line stayed not ready, with carrier, for the stall limit;
    // serial_layer.stall_reason says why.
    stalled,
};

extern SerialLayer serial_layer;

// Power-on state of the layer (driver_kind internal, 2048-byte rings).
void serial_layer_start();

void select_uart_driver();
void select_fossil_driver(Text& driver_info);
void select_digi_driver(Text& driver_info);
void open_line(std::uint8_t port);
void set_line_speed(std::int32_t rate);
SendStatus send_char(std::uint8_t byte);
bool char_waiting();
void receive_char(std::uint8_t& byte);
bool carrier_present();
// Waits until the output has left.  False when it stalled and was lost
// (serial_layer.stall_reason says why).
bool drain_output();
void purge_output();
void close_line(std::uint8_t port);
void get_default_ports(std::array<std::uint16_t, 4>& base, std::array<std::uint8_t, 4>& irq);
void set_ports(const std::array<std::uint16_t, 4>& base, const std::array<std::uint8_t, 4>& irq);
