// The DigiBoard calls: the DigiBoard driver's own interrupt 14h functions,
// function number in AH, DigiBoard port number in DX.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/host/text.h"

// DigiBoard port number passed in DX: COM number - 1.
extern std::uint16_t digi_port;
// The transmitter holding register was empty at the last status or
// transmit answer.
extern bool digi_tx_ready;

// Board names by the type number the driver reports (1..5).
extern const std::array<std::string_view, 5> digi_board_names;

// Functions 0Ch, F4h and 05h; false when 0Ch answered AH = FFh.
bool digi_open();
bool digi_data_ready();                     // 03h, AH bit 0
// 03h: AL bit 7; refreshes digi_tx_ready from AH bit 5.
bool digi_carrier_present();
// 0 unless the status shows data; a byte received with an error is dropped.
std::uint8_t digi_receive();
// 01h; refreshes digi_tx_ready from the answer.
void digi_transmit(std::uint8_t byte);
void digi_set_speed();  // 09h, the rate is not passed
void digi_flush();      // 11h
// Name, version, board type and tail from function 06h on port 0.
Text digi_identification();
