#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "package/package_header.h"
#include "package/scramble.h"

namespace updater {

// What goes into a package: the three areas (program, sound, map; absent when `data` is
// empty), their flash addresses and version tags, and the map's encode length.
struct PackageAreaSource {
    std::optional<std::vector<std::uint8_t>> data;
    std::uint32_t address = 0;
    VersionTag version{};
};

struct PackageRecipe {
    std::array<PackageAreaSource, 3> areas;  // indexed by AreaId
    std::uint32_t mapEncodeLength = 0;
};

// The decoded package: the header, then the present areas without gaps in the order program,
// sound, map, then zero bytes up to a multiple of 256 behind the header. Bytes the format does
// not interpret are 0; absent areas have size 0xFFFFFFFF and offset 0. The check bytes are the
// ones the updater's check-byte pass computes over this image.
std::vector<std::uint8_t> BuildPackageImage(const PackageRecipe& recipe);

// The package file: the key block, then the image scrambled with it.
std::vector<std::uint8_t> EncodePackageFile(std::span<const std::uint8_t> image,
                                            const KeyBlock& key);

}  // namespace updater
