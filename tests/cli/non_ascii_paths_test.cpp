// Paths whose names the ANSI code page of a Windows system cannot spell: update_cli reads its
// command line as UTF-16 and opens every file through the wide calls, so each name reaches the
// very file it names, and a file whose name looks alike is never touched. On Linux the names
// are UTF-8 bytes, and the same runs hold.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/utf8_path.h"
#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"

namespace updater::testing {
namespace {

class NonAsciiPathsTest : public FlashCliTest {
  protected:
    void MakeDirectory(const std::string& name) {
        std::filesystem::create_directories(Utf8Path(dir_.File(name)));
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(Utf8Path(dir_.File(name)));
    }
};

struct Names {
    const char* script;
    const char* folder;
    const char* package;
    // What a conversion to the ANSI code page makes of the package's name (Ω becomes O), or
    // null where it makes no valid name at all.
    const char* lookAlike;
};

const Names kNames[] = {
    {"Greek", "\xCE\xA9mega", "fw\xCE\xA9.bin", "fwO.bin"},
    {"Cyrillic", "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0",
     "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin", nullptr},
    {"CJK", "\xE5\x9B\xBA\xE4\xBB\xB6", "\xE5\x9B\xBA\xE4\xBB\xB6 \xE6\x9B\xB4\xE6\x96\xB0.bin",
     nullptr},
};

// pack writes the package from area files under the names, inspect and flash read it, and the
// trace and the flash dump are written under them: the device holds that package, and the
// look-alike package beside it is neither flashed nor changed.
TEST_F(NonAsciiPathsTest, EachNameReachesTheFileItNames) {
    for (const Names& names : kNames) {
        SCOPED_TRACE(names.script);
        MakeDirectory(names.folder);
        const std::string inFolder = std::string(names.folder) + "/";
        const PackedPackage package = Pack({8192}, inFolder + names.package);
        ASSERT_TRUE(Exists(inFolder + names.package));
        std::vector<std::uint8_t> lookAlikeBytes;
        std::string lookAlike;
        if (names.lookAlike != nullptr) {
            // Another valid package, larger, where a lossy conversion would land.
            lookAlike = Pack({16384}, inFolder + names.lookAlike).path;
            lookAlikeBytes = ReadFileBytes(lookAlike);
            ASSERT_FALSE(lookAlikeBytes.empty());
        }
        const nlohmann::json inspection = Inspect(package);
        ASSERT_EQ(inspection["accepted"], true) << inspection.dump();

        const std::string trace = dir_.File(inFolder + names.package + ".trace");
        const std::string dump = dir_.File(inFolder + names.package + ".dump");
        const CliResult run =
            RunCli({"flash", "--package", package.path, "--emulate", "--virtual-time", "--direct",
                    "--tick", std::to_string(kStartTick), "--trace", trace, "--dump-flash", dump});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Updata success !"), std::string::npos) << run.out;
        ExpectDeviceHolds(ReadFileBytes(dump), package, inspection);
        EXPECT_NE(ReadFileBytes(trace).size(), 0u);
        if (!lookAlike.empty()) {
            EXPECT_EQ(ReadFileBytes(lookAlike), lookAlikeBytes);
        }
    }
}

// flash --all writes its dumps into the folder named, not into a look-alike one it makes.
TEST_F(NonAsciiPathsTest, DumpFolderOfAllIsTheOneNamed) {
    const PackedPackage package = Pack({8192});
    const std::string folder = dir_.File(
        "\xCE\xA9"
        "dir");
    const CliResult run =
        RunCli({"flash", "--all", "--package", package.path, "--emulate", "--emulate-devices", "2",
                "--virtual-time", "--direct", "--dump-flash", folder});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(std::filesystem::is_directory(Utf8Path(folder)));
    EXPECT_FALSE(Exists("Odir"));
    int dumps = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Utf8Path(folder))) {
        EXPECT_EQ(entry.path().extension(), ".bin");
        ++dumps;
    }
    EXPECT_EQ(dumps, 2);
}

// A key file under such a name is read, and pack's output appears under its own name.
TEST_F(NonAsciiPathsTest, PackReadsTheKeyAndWritesTheOutputNamed) {
    const std::string key =
        dir_.Write("\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87.key", std::vector<std::uint8_t>(1024, 0x5A));
    const std::string program = dir_.Write("program.bin", std::vector<std::uint8_t>(4096, 0x11));
    const std::string output = dir_.File("\xE5\x8C\x85.bin");
    const CliResult run = RunCli({"pack", "--program", program, "--program-address", "0x40010000",
                                  "--program-version", "V1.2", "--key", key, "-o", output});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::uint8_t> written = ReadFileBytes(output);
    ASSERT_GE(written.size(), 1024u);
    // The package starts with its key block.
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.begin() + 1024),
              std::vector<std::uint8_t>(1024, 0x5A));
}

}  // namespace
}  // namespace updater::testing
