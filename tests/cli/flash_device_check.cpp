/*
 * Checks a dumped device flash against a packed package. ExpectDeviceHolds compares each area at
 * its address, decodes the map image with the key derived from its own 256-byte header, and
 * unmasks the check-code and file-record words against the lengths and checksums of an inspect
 * report. It does this on a copy of the flash in which each checked region is reset to 0xFF, so
 * one final AllErased scan catches any write outside them. FileRecordWritten looks only at the
 * file record page.
 */
#include "tests/cli/flash_device_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "app/little_endian.h"
#include "package/map_image.h"

namespace updater::testing {

namespace {

// A device address minus kFlashBase is its offset in the dump, and a dump must be exactly 8 MiB.
constexpr std::uint32_t kFlashBase = 0x40000000;
constexpr std::size_t kFlashSize = 8u << 20;
constexpr std::size_t kPage = 256;
constexpr std::size_t kCheckCodePage = 160;
// Page 128 starts at offset 0x8000 and page 160 at 0xA000.
constexpr std::size_t kFileRecordPage = 128;
constexpr std::uint32_t kFileRecordMagic = 0x86017618;

// There is no bounds check here: both callers make sure the dump is kFlashSize bytes first.
std::uint32_t Word(const std::vector<std::uint8_t>& flash, std::size_t page, std::size_t offset) {
    return LoadLe32(&flash[page * kPage + offset]);
}

// Marks a region as checked: the rest of the flash must stay erased.
void Clear(std::vector<std::uint8_t>& flash, std::size_t offset, std::size_t size) {
    std::fill_n(flash.begin() + static_cast<std::ptrdiff_t>(offset), size, std::uint8_t{0xFF});
}

bool Holds(const std::vector<std::uint8_t>& flash, std::uint32_t address,
           const std::vector<std::uint8_t>& bytes) {
    // Returns false when the bytes would run past the end of the dump, so std::equal never reads
    // beyond it.
    const std::size_t offset = address - kFlashBase;
    return offset + bytes.size() <= flash.size() &&
           std::equal(bytes.begin(), bytes.end(),
                      flash.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The map image: its header's key turns the stored bytes back into the map.
void ExpectMapImage(const std::vector<std::uint8_t>& flash, const PackedPackage& package,
                    std::uint32_t encodeLength) {
    const std::size_t offset = package.mapAddress - kFlashBase;
    // The image is a 256-byte header followed by the stored map; for example, a 4096-byte map
    // gives a 4352-byte image.
    const auto image = std::span(flash).subspan(offset, 256 + package.map.size());
    const MapKey key = DeriveMapKey(image.first<256>());
    std::vector<std::uint8_t> stored(image.begin() + 256, image.end());
    // Only the first encodeLength bytes are stored encoded. With encodeLength 1024 and a 4096-byte
    // map, those 1024 bytes must differ from the map. With encodeLength 0 nothing is compared.
    const std::size_t encoded = std::min<std::size_t>(encodeLength, stored.size());
    if (encoded > 0) {
        EXPECT_FALSE(std::equal(stored.begin(),
                                stored.begin() + static_cast<std::ptrdiff_t>(encoded),
                                package.map.begin()))
            << "the map is stored without its key";
    }
    // Applying the key to the stored bytes must give back the map area exactly.
    ApplyMapKey(stored, encodeLength, key);
    EXPECT_TRUE(stored == package.map) << "the map image does not decode to the map area";
}

}  // namespace

void ExpectDeviceHolds(const std::vector<std::uint8_t>& flash, const PackedPackage& package,
                       const nlohmann::json& inspection) {
    // A failed ASSERT here returns from this function only; the calling test goes on.
    ASSERT_EQ(flash.size(), kFlashSize);
    ASSERT_TRUE(inspection["lengths"].is_array() && inspection["checksums"].is_array());
    const auto length = [&](std::size_t i) {
        return inspection["lengths"][i].get<std::uint32_t>();
    };
    const auto checksum = [&](std::size_t i) {
        return inspection["checksums"][i].get<std::uint32_t>();
    };
    std::vector<std::uint8_t> rest = flash;

    EXPECT_TRUE(Holds(flash, package.programAddress, package.program)) << "program area";
    Clear(rest, package.programAddress - kFlashBase, package.program.size());
    if (!package.sound.empty()) {
        EXPECT_TRUE(Holds(flash, package.soundAddress, package.sound)) << "sound area";
        Clear(rest, package.soundAddress - kFlashBase, package.sound.size());
    }
    if (!package.map.empty()) {
        ExpectMapImage(flash, package,
                       inspection["header"]["mapEncodeLength"].get<std::uint32_t>());
        // The map's region includes its 256-byte header.
        Clear(rest, package.mapAddress - kFlashBase, 256 + package.map.size());
    }

    // Check-code record: sound and map values masked with R2 (0x18) and R3 (0x1C).
    const auto check = [&](std::size_t offset) { return Word(flash, kCheckCodePage, offset); };
    // Index 0 of lengths and checksums is the program, 1 the sound and 2 the map image. Sound and
    // map values are checked even when those areas are absent.
    EXPECT_EQ(check(0x00) ^ check(0x1C), length(1)) << "sound length";
    EXPECT_EQ(check(0x04) ^ check(0x18), checksum(1)) << "sound checksum";
    EXPECT_EQ(check(0x08) ^ check(0x18), length(2)) << "map image length";
    EXPECT_EQ(check(0x0C) ^ check(0x1C), checksum(2)) << "map checksum";
    if (!package.map.empty()) {
        EXPECT_EQ(length(2), package.map.size() + 256);
    }

    // File record: fixed words, the program's size and checksum, then the masked addresses.
    const auto file = [&](std::size_t offset) { return Word(flash, kFileRecordPage, offset); };
    const std::uint32_t fixed[] = {kFileRecordMagic, 56,        0x00130000, 0x40010000,
                                   0x40010000,       length(0), 0x00100003, checksum(0)};
    for (std::size_t i = 0; i < std::size(fixed); ++i)
        EXPECT_EQ(file(4 * i), fixed[i]) << "file record word at 0x" << std::hex << 4 * i;
    EXPECT_EQ(length(0), package.program.size());
    // The mask words start at 0x28. The address words at 0x20 and 0x24 are unmasked with different
    // sets of them.
    const auto q = [&](std::size_t i) { return file(0x28 + 4 * i); };
    EXPECT_EQ(file(0x20) ^ q(0) ^ q(1) ^ q(4), package.soundAddress) << "sound address";
    EXPECT_EQ(file(0x24) ^ q(0) ^ q(2) ^ q(3) ^ q(5), package.mapAddress) << "map address";
    // The records are cleared only after they have been read, so they do not count as stray
    // writes.
    Clear(rest, kCheckCodePage * kPage, kPage);
    Clear(rest, kFileRecordPage * kPage, kPage);

    // This equals rest.size() when nothing is written; it is only used in the failure message.
    const auto firstWritten =
        std::find_if(rest.begin(), rest.end(), [](auto b) { return b != 0xFF; }) - rest.begin();
    EXPECT_TRUE(AllErased(rest)) << "bytes written outside the areas and the records, first at 0x"
                                 << std::hex << kFlashBase + static_cast<std::size_t>(firstWritten);
}

bool FileRecordWritten(const std::vector<std::uint8_t>& flash) {
    // The size test also keeps the Word read inside the dump.
    if (flash.size() != kFlashSize || Word(flash, kFileRecordPage, 0) != kFileRecordMagic)
        return false;
    // The last of the page's four data reports carries random words: erased, it never came.
    const auto last = flash.begin() + static_cast<std::ptrdiff_t>(kFileRecordPage * kPage + 192);
    // Bytes 192–255 are the last 64-byte report of the page.
    return !std::all_of(last, last + 64, [](std::uint8_t b) { return b == 0xFF; });
}

bool AllErased(const std::vector<std::uint8_t>& flash) {
    return std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace updater::testing
