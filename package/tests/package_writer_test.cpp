/*
 * Tests package building. BuildPackageImage places the present areas right behind the header with
 * no gaps, pads the payload to a multiple of 256 with zeros, and stores the check bytes that
 * ComputeCheckBytes produces. EncodePackageFile writes the 1024-byte key followed by the scrambled
 * image.
 */
#include <gtest/gtest.h>

#include "package/check_bytes.h"
#include "package/package_writer.h"
#include "tests/support/package_fixture.h"

namespace updater {
namespace {

PackageHeader HeaderOf(const std::vector<std::uint8_t>& image) {
    return PackageHeader::Parse(
        std::span<const std::uint8_t, kPackageHeaderSize>(image.data(), kPackageHeaderSize));
}

TEST(PackageWriter, AreasFollowTheHeaderWithoutGapsAndThePayloadIsPaddedTo256) {
    auto recipe = testing::MakeRecipe(1000, {}, 300);
    recipe.areas[1].address = 0x40030000;
    recipe.areas[1].version = testing::Tag("SND1");
    const auto image = BuildPackageImage(recipe);
    const auto h = HeaderOf(image);

    EXPECT_EQ(h.programOffset, 128u);
    EXPECT_EQ(h.programSize, 1000u);
    EXPECT_EQ(h.soundSize, kAbsentAreaSize);
    EXPECT_EQ(h.soundOffset, 0u);
    EXPECT_EQ(h.soundAddress, 0x40030000u);  // an absent area keeps its address and version
    EXPECT_EQ(h.soundVersion, testing::Tag("SND1"));
    // The map follows the program directly at 128 + 1000 = 1128; the absent sound takes no space.
    EXPECT_EQ(h.mapOffset, 1128u);
    EXPECT_EQ(h.mapSize, 300u);
    // 1000 + 300 = 1300 payload bytes are padded up to 1536, six units of 256, with zeros from
    // 1128 + 300 = 1428 to the end.
    EXPECT_EQ(image.size(), 128u + 1536);
    EXPECT_TRUE(std::all_of(image.begin() + 1428, image.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(h.reserved0.begin(), h.reserved0.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::equal(recipe.areas[2].data->begin(), recipe.areas[2].data->end(),
                           image.begin() + 1128));
}

TEST(PackageWriter, CheckBytesAreThoseThePassComputes) {
    // 1500 + 2500 bytes: the sound's blocks start behind the program's single block, not at
    // the sound's own offset, so the writer must take them from the pass.
    const auto image = BuildPackageImage(testing::MakeRecipe(1500, 2500, 2048));
    const auto h = HeaderOf(image);
    // ComputeCheckBytes yields an optional; here it must succeed and match the bytes stored in the
    // header.
    const auto checks = ComputeCheckBytes(h, image.data(), image.size());
    ASSERT_TRUE(checks);
    EXPECT_EQ(h.programCheck, (*checks)[0]);
    EXPECT_EQ(h.soundCheck, (*checks)[1]);
    EXPECT_EQ(h.mapCheck, (*checks)[2]);
}

TEST(PackageWriter, FileIsTheKeyThenTheScrambledImage) {
    const auto image = testing::PatternBytes(3000, 4);
    KeyBlock key;
    key.fill(0xFF);
    const auto file = EncodePackageFile(image, key);
    ASSERT_EQ(file.size(), 1024u + 3000);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), file.begin()));
    for (std::size_t p = 0; p < image.size(); ++p) {
        // With this all-0xFF key, every image byte appears in the file XORed with 0x7F, after the
        // 1024 key bytes.
        ASSERT_EQ(file[1024 + p], image[p] ^ 0x7F) << p;
    }
}

}  // namespace
}  // namespace updater
