/*
 * Tests the package scrambler. Each byte is XORed with the key byte at its position modulo 1024,
 * shifted right by one, so bit 7 is never flipped. A zero key changes nothing, and a second pass
 * at the same positions undoes the first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "package/scramble.h"

namespace updater {
namespace {

TEST(Scramble, MasksWithTheKeyShiftedRightAndNeverTouchesBit7) {
    KeyBlock key{};
    key[0] = 0xFF;  // mask 0x7F
    key[1] = 0x01;  // mask 0: unchanged
    key[2] = 0x80;  // mask 0x40
    std::vector<std::uint8_t> bytes = {0x00, 0xAB, 0xC0, 0x5A, 0x80};
    ApplyScramble(bytes, key);
    // The last expected value is 0x80 ^ 0x00 because key[4] is zero-filled by KeyBlock{}, which
    // gives a mask of 0.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x7F, 0xAB, 0x80, 0x5A, 0x80 ^ 0x00}));

    std::vector<std::uint8_t> high(1, 0x80);
    ApplyScramble(high, key);
    EXPECT_EQ(high[0], 0xFF);  // bit 7 kept, low seven bits flipped
}

TEST(Scramble, EveryBlockOf1024StartsAgainAtTheKeysFirstByte) {
    KeyBlock key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::vector<std::uint8_t> bytes(1024 * 2 + 476, 0);
    ApplyScramble(bytes, key);
    for (std::size_t p = 0; p < bytes.size(); ++p) {
        // Every byte starts as zero, so after one pass it equals its mask. At p = 1030 the mask is
        // key[6] >> 1 = 45 >> 1 = 22.
        ASSERT_EQ(bytes[p], key[p % 1024] >> 1) << p;
    }
    // The same operation unscrambles, also when applied in pieces at their positions.
    ApplyScramble(std::span(bytes).first(1500), key, 0);
    // The third argument is the piece's position in the image, so the tail's first byte uses
    // key[1500 % 1024] = key[476], and XOR cancels the first pass.
    ApplyScramble(std::span(bytes).subspan(1500), key, 1500);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 0));
}

TEST(Scramble, ZeroKeyLeavesTheImageAsItIs) {
    std::vector<std::uint8_t> bytes = {1, 2, 3, 0xFE};
    ApplyScramble(bytes, KeyBlock{});
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 0xFE}));
}

}  // namespace
}  // namespace updater
