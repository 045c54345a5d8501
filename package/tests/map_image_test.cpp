/*
 * Tests map-key derivation from a 256-byte header and the encoding of map images. Encoding writes
 * a random header, then the map with its leading encodeLength bytes XORed by the key taken from
 * that header. The tests check that decoding with the same key restores the map and that nothing
 * is written past it.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/runtime_random.h"
#include "package/map_image.h"

namespace updater {
namespace {

using Header = std::array<std::uint8_t, 256>;

// With an all-zero header, only key byte 8 is non-zero, since it takes h[99] + 33.
TEST(MapKey, ZeroHeaderGivesOnlyK8) {
    const MapKey key = DeriveMapKey(Header{});
    MapKey expected{};
    expected[8] = 33;
    EXPECT_EQ(key, expected);
}

TEST(MapKey, EachByteFollowsItsRule) {
    Header h{};
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const MapKey k = DeriveMapKey(h);
    auto b = [](int v) { return static_cast<std::uint8_t>(v); };
    const MapKey expected = {
        b(h[5] - h[15]),
        b(h[19] - h[23]),
        b(4 * h[106]),
        h[101],
        b(h[108] + 4 * h[106]),
        b((h[113] + h[114]) / 2),
        b(h[111] ^ h[97]),
        h[115],
        b(h[99] + 33),
        h[104],
        b(h[112] - h[19] + h[23]),
        h[6],
        b(h[13] / 2),
        h[21],
        b(h[24] - h[5] + h[15]),
        b(h[96] + (h[111] ^ h[97])),
    };
    EXPECT_EQ(k, expected);
}

// The sums are taken as int before narrowing: (255 + 255) / 2 = 255, 5 - 15 wraps to 0xF6, and 4 *
// 106 = 424 wraps to 424 - 256 = 168 = 0xA8.
TEST(MapKey, ArithmeticWrapsAndTheHalvedSumIsTakenInFull) {
    Header h{};
    h[113] = h[114] = 0xFF;
    h[5] = 5;
    h[15] = 15;
    h[106] = 106;
    const MapKey k = DeriveMapKey(h);
    EXPECT_EQ(k[5], 0xFF);
    EXPECT_EQ(k[0], 0xF6);
    EXPECT_EQ(k[2], 0xA8);
    EXPECT_EQ(k[14], 10);  // 0 - 5 + 15
}

struct Encoded {
    std::vector<std::uint8_t> image;
    std::uint32_t count;
};

Encoded Encode(const std::vector<std::uint8_t>& map, std::uint32_t encodeLength,
               std::uint32_t seed) {
    // The buffer is pre-filled with 0xEE and leaves 16 spare bytes after the map, so any write
    // behind the image is visible.
    Encoded e{std::vector<std::uint8_t>(256 + map.size() + 16, 0xEE), 0};
    e.count = EncodeMapImage(e.image, map, encodeLength, seed);
    return e;
}

// The 256 header bytes must equal the first 256 draws of RuntimeRandom with the same seed, and a
// different seed must change the image.
TEST(MapImage, HeaderIsDrawnFromTheRuntimeGeneratorSeededWithTheTick) {
    const std::vector<std::uint8_t> map(100, 0x11);
    const auto e = Encode(map, 0, 4242);
    RuntimeRandom random(4242);
    for (std::size_t j = 0; j < 256; ++j) {
        ASSERT_EQ(e.image[j], static_cast<std::uint8_t>(random.Next())) << j;
    }
    EXPECT_NE(Encode(map, 0, 4243).image, e.image);
}

TEST(MapImage, EncodesTheLeadingBytesAndDecodesWithTheKeyFromItsOwnHeader) {
    std::vector<std::uint8_t> map(1000);
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<std::uint8_t>(i);
    struct Case {
        std::uint32_t encodeLength;
        std::uint32_t expectedCount;
    };
    // An encodeLength beyond the map size is clamped to it, so 0xFFFFFFFF encodes all 1000 bytes.
    for (const Case c : {Case{0, 0}, Case{37, 37}, Case{1000, 1000}, Case{0xFFFFFFFF, 1000}}) {
        auto e = Encode(map, c.encodeLength, 99);
        EXPECT_EQ(e.count, c.expectedCount);
        const MapKey key = DeriveMapKey(std::span<const std::uint8_t, 256>(e.image.data(), 256));
        for (std::size_t i = 0; i < map.size(); ++i) {
            const std::uint8_t expected =
                i < c.expectedCount ? static_cast<std::uint8_t>(map[i] ^ key[i % 16]) : map[i];
            ASSERT_EQ(e.image[256 + i], expected) << i;
        }
        // Decoding applies the same XOR key over the count of encoded bytes.
        ApplyMapKey(std::span(e.image).subspan(256, map.size()), e.count, key);
        EXPECT_TRUE(std::equal(map.begin(), map.end(), e.image.begin() + 256));
        EXPECT_EQ(e.image[256 + map.size()], 0xEE);  // nothing written behind the image
    }
}

// An empty map encodes nothing, and the byte right after the header is left untouched.
TEST(MapImage, EmptyMapIsTheHeaderAlone) {
    const auto e = Encode({}, 50, 7);
    EXPECT_EQ(e.count, 0u);
    EXPECT_EQ(e.image[256], 0xEE);
}

}  // namespace
}  // namespace updater
