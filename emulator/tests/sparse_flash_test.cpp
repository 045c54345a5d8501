#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emulator/sparse_flash.h"

namespace updater::emu {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kSector = SparseFlash::kSectorSize;

Bytes ReadBack(const SparseFlash& flash, std::uint32_t offset, std::size_t n) {
    Bytes bytes(n);
    flash.Read(offset, bytes);
    return bytes;
}

// Programs and reads that stay in one sector, cross into the next, and touch the last byte;
// what was never programmed reads as erased, and only the sectors programmed take memory.
TEST(SparseFlash, ReadsSeeWhatWasProgrammedAndErasedBytesElsewhere) {
    struct Case {
        const char* what;
        std::uint32_t offset;
        std::size_t length;
        std::uint32_t sectorsHeld;
    };
    const Case cases[] = {
        {"inside one sector", 7 * kSector + 256, 256, 1},
        {"across a sector boundary", 9 * kSector - 100, 300, 2},
        {"the last bytes", SparseFlash::kSize - 64, 64, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SparseFlash flash;
        EXPECT_EQ(flash.heldSectors(), 0u);
        Bytes data(c.length);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        flash.Program(c.offset, data);
        EXPECT_EQ(flash.heldSectors(), c.sectorsHeld);
        EXPECT_EQ(ReadBack(flash, c.offset, c.length), data);
        // A read that starts before and ends after the programmed bytes.
        const std::ptrdiff_t before = c.offset >= 16 ? 16 : 0;
        const std::ptrdiff_t after = c.offset + c.length + 16 <= SparseFlash::kSize ? 16 : 0;
        const Bytes wide = ReadBack(flash, c.offset - static_cast<std::uint32_t>(before),
                                    c.length + static_cast<std::size_t>(before + after));
        EXPECT_EQ(Bytes(wide.begin(), wide.begin() + before),
                  Bytes(static_cast<std::size_t>(before), 0xFF));
        EXPECT_EQ(Bytes(wide.end() - after, wide.end()),
                  Bytes(static_cast<std::size_t>(after), 0xFF));

        const Bytes image = flash.Image();
        ASSERT_EQ(image.size(), SparseFlash::kSize);
        Bytes expected(SparseFlash::kSize, 0xFF);
        std::copy(data.begin(), data.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_TRUE(image == expected);
    }
}

// NOR flash: a second program only clears bits, and an erase brings back 0xFF and gives the
// sector's memory back.
TEST(SparseFlash, ProgrammingClearsBitsAndEraseSetsThemAgain) {
    SparseFlash flash;
    flash.Program(kSector, Bytes{0xF0, 0x0F, 0xFF});
    flash.Program(kSector, Bytes{0x3C, 0xFF, 0x00});
    EXPECT_EQ(ReadBack(flash, kSector, 3), (Bytes{0x30, 0x0F, 0x00}));
    flash.Program(3 * kSector, Bytes{0x00});
    EXPECT_EQ(flash.heldSectors(), 2u);

    flash.EraseSector(1);
    EXPECT_FALSE(flash.holds(1));
    EXPECT_TRUE(flash.holds(3));
    EXPECT_EQ(flash.heldSectors(), 1u);
    EXPECT_EQ(ReadBack(flash, kSector, 3), Bytes(3, 0xFF));
    flash.EraseSector(1);  // erasing an erased sector changes nothing
    EXPECT_EQ(flash.heldSectors(), 1u);
    flash.Program(kSector, Bytes{0xA5});
    EXPECT_EQ(ReadBack(flash, kSector, 2), (Bytes{0xA5, 0xFF}));
}

}  // namespace
}  // namespace updater::emu
