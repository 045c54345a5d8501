#include "cli/port_board.h"

#include <fmt/format.h>

#include <cstdio>

#include "cli/console_text.h"
#include "cli/port_table.h"
#include "cli/terminal_width.h"

namespace updater::cli {

namespace {

// The width of a terminal that does not say.
constexpr std::size_t kDefaultColumns = 80;

}  // namespace

void PortBoard::AddPort(const std::string& port) {
    std::lock_guard lock(mutex_);
    lines_.try_emplace(port);
    dirty_ = true;
    changed_.Raise();
}

void PortBoard::SetState(const std::string& port, const std::string& text) {
    std::lock_guard lock(mutex_);
    lines_[port].state = text;
    dirty_ = true;
    Print(port, text);
    changed_.Raise();
}

void PortBoard::SetPercent(const std::string& port, int percent, std::uint32_t secondsLeft) {
    std::lock_guard lock(mutex_);
    PortLine& line = lines_[port];
    line.percent = percent;
    line.secondsLeft = secondsLeft;
    dirty_ = true;
    changed_.Raise();
}

void PortBoard::Done(const std::string& port, bool succeeded, const std::string& why) {
    std::lock_guard lock(mutex_);
    PortLine& line = lines_[port];
    line.result = succeeded ? "updated" : (why.empty() ? "failed" : "failed: " + why);
    if (succeeded) {
        ++line.updated;
    } else {
        ++line.failed;
    }
    dirty_ = true;
    Print(port, line.result);
    changed_.Raise();
}

void PortBoard::Print(const std::string& port, const std::string& text) {
    if (terminal_ || json_)
        return;
    std::printf("%s: %s\n", port.c_str(), OneLine(text).c_str());
    std::fflush(stdout);
}

void PortBoard::Draw() {
    std::lock_guard lock(mutex_);
    if (!terminal_ || json_ || !dirty_)
        return;
    dirty_ = false;
    // Measured for every redraw: the table follows the terminal when it is resized.
    const std::size_t columns = TerminalColumns().value_or(kDefaultColumns);
    std::vector<PortRow> rows;
    for (const auto& [port, line] : lines_)
        rows.push_back({port, line.state, line.percent, line.secondsLeft, line.result});
    std::string out;
    // Back to the table's first line: a narrower terminal may have wrapped the lines drawn last.
    std::size_t up = 0;
    for (const std::size_t width : drawnWidths_)
        up += ScreenRows(width, columns);
    if (up > 0)
        out += fmt::format("\x1b[{}A", up);
    out += "\r\x1b[J";  // what the last table left below is cleared
    drawnWidths_.clear();
    for (const std::string& line : FitPortTable(rows, columns)) {
        out += line;
        out += '\n';
        drawnWidths_.push_back(line.size());
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

std::map<std::string, PortLine> PortBoard::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace updater::cli
