/*
 * Tests PackageHeader's fixed byte layout. Each numeric field is a little-endian 32-bit word at a
 * fixed offset, each version is a four-byte tag, and each check is a single byte. Parse followed
 * by Serialize must give every input byte back. The second test checks that writing one area
 * through setArea and reading it through area() agrees with the named sound fields, and that a
 * size of kAbsentAreaSize marks an area as not present.
 */
#include <gtest/gtest.h>

#include <array>

#include "package/package_header.h"

namespace updater {
namespace {

using HeaderBytes = std::array<std::uint8_t, kPackageHeaderSize>;

TEST(PackageHeader, ReadsEveryFieldLittleEndianAtItsOffset) {
    HeaderBytes bytes{};
    // Each byte holds its own offset, so a field's value shows where it was read from; reading at
    // a wrong offset or in the wrong byte order fails the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    const auto h = PackageHeader::Parse(bytes);

    // Builds the word the pattern gives at `offset`, lowest byte first: for offset 12 that is
    // 0x0F0E0D0C.
    auto le = [](std::uint32_t offset) {
        return offset | (offset + 1) << 8 | (offset + 2) << 16 | (offset + 3) << 24;
    };
    EXPECT_EQ(h.mapEncodeLength, le(12));
    EXPECT_EQ(h.programOffset, le(32));
    EXPECT_EQ(h.programSize, le(36));
    EXPECT_EQ(h.programAddress, le(40));
    EXPECT_EQ(h.programVersion, (VersionTag{44, 45, 46, 47}));
    EXPECT_EQ(h.soundOffset, le(48));
    EXPECT_EQ(h.soundSize, le(52));
    EXPECT_EQ(h.soundAddress, le(56));
    EXPECT_EQ(h.soundVersion, (VersionTag{60, 61, 62, 63}));
    EXPECT_EQ(h.mapOffset, le(64));
    EXPECT_EQ(h.mapSize, le(68));
    EXPECT_EQ(h.mapAddress, le(72));
    EXPECT_EQ(h.mapVersion, (VersionTag{76, 77, 78, 79}));
    // Check fields are single bytes, so each equals its own offset.
    EXPECT_EQ(h.programCheck, 80);
    EXPECT_EQ(h.soundCheck, 81);
    EXPECT_EQ(h.mapCheck, 82);

    // The output buffer starts zeroed, so any byte Serialize does not write would stay 0 and
    // differ from the pattern.
    HeaderBytes written{};
    h.Serialize(written);
    EXPECT_EQ(written, bytes);  // uninterpreted bytes survive too
}

TEST(PackageHeader, AreaViewsMatchTheNamedFields) {
    // Filled(0) zeroes every byte; a program size of 0 still counts as present, as the assertions
    // below check.
    auto h = PackageHeader::Filled(0);
    // The brace list is offset, size, address, version and check byte, in the order the assertions
    // read them back.
    h.setArea(AreaId::Sound, {0x100, kAbsentAreaSize, 0x40020000, {'S', '1', '0', '0'}, 7});
    EXPECT_EQ(h.soundOffset, 0x100u);
    EXPECT_EQ(h.soundAddress, 0x40020000u);
    EXPECT_FALSE(h.area(AreaId::Sound).present());
    EXPECT_TRUE(h.area(AreaId::Program).present());
    EXPECT_EQ(h.area(AreaId::Sound).check, 7);
    // An all-0xFF header reads its map size as kAbsentAreaSize.
    EXPECT_EQ(PackageHeader::Filled(0xFF).mapSize, kAbsentAreaSize);
}

}  // namespace
}  // namespace updater
