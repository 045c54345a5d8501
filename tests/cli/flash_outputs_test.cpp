// The files update_cli flash writes: opened before anything else happens, never a file the run
// reads, and a write that fails is a failed run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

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

// What a folder holds, one level deep: each entry's name with its bytes, its link target or
// "(folder)".
std::map<std::string, std::string> Contents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> contents;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            contents[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            contents[name] = "(folder)";
        } else {
            const auto bytes = ReadFileBytes(entry.path().string());
            contents[name].assign(bytes.begin(), bytes.end());
        }
    }
    return contents;
}

// flash --all --dump-flash DIR: every port's dump DIR/PORT.bin is checked as the single run's
// dump is, and made, before the package is read: never the package or the trace, never through
// a link, never a file that is there already; a folder that takes no file is found then too.
TEST_F(FlashOutputsTest, TheDumpsOfEveryPortAreMadeBeforeAnything) {
    const PackedPackage package = Pack({8192});
    const auto packageBytes = ReadFileBytes(package.path);
    const std::string victim = dir_.Write("victim.bin", std::string("not a dump"));
    struct Case {
        const char* name;
        // Prepares the dump folder `dumps`; returns the options besides --dump-flash.
        std::function<Args(const std::filesystem::path& dumps)> arrange;
        const char* says;
    };
    std::vector<Case> cases = {
        {"the package under a port's name",
         [&](const std::filesystem::path& dumps) {
             std::filesystem::copy_file(package.path, dumps / "1-1.1.bin");
             return Args{"--package", (dumps / "1-1.1.bin").string()};
         },
         "\" is the package"},
        {"the trace under a port's name",
         [&](const std::filesystem::path& dumps) {
             std::ofstream(dumps / "1-1.2.bin").flush();  // the trace, which the run may write
             return Args{"--trace", (dumps / "1-1.2.bin").string()};
         },
         "\" is the trace"},
        {"a folder under a port's name",
         [&](const std::filesystem::path& dumps) {
             std::filesystem::create_directory(dumps / "1-1.3.bin");
             return Args{};
         },
         "1-1.3.bin\": Is a directory"},
        {"a dump of an earlier run",
         [&](const std::filesystem::path& dumps) {
             std::ofstream(dumps / "1-1.2.bin") << "an earlier dump";
             return Args{};
         },
         "1-1.2.bin\": it exists already, and a dump never replaces a file"},
        {"the folder is a file",
         [&](const std::filesystem::path& dumps) {
             std::filesystem::remove(dumps);
             std::ofstream(dumps) << "a file";
             return Args{};
         },
         "cannot be made or is not a directory"},
#ifndef _WIN32
        {"a link to the package under a port's name",
         [&](const std::filesystem::path& dumps) {
             std::filesystem::create_symlink(package.path, dumps / "1-1.2.bin");
             return Args{};
         },
         "\" is the package"},
        {"a link to another file under a port's name",
         [&](const std::filesystem::path& dumps) {
             std::filesystem::create_symlink(victim, dumps / "1-1.3.bin");
             return Args{};
         },
         "1-1.3.bin\": it exists already"},
        {"a link to nowhere under a port's name",
         [&](const std::filesystem::path& dumps) {
             std::filesystem::create_symlink(dir_.File("nowhere.bin"), dumps / "1-1.1.bin");
             return Args{};
         },
         "1-1.1.bin\": it exists already"},
#endif
    };
#ifndef _WIN32
    if (std::filesystem::is_directory("/proc/self")) {
        cases.push_back({"a folder of the system",
                         [](const std::filesystem::path&) {
                             return Args{"--dump-flash", "/proc/self"};
                         },
                         "cannot write the flash dump \"/proc/self/1-1.1.bin\""});
    }
    if (geteuid() != 0) {  // the superuser writes into any folder
        cases.push_back({"a folder without write permission",
                         [](const std::filesystem::path& dumps) {
                             std::filesystem::permissions(dumps,
                                                          std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec);
                             return Args{};
                         },
                         "1-1.1.bin\": Permission denied"});
    }
#endif
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path dumps = dir_.path() / ("dumps" + std::to_string(++number));
        std::filesystem::create_directory(dumps);
        Args args = {"flash", "--emulate", "--virtual-time",    "--json",
                     "--all", "--direct",  "--emulate-devices", "3"};
        const Args extra = c.arrange(dumps);
        args.insert(args.end(), extra.begin(), extra.end());
        // The package and the dump folder, unless the case names its own.
        const auto names = [&extra](const char* option) {
            return std::find(extra.begin(), extra.end(), option) != extra.end();
        };
        if (!names("--package"))
            args.insert(args.end(), {"--package", package.path});
        if (!names("--dump-flash"))
            args.insert(args.end(), {"--dump-flash", dumps.string()});
        const auto before = Contents(dumps);
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");  // not even the package was read
        // Nothing was made, replaced or written through a link.
        EXPECT_EQ(Contents(dumps), before);
        EXPECT_EQ(ReadFileBytes(package.path), packageBytes);
        EXPECT_EQ(ReadFileBytes(victim),
                  std::vector<std::uint8_t>({'n', 'o', 't', ' ', 'a', ' ', 'd', 'u', 'm', 'p'}));
        EXPECT_FALSE(std::filesystem::exists(dir_.File("nowhere.bin")));
        std::error_code ignored;
        std::filesystem::permissions(dumps, std::filesystem::perms::owner_all, ignored);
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

// A reader that goes away (`| head -1`) does not stop an update that is writing the device, and
// the text it did not get makes the run a failed one, said on standard error.
TEST_F(FlashOutputsTest, AReaderThatGoesAwayFailsTheRunButNotTheUpdate) {
    const PackedPackage package = Pack({8192, 4096, 4096});
    const std::string dump = dir_.File("piped.bin");
    CliProcess process({"flash", "--package", package.path, "--emulate", "--direct", "--json",
                        "--tick", std::to_string(kStartTick), "--dump-flash", dump});
    ASSERT_TRUE(process.ReadLine(std::chrono::seconds(30)));
    process.CloseOutput();
    EXPECT_EQ(process.Wait(std::chrono::seconds(60)), 1) << process.err();
    EXPECT_NE(process.err().find("flash: standard output could not be written"), std::string::npos)
        << process.err();
    ExpectDeviceHolds(ReadFileBytes(dump), package, Inspect(package, kStartTick));
}

#ifndef _WIN32
// Standard output on a full disk or closed: every command says that what it showed was lost and
// ends with 1 instead of 0. A closed output never lends its number to a file the run writes.
TEST_F(FlashOutputsTest, LostStandardOutputFailsEveryCommand) {
    const PackedPackage package = Pack({4096});
    const std::string trace = dir_.File("trace.jsonl");
    const std::string dump = dir_.File("dump.bin");
    struct Case {
        const char* what;
        Args args;
        const char* says;
    };
    const Case cases[] = {
        {"flash --json",
         {"flash", "--package", package.path, "--emulate", "--virtual-time", "--json", "--trace",
          trace, "--dump-flash", dump},
         "flash:"},
        {"flash",
         {"flash", "--package", package.path, "--emulate", "--virtual-time", "--trace", trace},
         "flash:"},
        {"inspect", {"inspect", package.path}, "inspect:"},
        {"pack",
         {"pack", "--program", dir_.Write("program.bin", std::string(100, 'p')),
          "--program-address", "0x40010000", "--program-version", "P001", "-o",
          dir_.File("packed.bin")},
         "pack:"},
        {"--help", {"--help"}, "update_cli:"},
    };
    for (const auto output : {CliProcess::Output::Full, CliProcess::Output::Closed}) {
        const bool closed = output == CliProcess::Output::Closed;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (closed ? ", closed" : ", full"));
            std::filesystem::remove(trace);
            CliProcess process(c.args, CliProcess::Input::Null, output);
            EXPECT_EQ(process.Wait(std::chrono::minutes(1)), 1) << process.err();
            const std::string says = std::string(c.says) +
                                     " standard output could not be written (" +
                                     (closed ? "it is closed" : "");
            EXPECT_NE(process.err().find(says), std::string::npos) << process.err();
            // The trace holds its events only, none of the text meant for the terminal.
            const auto traced = ReadFileBytes(trace);
            std::istringstream lines(std::string(traced.begin(), traced.end()));
            for (std::string line; std::getline(lines, line);)
                EXPECT_TRUE(nlohmann::json::parse(line, nullptr, false).contains("event")) << line;
        }
        // The update itself went on.
        ExpectDeviceHolds(ReadFileBytes(dump), package, Inspect(package, kStartTick));
    }
}
#endif

}  // namespace
}  // namespace updater::testing
