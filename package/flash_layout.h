#pragma once

#include <cstdint>
#include <string_view>

#include "package/package_header.h"

namespace updater {

inline constexpr std::uint32_t kFlashBase = 0x40000000;
inline constexpr std::uint32_t kAreaWindowStart = 0x40010000;
inline constexpr std::uint32_t kFlashEnd = 0x40800000;
inline constexpr std::uint32_t kFlashSize = kFlashEnd - kFlashBase;
inline constexpr std::uint32_t kSectorSize = 4096;
inline constexpr std::uint32_t kPageSize = 256;
inline constexpr std::uint32_t kMapHeaderSize = 256;
inline constexpr std::uint32_t kMaxFileSize = 0x7F00000;  // also the largest area
inline constexpr std::uint16_t kAbsentLayoutSector = 0xFFFF;

inline std::uint32_t SectorOf(std::uint32_t address) {
    return (address - kFlashBase) >> 12;
}
inline std::uint32_t PageOf(std::uint32_t address) {
    return (address - kFlashBase) >> 8;
}

std::string_view AreaName(AreaId id);  // "program", "sound", "map"

// What one area costs the device: the sectors erased and the pages written.
struct AreaFlashPlan {
    std::uint32_t eraseFirstSector = 0;
    std::uint32_t eraseSectorCount = 0;
    std::uint32_t firstPage = 0;
    std::uint32_t pageCount = 0;
    // Bytes written from the source: the map image for the map, the area itself otherwise.
    std::uint64_t writeLength() const { return std::uint64_t{pageCount} * kPageSize; }
};

// The erase and write of a present area. The map is written as its image: a 256-byte header
// followed by the map bytes.
AreaFlashPlan PlanArea(const PackageHeader& header, AreaId id);

// The start sector that the layout block carries for an area, 0xFFFF when it is absent.
std::uint16_t LayoutSector(const PackageHeader& header, AreaId id);

// The bar position when writing starts: 10 with all three areas, 20 with two, 30 with the
// program alone.
std::uint8_t ProgressBase(const PackageHeader& header);

// base + (100 - base) * ticks / total, in unsigned arithmetic; the base when total is 0.
std::int32_t ProgressPercent(std::uint8_t base, std::uint32_t ticks, std::uint32_t total);

// The starting estimate of the remaining time for a payload of K kilobytes.
inline std::uint32_t InitialRemainingMs(std::uint32_t kilobytes) {
    return 4000 + 32 * kilobytes + 34 * (kilobytes / 4);
}

}  // namespace updater
