#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/window_services.h"

namespace updater {

using AreaValues = std::array<std::uint32_t, 3>;  // program, sound, map

struct PackageValidation {
    bool accepted = false;
    // The lengths and checksums were written (the tests reached the checksum step).
    bool areasComputed = false;
    // The check byte computed for each present area that the check-byte pass reached.
    std::array<std::optional<std::uint8_t>, 3> checkBytes{};
};

// The package tests that open every flash plan, over the package loaded into g_app: sizes,
// addresses, program presence, the lengths and checksums of the flash records and the check
// bytes. Resets the progress counters and g_header, copies the header afresh, sets
// g_progressTotal, m_nCursor, `remainingMs` (when the program is present), and fills
// `lengths` and `checksums` (which the caller set to 0xFFFFFFFF). Packages whose reads would
// leave the image, whose areas run past the flash or whose areas share sectors are refused
// too. A refusal shows its OK message box through `services`.
PackageValidation ValidatePackageForFlash(WindowServices& services, AreaValues& lengths,
                                          AreaValues& checksums, std::uint32_t& remainingMs);

// The tests that come before any area is read, without side effects: the package's length,
// then the area sizes, the address order and the program's presence. The first refusal's
// text, or nullopt when these tests pass.
std::optional<std::string> EarlyPackageRefusal(const std::uint8_t* image, std::uint32_t length);

// The checksums of the flash records for the loaded package (no bounds tests: the areas must
// lie inside the image).
std::uint32_t ProgramChecksum(const std::uint8_t* area, std::uint32_t size);
std::uint32_t BlockChecksumSum(const std::uint8_t* data, std::uint64_t length);

}  // namespace updater
