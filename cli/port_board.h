#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/stop_signal.h"
#include "trace/trace_sink.h"

namespace updater::cli {

// What one port of an update of every device shows.
struct PortLine {
    std::string state;  // the update's status text
    int percent = 0;
    std::uint32_t secondsLeft = 0;
    std::string result;  // "updated", "failed: ..." once the device is done with
    std::uint32_t updated = 0;
    std::uint32_t failed = 0;
};

// The ports of an update of every device: on a terminal a table with one line per port, fitted
// to the terminal's width at each redraw (no line wraps) and redrawn in place; otherwise a plain
// line for each change of state (none with --json, whose events carry the port). Thread-safe: every
// port's update writes to it.
class PortBoard {
  public:
    PortBoard(bool terminal, bool json) : terminal_(terminal), json_(json) {}

    void AddPort(const std::string& port);
    void SetState(const std::string& port, const std::string& text);
    void SetPercent(const std::string& port, int percent, std::uint32_t secondsLeft);
    // A device on `port` is done with; `why` says why it failed.
    void Done(const std::string& port, bool succeeded, const std::string& why = {});

    // Redraws the table on a terminal when anything changed since the last draw.
    void Draw();

    std::map<std::string, PortLine> Lines() const;
    // Raised on every change; the caller resets it.
    StopSignal& changed() { return changed_; }

  private:
    void Print(const std::string& port, const std::string& text);

    const bool terminal_;
    const bool json_;
    mutable std::mutex mutex_;
    std::map<std::string, PortLine> lines_;
    bool dirty_ = false;
    std::vector<std::size_t> drawnWidths_;  // of the lines drawn last
    StopSignal changed_;
};

}  // namespace updater::cli
