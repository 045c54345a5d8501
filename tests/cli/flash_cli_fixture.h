#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/temp_dir.h"

namespace updater::testing {

// The areas of a package that update_cli pack makes; a size of 0 leaves the area out.
struct PackageSizes {
    PackageSizes(std::size_t program, std::size_t sound = 0, std::size_t map = 0,
                 std::optional<std::size_t> encodeLength = {})
        : programSize(program), soundSize(sound), mapSize(map), mapEncodeLength(encodeLength) {}

    std::size_t programSize;
    std::size_t soundSize;
    std::size_t mapSize;
    std::optional<std::size_t> mapEncodeLength;  // pack's default when unset
};

// A package file and the area bytes it was made from.
struct PackedPackage {
    std::string path;
    std::vector<std::uint8_t> program;
    std::vector<std::uint8_t> sound;
    std::vector<std::uint8_t> map;
    std::uint32_t programAddress = 0;
    std::uint32_t soundAddress = 0;  // the header's, also when the area is absent
    std::uint32_t mapAddress = 0;
};

// One `update_cli flash` run: its exit, its trace and what the device held at the end.
struct FlashRun {
    std::optional<int> status;  // nullopt: it hung and was killed
    std::string out;
    std::string err;
    std::string traceText;
    std::vector<nlohmann::json> trace;
    std::vector<std::uint8_t> flash;  // empty when no device was emulated
    // With --all: the flash of each port's device, by port.
    std::map<std::string, std::vector<std::uint8_t>> portFlash;
};

inline constexpr std::uint32_t kStartTick = 700000;

// In the sanitizer builds update_cli reports what it finds on standard error, and may exit with
// the very status a test expects.
void ExpectNoSanitizerReport(const std::string& err);
inline constexpr std::uint32_t kProgramAddress = 0x40010000;

// Packs packages with update_cli pack and updates the emulated device with update_cli flash
// in virtual time, with a trace and a dump of the device's flash.
class FlashCliTest : public ::testing::Test {
  protected:
    PackedPackage Pack(const PackageSizes& sizes, const std::string& name = "pkg.bin");

    // update_cli inspect --json --tick `tick`.
    nlohmann::json Inspect(const PackedPackage& package, std::uint32_t tick = kStartTick);

    // update_cli flash --package ... --emulate --virtual-time --tick `tick` with a trace and a
    // flash dump, then `extra`.
    FlashRun Flash(const PackedPackage& package, const std::vector<std::string>& extra = {},
                   std::uint32_t tick = kStartTick);

    // The package file with `edit` applied to its bytes, under a new name.
    PackedPackage Edited(const PackedPackage& package, const std::string& name,
                         void (*edit)(std::vector<std::uint8_t>&));

    TempDir dir_;
    int runs_ = 0;
};

}  // namespace updater::testing
