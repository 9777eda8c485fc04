// The ANSI interpreter's canvas: 80 columns, rows added as the text goes down.
#include "serial/screen/ansi_canvas.h"

#include <algorithm>

AnsiCanvas::AnsiCanvas(int max_rows) : max_rows_(std::max(max_rows, 1)), depth_(std::min(screen_height, max_rows_)) {}

ScreenCell& AnsiCanvas::cell_at(int column, int row)
{
    auto wanted = static_cast<std::size_t>(row) * width;
    if (cells_.size() < wanted)
        cells_.resize(wanted, ScreenCell{' ', fill_attr_});
    return cells_[static_cast<std::size_t>(row - 1) * width + static_cast<std::size_t>(column - 1)];
}

ScreenCell AnsiCanvas::cell(int column, int row) const
{
    std::size_t at = static_cast<std::size_t>(row - 1) * width + static_cast<std::size_t>(column - 1);
    if (column < 1 || column > width || row < 1 || at >= cells_.size())
        return ScreenCell{' ', fill_attr_};
    return cells_[at];
}

void AnsiCanvas::clear()
{
    cells_.clear();
    fill_attr_ = attr_;
    column_ = 1;
    row_ = 1;
    depth_ = std::min(screen_height, max_rows_);
    used_rows_ = (fill_attr_ & 0xF0) != 0 ? depth_ : 0;
    if (used_rows_ > 0)
        cell_at(1, used_rows_);
}

void AnsiCanvas::clear_to_eol()
{
    for (int c = column_; c <= width; ++c)
        cell_at(c, row_) = ScreenCell{' ', attr_};
    used_rows_ = std::max(used_rows_, row_);
}

void AnsiCanvas::go_to(int column, int row)
{
    if (column < 1 || column > width || row < 1 || row > depth_)
        return;
    column_ = column;
    row_ = row;
}

void AnsiCanvas::line_feed()
{
    if (row_ == max_rows_) {
        full_ = true;
        return;
    }
    ++row_;
    depth_ = std::max(depth_, row_);
}

void AnsiCanvas::write_char(std::uint8_t c)
{
    if (full_)
        return;
    switch (c) {
    case 7: // BEL
        return;
    case 8: // BS
        if (column_ > 1)
            --column_;
        return;
    case 10: // LF
        line_feed();
        return;
    case 13: // CR
        column_ = 1;
        return;
    default:
        break;
    }
    cell_at(column_, row_) = ScreenCell{c, attr_};
    used_rows_ = std::max(used_rows_, row_);
    if (++column_ > width) {
        column_ = 1;
        line_feed();
    }
}
