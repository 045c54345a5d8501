#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "device/command_frame.h"

namespace updater::testing {

using Trace = std::vector<nlohmann::json>;

// The events named `name`, in order.
Trace EventsNamed(const Trace& trace, const std::string& name);

// The texts of the status events, in order.
std::vector<std::string> StatusTexts(const Trace& trace);

// The bytes of a report event (report ID first).
std::vector<std::uint8_t> ReportBytes(const nlohmann::json& report);

// The command frame an outgoing report carries, if it is a command report.
std::optional<CommandFrame> FrameOf(const nlohmann::json& event);

// The hex text of the command report that sends `frame`: report ID 0, the frame, padding.
std::string CommandReportHex(const CommandFrame& frame);

// How many reports passed before the `occurrence`-th (from 0) command report with `code` at or
// after event `from`: the device's count after which that report is the next one.
std::optional<std::uint64_t> ReportsBefore(const Trace& trace, std::uint8_t code,
                                           int occurrence = 0, std::size_t from = 0);

// Index in `trace` of the first event from `from` on that `match` accepts, or trace.size().
template <typename Match>
std::size_t FindEvent(const Trace& trace, Match match, std::size_t from = 0) {
    for (std::size_t i = from; i < trace.size(); ++i) {
        if (match(trace[i]))
            return i;
    }
    return trace.size();
}

// Matches the status event with `text`.
inline auto StatusIs(const std::string& text) {
    return [text](const nlohmann::json& e) { return e["event"] == "status" && e["text"] == text; };
}

}  // namespace updater::testing
