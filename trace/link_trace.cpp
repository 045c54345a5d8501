#include "trace/link_trace.h"

#include <string>

namespace updater {

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

}  // namespace

LinkObserver LinkTraceObserver(TraceSink& trace) {
    return {
        [&trace](ReportDirection direction, std::span<const std::uint8_t> report) {
            trace.Emit("report", {{"dir", direction == ReportDirection::Out ? "out" : "in"},
                                  {"data", Hex(report)}});
        },
        [&trace](std::int32_t devices) {
            trace.Emit("open", {{"devices", devices}});
        },
        [&trace] { trace.Emit("close"); },
    };
}

}  // namespace updater
