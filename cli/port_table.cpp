#include "cli/port_table.h"

#include <fmt/format.h>

#include <algorithm>

namespace updater::cli {

namespace {

// The widest the state column gets, however wide the terminal.
constexpr std::size_t kMaxStateWidth = 48;
constexpr std::string_view kCut = "...";

// How many leading bytes of `text` to keep for at most `width`, at a character boundary.
std::size_t KeptBytes(const std::string& text, std::size_t width) {
    std::size_t kept = std::min(width, text.size());
    while (kept > 0 && kept < text.size() &&
           (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    return kept;
}

// `text` on one line, control characters made blanks, at most `width` bytes.
std::string Fit(const std::string& text, std::size_t width) {
    std::string line = text;
    for (char& c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    if (line.size() <= width)
        return line;
    if (width <= kCut.size())
        return line.substr(0, KeptBytes(line, width));
    return line.substr(0, KeptBytes(line, width - kCut.size())) + std::string(kCut);
}

// Splits `room` between two texts that want `a` and `b`: each gets what it wants when both fit,
// otherwise the one that wants less than half keeps it and the other has the rest.
std::pair<std::size_t, std::size_t> Share(std::size_t room, std::size_t a, std::size_t b) {
    if (a + b <= room)
        return {a, b};
    const std::size_t half = room / 2;
    if (a <= half)
        return {a, room - a};
    if (b <= room - half)
        return {room - b, b};
    return {half, room - half};
}

}  // namespace

std::vector<std::string> FitPortTable(const std::vector<PortRow>& rows, std::size_t columns) {
    const std::size_t usable = columns > 1 ? columns - 1 : 1;
    std::size_t portWidth = 4;   // "PORT"
    std::size_t leftWidth = 4;   // "LEFT", or the most digits
    std::size_t stateWant = 5;   // "STATE"
    std::size_t resultWant = 6;  // "RESULT"
    for (const PortRow& row : rows) {
        portWidth = std::max(portWidth, row.port.size());
        leftWidth = std::max(leftWidth, fmt::formatted_size("{}", row.secondsLeft));
        stateWant = std::max(stateWant, std::min(row.state.size(), kMaxStateWidth));
        resultWant = std::max(resultWant, row.result.size());
    }
    // PORT STATE %%%% LEFTs  RESULT: blanks and the percent and seconds columns.
    const std::size_t fixed = portWidth + 1 + 1 + 4 + 1 + leftWidth + 1 + 2;
    const std::size_t room = usable > fixed ? usable - fixed : 0;
    // Plain names, not a structured binding: the lambda below captures them.
    const auto widths = Share(room, stateWant, resultWant);
    const std::size_t stateWidth = widths.first;
    const std::size_t resultWidth = widths.second;

    const auto line = [&](const std::string& port, const std::string& state,
                          const std::string& percent, const std::string& left,
                          const std::string& result) {
        std::string text =
            fmt::format("{:<{}} {:<{}} {:>4} {:>{}}  {}", port, portWidth, Fit(state, stateWidth),
                        stateWidth, percent, left, leftWidth + 1, Fit(result, resultWidth));
        // Trailing blanks of an empty result are no help on a narrow terminal.
        text.erase(text.find_last_not_of(' ') + 1);
        return Fit(text, usable);
    };
    std::vector<std::string> lines;
    lines.push_back(line("PORT", "STATE", "%", "LEFT", "RESULT"));
    for (const PortRow& row : rows) {
        lines.push_back(line(row.port, row.state, fmt::format("{}%", row.percent),
                             fmt::format("{}s", row.secondsLeft), row.result));
    }
    return lines;
}

std::size_t ScreenRows(std::size_t width, std::size_t columns) {
    if (columns == 0 || width == 0)
        return 1;
    return (width + columns - 1) / columns;
}

}  // namespace updater::cli
