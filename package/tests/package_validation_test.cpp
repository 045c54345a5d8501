/*
 * Tests ValidatePackage, which checks a decoded package held in the session state. When it
 * accepts, it fills per-area lengths and checksums, the check bytes, the progress total and the
 * remaining time. Install recreates the state the loader leaves (image in an 0xFF-padded buffer,
 * header parsed, map image built), so validation runs without a file. Verdict runs one image on a
 * fresh session and returns the single message shown, which lets the cases fix the order of the
 * tests: an edit must be reported by the first test it fails. The last tests cover
 * EarlyPackageRefusal and ProgressPercent.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/block_checksum.h"
#include "app/little_endian.h"
#include "app/window_services/recording_window_services.h"
#include "package/flash_layout.h"
#include "package/map_image.h"
#include "package/package_messages.h"
#include "package/package_validation.h"
#include "tests/support/package_fixture.h"

namespace updater {
namespace {

using testing::EditedImage;
using testing::MakeRecipe;
using Texts = std::vector<std::string>;

class PackageValidationTest : public testing::SessionTest {
  protected:
    // Puts `image` into the application state as the loader leaves it.
    void Install(const std::vector<std::uint8_t>& image) {
        // Sized as the loader sizes it: image plus 1024 plus kBufferSpareBytes, with every byte
        // behind the image set to 0xFF.
        package_.packageImage = ByteBuffer::Allocate(image.size() + 1024 + kBufferSpareBytes);
        std::fill_n(package_.packageImage.data(), package_.packageImage.size(), 0xFF);
        std::copy(image.begin(), image.end(), package_.packageImage.data());
        package_.packageLength = static_cast<std::uint32_t>(image.size());
        session_.header = PackageHeader::Parse(
            std::span<const std::uint8_t, kPackageHeaderSize>(image.data(), kPackageHeaderSize));
        // The map image is built only when the map is present, within kMaxFileSize and inside the
        // image. The end is summed in 64 bits so that an offset near 2^32 cannot wrap around and
        // pass the test.
        if (session_.header.mapSize != kAbsentAreaSize && session_.header.mapSize <= kMaxFileSize &&
            std::uint64_t{session_.header.mapOffset} + session_.header.mapSize <= image.size()) {
            package_.mapImage =
                ByteBuffer::Allocate(session_.header.mapSize + kBufferSpareBytes);
            std::fill_n(package_.mapImage.data(), package_.mapImage.size(), 0xFF);
            // package_.header is set before BuildMapImage, which is given package_ alone.
            package_.header = session_.header;
            BuildMapImage(package_);
        }
    }

    PackageValidation Validate() {
        // Both arrays are seeded with kAbsentAreaSize, so any entry that validation does not touch
        // reads as absent.
        lengths_.fill(kAbsentAreaSize);
        checksums_.fill(kAbsentAreaSize);
        return ValidatePackage(services_, lengths_, checksums_, remainingMs_);
    }

    // Validates `image` and returns the message shown, empty when accepted.
    std::string Verdict(const std::vector<std::uint8_t>& image) {
        ResetSession();
        RecordingWindowServices services;
        Install(image);
        // Local outputs, because Verdict only reports the message.
        AreaValues lengths, checksums;
        std::uint32_t remaining = 0;
        const auto result = ValidatePackage(services, lengths, checksums, remaining);
        const auto texts = services.messageTexts();
        // Acceptance and an empty message list must agree, and at most one message may ever be
        // shown.
        EXPECT_EQ(result.accepted, texts.empty());
        EXPECT_LE(texts.size(), 1u);
        return texts.empty() ? std::string() : texts.front();
    }

    RecordingWindowServices services_;
    AreaValues lengths_{};
    AreaValues checksums_{};
    std::uint32_t remainingMs_ = 0;
};

TEST_F(PackageValidationTest, PackageSizeTestsComeFirst) {
    // Both images are all zeros, so the size messages must come out ahead of whatever the zero
    // header would be refused for.
    EXPECT_EQ(Verdict(std::vector<std::uint8_t>(128, 0)), msg::kFileTooSmall);
    EXPECT_EQ(Verdict(std::vector<std::uint8_t>(128 + 300, 0)), msg::kFileNotAligned);

    ResetSession();
    Install(BuildPackageImage(MakeRecipe(4096)));
    package_.packageLength = kMaxFileSize + 1;  // refused before anything is read
    EXPECT_FALSE(Validate().accepted);
    EXPECT_EQ(services_.messageTexts(), Texts{msg::kFileBeyondFlash});
    // A refusal at this stage leaves the session header as the all-0xFF header.
    EXPECT_EQ(session_.header, PackageHeader::Filled(0xFF));
}

TEST_F(PackageValidationTest, HeaderTestsInTheirOrder) {
    // All three areas are present, so each header test has a field to fail on.
    const auto all = MakeRecipe(4096, 4096, 1024);
    struct Case {
        const char* name;
        std::function<void(PackageHeader&)> edit;
        const char* message;
    };
    // Cases follow the order the tests apply: sizes, then addresses, then the missing program,
    // then check bytes. Addresses must rise from program to sound to map and stay below kFlashEnd,
    // and absent areas count too. The two-fault case shows that the address test wins over the
    // missing program.
    const Case cases[] = {
        {"program too large", [](PackageHeader& h) { h.programSize = kMaxFileSize + 1; },
         msg::kProgramParameterFailed},
        {"sound too large", [](PackageHeader& h) { h.soundSize = kMaxFileSize + 1; },
         msg::kSoundParameterFailed},
        {"map too large", [](PackageHeader& h) { h.mapSize = kMaxFileSize + 1; },
         msg::kMapParameterFailed},
        {"program below the window", [](PackageHeader& h) { h.programAddress = 0x4000F000; },
         msg::kAddressFailed},
        {"sound not after the program", [](PackageHeader& h) { h.soundAddress = h.programAddress; },
         msg::kAddressFailed},
        {"map at the flash end", [](PackageHeader& h) { h.mapAddress = kFlashEnd; },
         msg::kAddressFailed},
        {"absent sound out of order",
         [](PackageHeader& h) {
             h.soundSize = kAbsentAreaSize;
             h.soundAddress = h.mapAddress + 1;
         },
         msg::kAddressFailed},
        {"program absent", [](PackageHeader& h) { h.programSize = kAbsentAreaSize; },
         msg::kProgramMissing},
        {"program absent and addresses out of order",
         [](PackageHeader& h) {
             h.programSize = kAbsentAreaSize;
             h.mapAddress = h.soundAddress;
         },
         msg::kAddressFailed},
        {"program check", [](PackageHeader& h) { h.programCheck ^= 1; }, msg::kCheckDataFailed},
        {"sound check", [](PackageHeader& h) { h.soundCheck ^= 1; }, msg::kCheckDataFailed},
        {"map check", [](PackageHeader& h) { h.mapCheck ^= 1; }, msg::kCheckDataFailed},
        {"unchanged", [](PackageHeader&) {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Verdict(EditedImage(all, c.edit)), c.message) << c.name;
    }
}

TEST_F(PackageValidationTest, LengthsChecksumsAndCheckBytesOfAllThreeAreas) {
    // Program of 8192 bytes, sound of 3000 and map of 1000; the sums below rebuild each checksum
    // on their own.
    const auto image = BuildPackageImage(MakeRecipe(8192, 3000, 1000));
    Install(image);
    const auto result = Validate();
    ASSERT_TRUE(result.accepted);
    const PackageHeader& h = session_.header;

    // The program checksum is the wrapping sum of its little-endian words, negated, so checksum
    // plus word sum is 0 modulo 2^32.
    std::uint32_t wordSum = 0;
    for (std::uint32_t i = 0; i < 8192 / 4; ++i)
        wordSum += LoadLe32(&image[h.programOffset + 4 * i]);
    EXPECT_EQ(lengths_[0], 8192u);
    EXPECT_EQ(checksums_[0], 0u - wordSum);

    // 3000 bytes: 12 blocks, the last one running 72 bytes into the map area behind it.
    std::uint32_t soundSum = 0;
    for (std::uint32_t k = 0; k < 12; ++k) {
        // Unlike the program's checksum, the sound checksum is the plain sum of the per-block
        // checksums, with no negation.
        soundSum += BlockChecksum(&image[h.soundOffset + 256 * k], 256);
    }
    EXPECT_EQ(lengths_[1], 3000u);
    EXPECT_EQ(checksums_[1], soundSum);

    // The map image's 1256 bytes: 5 blocks, the last one into the 0xFF spare.
    std::uint32_t mapSum = 0;
    for (std::uint32_t k = 0; k < 5; ++k) {
        mapSum += BlockChecksum(package_.mapImage.data() + 256 * k, 256);
    }
    // The recorded map length is that of the image, 1000 plus 256 header bytes, not the header's
    // map size.
    EXPECT_EQ(lengths_[2], 1256u);
    EXPECT_EQ(checksums_[2], mapSum);

    EXPECT_EQ(result.checkBytes[0], h.programCheck);
    EXPECT_EQ(result.checkBytes[1], h.soundCheck);
    EXPECT_EQ(result.checkBytes[2], 0);  // 1000 bytes take no block
    EXPECT_EQ(session_.cursor, h.programOffset + 8192 + 2048);
}

TEST_F(PackageValidationTest, AbsentAreasLeaveTheirLengthsAndChecksumsAtAllOnes) {
    // Program only: the sound and map entries keep the all-ones values that Validate seeded.
    Install(BuildPackageImage(MakeRecipe(4096)));
    ASSERT_TRUE(Validate().accepted);
    EXPECT_EQ(lengths_, (AreaValues{4096, kAbsentAreaSize, kAbsentAreaSize}));
    EXPECT_EQ(checksums_[1], kAbsentAreaSize);
    EXPECT_EQ(checksums_[2], kAbsentAreaSize);
}

TEST_F(PackageValidationTest, ProgressTotalsAndRemainingTime) {
    // A 64 KiB program alone: K = 64, total 64, 6.592 s.
    Install(BuildPackageImage(MakeRecipe(64 * 1024)));
    ASSERT_TRUE(Validate().accepted);
    EXPECT_EQ(session_.progressTotal, 64u);
    EXPECT_EQ(remainingMs_, 6592u);
    EXPECT_EQ(ProgressBase(session_.header), 30);

    // With a map the total counts its 256-byte header too.
    ResetSession();
    Install(BuildPackageImage(MakeRecipe(64 * 1024, {}, 768)));
    ASSERT_TRUE(Validate().accepted);
    // (65536 + 768 + 256) / 1024 = 65: the map and its 256-byte header add exactly one kilobyte.
    EXPECT_EQ(session_.progressTotal, (64u * 1024 + 768 + 256) / 1024);
    EXPECT_EQ(ProgressBase(session_.header), 20);

    EXPECT_EQ(InitialRemainingMs(1000), 44500u);
}

TEST_F(PackageValidationTest, ReadsOutsideTheImageAreRefused) {
    // Program of 2048 bytes and sound of 1024, edited so that a read or the check-block pass goes
    // past the image's end.
    const auto recipe = MakeRecipe(2048, 1024);
    struct Case {
        const char* name;
        std::function<void(PackageHeader&)> edit;
        const char* message;
        // Whether the area lengths and checksums had been computed before the refusal.
        bool areasComputed;
    };
    // The first two faults are caught while the areas are read, before any values are computed;
    // the check-block fault only shows up afterwards, so areasComputed tells which stage refused.
    // An offset of 0xFFFFFF00 would wrap a 32-bit end, and it is still refused.
    const Case cases[] = {
        {"program past the image", [](PackageHeader& h) { h.programSize = 0x100000; },
         msg::kProgramOutsideImage, false},
        {"sound offset past the image", [](PackageHeader& h) { h.soundOffset = 0xFFFFFF00; },
         msg::kSoundOutsideImage, false},
        // The sound area lies inside the image, but the pass takes its blocks behind the
        // program's, beyond the image's end.
        {"check blocks past the image",
         [](PackageHeader& h) {
             h.soundOffset = h.programOffset;
             h.soundSize = 3072;
         },
         msg::kCheckBlocksOutsideImage, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSession();
        RecordingWindowServices services;
        Install(EditedImage(recipe, c.edit));
        AreaValues lengths, checksums;
        std::uint32_t remaining = 0;
        const auto result = ValidatePackage(services, lengths, checksums, remaining);
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(services.messageTexts(), Texts{c.message});
        EXPECT_EQ(result.areasComputed, c.areasComputed);
    }
}

TEST_F(PackageValidationTest, WritesThatWouldLeaveTheFlashOrOverlapAreRefused) {
    struct Case {
        const char* name;
        std::function<void(PackageHeader&)> edit;
        std::string message;
    };
    // Builds the overlap message with the two area names in the given order.
    const auto overlap = [](const char* a, const char* b) {
        return fmt::format(fmt::runtime(msg::kAreasOverlapFormat), a, b);
    };
    // With 4 KiB sectors the 8 KiB program covers sectors 16 and 17, so a sound at program +
    // 0x1000 lies in sector 17, which the program's erase clears. The first case puts the
    // 0x2000-byte program 0x1000 below kFlashEnd, so it would end 0x1000 past it. That case moves
    // sound and map above the program and marks them absent, so only the program fails. A map
    // 0x100 behind the sound shares the sound's sector.
    const Case cases[] = {
        {"program past the flash end",
         [](PackageHeader& h) {
             h.programAddress = kFlashEnd - 0x1000;
             h.soundAddress = kFlashEnd - 0x800;
             h.mapAddress = kFlashEnd - 0x400;
             h.soundSize = kAbsentAreaSize;
             h.mapSize = kAbsentAreaSize;
         },
         msg::kProgramPastFlash},
        {"program erase reaches the sound's sector",
         [](PackageHeader& h) { h.soundAddress = h.programAddress + 0x1000; },
         overlap("program", "sound")},
        {"program pages spill into the sound's sector",
         [](PackageHeader& h) {
             h.programAddress += 0x800;  // 2 sectors erased from 16, pages up to 0x40012800
             h.soundAddress = 0x40012000;
         },
         overlap("program", "sound")},
        {"sound and map share a sector",
         [](PackageHeader& h) { h.mapAddress = h.soundAddress + 0x100; }, overlap("sound", "map")},
        {"adjacent sectors", [](PackageHeader&) {}, ""},
    };
    // Program 8 KiB from sector 16, sound 4 KiB from sector 18, map from sector 19.
    const auto recipe = MakeRecipe(8192, 4096, 512);
    for (const auto& c : cases) {
        // Check bytes are computed over the unchanged sizes, so only the edit matters.
        EXPECT_EQ(Verdict(EditedImage(recipe, c.edit)), c.message) << c.name;
    }
}

// Packages the device would take without an error but not hold as they say: the tests that
// come after every other one refuse them.
TEST_F(PackageValidationTest, AreasUnderAPageOrOffAPageBoundaryAreRefused) {
    // Formats the off-page message for one area name.
    const auto offPage = [](const char* area) {
        return fmt::format(fmt::runtime(msg::kAddressNotOnPageFormat), area);
    };
    struct Case {
        const char* name;
        PackageRecipe recipe;
        std::string message;
    };
    // Shifts one area's address by `by` bytes in a copy of the recipe.
    auto moved = [](PackageRecipe recipe, AreaId id, std::uint32_t by) {
        recipe.areas[static_cast<std::size_t>(id)].address += by;
        return recipe;
    };
    // A present area under 256 bytes is refused, but an empty program is caught earlier by the
    // file size test. Addresses must lie on 256-byte pages, though not on sectors: a shift of
    // 0x100 passes, while 0x80, 0x10 and 1 fail. The address of an absent area is not checked.
    const Case cases[] = {
        {"program of 255 bytes", MakeRecipe(255), msg::kProgramUnderOnePage},
        {"empty program: the header alone is refused first", MakeRecipe(0), msg::kFileTooSmall},
        {"sound of 100 bytes", MakeRecipe(4096, 100), msg::kSoundUnderOnePage},
        {"program of one page", MakeRecipe(256, 256, 0), ""},
        {"program off a page", moved(MakeRecipe(4096, 4096, 512), AreaId::Program, 0x80),
         offPage("program")},
        {"sound off a page", moved(MakeRecipe(4096, 4096, 512), AreaId::Sound, 0x10),
         offPage("sound")},
        {"map off a page", moved(MakeRecipe(4096, 4096, 512), AreaId::Map, 1), offPage("map")},
        {"absent sound off a page", moved(MakeRecipe(4096, {}, 512), AreaId::Sound, 0x10), ""},
        {"on pages but not sectors", moved(MakeRecipe(4096, 4096, 512), AreaId::Map, 0x100), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Verdict(BuildPackageImage(c.recipe)), c.message) << c.name;
    }
}

// Nothing of what the loader or the plan reads is needed for the early tests.
TEST_F(PackageValidationTest, EarlyRefusalIsThatOfTheFullTests) {
    // All three areas are present, so each edit has a field to spoil.
    const auto all = MakeRecipe(4096, 4096, 1024);
    // Each image fails a different stage (size, map size, address, missing program, check byte) or
    // none.
    const std::vector<std::uint8_t> images[] = {
        std::vector<std::uint8_t>(128, 0),
        EditedImage(all, [](PackageHeader& h) { h.mapSize = kMaxFileSize + 1; }),
        EditedImage(all, [](PackageHeader& h) { h.mapAddress = kFlashEnd; }),
        EditedImage(all, [](PackageHeader& h) { h.programSize = kAbsentAreaSize; }),
        EditedImage(all, [](PackageHeader& h) { h.programCheck ^= 1; }),  // a later test's
        BuildPackageImage(all),
    };
    for (const auto& image : images) {
        const std::string full = Verdict(image);
        // EarlyPackageRefusal is given only the raw image and its length, not the session state.
        const auto early =
            EarlyPackageRefusal(image.data(), static_cast<std::uint32_t>(image.size()));
        // The early check yields nothing for an accepted image and for a check-byte fault; for
        // every other fault it must give exactly the full validation's message.
        if (full == msg::kCheckDataFailed || full.empty()) {
            EXPECT_FALSE(early) << full;
        } else {
            EXPECT_EQ(early.value_or(""), full);
        }
    }
}

TEST(ProgressPercent, UsesUnsignedArithmeticAndTheBaseWhenThereIsNoTotal) {
    // The results match base + (100 - base) * done / total in integer division: 70 * 16 / 64 = 17
    // gives 47, and 70 * 63 / 64 = 68 gives 98. A zero total gives back the base.
    EXPECT_EQ(ProgressPercent(30, 0, 64), 30);
    EXPECT_EQ(ProgressPercent(30, 16, 64), 47);
    EXPECT_EQ(ProgressPercent(30, 63, 64), 98);
    EXPECT_EQ(ProgressPercent(10, 64, 64), 100);
    EXPECT_EQ(ProgressPercent(30, 0, 0), 30);
}

}  // namespace
}  // namespace updater
