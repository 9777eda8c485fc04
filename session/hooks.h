// What the key wait calls on its passes: the status line and time limit,
// the sysop's function keys, and the time slice for the multitasker.
#pragma once

#include <cstdint>

void refresh_status_line();
// Acts on F1..F10 (key_number 1..10); key becomes what the wait delivers
// (0 = go on waiting, 3 after a chat).
void handle_sysop_key(std::uint8_t key_number, std::uint8_t& key);
void give_time_slice();
