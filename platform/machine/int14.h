// The resident INT 14h drivers of the virtual PC, on the COM ports' wires:
// a FOSSIL driver and a DigiBoard driver.  DOORPC_INT14 picks which one
// ports_install puts on vector 14h.
#pragma once

#include <cstdint>

// Conventional memory where the drivers keep their texts (far pointers
// handed to the program point here).
constexpr std::uint16_t int14_text_segment = 0x9F80;
constexpr std::uint16_t fossil_ident_offset = 0x0000;
constexpr std::uint16_t digi_name_offset = 0x0100;

// Each puts its handler on vector 14h and its texts in memory.  The
// FOSSIL's identification text is DOORPC_FOSSIL_ID when it is set.
void int14_fossil_install();
void int14_digi_install();
