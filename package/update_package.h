#pragma once

#include <array>
#include <cstdint>

#include "app/byte_buffer.h"
#include "package/package_header.h"

namespace updater {

// Slack behind the package image and the map image. Checksums of a last partial 256-byte
// block and the map's last page read into it, so it is filled with 0xFF (erased flash).
inline constexpr std::uint32_t kBufferSpareBytes = 8192;

// The version bytes that an identify reply is compared with: program, "S", sound, "C", map,
// then zeros.
inline constexpr std::size_t kVersionTextLength = 14;
using PackageVersion = std::array<std::uint8_t, 20>;

// A loaded package: the decoded image and the map image built from it. Once loaded it is only
// read, so any number of update sessions share one.
struct UpdatePackage {
    ByteBuffer packageImage;               // decoded package: header then area data (+ spare)
    ByteBuffer mapImage;              // random header + encoded map area (+ spare)
    std::uint32_t packageLength = 0;  // decoded bytes in packageImage
    PackageHeader header{};              // as loaded; the map encode length at most the map's
    PackageVersion version{};

    // Releases both buffers; harmless when they are already released.
    void FreeBuffers() {
        packageImage.reset();
        mapImage.reset();
    }
};

}  // namespace updater
