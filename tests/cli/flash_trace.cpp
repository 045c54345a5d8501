/*
 * Reads the JSON trace of a flash run: events are filtered by name, status texts are gathered, and
 * each report's hex data becomes bytes and, for outgoing reports, a command frame.
 * CommandReportHex goes the other way and builds report hex from a frame. ReportsBefore counts
 * report events to find where a given frame appears.
 */
#include "tests/cli/flash_trace.h"

#include <span>

namespace updater::testing {

namespace {
// A report is byte 0 set to zero, then the serialized frame, then kPadding for the rest of the 65
// bytes.
constexpr std::size_t kReportLength = 65;
constexpr std::uint8_t kPadding = 0xCC;
constexpr char kDigits[] = "0123456789abcdef";
}  // namespace

Trace EventsNamed(const Trace& trace, const std::string& name) {
    Trace events;
    for (const auto& e : trace) {
        if (e["event"] == name)
            events.push_back(e);
    }
    return events;
}

std::vector<std::string> StatusTexts(const Trace& trace) {
    std::vector<std::string> texts;
    for (const auto& e : EventsNamed(trace, "status"))
        texts.push_back(e["text"].get<std::string>());
    return texts;
}

std::vector<std::uint8_t> ReportBytes(const nlohmann::json& report) {
    // A report without data gives no bytes, and an odd last hex digit is dropped: "0a1" gives
    // {0x0a}.
    const std::string hex = report.value("data", "");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::optional<CommandFrame> FrameOf(const nlohmann::json& event) {
    if (event["event"] != "report" || event["dir"] != "out")
        return std::nullopt;
    const auto bytes = ReportBytes(event);
    // Byte 0 is not part of the frame, so a report needs 1 + kFrameSize bytes before it can be
    // parsed.
    if (bytes.size() < 1 + kFrameSize)
        return std::nullopt;
    const CommandFrame frame = CommandFrame::Parse(
        std::span<const std::uint8_t, kFrameSize>(bytes.data() + 1, kFrameSize));
    if (!frame.IsWellFormed())
        return std::nullopt;
    return frame;
}

std::string CommandReportHex(const CommandFrame& frame) {
    std::vector<std::uint8_t> report(kReportLength, kPadding);
    report[0] = 0;
    const FrameBytes bytes = frame.Serialize();
    std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
    std::string hex;
    for (auto b : report) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

std::optional<std::uint64_t> ReportsBefore(const Trace& trace, std::uint8_t code, int occurrence,
                                           std::size_t from) {
    std::uint64_t reports = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i]["event"] != "report")
            continue;
        const auto frame = FrameOf(trace[i]);
        // The occurrence counts only frames with this code at index `from` or later, and 0 means
        // the first of them. The returned count still includes every report before the match, even
        // those before `from`.
        if (i >= from && frame && frame->code == code && occurrence-- == 0)
            return reports;
        ++reports;
    }
    return std::nullopt;
}

}  // namespace updater::testing
