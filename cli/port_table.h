#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace updater::cli {

// One port's line of the live table of `flash --all`.
struct PortRow {
    std::string port;
    std::string state;
    int percent = 0;
    std::uint32_t secondsLeft = 0;
    std::string result;
};

// The table, header first, one line per row, each fitted to a terminal of `columns` columns so
// that no line wraps: every line is shorter than `columns` (a line that fills the last column
// wraps on some terminals). The state and result texts are shortened first, ending in "...";
// the port, percent and seconds stay whole, unless the terminal is too narrow even for them,
// when the line is cut. Widths are counted in bytes, which a UTF-8 text never shows more columns
// than, and a cut never splits a character.
std::vector<std::string> FitPortTable(const std::vector<PortRow>& rows, std::size_t columns);

// How many screen rows a line of `width` columns takes on a terminal of `columns` that wraps
// (and rewraps on a resize) long lines: at least one.
std::size_t ScreenRows(std::size_t width, std::size_t columns);

}  // namespace updater::cli
