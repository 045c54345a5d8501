/*
 * End-to-end tests of the update_cli program: each test builds input files in its own temporary
 * directory, runs the program as a child process through UpdateCli or RunCli, and checks its exit
 * status, its output and the files it leaves. Packages are made with the pack command and read
 * back with inspect --json, whose JSON report is compared field by field with the header values
 * the test expects. Exit status 0 means success or acceptance, 1 a refused or failed operation,
 * and 2 a usage error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "package/flash_layout.h"
#include "package/package_messages.h"
#include "package/sha256.h"
#include "tests/cli/cli_process.h"
#include "tests/support/temp_dir.h"

namespace updater {
namespace {

// Exit status and standard output of one run; status is -1 when RunCli reports none.
struct CliRun {
    int status;
    std::string out;
};

// Runs update_cli with `arguments` (separated by blanks) and collects its standard output.
CliRun UpdateCli(const std::string& arguments) {
    // Splitting on whitespace means no word can contain a blank or be empty; tests that need
    // either call RunCli directly.
    std::vector<std::string> words;
    std::istringstream stream(arguments);
    for (std::string word; stream >> word;)
        words.push_back(word);
    const testing::CliResult run = testing::RunCli(words);
    return {run.status.value_or(-1), run.out};
}

class UpdateCliTest : public ::testing::Test {
  protected:
    // Writes `size` bytes where byte i is the low byte of i * seed + 1 (seed 3 gives 1, 4, 7,
    // ...), so areas made with different seeds differ, and returns the file's path.
    std::string Area(const std::string& name, std::size_t size, std::uint8_t seed) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * seed + 1);
        return dir_.Write(name, bytes);
    }

    // Parses the JSON report, throwing if the output is not JSON, and requires the exit status to
    // agree with the verdict: 0 when accepted, 1 when refused.
    nlohmann::json Inspect(const std::string& file, const std::string& extra = "") {
        const CliRun run = UpdateCli("inspect --json " + extra + " " + file);
        auto j = nlohmann::json::parse(run.out);
        EXPECT_EQ(run.status, j["accepted"].get<bool>() ? 0 : 1);
        return j;
    }

    testing::TempDir dir_;
};

TEST_F(UpdateCliTest, PackedPackageIsAcceptedAndReportedFieldByField) {
    const std::string package = dir_.File("pkg.bin");
    const CliRun pack =
        UpdateCli("pack --program " + Area("p", 65536, 3) +
                  " --program-address 0x40010000 --program-version V1.0 --sound " +
                  Area("s", 8192, 5) + " --sound-version 0x01020304 --map " + Area("m", 5000, 7) +
                  " --map-address 0x40100000 --zero-key -o " + package);
    ASSERT_EQ(pack.status, 0) << pack.out;
    // Every area is whole pages: the map's last partial page is filled with erased bytes.
    EXPECT_NE(pack.out.find("Padded the map area from 5000 to 5120 bytes with 0xFF"),
              std::string::npos)
        << pack.out;

    const auto j = Inspect(package, "--tick 1000");
    EXPECT_TRUE(j["accepted"].get<bool>());
    EXPECT_TRUE(j["message"].is_null());
    const auto& h = j["header"];
    EXPECT_EQ(h["programOffset"], 128);
    EXPECT_EQ(h["programSize"], 65536);
    EXPECT_EQ(h["programAddress"], 0x40010000);
    EXPECT_EQ(h["programVersion"], 0x302E3156);  // "V1.0" read as a little-endian word
    EXPECT_EQ(h["soundOffset"], 128 + 65536);
    EXPECT_EQ(h["soundAddress"], 0x40020000);  // first sector behind the program
    EXPECT_EQ(h["soundVersion"], 0x04030201);
    EXPECT_EQ(h["mapAddress"], 0x40100000);
    EXPECT_EQ(h["mapSize"], 5120);
    EXPECT_EQ(h["mapEncodeLength"], 5120);
    EXPECT_EQ(j["versionText"],
              "56312e30530102030443"
              "00000000");
    for (const char* area : {"program", "sound", "map"}) {
        // The check bytes computed from the area data must equal those the header stores, area by
        // area.
        EXPECT_EQ(j["checkBytes"][area], h[std::string(area) + "Check"]) << area;
    }
    EXPECT_EQ(j["lengths"], nlohmann::json({65536, 8192, 5376}));
    EXPECT_EQ(j["warnings"], nlohmann::json::array());
    const auto bytes = testing::ReadFileBytes(package);
    Sha256 digest;
    digest.Update(bytes);
    EXPECT_EQ(j["sha256"], Sha256Hex(digest.Finish()));

    // The tick seeds the map header: the same tick gives the same map checksum.
    EXPECT_EQ(Inspect(package, "--tick 1000")["checksums"], j["checksums"]);
    // Changing the tick by one must change the map checksum (index 2) but leave the program
    // checksum (index 0) alone.
    EXPECT_NE(Inspect(package, "--tick 1001")["checksums"][2], j["checksums"][2]);
    EXPECT_EQ(Inspect(package, "--tick 1001")["checksums"][0], j["checksums"][0]);
}

TEST_F(UpdateCliTest, AbsentAreasGetDefaultAddressesThatKeepTheOrder) {
    const std::string package = dir_.File("pkg.bin");
    ASSERT_EQ(UpdateCli("pack --program " + Area("p", 4096, 1) +
                        " --program-address 0x40010000 --program-version 0x00000001 -o " + package)
                  .status,
              0);
    const auto j = Inspect(package);
    EXPECT_TRUE(j["accepted"].get<bool>());
    EXPECT_EQ(j["header"]["soundSize"], 0xFFFFFFFFu);
    // With a 4096-byte program at 0x40010000 the absent sound area is placed at 0x40011000 and the
    // absent map one step further at 0x40012000, so an absent area still moves the next address
    // on.
    EXPECT_EQ(j["header"]["soundAddress"], 0x40011000);
    EXPECT_EQ(j["header"]["mapAddress"], 0x40012000);
    EXPECT_TRUE(j["checkBytes"]["sound"].is_null());
    EXPECT_EQ(j["lengths"], nlohmann::json({4096, 0xFFFFFFFFu, 0xFFFFFFFFu}));
}

TEST_F(UpdateCliTest, PackRefusesWhatCouldNeverBeAccepted) {
    const std::string program = Area("p", 8192, 1);
    const std::string base = "pack --program " + program + " --program-version ABCD ";
    const std::string out = dir_.File("never.bin");
    // Each case would write a package the updater must refuse, or names an input that is not a
    // regular file; pack must fail with status 1 and never create the output.
    const std::string cases[] = {
        base + "--program-address 0x40000000",                             // below the window
        base + "--program-address 0x40010000 --sound-address 0x40010000",  // order
        base + "--program-address 0x40010000 --sound " + program +
            " --sound-address 0x40011000",  // shares the program's second sector
        base + "--program-address 0x40010000 --map " + program +
            " --map-address 0x407FF000",                         // map image past the flash end
        base + "--program-address 0x40010000 --key " + program,  // key not 1024 bytes
        "pack --program " + program + " --program-version TOOLONG --program-address 0x40010000",
        // Inputs that are no files, or would be read without end.
        base + "--program-address 0x40010000 --key /dev/urandom",
        "pack --program /dev/zero --program-version ABCD --program-address 0x40010000",
        "pack --program " + dir_.path().string() +
            " --program-version ABCD --program-address "
            "0x40010000",
    };
    for (const auto& args : cases) {
        EXPECT_EQ(UpdateCli(args + " -o " + out).status, 1) << args;
        EXPECT_FALSE(std::filesystem::exists(out)) << args;
    }
    // Nothing is left behind, and no file of the user's is touched: not an input named as the
    // output, not a file that happens to have the staging file's name.
    const std::string part = dir_.Write("never.bin.part", std::string("the user's"));
    // Naming the program itself as the output must fail and leave its 8192 bytes as they were.
    EXPECT_EQ(UpdateCli(base + "--program-address 0x40010000 -o " + program).status, 1);
    EXPECT_EQ(testing::ReadFileBytes(program).size(), 8192u);
    // A successful pack to never.bin must not overwrite the unrelated never.bin.part the test
    // planted beside it.
    ASSERT_EQ(UpdateCli(base + "--program-address 0x40010000 -o " + out).status, 0);
    EXPECT_EQ(testing::ReadFileBytes(part).size(), std::string("the user's").size());
    std::size_t files = 0;
    // Counting the directory's entries catches any staging or partial file the failed runs might
    // have left.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        ++files;
    EXPECT_EQ(files, 3u);  // the program, the user's file and the package
}

TEST_F(UpdateCliTest, RefusedPackagesReportTheUpdatersFirstMessage) {
    // A missing file is refused with the open-failure message and with no header or lengths, since
    // nothing could be read.
    auto j = Inspect(dir_.File("missing.bin"));
    EXPECT_FALSE(j["accepted"].get<bool>());
    EXPECT_EQ(j["message"], msg::kOpenFileFailed);
    EXPECT_TRUE(j["header"].is_null());
    EXPECT_TRUE(j["lengths"].is_null());

    // A check byte flipped in the file: the image byte at header offset 80 is file byte 1104.
    const std::string package = dir_.File("pkg.bin");
    ASSERT_EQ(
        UpdateCli("pack --program " + Area("p", 4096, 1) +
                  " --program-address 0x40010000 --program-version ABCD --zero-key -o " + package)
            .status,
        0);
    auto bytes = testing::ReadFileBytes(package);
    bytes[1024 + 80] ^= 0x01;
    dir_.Write("bad.bin", bytes);
    j = Inspect(dir_.File("bad.bin"));
    EXPECT_EQ(j["message"], msg::kCheckDataFailed);
    // The header holds the flipped check byte, so flipping bit 0 back must give the check byte
    // computed from the unchanged program data.
    EXPECT_EQ(j["header"]["programCheck"].get<int>() ^ 1, j["checkBytes"]["program"].get<int>());
    // Unlike the missing file, a refused but readable package still reports its area lengths.
    EXPECT_FALSE(j["lengths"].is_null());

    // Without --json the same refusal appears as a text verdict line carrying the same message,
    // still with status 1.
    const CliRun text = UpdateCli("inspect " + dir_.File("bad.bin"));
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find(std::string("Verdict: refused: ") + msg::kCheckDataFailed),
              std::string::npos);
}

TEST_F(UpdateCliTest, UsageErrorsExitWith2) {
    // Each case is malformed: no command, a missing or extra operand, a tick that is not a number,
    // pack without a program, or an unknown command.
    for (const char* args :
         {"", "inspect", "inspect a b", "inspect --tick x f", "pack -o x", "frobnicate"}) {
        EXPECT_EQ(UpdateCli(args).status, 2) << args;
    }
    EXPECT_EQ(UpdateCli("--help").status, 0);
}

// A file option given an empty name is a usage error: it never means "no file" (no sound area, a
// random key) and nothing is written.
TEST_F(UpdateCliTest, AnEmptyFileNameIsAUsageError) {
    const std::string program = Area("program.bin", 4096, 3);
    const std::string out = dir_.File("out.bin");
    // Each case gives one file option an empty value; the words go to RunCli as a vector because
    // UpdateCli's splitting would drop the empty word.
    const std::vector<std::string> cases[] = {
        {"--program", "", "-o", out},
        {"--program", program, "--sound", "", "-o", out},
        {"--program", program, "--map", "", "-o", out},
        {"--program", program, "--key", "", "-o", out},
        {"--program", program, "-o", ""},
    };
    for (const auto& extra : cases) {
        SCOPED_TRACE(::testing::PrintToString(extra));
        std::vector<std::string> args = {"pack", "--program-address", "0x40010000",
                                         "--program-version", "P001"};
        args.insert(args.end(), extra.begin(), extra.end());
        const testing::CliResult run = testing::RunCli(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("expected a file name"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
}  // namespace updater
