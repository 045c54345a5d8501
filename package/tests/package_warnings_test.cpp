/*
 * Tests PackageWarnings, which describes in words what a header would not have stored whole. It
 * warns when a size that is not a multiple of 256 leaves a partial last page unwritten, and when
 * pages run past the sectors an area erases. Header builds a program-only header, with an absent
 * sound and a map placed at kFlashEnd - 0x1000 unless one is given.
 */
#include <gtest/gtest.h>

#include "package/flash_layout.h"
#include "package/package_warnings.h"

namespace updater {
namespace {

using Warnings = std::vector<std::string>;

PackageHeader Header(std::uint32_t programAddress, std::uint32_t programSize,
                     std::uint32_t mapAddress = kFlashEnd - 0x1000,
                     std::uint32_t mapSize = kAbsentAreaSize) {
    PackageHeader h;
    h.programAddress = programAddress;
    h.programSize = programSize;
    // The absent sound sits 0x100000 above the program, clear of it.
    h.soundAddress = programAddress + 0x100000;
    h.soundSize = kAbsentAreaSize;
    h.mapAddress = mapAddress;
    h.mapSize = mapSize;
    return h;
}

TEST(PackageWarnings, OnlyWhatTheDeviceWouldNotHoldWhole) {
    struct Case {
        const char* name;
        PackageHeader header;
        Warnings warnings;
    };
    // 1000 = 3 * 256 + 232, so 232 bytes are left over. From 0x40010100, 0x1000 bytes end at
    // 0x40011100, past the single erased sector, while 0xE00 bytes end at 0x40010F00, inside it.
    // 0x1010 is 4112, which leaves 16 bytes.
    const Case cases[] = {
        {"whole pages in whole sectors", Header(0x40010000, 0x2000), {}},
        {"a partial last page",
         Header(0x40010000, 1000),
         {"the program size 1000 is not a multiple of 256: its last 232 bytes are not written"}},
        // Erased from 0x40010000 for one sector, written up to 0x40011100.
        {"pages past the erase",
         Header(0x40010100, 0x1000),
         {"the program area at 0x40010100 writes pages beyond the sectors it erases: its last "
          "sector is not erased"}},
        {"not on a sector, erase covers it", Header(0x40010100, 0xE00), {}},
        // The map image (256 + 0x1000 bytes) from 0x407FEF00 ends at the flash end, inside the
        // two sectors its erase covers.
        {"a map ending at the flash end", Header(0x40010000, 0x2000, 0x407FEF00, 0x1000), {}},
        {"a map with a partial page",
         Header(0x40010000, 0x2000, 0x40100000, 0x1010),
         {"the map size 4112 is not a multiple of 256: its last 16 bytes are not written"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackageWarnings(c.header), c.warnings) << c.name;
    }
}

}  // namespace
}  // namespace updater
