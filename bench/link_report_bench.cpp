// Host CPU time per 64-byte data report through the real link and command code: each iteration
// is one WritePages of 1024 pages, one command report and 4096 data reports, all in virtual
// time so that nothing sleeps.
//
//   LinkAndEmulator  a link over the emulator backend and bus to an emulated device that takes
//                    no device time (no report time, no erase time)
//   LinkAlone        a link over a connection that takes every report at once, so the host
//                    side alone; the difference between the two is the emulator's own cost
//
// After the benchmarks it prints the CPU time per data report of both and the host side's
// against its goal of 1000 ns.
//
//   link_report_bench [--benchmark_filter=...] [--benchmark_repetitions=N] ...

#include <benchmark/benchmark.h>

#include "bench/summary_reporter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/clock/virtual_clock.h"
#include "device/commands.h"
#include "device/hid_backend.h"
#include "device/hid_link.h"
#include "device/instance_marker/process_local_markers.h"
#include "emulator/emulated_device.h"
#include "emulator/emulator_backend.h"
#include "emulator/emulator_bus.h"

namespace {

using namespace updater;

constexpr std::uint32_t kPageBytes = 256;
constexpr std::uint32_t kPages = 1024;
constexpr std::uint32_t kDataReportsPerPage = kPageBytes / 64;
constexpr std::uint32_t kDataReports = kPages * kDataReportsPerPage;
constexpr double kGoalNs = 1000.0;
constexpr const char* kPerReport = "cpu_per_report";

// xorshift64 noise, so that the flash sees no trivial pattern.
std::vector<std::uint8_t> NoiseBytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < n; i += sizeof state) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(bytes.data() + i, &state, std::min(sizeof state, n - i));
    }
    return bytes;
}

// A device that takes every report at once and never answers.
class NullConnection final : public HidConnection {
  public:
    std::optional<HidAttributes> GetAttributes() override {
        return HidAttributes{kDeviceVendorId, kDeviceProductId};
    }
    TransferResult Write(std::span<const std::uint8_t> report, std::uint32_t,
                         StopSignal&) override {
        benchmark::DoNotOptimize(report.data());
        return {TransferStatus::Done, static_cast<std::uint32_t>(kReportLength)};
    }
    TransferResult Read(std::span<std::uint8_t>, std::uint32_t, StopSignal&) override {
        return {TransferStatus::TimedOut, 0};
    }
};

class NullBackend final : public HidBackend {
  public:
    std::optional<std::vector<HidInterface>> EnumerateInterfaces() override {
        return std::vector<HidInterface>{{"null:0", ""}};
    }
    std::shared_ptr<HidConnection> Open(const std::string&) override {
        return std::make_shared<NullConnection>();
    }
};

// A link on `backend` for the life of the object; the virtual clock keeps the close's stop
// pulse from taking real time.
class AttachedLink {
  public:
    explicit AttachedLink(HidBackend& backend) : scope_(clock_) {
        link_.Attach(&backend, &markers_);
    }
    ~AttachedLink() {
        link_.Close();
        link_.Attach(nullptr, nullptr);
    }
    AttachedLink(const AttachedLink&) = delete;
    AttachedLink& operator=(const AttachedLink&) = delete;

    VirtualClock& clock() { return clock_; }
    HidLink& get() { return link_; }

  private:
    VirtualClock clock_;
    ScopedClock scope_;
    ProcessLocalMarkers markers_;
    HidLink link_;
};

// The timed loop, shared by both runs: false when a write failed.
bool WriteAllPages(benchmark::State& state, HidLink& link, const std::vector<std::uint8_t>& data) {
    for (auto _ : state) {
        if (!WritePages(link, nullptr, data.data(), 0, kPages)) {
            state.SkipWithError("WritePages failed");
            return false;
        }
    }
    // CPU seconds per data report; the command report's share is in the time.
    state.counters[kPerReport] = benchmark::Counter(
        kDataReports, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    return true;
}

void BM_LinkAndEmulator(benchmark::State& state) {
    emu::DeviceConfig config;
    config.reportMs = 0;
    config.eraseMsPerSector = 0;
    auto device = std::make_shared<emu::EmulatedDevice>(config);
    auto bus = std::make_shared<emu::EmulatorBus>();
    bus->Plug(device);
    emu::EmulatorBackend backend(bus);
    AttachedLink link(backend);

    // Into update mode: the device leaves the bus for its reset time and comes back.
    if (link.get().Open() != 1 || !EnterUpdateMode(link.get())) {
        state.SkipWithError("no emulated device");
        return;
    }
    link.clock().Advance(config.resetMs);
    if (link.get().Open() != 1 || device->mode() != emu::DeviceMode::Update) {
        state.SkipWithError("the device did not come back in update mode");
        return;
    }

    const std::vector<std::uint8_t> data = NoiseBytes(std::size_t{kPages} * kPageBytes);
    if (!WriteAllPages(state, link.get(), data))
        return;
    // A device that refused the reports would have cost less than one that takes them.
    const emu::DeviceCounters& counters = device->counters();
    const bool written =
        counters.protocolErrors == 0 &&
        counters.dataReports == static_cast<std::uint64_t>(state.iterations()) * kDataReports &&
        std::equal(data.begin(), data.end(), device->flash().begin());
    if (!written)
        state.SkipWithError("the device did not take the pages");
}

void BM_LinkAlone(benchmark::State& state) {
    NullBackend backend;
    AttachedLink link(backend);
    if (link.get().Open() != 1) {
        state.SkipWithError("the null device did not open");
        return;
    }
    const std::vector<std::uint8_t> data = NoiseBytes(std::size_t{kPages} * kPageBytes);
    WriteAllPages(state, link.get(), data);
}

BENCHMARK(BM_LinkAndEmulator)->Name("LinkAndEmulator")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkAlone)->Name("LinkAlone")->Unit(benchmark::kMicrosecond);

// Passes everything to the display reporter and keeps each benchmark's mean CPU time per data
// report: over its repetitions, or their mean when only that is reported.

std::optional<double> Nanoseconds(const bench::SummaryReporter& reporter, const std::string& name) {
    const auto seconds = reporter.Mean(name);
    return seconds ? std::optional(1e9 * *seconds) : std::nullopt;
}

void PrintSummary(std::FILE* out, const bench::SummaryReporter& reporter) {
    const auto both = Nanoseconds(reporter, "LinkAndEmulator");
    const auto host = Nanoseconds(reporter, "LinkAlone");
    std::fprintf(out,
                 "\nCPU time per 64-byte data report, WritePages of %u pages (%u data reports)\n",
                 kPages, kDataReports);
    if (both)
        std::fprintf(out, "  %-30s %9.1f ns per report\n", "link + emulator", *both);
    if (host) {
        std::fprintf(out, "  %-30s %9.1f ns per report   goal <= %.0f ns: %s\n",
                     "link alone (host side)", *host, kGoalNs, *host <= kGoalNs ? "met" : "MISSED");
    }
    if (both && host)
        std::fprintf(out, "  %-30s %9.1f ns per report\n", "emulator's own share", *both - *host);
    std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // CPU seconds per report, from the benchmarks' per-report counter.
    bench::SummaryReporter reporter(
        benchmark::CreateDefaultDisplayReporter(),
        [](const benchmark::BenchmarkReporter::Run& run) -> std::optional<double> {
            const auto counter = run.counters.find(kPerReport);
            if (counter == run.counters.end())
                return std::nullopt;
            return counter->second.value;
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter.summaryStream(), reporter);
    benchmark::Shutdown();
    return 0;
}
