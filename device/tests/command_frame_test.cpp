/*
 * Checks the 18-byte command frame (its exact wire bytes for three commands, a parse that gives
 * the same frame back, and the well-formedness check failing on single-field faults) and the data
 * block checksum.
 */
#include <gtest/gtest.h>

#include "app/block_checksum.h"
#include "device/command_frame.h"

namespace updater {
namespace {

TEST(CommandFrame, WireBytesOfKnownFrames) {
    // Each expected value is the whole serialized frame, compared byte for byte.
    EXPECT_EQ(CommandFrame::Make(kCmdIdentify, 128, 1).Serialize(),
              (FrameBytes{0xa7, 0x0e, 0x80, 0, 0, 0, 0x01, 0, 0, 0, 0x79, 0x50, 0x71, 0x06, 0x60,
                          0x06, 0, 0}));
    EXPECT_EQ(CommandFrame::Make(kCmdErase, 10, 1).Serialize(),
              (FrameBytes{0xa1, 0x0e, 0x0a, 0, 0, 0, 0x01, 0, 0, 0, 0x79, 0x50, 0x71, 0x06, 0xec,
                          0x05, 0, 0}));
    EXPECT_EQ(CommandFrame::Make(kCmdReadBack, 128, 1).Serialize(),
              (FrameBytes{0xa2, 0x0e, 0x80, 0, 0, 0, 0x01, 0, 0, 0, 0x79, 0x50, 0x71, 0x06, 0x67,
                          0x06, 0, 0}));
}

TEST(CommandFrame, ParseAndTheChecksOfAWellFormedFrame) {
    const auto frame = CommandFrame::Make(kCmdEnterUpdate, kUpdateModeCode1, kUpdateModeCode2);
    EXPECT_TRUE(frame.IsWellFormed());
    EXPECT_EQ(CommandFrame::Parse(frame.Serialize()), frame);
    // The checksum of 14 bytes never reaches the two high bytes.
    EXPECT_LT(frame.checksum, 0x10000u);

    // Each mutation starts again from a fresh copy, so only one field is wrong at a time and each
    // field's check is tried alone.
    auto bad = frame;
    bad.headerLength = 13;
    EXPECT_FALSE(bad.IsWellFormed());
    bad = frame;
    bad.magic ^= 1;
    EXPECT_FALSE(bad.IsWellFormed());
    bad = frame;
    bad.arg2 ^= 0x100;
    EXPECT_FALSE(bad.IsWellFormed());
}

TEST(BlockChecksum, SumOfBytesXor0x416) {
    // With no bytes the sum is zero, so only the XOR is left.
    EXPECT_EQ(BlockChecksum(nullptr, 0), 0x416u);
    const std::uint8_t bytes[] = {0xFF, 0xFF, 0x01};
    // 0xFF + 0xFF + 0x01 = 0x1FF, and 0x1FF ^ 0x416 = 0x5E9.
    EXPECT_EQ(BlockChecksum(bytes, 3), (0xFFu + 0xFF + 1) ^ 0x416u);
}

}  // namespace
}  // namespace updater
