// The FOSSIL calls: a resident FOSSIL driver reached through interrupt 14h,
// function number in AH, FOSSIL port number in DX.
#pragma once

#include <cstdint>

#include "platform/host/text.h"

// FOSSIL port number passed in DX: COM number - 1 (COM1 = 0).
extern std::uint16_t fossil_port;

constexpr std::uint16_t fossil_signature = 0x1954;
// BX and CX of a BNU speed call above 38400.
constexpr std::uint16_t fossil_bnu_mark = 0x69DC;
// Longest identification text taken from the information block.
constexpr std::size_t fossil_ident_max = 62;

// AL of function 00h for a rate (8 data bits, no parity, 1 stop bit), and
// whether the call carries the BNU mark in BX and CX.
struct FossilSpeed {
    std::uint8_t al;
    bool bnu_mark;
};
FossilSpeed fossil_speed_code(std::int32_t rate, bool bnu_table);

void fossil_set_speed(std::int32_t rate, bool bnu_table); // 00h
void fossil_transmit(std::uint8_t byte);                   // 01h, waits for room
bool fossil_data_ready();                                  // 03h, AH bit 0
bool fossil_carrier();                                     // 03h, AL bit 7
// Receive: 0 unless the status shows data, then function 02h.
std::uint8_t fossil_receive();
bool fossil_initialise();    // 04h, true when the driver answers 1954h
void fossil_deinitialise();  // 05h
void fossil_drain();         // 08h, returns when all output is sent
void fossil_purge_output();  // 09h
void fossil_purge_input();   // 0Ah
// Function 1Bh on FOSSIL port 0: the identification text of the
// information block, up to its zero byte and at most 62 bytes.
Text fossil_identification();
