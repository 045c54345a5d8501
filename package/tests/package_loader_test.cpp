/*
 * Tests LoadPackageFrom, which reads the package file, decodes it into package_, takes the header
 * and version from it and builds the map image. Each test writes files into the fixture's
 * temporary directory, loads them through a RecordingWindowServices that captures the messages and
 * welcome text, and then inspects package_. A refusal must leave both buffers empty. Cases that
 * load more than once call ResetSession first, because a second load in one session is refused.
 * The last test calls DecodePackage directly, to check that it stays within a buffer sized for a
 * smaller file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app/clock/virtual_clock.h"
#include "app/window_services/recording_window_services.h"
#include "package/flash_layout.h"
#include "package/map_image.h"
#include "package/package_loader.h"
#include "package/package_messages.h"
#include "package/sha256.h"
#include "tests/support/package_fixture.h"

namespace updater {
namespace {

using testing::MakeRecipe;
using Texts = std::vector<std::string>;

class PackageLoaderTest : public testing::SessionTest {
  protected:
    // Loads ORVOUpdate.Bin (and readme.txt) from the test directory.
    bool Load() {
        // The readme need not exist: the first test loads without one and still succeeds.
        return LoadPackageFrom(
            services_, PackagePaths{dir_.File(kPackageFileName), dir_.File(kReadmeFileName)});
    }

    // Compares the exact messages in order, and requires that neither buffer is left allocated
    // after the refusal.
    void ExpectRefused(const Texts& messages) {
        EXPECT_EQ(services_.messageTexts(), messages);
        EXPECT_FALSE(package_.packageImage);
        EXPECT_FALSE(package_.mapImage);
    }

    // A sparse file of `length` bytes, all zero.
    void WriteZeroFile(std::uint64_t length) {
        // The file is created empty first so resize_file has something to extend; the size tests
        // need lengths around kMaxFileSize without writing that many bytes.
        const auto path = dir_.Write(kPackageFileName, std::string());
        std::filesystem::resize_file(path, length);
    }

    // Records the messages and welcome text the loader shows.
    RecordingWindowServices services_;
};

TEST_F(PackageLoaderTest, LoadsThePackageAndFillsTheSharedState) {
    // Program of 4096 bytes, sound of 2048 and map of 1000, as the map-size assertion below
    // confirms.
    const auto recipe = MakeRecipe(4096, 2048, 1000);
    const auto image = BuildPackageImage(recipe);
    WritePackageImage(image);
    // A fixed tick of 777 makes the map image's header reproducible; the expected image below is
    // encoded with the same tick.
    VirtualClock clock(777);
    ScopedClock scope(clock);

    ASSERT_TRUE(Load());
    EXPECT_TRUE(services_.messageTexts().empty());
    EXPECT_EQ(package_.packageLength, image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), package_.packageImage.data()));
    // The spare behind the image reads as erased flash.
    EXPECT_EQ(package_.packageImage.size(), image.size() + 1024 + kBufferSpareBytes);
    for (std::size_t i = image.size(); i < package_.packageImage.size(); ++i) {
        ASSERT_EQ(package_.packageImage.data()[i], 0xFF) << i;
    }

    const std::array<std::uint8_t, 20> version = {'P', '1', '0', '0', 'S', 'S', '2', '0', '0', 'C',
                                                  'M', '3', '0', '0', 0,   0,   0,   0,   0,   0};
    EXPECT_EQ(package_.version, version);
    EXPECT_EQ(package_.header.mapSize, 1000u);
    EXPECT_EQ(package_.header.programAddress, kAreaWindowStart);
    // With no readme present the welcome text is just three line ends.
    EXPECT_EQ(services_.welcomeText(), "\r\n\r\n\r\n");

    // The map image: a header from the tick count, then the encoded map bytes.
    std::vector<std::uint8_t> expected(1000 + kBufferSpareBytes, 0xFF);
    // The expected buffer is pre-filled with 0xFF so that its spare matches the loader's, then
    // encoded from the map area's 1000 bytes with tick 777.
    EncodeMapImage(expected, std::span(image).subspan(package_.header.mapOffset, 1000), 1000, 777);
    ASSERT_EQ(package_.mapImage.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), package_.mapImage.data()));
}

TEST_F(PackageLoaderTest, WelcomeTextCarriesTheReadmeLines) {
    WritePackageImage(BuildPackageImage(MakeRecipe(4096)));
    // Mixed line ends: an existing CRLF is kept, a lone LF becomes CRLF, and a last line without
    // an end gets one.
    dir_.Write(kReadmeFileName, std::string("Version 2\r\n\nNew sounds\nno line end"));
    ASSERT_TRUE(Load());
    EXPECT_EQ(services_.welcomeText(),
              "\r\n\r\n\r\nVersion 2\r\n\r\nNew sounds\r\nno line end\r\n");
}

TEST_F(PackageLoaderTest, PackageWithoutMapHasNoMapImage) {
    // Program and sound only, no map.
    WritePackageImage(BuildPackageImage(MakeRecipe(4096, 4096)));
    ASSERT_TRUE(Load());
    EXPECT_FALSE(package_.mapImage);
    // Freeing twice is allowed, and the buffers stay empty afterwards.
    package_.FreeBuffers();
    package_.FreeBuffers();
    EXPECT_FALSE(package_.packageImage);
}

// Anything but a regular file is a package that does not open: a FIFO without a writer would
// block the open, a device would be read without end.
TEST_F(PackageLoaderTest, MissingFilesAndFilesThatAreNoneShowBothMessages) {
    const std::string package = dir_.File(kPackageFileName);
    // The first entry creates nothing, so that case is a plain missing file.
    const std::function<void()> makes[] = {
        [] {},
        [&] { std::filesystem::create_directory(package); },
#ifndef _WIN32
        [&] { ASSERT_EQ(mkfifo(package.c_str(), 0600), 0); },
        [&] { std::filesystem::create_symlink("/dev/zero", package); },
#endif
    };
    for (const auto& make : makes) {
        // Each case starts from a fresh session and recorder, and remove_all clears what the
        // previous case made, directory included.
        ResetSession();
        services_.Clear();
        std::filesystem::remove_all(package);
        make();
        EXPECT_FALSE(Load());
        ExpectRefused({msg::kOpenFileFailed, msg::kNoUpdateFile});
    }
}

// What a caller learns besides the state: the digest of the bytes read, and the map image is
// left out when the caller says the package will be refused anyway.
TEST_F(PackageLoaderTest, OptionsGiveTheDigestAndCanLeaveOutTheMapImage) {
    // `{}` leaves the sound absent; the program is 4096 bytes and the map 2048.
    const auto image = BuildPackageImage(MakeRecipe(4096, {}, 2048));
    const std::string path = WritePackageImage(image);
    Sha256 digest;
    LoadOptions options;
    options.digest = &digest;
    // Returning false tells the loader to skip the map image even though the package has a map.
    options.mapImageWanted = [](const UpdatePackage&) { return false; };
    ASSERT_TRUE(LoadPackageFrom(services_, PackagePaths{path, {}}, options));
    EXPECT_FALSE(package_.mapImage);
    Sha256 file;
    file.Update(testing::ReadFileBytes(path));
    // The digest covers the file as read from disk, key block included, not only the decoded
    // image.
    EXPECT_EQ(digest.Finish(), file.Finish());
}

TEST_F(PackageLoaderTest, DecodedLengthMustMatchTheFile) {
    // Shorter than the key block: nothing to decode.
    dir_.Write(kPackageFileName, std::vector<std::uint8_t>(1000, 0));
    EXPECT_FALSE(Load());
    ExpectRefused({msg::kReadFileError});
}

TEST_F(PackageLoaderTest, FileSizeLimit) {
    // kMaxFileSize + 1 bytes is refused with kFileTooLarge while exactly kMaxFileSize loads, so
    // the limit is inclusive.
    WriteZeroFile(kMaxFileSize + 1);
    EXPECT_FALSE(Load());
    ExpectRefused({msg::kFileTooLarge});

    ResetSession();
    // A fresh recorder, because services_ still holds the first refusal's message.
    RecordingWindowServices fresh;
    WriteZeroFile(kMaxFileSize);
    EXPECT_TRUE(LoadPackageFrom(fresh, PackagePaths{dir_.File(kPackageFileName), {}}));
    // The decoded length is the file length less the 1024-byte key block.
    EXPECT_EQ(package_.packageLength, kMaxFileSize - 1024);
}

TEST_F(PackageLoaderTest, SecondLoadInOneProcessIsRefused) {
    WritePackageImage(BuildPackageImage(MakeRecipe(4096)));
    ASSERT_TRUE(Load());
    // The session still holds the first load's buffers, so the second load fails to allocate;
    // ExpectRefused shows that even the first load's buffers are freed by that refusal.
    EXPECT_FALSE(Load());
    ExpectRefused({msg::kAllocateFailed});
}

TEST_F(PackageLoaderTest, ImageTooShortForItsHeaderIsRefused) {
    // An image of 100 bytes is too short to hold the header.
    WritePackageImage(std::vector<std::uint8_t>(100, 0));
    EXPECT_FALSE(Load());
    ExpectRefused({msg::kHeaderOutsideImage});
}

TEST_F(PackageLoaderTest, MapTests) {
    struct Case {
        const char* name;
        std::uint32_t mapSize;  // 0: the map's own size
        std::uint32_t mapAddress;
        const char* message;  // nullptr: accepted
    };
    const std::uint32_t size = 1000;
    // The map image adds 256 header bytes to the 1000-byte map, so the highest accepted address is
    // kFlashEnd - 256 - 1000, where the image ends exactly at kFlashEnd. An address above
    // kFlashEnd, or a size above kMaxFileSize, gets the general file-information message instead
    // of the flash-bound one.
    const Case cases[] = {
        {"ends exactly at the flash end", 0, kFlashEnd - 256 - size, nullptr},
        {"one byte more", 0, kFlashEnd - 256 - size + 1, msg::kMapExceedsFlash},
        {"address one above the flash end", 0, kFlashEnd + 1, msg::kReadFileInformationFailed},
        {"size above the file limit", kMaxFileSize + 1, 0x40100000,
         msg::kReadFileInformationFailed},
        {"area runs past the image", size + 2000, 0x40100000, msg::kMapOutsideImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSession();
        RecordingWindowServices services;
        WritePackageImage(testing::EditedImage(MakeRecipe(4096, {}, size), [&](PackageHeader& h) {
            // A zero mapSize in the case keeps the recipe's 1000 bytes.
            if (c.mapSize != 0)
                h.mapSize = c.mapSize;
            h.mapAddress = c.mapAddress;
        }));
        const bool loaded =
            LoadPackageFrom(services, PackagePaths{dir_.File(kPackageFileName), {}});
        if (c.message == nullptr) {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(package_.mapImage);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(services.messageTexts(), Texts{c.message});
            // On refusal the package buffer must be freed as well, not only the map image.
            EXPECT_FALSE(package_.packageImage);
        }
    }
}

TEST_F(PackageLoaderTest, EncodeLengthAboveTheMapSizeIsLowered) {
    // An encode length of all ones exceeds the 512-byte map, so the loader lowers it to the map
    // size instead of refusing.
    WritePackageImage(testing::EditedImage(
        MakeRecipe(4096, {}, 512), [](PackageHeader& h) { h.mapEncodeLength = 0xFFFFFFFF; }));
    ASSERT_TRUE(Load());
    EXPECT_EQ(package_.header.mapEncodeLength, 512u);
}

TEST(DecodePackage, ReadsInBlocksAndNeverWritesPastItsBuffer) {
    testing::TempDir dir;
    KeyBlock key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(255 - i);
    const auto image = testing::PatternBytes(1500, 9);
    const auto path = dir.Write("package", EncodePackageFile(image, key));
    UpdatePackage package;

    package.packageImage = ByteBuffer::Allocate(1024 + 1500 + kBufferSpareBytes);
    // The buffer holds 1024 key bytes plus 1500 image bytes plus the spare, which is exactly
    // enough; std::nullopt means no error message.
    EXPECT_EQ(DecodePackage(package, PackageFileSource(path)), std::nullopt);
    EXPECT_EQ(package.packageLength, 1500u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), package.packageImage.data()));

    // The file grew since the buffer was sized: refused, and ASan sees no overflow.
    package.packageImage = ByteBuffer::Allocate(100 + kBufferSpareBytes);
    // The buffer now takes 100 image bytes while the file decodes to 1500, so DecodePackage has to
    // stop at the buffer's end and report kReadFileError.
    EXPECT_EQ(DecodePackage(package, PackageFileSource(path)), msg::kReadFileError);
}

}  // namespace
}  // namespace updater
