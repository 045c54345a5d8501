#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "package/package_header.h"
#include "package/update_package.h"

namespace updater {

using AreaValues = std::array<std::uint32_t, 3>;  // program, sound, map

// What the package tests found. The header, progress total, cursor and remaining time are the
// flash plan's starting values.
struct PackageValidation {
    bool accepted = false;
    // The message of the first test that refused the package.
    std::optional<std::string> refusal;
    // The lengths and checksums were written (the tests reached the checksum step).
    bool areasComputed = false;
    // The check byte computed for each present area that the check-byte pass reached.
    std::array<std::optional<std::uint8_t>, 3> checkBytes{};
    // The lengths and checksums of the flash records, 0xFFFFFFFF where not computed.
    AreaValues lengths{kAbsentAreaSize, kAbsentAreaSize, kAbsentAreaSize};
    AreaValues checksums{kAbsentAreaSize, kAbsentAreaSize, kAbsentAreaSize};
    // The header as the tests read it from the image (all 0xFF when the length was refused).
    PackageHeader header = PackageHeader::Filled(0xFF);
    std::uint32_t progressTotal = 0;  // progress ticks of the flash plan
    std::uint32_t cursor = 0;         // where the check-byte pass stopped
    // The first estimate of the time left, when the program is present.
    std::optional<std::uint32_t> remainingMs;
};

// The package tests that open every flash plan, over a loaded package: sizes, addresses,
// program presence, the lengths and checksums of the flash records and the check bytes.
// Packages whose reads would leave the image, whose areas run past the flash or whose areas
// share sectors are refused too.
PackageValidation ValidatePackageForFlash(const UpdatePackage& package);

// The tests that come before any area is read, without side effects: the package's length,
// then the area sizes, the address order and the program's presence. The first refusal's
// text, or nullopt when these tests pass.
std::optional<std::string> EarlyPackageRefusal(const std::uint8_t* image, std::uint32_t length);

// The checksums of the flash records for the loaded package (no bounds tests: the areas must
// lie inside the image).
std::uint32_t ProgramChecksum(const std::uint8_t* area, std::uint32_t size);
std::uint32_t BlockChecksumSum(const std::uint8_t* data, std::uint64_t length);

}  // namespace updater
