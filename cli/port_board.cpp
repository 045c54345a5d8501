#include "cli/port_board.h"

#include <fmt/format.h>

#include <cstdio>

#include "cli/console_text.h"

namespace updater::cli {

namespace {

constexpr std::size_t kStateWidth = 48;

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
    std::string out;
    if (drawnLines_ > 0)
        out += fmt::format("\x1b[{}A", drawnLines_);
    out += fmt::format("\x1b[2K{:<16} {:<{}} {:>4} {:>5}  {}\n", "PORT", "STATE", kStateWidth, "%",
                       "LEFT", "RESULT");
    for (const auto& [port, line] : lines_) {
        out += fmt::format("\x1b[2K{:<16} {:<{}} {:>3}% {:>4}s  {}\n", port,
                           OneLine(line.state, kStateWidth), kStateWidth, line.percent,
                           line.secondsLeft, line.result);
    }
    drawnLines_ = lines_.size() + 1;
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

std::map<std::string, PortLine> PortBoard::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace updater::cli
