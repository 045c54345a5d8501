/*
 * Pins RuntimeRandom to the runtime's known rand() values and checks how NextWord joins two draws.
 */
#include <gtest/gtest.h>

#include "app/runtime_random.h"

namespace updater {
namespace {

TEST(RuntimeRandom, FollowsTheRuntimeSequence) {
    // The C runtime's rand() after srand(1) and srand(0).
    RuntimeRandom one(1);
    // Seed 1 gives state 214013 + 2531011 = 2745024; shifted right by 16 that is 41.
    EXPECT_EQ(one.Next(), 41u);
    EXPECT_EQ(one.Next(), 18467u);
    EXPECT_EQ(one.Next(), 6334u);
    EXPECT_EQ(one.Next(), 26500u);
    RuntimeRandom zero(0);
    // Seed 0 gives state 2531011; shifted right by 16 that is 38.
    EXPECT_EQ(zero.Next(), 38u);
    EXPECT_EQ(zero.Next(), 7719u);
}

TEST(RuntimeRandom, WordsAreTwoDrawsWithBits15And31Clear) {
    RuntimeRandom draws(12345);
    RuntimeRandom words(12345);
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t high = draws.Next();
        const std::uint32_t low = draws.Next();
        const std::uint32_t word = words.NextWord();
        EXPECT_EQ(word, high * 65536u + low);
        // Each draw is at most 0x7FFF, so bit 15 of each half is always clear.
        EXPECT_EQ(word & 0x80008000u, 0u);
    }
}

}  // namespace
}  // namespace updater
