// One whole update_direct update of a 1 MiB package (program 512 KiB, sound 256 KiB, map image
// 256 KiB) on one emulated device, in process.
//
// real_clock: on the system clock, with the device taking 1 ms per report, 10 ms per erased
// sector and 300 ms per reset. The update can be no faster than its own waits (2 s after the
// switch, 100 ms per reconnection attempt, 1 s after the reconnection) plus the device's time
// for the reports and the sectors it saw; the summary prints wall time / that ideal (goal: at
// most 1.02). One update takes about 20 s, so it runs once.
//
// virtual_time: the same update on a virtual clock, where only the host's own work takes time
// (goal: under 50 ms).
//
//   update_bench [--benchmark_filter=...] ...

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/clock/virtual_clock.h"
#include "app/window_services/recording_window_services.h"
#include "device/hid_link.h"
#include "device/instance_marker/process_local_markers.h"
#include "emulator/emulated_device.h"
#include "emulator/emulator_backend.h"
#include "emulator/emulator_bus.h"
#include "engine/package_load_report.h"
#include "engine/update_engine.h"
#include "package/package_loader.h"
#include "package/package_writer.h"
#include "tests/support/noise_bytes.h"

namespace {

using namespace updater;

constexpr std::uint32_t kProgramAddress = 0x40010000;
constexpr std::uint32_t kProgramSize = 512 * 1024;
constexpr std::uint32_t kSoundSize = 256 * 1024;
constexpr std::uint32_t kMapImageSize = 256 * 1024;
constexpr std::uint32_t kMapSize = kMapImageSize - 256;  // behind the 256-byte map header

// The update's own waits in the update sequence, as it has them.
constexpr double kAfterSwitchMs = 2000;
constexpr double kReconnectPauseMs = 100;
constexpr double kAfterReconnectMs = 1000;

constexpr double kRatioGoal = 1.02;
constexpr double kVirtualGoalMs = 50;

emu::DeviceConfig BenchDevice() {
    emu::DeviceConfig config;
    config.reportMs = 1;
    config.eraseMsPerSector = 10;
    config.resetMs = 300;
    return config;
}

// The package file: the three areas one behind the other, from the first area sector on.
std::vector<std::uint8_t> MakePackageFile() {
    PackageRecipe recipe;
    auto& [program, sound, map] = recipe.areas;
    program.data = testing::NoiseBytes(kProgramSize, 1);
    program.address = kProgramAddress;
    program.version = {'P', '1', '0', '0'};
    sound.data = testing::NoiseBytes(kSoundSize, 2);
    sound.address = kProgramAddress + kProgramSize;
    sound.version = {'S', '2', '0', '0'};
    map.data = testing::NoiseBytes(kMapSize, 3);
    map.address = sound.address + kSoundSize;
    map.version = {'M', '3', '0', '0'};
    recipe.mapEncodeLength = kMapSize;
    KeyBlock key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return EncodePackageFile(BuildPackageImage(recipe), key);
}

// The package every update writes.
UpdatePackage package;

// Loads the package as the updater does at start-up; the file is gone afterwards.
void LoadBenchPackage() {
    std::string pattern = (std::filesystem::temp_directory_path() / "update_bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary directory");
    const std::filesystem::path directory = pattern;
    const std::string file = (directory / "ORVOUpdate.Bin").string();
    const std::vector<std::uint8_t> bytes = MakePackageFile();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    RecordingWindowServices services;
    const bool loaded =
        ReportPackageLoad(services, LoadPackage(package, PackagePaths{file, {}}), package);
    std::filesystem::remove_all(directory);
    if (!loaded)
        throw std::runtime_error("the package was refused");
}

// What one update did and how long it took.
struct UpdateFigures {
    bool succeeded = false;
    double wallMs = 0;
    std::uint64_t opens = 0;
    std::uint64_t reports = 0;
    std::uint64_t sectorsErased = 0;
    std::uint32_t eraseMsPerSector = 0;

    // The first open is the update's own; every later one is a reconnection attempt.
    std::uint64_t reconnectAttempts() const { return opens == 0 ? 0 : opens - 1; }
    double waitsMs() const {
        return kAfterSwitchMs + kReconnectPauseMs * static_cast<double>(reconnectAttempts()) +
               kAfterReconnectMs;
    }
    double idealMs() const {
        return waitsMs() + static_cast<double>(reports) +
               static_cast<double>(sectorsErased * eraseMsPerSector);
    }
};

// One update_direct update of a fresh emulated device on the current clock.
UpdateFigures RunOneUpdate() {
    auto bus = std::make_shared<emu::EmulatorBus>();
    auto device = std::make_shared<emu::EmulatedDevice>(BenchDevice());
    bus->Plug(device, CurrentClock().NowMs());
    emu::EmulatorBackend backend(bus);
    ProcessLocalMarkers markers;
    UpdateFigures figures;
    HidLink link;
    link.Attach(&backend, &markers);
    link.SetObserver({{}, [&figures](std::int32_t) { ++figures.opens; }, {}});
    RecordingWindowServices services;
    UpdateSession session(link, package);
    UpdateEngine engine(services, Variant::Direct, session);
    const auto start = std::chrono::steady_clock::now();
    const UpdateOutcome outcome = engine.UpdateThreadProc();
    figures.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    link.Close();
    link.SetObserver({});
    link.Attach(nullptr, nullptr);
    figures.succeeded = outcome.updated();
    const auto& counters = device->counters();
    figures.reports = counters.reportsIn + counters.reportsOut;
    figures.sectorsErased = counters.sectorsErased;
    figures.eraseMsPerSector = device->config().eraseMsPerSector;
    return figures;
}

std::vector<UpdateFigures> realClockRuns;
std::vector<UpdateFigures> virtualTimeRuns;

void BM_RealClock(benchmark::State& state) {
    for (auto _ : state) {
        const UpdateFigures figures = RunOneUpdate();
        state.SetIterationTime(figures.wallMs / 1000.0);
        if (!figures.succeeded) {
            state.SkipWithError("the update failed");
            break;
        }
        realClockRuns.push_back(figures);
    }
    if (!realClockRuns.empty()) {
        const UpdateFigures& last = realClockRuns.back();
        state.counters["ideal_ms"] = last.idealMs();
        state.counters["wall/ideal"] = last.wallMs / last.idealMs();
    }
}

void BM_VirtualTime(benchmark::State& state) {
    VirtualClock clock(1000000);
    ScopedClock scope(clock);
    for (auto _ : state) {
        const UpdateFigures figures = RunOneUpdate();
        state.SetIterationTime(figures.wallMs / 1000.0);
        if (!figures.succeeded) {
            state.SkipWithError("the update failed");
            break;
        }
        virtualTimeRuns.push_back(figures);
    }
}

void PrintSummary(std::FILE* out) {
    std::fprintf(out, "\nOne update_direct update of a %u-byte package on one emulated device\n",
                 kProgramSize + kSoundSize + kMapImageSize);
    for (const UpdateFigures& f : realClockRuns) {
        const double ratio = f.wallMs / f.idealMs();
        std::fprintf(
            out,
            "  real clock:   wall %.0f ms, ideal %.0f ms = waits %.0f (reconnection attempts: "
            "%llu) + %llu reports x 1 ms + %llu sectors x %u ms\n"
            "                wall/ideal %.4f (goal <= %.2f: %s)\n",
            f.wallMs, f.idealMs(), f.waitsMs(),
            static_cast<unsigned long long>(f.reconnectAttempts()),
            static_cast<unsigned long long>(f.reports),
            static_cast<unsigned long long>(f.sectorsErased), f.eraseMsPerSector, ratio, kRatioGoal,
            ratio <= kRatioGoal ? "met" : "MISSED");
    }
    if (!virtualTimeRuns.empty()) {
        std::vector<double> walls;
        for (const UpdateFigures& f : virtualTimeRuns)
            walls.push_back(f.wallMs);
        const double first = walls.front();
        double total = 0;
        for (double wall : walls)
            total += wall;
        const double mean = total / static_cast<double>(walls.size());
        std::sort(walls.begin(), walls.end());
        std::fprintf(out,
                     "  virtual time: wall %.2f ms mean over %zu updates (first %.2f, median %.2f, "
                     "worst %.2f) (goal < %.0f ms: %s)\n",
                     mean, walls.size(), first, walls[walls.size() / 2], walls.back(),
                     kVirtualGoalMs, mean < kVirtualGoalMs ? "met" : "MISSED");
    }
    std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    LoadBenchPackage();

    benchmark::RegisterBenchmark("UpdateDirect/real_clock", BM_RealClock)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("UpdateDirect/virtual_time", BM_VirtualTime)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();

    benchmark::RunSpecifiedBenchmarks();
    PrintSummary(stdout);
    benchmark::Shutdown();
    return 0;
}
