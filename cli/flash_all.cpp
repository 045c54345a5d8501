// update_cli flash --all: every device present updated at once, one session per USB port.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "app/clock.h"
#include "cli/console_input.h"
#include "cli/console_text.h"
#include "cli/flash_run.h"
#include "cli/number_parsing.h"
#include "cli/pause.h"
#include "cli/port_board.h"
#include "cli/port_fronts.h"
#include "cli/port_run.h"
#include "cli/run_summary.h"
#include "cli/stop_requests.h"
#include "cli/stopped_links.h"
#include "cli/updaters_marker.h"
#include "device/instance_marker.h"
#include "device/port_pattern.h"
#include "trace/link_trace.h"

namespace updater::cli {

namespace {

// How often the ports are listed again for devices that arrived, in continuous mode.
constexpr std::uint32_t kPortScanMs = 500;
// How often the table is redrawn at most, in real time.
constexpr std::uint32_t kDrawMs = 100;

// The USB ports with a device on them now, in enumeration order.
std::vector<std::string> PortsWithDevices(HidBackend& backend) {
    std::vector<std::string> ports;
    std::set<std::string> seen;
    if (const auto interfaces = backend.EnumerateInterfaces()) {
        for (const HidInterface& found : *interfaces) {
            if (!found.port.empty() && seen.insert(found.port).second)
                ports.push_back(found.port);
        }
    }
    return ports;
}

std::optional<std::size_t> SlotOfPort(const emu::EmulatedHub* emulation, const std::string& port) {
    if (emulation == nullptr)
        return std::nullopt;
    for (std::size_t slot = 0; slot < emulation->bus()->slotCount(); ++slot) {
        if (emu::EmulatorBus::PortOf(slot) == port)
            return slot;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> EmulatedHubPorts(const FlashOptions& options) {
    std::vector<std::string> ports;
    const std::uint32_t devices = ParseDecimalU32(options.emulateDevices).value_or(1);
    for (std::uint32_t slot = 0; slot < devices; ++slot) {
        const std::string port = emu::EmulatorBus::PortOf(slot);
        if (options.ports.empty() ||
            std::any_of(options.ports.begin(), options.ports.end(),
                        [&port](const std::string& pattern) { return PortMatches(pattern, port); }))
            ports.push_back(port);
    }
    return ports;
}

namespace {

// One port of a run on every port: its link, how its devices meet the run, and its cycle.
struct HubPort {
    template <typename... FrontSettings>
    HubPort(PortRunShared& shared, HidBackend& backend, InstanceMarkers& markers, TraceSink& trace,
            FrontSettings&&... frontSettings)
        : front(std::forward<FrontSettings>(frontSettings)...), cycle(shared, front, link) {
        link.Attach(&backend, &markers);
        link.BindToPort(front.port());
        link.SetObserver(LinkTraceObserver(trace, front.port()));
    }
    ~HubPort() {
        cycle.Join();
        // The run has traced the link's close already.
        link.SetObserver({});
        link.Close();
        link.Attach(nullptr, nullptr);
    }
    HubPort(const HubPort&) = delete;
    HubPort& operator=(const HubPort&) = delete;

    HidLink link;
    StopHaltsLink haltOnStop{link};
    HubPortFront front;
    PortRun cycle;
};

}  // namespace

CommandEnd FlashRun::UpdateAll() {
    const UpdatersMarker updaters = TakeUpdatersMarker(*markers_, *services_);
    if (!updaters.mayRun)
        return CommandEnd::Failed;
    PortBoard board(OutputIsTerminal(), options_.json);
    PortRunShared& shared = Shared();
    const std::uint32_t countLimit = options_.count.empty() ? 0 : *ParseDecimalU32(options_.count);

    std::map<std::string, std::unique_ptr<HubPort>> ports;
    // --ports: a device on any other port is left alone, and said so once.
    std::set<std::string> skipped;
    auto chosen = [&](const std::string& port) {
        if (options_.ports.empty() ||
            std::any_of(options_.ports.begin(), options_.ports.end(),
                        [&port](const std::string& pattern) { return PortMatches(pattern, port); }))
            return true;
        if (skipped.insert(port).second) {
            trace_.Emit("skipped", {{"port", port}, {"why", "not one of --ports"}});
            if (!options_.json)
                SayFlash(port + ": skipped, not one of --ports");
        }
        return false;
    };
    auto startNewPorts = [&] {
        // Time stands still until every port started now takes part in it.
        TimeParticipant gate;
        for (const std::string& port : PortsWithDevices(*backend_)) {
            if (ports.count(port) != 0 || !chosen(port))
                continue;
            // No more devices than the count still allows.
            const auto number = shared.count.Admit();
            if (!number)
                break;
            // A port that the run did not know beforehand has its dump file made now.
            if (!options_.dumpFlash.empty())
                static_cast<void>(dumpFiles_.Add(port));
            board.AddPort(port);
            auto hubPort = std::make_unique<HubPort>(
                shared, *backend_, *markers_, trace_, board, trace_, port, options_.yes,
                emulation_.get(), SlotOfPort(emulation_.get(), port), countLimit);
            hubPort->cycle.Start(board.changed(), *number);
            ports.emplace(port, std::move(hubPort));
        }
    };
    startNewPorts();
    if (ports.empty() && (options_.wait || options_.continuous))
        SayFlash("no device is connected yet; waiting for one");
    // Without devices there is nothing to do, unless the run waits for them.
    while (ports.empty()) {
        if (!options_.wait && !options_.continuous) {
            SayFlash(skipped.empty() ? "no device is connected"
                                     : "no device is connected on the ports of --ports");
            return CommandEnd::Failed;
        }
        if (emulation_ && !emulation_->DeviceMayAppear()) {
            SayFlash("no further device can come");
            return CommandEnd::Failed;
        }
        if (!PauseUntil(CurrentClock().NowMs() + kPortScanMs))
            return CommandEnd::Stopped;
        startNewPorts();
    }

    std::uint64_t nextScan = CurrentClock().NowMs() + kPortScanMs;
    for (;;) {
        board.changed().Reset();
        board.Draw();
        bool allDone = true;
        for (const auto& [port, hubPort] : ports)
            allDone = allDone && hubPort->cycle.done();
        if (allDone || StopStatus())
            break;
        if (options_.continuous && CurrentClock().RunsInRealTime() &&
            CurrentClock().NowMs() >= nextScan) {
            // A device plugged into a port without one starts that port's updates.
            nextScan = CurrentClock().NowMs() + kPortScanMs;
            startNewPorts();
        }
        StopSignal::WaitForAny(
            {&board.changed(), &StopRequested()},
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrawMs));
    }
    for (auto& [port, hubPort] : ports) {
        hubPort->cycle.Join();
        CloseTracedLink(hubPort->link, trace_, port);
        if (const auto device = hubPort->front.updatedDevice())
            portDumps_[port] = device;
    }
    board.Draw();  // the table stays, the cursor below it

    const auto lines = board.Lines();
    PrintSummary(trace_, options_.json, shared.count, &lines, &skipped);
    if (StopStatus())
        return CommandEnd::Stopped;
    return shared.count.failed() == 0 && shared.count.updated() > 0 ? CommandEnd::Succeeded
                                                                    : CommandEnd::Failed;
}

bool FlashRun::WritePortDumps() {
    return dumpFiles_.Finish(portDumps_);
}

}  // namespace updater::cli
