/*
 * Emits the run's summary event to the trace every time, adding per-port counts when `ports` is
 * given. It then prints a plain-text summary unless json output was asked for.
 */
#include "cli/run_summary.h"

#include <cstdio>

namespace updater::cli {

void PrintSummary(TraceSink& trace, bool json, const DeviceCount& count,
                  const std::map<std::string, PortLine>* ports) {
    const std::uint32_t updated = count.updated();
    const std::uint32_t failed = count.failed();
    nlohmann::json event = {
        {"updated", updated}, {"failed", failed}, {"attempts", count.attempts()}};
    if (ports != nullptr) {
        nlohmann::json perPort = nlohmann::json::object();
        for (const auto& [port, line] : *ports)
            perPort[port] = {{"updated", line.updated}, {"failed", line.failed}};
        event["ports"] = std::move(perPort);
    }
    trace.Emit("summary", event);
    // In json mode the trace event is the only output.
    if (json)
        return;
    if (ports == nullptr) {
        std::printf("%u device(s) updated, %u failed, %u update(s) run\n", updated, failed,
                    count.attempts());
        return;
    }
    // The per-port printout leaves out the attempts total, although the trace event carries it.
    std::printf("%u device(s) updated, %u failed, on %zu port(s)\n", updated, failed,
                ports->size());
    for (const auto& [port, line] : *ports)
        std::printf("  %s: %u updated, %u failed\n", port.c_str(), line.updated, line.failed);
}

}  // namespace updater::cli
