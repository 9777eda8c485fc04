// The local ANSI interpreter: what the caller receives as ANSI sequences is
// drawn the same way on the local text screen; and the same interpreter on
// a canvas, for showing a screen file away from the local screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The interpreter's state; all zero at program start.
struct AnsiState {
    bool collecting = false;   // an ESC was seen and the sequence is not finished
    bool just_escaped = false; // the character before this one was ESC
    // Collecting after ESC[, neither escaped again nor private: a byte that
    // neither ends nor changes the sequence is only stored.
    bool in_parameters = false;
    // The characters after ESC, the final character included; the rest of
    // a longer sequence is dropped.
    std::array<std::uint8_t, 255> collected {};
    std::size_t collected_length = 0;
    // The sequence began with a private marker ("?", "=" or ">", as in
    // ESC[?7h): it runs to any final byte and does nothing here.
    bool private_sequence = false;
    bool bold = false;       // code 1; survives from one sequence to the next
    bool blink = false;      // code 5; likewise
    bool reset_seen = false; // code 0 in the current sequence
    bool attr_seen = false;  // code 0, 2, 5, 30-37 or 40-47 in the current sequence
    bool fore_set = false;   // a foreground code in the current sequence
    bool back_set = false;   // a background code in the current sequence
    std::uint16_t colour_index = 0; // last ANSI foreground colour, 0 to 7
    std::uint16_t saved_column = 0; // cursor saved by "s"
    std::uint16_t saved_row = 0;
};

extern AnsiState ansi_state;

void ansi_write_char(std::uint8_t c);
void ansi_write_text(std::string_view text);
void ansi_reset();

class AnsiCanvas;

// Feeds the bytes to the interpreter drawing on the canvas instead of the
// local screen, with a state of its own; stops once the canvas is full.
void ansi_draw(AnsiState& state, AnsiCanvas& canvas, std::string_view bytes);
