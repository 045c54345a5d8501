// The files update_cli flash writes: opened before anything else happens, never a file the run
// reads, and a write that fails is a failed run.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"

namespace updater::testing {
namespace {

using Args = std::vector<std::string>;

class FlashOutputsTest : public FlashCliTest {};

TEST_F(FlashOutputsTest, OutputsThatCannotBeWrittenEndTheRunBeforeAnything) {
    const PackedPackage package = Pack({8192});
    const auto packageBytes = ReadFileBytes(package.path);
    std::filesystem::create_directory(dir_.File("folder"));
#ifndef _WIN32
    std::filesystem::create_symlink(package.path, dir_.File("link.bin"));
#endif
    const std::string samePackage = (dir_.path() / "." / "pkg.bin").string();
    struct Case {
        const char* name;
        Args outputs;
        const char* says;
    };
    const Case cases[] = {
        {"trace in a missing folder", {"--trace", dir_.File("missing/t.jsonl")}, "cannot write"},
        {"dump in a missing folder", {"--dump-flash", dir_.File("missing/f.bin")}, "cannot write"},
        // The same words on every system (the C runtime of Windows says "Permission denied").
        {"trace is a folder", {"--trace", dir_.File("folder")}, "\": Is a directory"},
        {"dump is a folder", {"--dump-flash", dir_.File("folder")}, "\": Is a directory"},
        {"trace is the package", {"--trace", samePackage}, "is the package"},
#ifndef _WIN32
        {"trace is a link to the package", {"--trace", dir_.File("link.bin")}, "is the package"},
#endif
        {"dump is the package", {"--dump-flash", samePackage}, "is the package"},
        {"dump is the trace",
         {"--trace", dir_.File("both"), "--dump-flash", dir_.File("./both")},
         "is the trace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args args = {"flash", "--package", package.path, "--emulate", "--virtual-time", "--json"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");  // not even the package was read
        EXPECT_EQ(ReadFileBytes(package.path), packageBytes);
    }
}

// A trace or dump that cannot be written whole makes the run a failed one, after the update.
TEST_F(FlashOutputsTest, AWriteThatFailsIsReported) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const PackedPackage package = Pack({8192});
    for (const char* option : {"--trace", "--dump-flash"}) {
        SCOPED_TRACE(option);
        const CliResult run = RunCli({"flash", "--package", package.path, "--emulate",
                                      "--virtual-time", "--direct", option, "/dev/full"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.out.find("Updata success !"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("/dev/full"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace updater::testing
