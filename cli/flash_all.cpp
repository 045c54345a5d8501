// update_cli flash --all: every device present updated at once, one session per USB port.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "app/clock.h"
#include "cli/console_input.h"
#include "cli/console_text.h"
#include "cli/flash_run.h"
#include "cli/number_parsing.h"
#include "cli/output_files.h"
#include "cli/pause.h"
#include "cli/port_board.h"
#include "cli/port_run.h"
#include "cli/stop_requests.h"
#include "device/instance_marker.h"
#include "device/port_pattern.h"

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

std::optional<std::size_t> SlotOfPort(const FlashEmulation* emulation, const std::string& port) {
    if (emulation == nullptr)
        return std::nullopt;
    for (std::size_t slot = 0; slot < emulation->bus()->slotCount(); ++slot) {
        if (emu::EmulatorBus::PortOf(slot) == port)
            return slot;
    }
    return std::nullopt;
}

}  // namespace

bool PrepareDumpDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (!std::filesystem::is_directory(path, error)) {
        SayFlash("the flash dump directory \"" + path + "\" cannot be made or is not a directory");
        return false;
    }
    return true;
}

int FlashRun::UpdateAll() {
    PortBoard board(OutputIsTerminal(), options_.json);
    PortRunShared shared{*backend_, *markers_, package_, trace_, board};
    shared.emulation = emulation_.get();
    shared.variant = options_.direct ? Variant::Direct : Variant::Update;
    shared.yes = options_.yes;
    shared.continuous = options_.continuous;
    shared.retries =
        options_.retries.empty() ? kDefaultRetries : *ParseDecimalU32(options_.retries);
    shared.countLimit = options_.count.empty() ? 0 : *ParseDecimalU32(options_.count);

    std::map<std::string, std::unique_ptr<PortRun>> runs;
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
            if (runs.count(port) != 0 || shared.CountedEnough() || !chosen(port))
                continue;
            auto run = std::make_unique<PortRun>(shared, port, SlotOfPort(emulation_.get(), port));
            run->Start();
            runs.emplace(port, std::move(run));
        }
    };
    startNewPorts();
    // Without devices there is nothing to do, unless the run waits for them.
    while (runs.empty()) {
        if (!options_.wait && !options_.continuous) {
            SayFlash(skipped.empty() ? "no device is connected"
                                     : "no device is connected on the ports of --ports");
            return 1;
        }
        if (emulation_ && !emulation_->DeviceMayAppear()) {
            SayFlash("no further device can come");
            return 1;
        }
        if (!PauseUntil(CurrentClock().NowMs() + kPortScanMs))
            return *StopStatus();
        startNewPorts();
    }

    std::uint64_t nextScan = CurrentClock().NowMs() + kPortScanMs;
    for (;;) {
        board.changed().Reset();
        board.Draw();
        bool allDone = true;
        for (const auto& [port, run] : runs)
            allDone = allDone && run->done();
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
    for (auto& [port, run] : runs) {
        run->Join();
        if (const auto device = run->updatedDevice())
            portDumps_[port] = device;
    }
    board.Draw();  // the table stays, the cursor below it

    const std::uint32_t updated = shared.updated.load();
    const std::uint32_t failed = shared.failed.load();
    nlohmann::json perPort = nlohmann::json::object();
    for (const auto& [port, line] : board.Lines())
        perPort[port] = {{"updated", line.updated}, {"failed", line.failed}};
    trace_.Emit("summary", {{"updated", updated},
                            {"failed", failed},
                            {"attempts", shared.attempts.load()},
                            {"ports", perPort},
                            {"skipped", skipped}});
    if (!options_.json) {
        std::printf("%u device(s) updated, %u failed, on %zu port(s)\n", updated, failed,
                    runs.size());
        if (!skipped.empty())
            std::printf("  %zu port(s) skipped, not one of --ports\n", skipped.size());
        for (const auto& [port, line] : board.Lines())
            std::printf("  %s: %u updated, %u failed\n", port.c_str(), line.updated, line.failed);
    }
    if (const auto status = StopStatus())
        return *status;
    return failed == 0 && updated > 0 ? 0 : 1;
}

bool FlashRun::WritePortDumps() {
    bool written = true;
    for (const auto& [port, device] : portDumps_) {
        const std::string path =
            (std::filesystem::path(options_.dumpFlash) / (PortFileName(port) + ".bin")).string();
        OutputFile file;
        if (file.Open(path)) {
            file.Write(device->flash().data(), device->flash().size());
            if (file.Close())
                continue;
        }
        SayFlash("cannot write the flash dump \"" + path + "\": " + file.error());
        written = false;
    }
    return written;
}

}  // namespace updater::cli
