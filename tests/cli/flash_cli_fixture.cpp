/*
 * Builds test packages by running update_cli pack on generated bytes, and reads them back with
 * inspect. Runs flash on the emulator in virtual time and collects the trace and the flash dumps
 * it leaves. Pack places each area at the sector boundary after the one before it. It takes the
 * sound and map addresses back from inspect's header. Flash numbers its runs, so several runs in
 * one test write separate trace and dump files.
 */
#include "tests/cli/flash_cli_fixture.h"
#include "tests/support/noise_bytes.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace updater::testing {

namespace {

constexpr std::uint32_t kSectorSize = 4096;

// Rounds the end of an area up to a sector boundary: address 0x1000 with size 5000 gives (4096 +
// 5000 + 4095) / 4096 = 3 sectors, so 0x3000.
std::uint32_t NextSector(std::uint32_t address, std::size_t size) {
    return static_cast<std::uint32_t>((address + size + kSectorSize - 1) / kSectorSize *
                                      kSectorSize);
}

std::string Hex(std::uint32_t value) {
    char text[16];
    // Always "0x" and eight uppercase digits, 10 characters plus the terminator, which fits in 16.
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

void ExpectNoSanitizerReport(const std::string& err) {
    // Both markers are looked for in the child's standard error, so any sanitizer finding fails
    // the calling test.
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
}

PackedPackage FlashCliTest::Pack(const PackageSizes& sizes, const std::string& name) {
    PackedPackage package;
    package.path = dir_.File(name);
    package.program = testing::NoiseBytes(sizes.programSize, 1);
    package.programAddress = kProgramAddress;
    std::vector<std::string> args = {"pack",
                                     "--program",
                                     dir_.Write(name + ".program", package.program),
                                     "--program-address",
                                     Hex(kProgramAddress),
                                     "--program-version",
                                     "V1.2"};
    // The sound area, or the map area when sound is absent, starts at the first sector after the
    // program.
    std::uint32_t next = NextSector(kProgramAddress, sizes.programSize);
    if (sizes.soundSize != 0) {
        package.sound = testing::NoiseBytes(sizes.soundSize, 2);
        args.insert(args.end(), {"--sound", dir_.Write(name + ".sound", package.sound),
                                 "--sound-address", Hex(next), "--sound-version", "S034"});
        next = NextSector(next, sizes.soundSize);
    } else {
        // Without sound the map starts one sector further on, matching the gap pack leaves.
        next += kSectorSize;  // pack gives the absent sound area this sector
    }
    if (sizes.mapSize != 0) {
        package.map = testing::NoiseBytes(sizes.mapSize, 3);
        args.insert(args.end(), {"--map", dir_.Write(name + ".map", package.map), "--map-address",
                                 Hex(next), "--map-version", "M567"});
    }
    // Passed only when set, so by default pack chooses the encode length.
    if (sizes.mapEncodeLength)
        args.insert(args.end(), {"--map-encode-length", std::to_string(*sizes.mapEncodeLength)});
    args.insert(args.end(), {"-o", package.path});
    const CliResult packed = RunCli(args);
    EXPECT_EQ(packed.status, 0) << packed.err;

    // The addresses come from what pack wrote, not from next. If inspect gives no header object,
    // they keep PackedPackage's defaults, and the failed pack has already been reported.
    const nlohmann::json header = Inspect(package)["header"];
    if (header.is_object()) {
        package.soundAddress = header["soundAddress"].get<std::uint32_t>();
        package.mapAddress = header["mapAddress"].get<std::uint32_t>();
    }
    return package;
}

nlohmann::json FlashCliTest::Inspect(const PackedPackage& package, std::uint32_t tick) {
    const CliResult run =
        RunCli({"inspect", "--json", "--tick", std::to_string(tick), package.path});
    // Parsed without exceptions: bad output records a failure and returns the discarded value
    // instead of aborting the test.
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << run.out << run.err;
    return json;
}

FlashRun FlashCliTest::Flash(const PackedPackage& package, const std::vector<std::string>& extra,
                             std::uint32_t tick) {
    ++runs_;
    // runs_ makes each run's trace and dump names unique, e.g. trace1.jsonl, then trace2.jsonl.
    const std::string trace = dir_.File("trace" + std::to_string(runs_) + ".jsonl");
    const std::string dump = dir_.File("flash" + std::to_string(runs_) + ".bin");
    std::vector<std::string> args = {
        "flash",  "--package",          package.path, "--emulate", "--virtual-time",
        "--tick", std::to_string(tick), "--trace",    trace,       "--dump-flash",
        dump};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliResult result = RunCli(args);
    ExpectNoSanitizerReport(result.err);

    // The trace and dump fields start empty and are filled below.
    FlashRun run{result.status, result.out, result.err, {}, {}, {}, {}};
    const auto traceBytes = ReadFileBytes(trace);
    run.traceText.assign(traceBytes.begin(), traceBytes.end());
    std::istringstream lines(run.traceText);
    for (std::string line; std::getline(lines, line);) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        // Each trace line must be one JSON object; a line that is not is reported and skipped.
        EXPECT_FALSE(event.is_discarded()) << "not JSON: " << line;
        if (!event.is_discarded())
            run.trace.push_back(std::move(event));
    }
    // A run over several ports leaves a folder of dumps, one file per port named after it; a
    // single run leaves one file.
    if (std::filesystem::is_directory(dump)) {
        for (const auto& entry : std::filesystem::directory_iterator(dump))
            run.portFlash[entry.path().stem().string()] = ReadFileBytes(entry.path().string());
    } else if (std::filesystem::exists(dump)) {
        run.flash = ReadFileBytes(dump);
    }
    return run;
}

PackedPackage FlashCliTest::Edited(const PackedPackage& package, const std::string& name,
                                   void (*edit)(std::vector<std::uint8_t>&)) {
    // The edit works on the package file's bytes in memory. The edited copy keeps every other
    // field of the original, so program and addresses still describe the unedited package.
    auto bytes = ReadFileBytes(package.path);
    edit(bytes);
    PackedPackage edited = package;
    edited.path = dir_.Write(name, bytes);
    return edited;
}

}  // namespace updater::testing
