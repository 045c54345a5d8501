// The updater's whole load of the largest package it takes (decode, map image, then the checks
// before flashing: checksums and the check-byte pass) against reading the same file from the
// page cache the way cat does. After the benchmarks it prints the load / cat ratio (goal: at
// most 1.5), then times one load in each of a few fresh processes, as the updater loads, and
// sets their peak resident memory against its budget: file + map image + 16 MiB.
//
//   package_load_bench [--benchmark_filter=...] [--benchmark_repetitions=N] ...

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include "bench/summary_reporter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window_services/recording_window_services.h"
#include "engine/package_load_report.h"
#include "package/flash_layout.h"
#include "package/package_loader.h"
#include "package/package_messages.h"
#include "package/package_validation.h"
#include "package/package_writer.h"

namespace {

using namespace updater;

// The image is the 128-byte header followed by whole 256-byte pages, so the largest file whose
// image passes the alignment test is 128 bytes short of the 127 MiB that the loader takes.
constexpr std::uint32_t kFileLength = kMaxFileSize - 128;
constexpr std::uint32_t kImageLength = kFileLength - kKeyBlockSize;

constexpr std::uint32_t kSmallArea = 256 * 1024;
constexpr std::uint32_t kProgramAddress = kAreaWindowStart;
constexpr std::uint32_t kSoundAddress = kProgramAddress + kSmallArea;
constexpr std::uint32_t kMapAddress = kSoundAddress + kSmallArea;
// The largest map at that address: its image ends at the end of the flash.
constexpr std::uint32_t kMapSize = kFlashEnd - kMapAddress - kMapHeaderSize;
constexpr std::uint64_t kMapImageLength = std::uint64_t{kMapSize} + kMapHeaderSize;
constexpr std::uint64_t kMemorySlack = 16u << 20;

constexpr std::size_t kCatBufferSize = 128 * 1024;  // what cat reads at a time
constexpr const char* kOneLoadFlag = "--one-load";
constexpr int kFreshProcesses = 3;

struct Layout {
    const char* name;
    // The program area takes everything that the sound and map areas leave, so the checksums
    // and the check-byte pass read the whole image. No flash holds such a program: once they
    // have read everything, the checks refuse it as running past the end of the flash.
    // Otherwise the program is as small as the sound area and bytes that no area covers fill
    // the file up: the checks accept the package and read only its areas.
    bool programFillsFile;
};

constexpr Layout kLayouts[] = {{"areas_fill_file", true}, {"accepted", false}};

struct BenchPackage {
    Layout layout;
    std::string path;
};

// xorshift64 noise, so that neither the checksums nor the scrambling see a trivial pattern.
std::vector<std::uint8_t> NoiseBytes(std::size_t n, std::uint64_t seed) {
    std::vector<std::uint8_t> bytes(n);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
    for (std::size_t i = 0; i < n; i += sizeof state) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(bytes.data() + i, &state, std::min(sizeof state, n - i));
    }
    return bytes;
}

std::vector<std::uint8_t> MakePackageFile(const Layout& layout) {
    PackageRecipe recipe;
    auto& [program, sound, map] = recipe.areas;
    const std::uint32_t programSize =
        layout.programFillsFile ? kImageLength - kPackageHeaderSize - kSmallArea - kMapSize
                                : kSmallArea;
    program.data = NoiseBytes(programSize, 1);
    program.address = kProgramAddress;
    program.version = {'P', '1', '0', '0'};
    sound.data = NoiseBytes(kSmallArea, 2);
    sound.address = kSoundAddress;
    sound.version = {'S', '2', '0', '0'};
    map.data = NoiseBytes(kMapSize, 3);
    map.address = kMapAddress;
    map.version = {'M', '3', '0', '0'};
    recipe.mapEncodeLength = kMapSize;

    std::vector<std::uint8_t> image = BuildPackageImage(recipe);
    const std::vector<std::uint8_t> tail = NoiseBytes(kImageLength - image.size(), 4);
    image.insert(image.end(), tail.begin(), tail.end());
    if (image.size() != kImageLength) {
        throw std::logic_error("the package image does not have the intended length");
    }
    KeyBlock key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return EncodePackageFile(image, key);
}

// A fresh directory under the system's temporary directory, removed with the object.
class TempDirectory {
  public:
    TempDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "package_load_bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        path_ = pattern;
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // Writes the file through to the disk, so that no write-back runs during the benchmarks;
    // its pages stay in the page cache.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string file = (path_ / name).string();
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        const bool written = fd >= 0 && done == bytes.size() && fsync(fd) == 0;
        if (fd >= 0) {
            close(fd);
        }
        if (!written) {
            throw std::runtime_error("cannot write " + file);
        }
        return file;
    }

  private:
    std::filesystem::path path_;
};

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Reads the whole file with read() into one cache-resident buffer; the byte count read.
std::uint64_t ReadLikeCat(const std::string& path, std::vector<char>& buffer) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return 0;
    }
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        total += static_cast<std::uint64_t>(n);
    }
    close(fd);
    return total;
}

// What the updater does with a package before it looks for a device.
std::optional<PackageValidation> LoadAndValidate(UpdatePackage& package,
                                                 RecordingWindowServices& services,
                                                 const std::string& path, AreaValues& checksums) {
    if (!ReportPackageLoad(services, LoadPackage(package, PackagePaths{path, {}}), package)) {
        return std::nullopt;
    }
    PackageValidation validation = ValidatePackageForFlash(package);
    checksums = validation.checksums;
    if (validation.refusal)
        services.ShowMessage(StandardMessage(*validation.refusal));
    return validation;
}

// Whether the load went as the layout intends: every check ran, and the package was accepted
// or refused only for running past the flash.
bool AsIntended(const Layout& layout, const std::optional<PackageValidation>& validation,
                const RecordingWindowServices& services) {
    if (!validation || !validation->areasComputed) {
        return false;
    }
    for (const auto& check : validation->checkBytes) {
        if (!check) {
            return false;
        }
    }
    const std::vector<std::string> texts = services.messageTexts();
    if (layout.programFillsFile) {
        return !validation->accepted && texts == std::vector<std::string>{msg::kProgramPastFlash};
    }
    return validation->accepted && texts.empty();
}

void BM_LoadAndValidate(benchmark::State& state, const BenchPackage* package) {
    for (auto _ : state) {
        UpdatePackage loaded;
        RecordingWindowServices services;
        AreaValues checksums;
        const auto validation = LoadAndValidate(loaded, services, package->path, checksums);
        benchmark::DoNotOptimize(checksums);
        state.PauseTiming();
        const bool intended = AsIntended(package->layout, validation, services);
        loaded.FreeBuffers();
        state.ResumeTiming();
        if (!intended) {
            state.SkipWithError("the load did not go as intended");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kFileLength});
}

void BM_Cat(benchmark::State& state, const std::string* command) {
    for (auto _ : state) {
        if (std::system(command->c_str()) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kFileLength});
}

void BM_ReadLoop(benchmark::State& state, const std::string* path) {
    std::vector<char> buffer(kCatBufferSize);
    for (auto _ : state) {
        if (ReadLikeCat(*path, buffer) != kFileLength) {
            state.SkipWithError("short read");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kFileLength});
}

std::string LoadName(const Layout& layout) {
    return std::string("LoadAndValidate/") + layout.name;
}

// Run by the child process: one load as the updater does it, then "<ok> <peak KiB> <KiB before
// the load> <milliseconds of the load>".
int MeasureOneLoad(const char* layoutName, const std::string& path) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    bool ok = false;
    double milliseconds = 0;
    for (const Layout& layout : kLayouts) {
        if (std::strcmp(layout.name, layoutName) == 0) {
            UpdatePackage loaded;
            RecordingWindowServices services;
            AreaValues checksums;
            const auto start = std::chrono::steady_clock::now();
            const auto validation = LoadAndValidate(loaded, services, path, checksums);
            milliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            ok = AsIntended(layout, validation, services);
        }
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("%d %ld %ld %.3f\n", ok ? 1 : 0, after.ru_maxrss, before.ru_maxrss, milliseconds);
    return ok ? 0 : 1;
}

struct OneLoad {
    double peakMiB = 0;
    double beforeMiB = 0;
    double milliseconds = 0;
};

std::optional<OneLoad> RunOneLoad(const std::string& executable, const BenchPackage& package) {
    const std::string command = ShellQuoted(executable) + " " + kOneLoadFlag + " " +
                                package.layout.name + " " + ShellQuoted(package.path);
    std::FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return std::nullopt;
    }
    int ok = 0;
    long peakKiB = 0;
    long beforeKiB = 0;
    double milliseconds = 0;
    const int fields =
        std::fscanf(child, "%d %ld %ld %lf", &ok, &peakKiB, &beforeKiB, &milliseconds);
    if (pclose(child) != 0 || fields != 4 || ok != 1) {
        return std::nullopt;
    }
    return OneLoad{static_cast<double>(peakKiB) / 1024.0, static_cast<double>(beforeKiB) / 1024.0,
                   milliseconds};
}

double MiB(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

std::optional<double> Milliseconds(const bench::SummaryReporter& reporter,
                                   const std::string& name) {
    const auto seconds = reporter.Mean(name);
    return seconds ? std::optional(1000.0 * *seconds) : std::nullopt;
}

void PrintSummary(std::FILE* out, const bench::SummaryReporter& reporter,
                  const std::vector<BenchPackage>& packages, const std::string& executable) {
    const auto cat = Milliseconds(reporter, "Cat");
    const auto readLoop = Milliseconds(reporter, "ReadLoop128KiB");
    std::fprintf(out, "\nWhole load of a %u-byte package (map %u bytes), file in the page cache\n",
                 kFileLength, kMapSize);
    if (cat) {
        std::fprintf(out, "  %-34s %8.2f ms\n", "cat FILE > /dev/null", *cat);
    }
    if (readLoop) {
        std::fprintf(out, "  %-34s %8.2f ms\n", "read() loop, 128 KiB buffer", *readLoop);
    }
    for (const BenchPackage& package : packages) {
        const auto load = Milliseconds(reporter, LoadName(package.layout));
        if (!load) {
            continue;
        }
        std::fprintf(out, "  %-34s %8.2f ms", LoadName(package.layout).c_str(), *load);
        if (cat) {
            std::fprintf(out, "   load/cat %.2f (goal <= 1.50: %s)", *load / *cat,
                         *load <= 1.5 * *cat ? "met" : "MISSED");
        }
        if (readLoop) {
            std::fprintf(out, "   load/read loop %.2f", *load / *readLoop);
        }
        std::fprintf(out, "\n");
    }

    // The updater loads one package per process, into memory that the process has never used:
    // a few fresh processes show that cost and the peak memory.
    const double budget = MiB(kFileLength + kMapImageLength + kMemorySlack);
    std::fprintf(
        out,
        "One load in each of %d fresh processes; peak memory budget %.1f MiB = file %.1f + "
        "map image %.1f + %.0f\n",
        kFreshProcesses, budget, MiB(kFileLength), MiB(kMapImageLength), MiB(kMemorySlack));
    for (const BenchPackage& package : packages) {
        std::string times;
        double peak = 0;
        double before = 0;
        bool failed = false;
        for (int run = 0; run < kFreshProcesses && !failed; ++run) {
            const auto load = RunOneLoad(executable, package);
            failed = !load;
            if (load) {
                if (!times.empty()) {
                    times += ' ';
                }
                times += std::to_string(std::lround(load->milliseconds));
                peak = std::max(peak, load->peakMiB);
                before = std::max(before, load->beforeMiB);
            }
        }
        if (failed) {
            std::fprintf(out, "  %-34s the measuring process failed\n", package.layout.name);
            continue;
        }
        std::fprintf(out, "  %-34s load ms: %s; peak RSS %.1f MiB (%.1f before the load): %s\n",
                     package.layout.name, times.c_str(), peak, before,
                     peak <= budget ? "within budget" : "OVER BUDGET");
    }
    std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kOneLoadFlag) == 0) {
        return MeasureOneLoad(argv[2], argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();

    TempDirectory directory;
    std::vector<BenchPackage> packages;
    for (const Layout& layout : kLayouts) {
        packages.push_back(
            {layout, directory.Write(std::string(layout.name) + ".bin", MakePackageFile(layout))});
    }
    const std::string catCommand = "cat " + ShellQuoted(packages.front().path) + " > /dev/null";

    benchmark::RegisterBenchmark("Cat", BM_Cat, &catCommand)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ReadLoop128KiB", BM_ReadLoop, &packages.front().path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Repeated loads in one process reuse memory that the system has handed out before; the
    // warm-up keeps the first loads, into memory never used, out of these figures (the summary
    // times those in fresh processes).
    for (const BenchPackage& package : packages) {
        benchmark::RegisterBenchmark(LoadName(package.layout).c_str(), BM_LoadAndValidate, &package)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinWarmUpTime(0.5);
    }

    // Seconds per iteration, from the real time of each run.
    bench::SummaryReporter reporter(
        benchmark::CreateDefaultDisplayReporter(),
        [](const benchmark::BenchmarkReporter::Run& run) -> std::optional<double> {
            if (run.iterations == 0 ||
                (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate &&
                 run.aggregate_unit != benchmark::kTime)) {
                return std::nullopt;
            }
            return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter.summaryStream(), reporter, packages, executable);
    benchmark::Shutdown();
    return 0;
}
