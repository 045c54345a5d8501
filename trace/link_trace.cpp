/*
 * Turns each report, open and close of a HID link into a trace event, tagged with the port when
 * one is given; CloseTracedLink writes the close that a halted link leaves unwritten.
 */
#include "trace/link_trace.h"

#include <string>

namespace updater {

namespace {

nlohmann::json WithPort(nlohmann::json object, const std::string& port) {
    if (!port.empty())
        object["port"] = port;
    return object;
}

// Two lowercase digits per byte, high nibble first: 0x3A becomes "3a", and an empty span gives "".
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

LinkObserver LinkTraceObserver(TraceSink& trace, const std::string& port) {
    // Every event of a link bound to a port says which port.
    auto fields = [port](nlohmann::json object) { return WithPort(std::move(object), port); };
    // The port is copied into each callback, but the sink is held by reference and must outlive
    // the returned observer.
    return {
        [&trace, fields](ReportDirection direction, std::span<const std::uint8_t> report) {
            trace.Emit("report", fields({{"dir", direction == ReportDirection::Out ? "out" : "in"},
                                         {"data", Hex(report)}}));
        },
        [&trace, fields](std::int32_t devices) {
            trace.Emit("open", fields({{"devices", devices}}));
        },
        [&trace, fields] { trace.Emit("close", fields(nlohmann::json::object())); },
    };
}

void CloseTracedLink(HidLink& link, TraceSink& trace, const std::string& port) {
    // Read before Close, so the extra close follows the link's state as the run left it.
    const bool halted = link.halted();
    link.Close();
    if (halted)
        trace.Emit("close", WithPort(nlohmann::json::object(), port));
}

}  // namespace updater
