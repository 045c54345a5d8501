#include <gtest/gtest.h>

#include <vector>

#include "package/check_bytes.h"

namespace updater {
namespace {

// An image whose 1024-byte block k holds the single non-zero byte k + 1, so the check byte of a
// run of blocks is the XOR of their numbers.
std::vector<std::uint8_t> NumberedBlocks(std::size_t blocks) {
    std::vector<std::uint8_t> image(128 + blocks * 1024, 0);
    for (std::size_t k = 0; k < blocks; ++k)
        image[128 + k * 1024 + 5] = static_cast<std::uint8_t>(k + 1);
    return image;
}

PackageHeader Header(std::uint32_t programSize, std::uint32_t soundSize, std::uint32_t mapSize) {
    PackageHeader h;
    h.programOffset = 128;
    h.programSize = programSize;
    h.soundOffset = 0xDEAD;  // the pass ignores the sound and map offsets
    h.soundSize = soundSize;
    h.mapOffset = 0xBEEF;
    h.mapSize = mapSize;
    return h;
}

TEST(CheckBytes, AreasTakeWholeBlocksOneAfterAnother) {
    const auto image = NumberedBlocks(6);
    struct Case {
        std::uint32_t program, sound, map;
        std::array<std::uint8_t, 3> expected;
    };
    const Case cases[] = {
        // 2 + 3 + 1 blocks.
        {2048, 3072, 1024, {1 ^ 2, 3 ^ 4 ^ 5, 6}},
        // The sound is absent: the map's blocks follow the program's directly.
        {2048, kAbsentAreaSize, 2048, {1 ^ 2, 0, 3 ^ 4}},
        // Partial blocks are not taken; an area under 1024 bytes takes none.
        {2047, 1000, 1500, {1, 0, 2}},
        {1500, 3000, kAbsentAreaSize, {1, 2 ^ 3, 0}},
    };
    for (const auto& c : cases) {
        const auto checks =
            ComputeCheckBytes(Header(c.program, c.sound, c.map), image.data(), image.size());
        ASSERT_TRUE(checks);
        EXPECT_EQ(*checks, c.expected) << c.program << " " << c.sound << " " << c.map;
    }
}

TEST(CheckBytes, BlockCountWrapsAt64MiB) {
    EXPECT_EQ(CheckBlockCount(1023), 0u);
    EXPECT_EQ(CheckBlockCount(64u << 20), 0u);
    EXPECT_EQ(CheckBlockCount((64u << 20) + 3072), 3u);
    EXPECT_EQ(CheckBlockCount(0x7F00000), 0x7F00000u / 1024 - 65536);
}

TEST(CheckBytes, RefusesBlocksThatEndPastTheImage) {
    const auto image = NumberedBlocks(3);
    EXPECT_TRUE(ComputeCheckBytes(Header(3072, kAbsentAreaSize, kAbsentAreaSize), image.data(),
                                  image.size()));
    EXPECT_FALSE(
        ComputeCheckBytes(Header(2048, 2048, kAbsentAreaSize), image.data(), image.size()));

    CheckBytePass pass(image.data(), image.size(), 128 + 2048);
    EXPECT_FALSE(pass.Take(2048));
    EXPECT_EQ(pass.position(), 128u + 2048);  // a refused area does not advance
    EXPECT_EQ(pass.Take(1024), 3);
}

TEST(XorBytes, MatchesAByteByByteXorAtEveryLength) {
    std::vector<std::uint8_t> data(37);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 29 + 1);
    std::uint8_t expected = 0;
    for (std::size_t n = 0; n <= data.size(); ++n) {
        EXPECT_EQ(XorBytes(data.data(), n), expected) << n;
        if (n < data.size())
            expected ^= data[n];
    }
}

}  // namespace
}  // namespace updater
