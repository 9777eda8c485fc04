// A screen for the ANSI interpreter away from the local screen: 80 columns
// of PC text cells whose rows are added as the text goes down, so that
// nothing scrolls off; what a screen file draws is kept whole for whoever
// shows it (a web page).
//
// It acts as the CRT window does: writing at the cursor advances it and
// wraps at once after column 80; BEL does nothing here, BS steps back
// inside the row, LF goes down, CR to column 1.  The window is 80 columns
// and as many rows as the text has gone down to, at least the 25 of a
// terminal's screen: positions beyond it are ignored and relative moves
// stop at its edges.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos/screen.h"

class AnsiCanvas {
public:
    static constexpr int width = 80;

    // A canvas of at most max_rows rows.
    explicit AnsiCanvas(int max_rows);

    // The screen operations the interpreter uses (columns and rows from 1).
    std::uint8_t text_attr() const { return attr_; }
    void set_text_attr(std::uint8_t attr) { attr_ = attr; }
    // Every row goes and the cursor goes home; rows added afterwards are
    // blanks in the present attribute, and a coloured background colours a
    // terminal screen's 25 rows at once.
    void clear();
    void clear_to_eol();
    void go_to(int column, int row);
    int column() const { return column_; }
    int row() const { return row_; }
    int columns() const { return width; }
    int rows() const { return depth_; }
    void write_char(std::uint8_t c);

    // What was drawn: the rows down to the last one written to.
    int used_rows() const { return used_rows_; }
    ScreenCell cell(int column, int row) const;
    // A line feed below row max_rows was asked for: the rest is left out.
    bool full() const { return full_; }

private:
    void line_feed();
    ScreenCell& cell_at(int column, int row); // adds rows down to row

    int max_rows_;
    int depth_;                     // the window's rows
    std::vector<ScreenCell> cells_; // row by row, width cells a row
    std::uint8_t attr_ = 0x07;
    std::uint8_t fill_attr_ = 0x07; // of the cells of added rows
    int column_ = 1;
    int row_ = 1;
    int used_rows_ = 0;
    bool full_ = false;
};
