// update_cli flash runs that fail: no device, a refused package, a device that goes away at
// each step of the update, and command lines that are not understood.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "package/package_writer.h"
#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"
#include "tests/cli/flash_trace.h"
#include "tests/support/package_fixture.h"

namespace updater::testing {
namespace {

using Args = std::vector<std::string>;

constexpr const char* kUpdateFailed = "Updata faile,please connect usb cable to device !";

class FlashFailureTest : public FlashCliTest {
  protected:
    // A package that pack would not make, written straight from its recipe.
    PackedPackage Written(const std::string& name, const PackageRecipe& recipe) {
        PackedPackage package;
        package.path = dir_.Write(name, EncodePackageFile(BuildPackageImage(recipe), KeyBlock{}));
        return package;
    }
};

TEST_F(FlashFailureTest, NoDeviceAtStartShowsTheStartPagesMessage) {
    const PackedPackage package = Pack({8192});
    struct Case {
        Args variant;
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {{},
         "Alarm",
         "No device, please connect usb cable to device ! \t\t\nNote: When connecting a computer "
         "USB, you must ensure that the device is turned off. \t\t"},
        {{"--direct"}, "update_direct", "No device, please connect usb cable to device !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        Args args = c.variant;
        args.insert(args.end(), {"--emulate-devices", "0"});
        const FlashRun run = Flash(package, args);
        EXPECT_EQ(run.status, 1) << run.err;
        const auto messages = EventsNamed(run.trace, "message");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]["caption"], c.caption);
        EXPECT_EQ(messages[0]["text"], c.text);
        EXPECT_EQ(messages[0]["buttons"], "ok");
        EXPECT_TRUE(EventsNamed(run.trace, "report").empty());
        EXPECT_TRUE(StatusTexts(run.trace).empty());
    }
}

// A device that another updater holds is not missing: the command line says who has it, touches
// nothing on it, and goes on with the devices that are free.
TEST_F(FlashFailureTest, ADeviceHeldByAnotherUpdaterIsReportedAsHeld) {
    const PackedPackage package = Pack({8192});
    const char* held = "The device is held by another updater: it was left alone.";
    // Another updater on the device's port, or holding the updaters' marker.
    for (const char* fault : {"1:held", "held"}) {
        for (const Args& variant : {Args{}, Args{"--direct"}}) {
            SCOPED_TRACE(std::string(fault) + (variant.empty() ? "" : ", direct"));
            Args args = variant;
            args.insert(args.end(), {"--emulate-fault", fault});
            const FlashRun run = Flash(package, args);
            EXPECT_EQ(run.status, 1) << run.err;
            const auto messages = EventsNamed(run.trace, "message");
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0]["text"], held);
            EXPECT_TRUE(EventsNamed(run.trace, "report").empty());
            EXPECT_TRUE(AllErased(run.flash));
            // Waiting does not help: this other updater never lets go.
            args.push_back("--wait");
            EXPECT_EQ(Flash(package, args).status, 1);
        }
    }

    const FlashRun all =
        Flash(package, {"--all", "--emulate-devices", "2", "--emulate-fault", "2:held"});
    EXPECT_EQ(all.status, 1) << all.err;
    std::map<std::string, std::string> why;
    for (const auto& event : EventsNamed(all.trace, "result"))
        why[event.at("port").get<std::string>()] = event.at("why").get<std::string>();
    EXPECT_EQ(why, (std::map<std::string, std::string>{{"1-1.1", ""},
                                                       {"1-1.2", "held by another updater"}}));
    for (const auto& event : EventsNamed(all.trace, "report"))
        EXPECT_EQ(event.at("port"), "1-1.1");
    EXPECT_NE(all.out.find("1-1.2: failed: held by another updater"), std::string::npos) << all.out;

    const CliResult list = RunCli(
        {"list", "--emulate", "--emulate-devices", "2", "--emulate-fault", "2:held", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    std::istringstream lines(list.out);
    std::vector<std::string> states;
    for (std::string line; std::getline(lines, line);)
        states.push_back(nlohmann::json::parse(line).at("state").get<std::string>());
    EXPECT_EQ(states, (std::vector<std::string>{"answered", "held by another updater"}));
}

// A package that the updater refuses, or that is not the one asked for, never reaches a device:
// the run shows why and ends before it looks for one.
TEST_F(FlashFailureTest, RefusedPackageIsNeverSent) {
    const PackedPackage good = Pack({8192, 4096});
    // The program's check byte: header offset 80, behind the 1024-byte key block.
    const PackedPackage badCheck =
        Edited(good, "check.bin", [](std::vector<std::uint8_t>& bytes) { bytes[1024 + 80] ^= 1; });
    // pack never makes these: a program under one page, and one off a page boundary.
    const PackedPackage shortProgram = Written("short.bin", MakeRecipe(255, 4096));
    auto offPageRecipe = MakeRecipe(8192, 4096);
    offPageRecipe.areas[0].address += 0x80;
    const PackedPackage offPage = Written("offpage.bin", offPageRecipe);
    const std::string otherDigest(64, '0');
    struct Case {
        const char* name;
        const PackedPackage& package;
        Args extra;
        std::string message;
    };
    const Case cases[] = {
        {"check byte", badCheck, {}, "Check data faile !"},
        {"program under one page",
         shortProgram,
         {},
         "The program area is shorter than one 256-byte page !"},
        {"address off a page",
         offPage,
         {},
         "The program area's address is not on a 256-byte page boundary !"},
        {"another digest",
         good,
         {"--sha256", otherDigest},
         "The package's SHA-256 is " + Inspect(good)["sha256"].get<std::string>() + ", not the " +
             otherDigest + " asked for !"},
    };
    for (const Args& variant : {Args{}, Args{"--direct"}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (variant.empty() ? " (update)" : " (direct)"));
            Args args = variant;
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            const FlashRun run = Flash(c.package, args);
            EXPECT_EQ(run.status, 1) << run.err;
            const auto messages = EventsNamed(run.trace, "message");
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0]["text"], c.message);
            EXPECT_TRUE(StatusTexts(run.trace).empty());
            EXPECT_TRUE(EventsNamed(run.trace, "report").empty());
            EXPECT_TRUE(EventsNamed(run.trace, "open").empty());
            EXPECT_TRUE(AllErased(run.flash));
        }
    }
    // The right digest lets the update run.
    const FlashRun run =
        Flash(good, {"--sha256", Inspect(good)["sha256"].get<std::string>(), "--direct"});
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectDeviceHolds(run.flash, good, Inspect(good, kStartTick));
}

// The package's warnings come before anything is sent.
TEST_F(FlashFailureTest, WarningsOfAPackageComeBeforeTheUpdate) {
    const PackedPackage package =
        Written("partial.bin", MakeRecipe(1000));  // 232 bytes past a page
    const FlashRun run = Flash(package, {"--direct", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string warning =
        "the program size 1000 is not a multiple of 256: its last 232 bytes are not written";
    ASSERT_FALSE(run.trace.empty());
    EXPECT_EQ(run.trace.front()["event"], "warning");
    EXPECT_EQ(run.trace.front()["text"], warning);
    EXPECT_EQ(Inspect(package)["warnings"], nlohmann::json({warning}));
}

// A device whose every report takes longer than the transfer waits never counts as updated.
TEST_F(FlashFailureTest, TheLargestLatencyFailsTheUpdate) {
    const PackedPackage package = Pack({4096});
    const FlashRun run = Flash(package, {"--direct", "--emulate-fault", "latency=4294967295"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(StatusTexts(run.trace).back(), kUpdateFailed);
    EXPECT_TRUE(AllErased(run.flash));
}

// The device goes away at a given report of the update (a command, or `later` reports into its
// data): the update fails with the failure status, update_direct shows that step's box, and
// the device never gets the whole file record that marks an update as complete.
TEST_F(FlashFailureTest, DeviceVanishingAtEachStepFailsThatStep) {
    const PackedPackage package = Pack({8192, 4096, 4096});
    struct Case {
        const char* step;
        std::uint8_t code;
        int occurrence;             // of that command in a good update
        std::uint64_t later = 0;    // reports after the command (into its data)
        const char* box = nullptr;  // update_direct's box; update shows none
    };
    const Case cases[] = {
        {"switch", kCmdEnterUpdate, 0, 0,
         "Connect to device faile,please connect usb cable to device !"},
        {"layout", kCmdLayout, 0, 2},
        {"map erase", kCmdErase, 0, 0, "Erase data faile ,please connect usb cable to device !"},
        {"map write", kCmdWrite, 0, 0, "Write data faile, please connect usb cable to device !"},
        {"sound erase read-back", kCmdReadBack, 1, 2,
         "Erase updata file faile ,please connect usb cable to device !"},
        {"sound write data", kCmdWrite, 1, 30,
         "Write updata file faile ,please connect usb cable to device !"},
        {"program erase", kCmdErase, 2, 0, "Updata faile ,please connect usb cable to device !"},
        {"program write data", kCmdWrite, 2, 100,
         "Updata faile ,please connect usb cable to device !"},
        {"check code erase", kCmdErase, 3, 0,
         "Erase check code faile,please connect usb cable to device"},
        {"check code write", kCmdWrite, 3, 1,
         "Write check code faile,please connect usb cable to device"},
        {"file record erase", kCmdErase, 4, 0,
         "Erase file faile,please connect usb cable to device"},
        {"file record write", kCmdWrite, 4, 4,
         "Write file faile,please connect usb cable to device"},
    };
    for (const Args& variant : {Args{}, Args{"--direct"}}) {
        const bool direct = !variant.empty();
        const FlashRun good = Flash(package, variant);
        ASSERT_EQ(good.status, 0) << good.err;
        // The handshake sends some of the same commands; look from the update's own on.
        const std::size_t updateStart = direct ? 0 : FindEvent(good.trace, StatusIs("Progress"));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.step) + (direct ? " (direct)" : " (update)"));
            const auto before = ReportsBefore(good.trace, c.code, c.occurrence, updateStart);
            ASSERT_TRUE(before);
            Args args = variant;
            args.insert(args.end(),
                        {"--emulate-fault", "vanish-after=" + std::to_string(*before + c.later)});
            const FlashRun run = Flash(package, args);
            ASSERT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(StatusTexts(run.trace).back(), kUpdateFailed);
            const auto messages = EventsNamed(run.trace, "message");
            if (direct && c.box) {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0]["text"], c.box);
                EXPECT_EQ(messages[0]["caption"], "update_direct");
            } else {
                EXPECT_TRUE(messages.empty());
            }
            EXPECT_TRUE(EventsNamed(run.trace, "sound").empty());
            EXPECT_FALSE(FileRecordWritten(run.flash));
        }
    }
}

// The over command is the last thing sent: the device already holds the update, but the run
// fails with a box in both programs.
TEST_F(FlashFailureTest, DeviceVanishingBeforeTheOverCommand) {
    const PackedPackage package = Pack({8192, 4096, 4096});
    for (const Args& variant : {Args{}, Args{"--direct"}}) {
        SCOPED_TRACE(variant.empty() ? "update" : "direct");
        const FlashRun good = Flash(package, variant);
        const auto before = ReportsBefore(good.trace, kCmdOver);
        ASSERT_TRUE(before);
        Args args = variant;
        args.insert(args.end(), {"--emulate-fault", "vanish-after=" + std::to_string(*before)});
        const FlashRun run = Flash(package, args);
        EXPECT_EQ(run.status, 1) << run.err;
        const auto messages = EventsNamed(run.trace, "message");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]["text"], "Send over command faile !");
        EXPECT_EQ(StatusTexts(run.trace).back(), kUpdateFailed);
        ExpectDeviceHolds(run.flash, package, Inspect(package, kStartTick));
    }
}

// A device that goes away during the handshake is looked for until the handshake gives up.
TEST_F(FlashFailureTest, DeviceVanishingDuringTheHandshakeEndsTheRun) {
    const PackedPackage package = Pack({8192});
    for (const char* fault : {"vanish-after=1", "vanish-after=3", "no-return"}) {
        SCOPED_TRACE(fault);
        const FlashRun run = Flash(package, {"--emulate-fault", fault});
        EXPECT_EQ(run.status, 1) << run.err;
        const auto texts = StatusTexts(run.trace);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(),
                  "No device, please connect usb cable to device ! \t\t\t\t\nNote: When "
                  "connecting a computer USB, you must ensure that the device is turned off. "
                  "\t\t\t\t");
        EXPECT_TRUE(AllErased(run.flash));
    }
}

TEST_F(FlashFailureTest, UsageErrorsExitWith2) {
    const PackedPackage package = Pack({4096});
    const Args cases[] = {
        {"--yes", "--no"},
        {"--tick", "x"},
        {"--tick", "4294967296"},
        {"--count", "0"},
        {"--continuous", "--count", "0"},
        {"--continuous", "--count", "-1"},
        {"--continuous", "--count", "abc"},
        {"--continuous", "--count", "0x10"},
        {"--count", "2"},  // without --continuous
        {"--retries", "1"},
        {"--continuous", "--retries", "x"},
        {"--emulate-devices", "-1"},
        {"--emulate-devices", "0x2"},
        {"--sha256", "abc"},
        {"--emulate-fault", "vanish-after"},
        {"--emulate-fault", "0:silent"},
        {"--emulate-fault", "sometimes"},
        {"--emulate-version", "50"},
        {"--emulate-chip", "EF1"},
        {"--emulate-reset-ms", "soon"},
        {"--trace", dir_.File("no/such/dir/trace.jsonl")},
        {"--frobnicate"},
        // An empty name is no file, not "none" nor the package beside the program.
        {"--trace", ""},
        {"--dump-flash", ""},
        {"--package", ""},
        {"--all", "--dump-flash", ""},
    };
    for (const auto& extra : cases) {
        Args args = {"flash", "--package", package.path, "--emulate", "--virtual-time"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.status, 2) << extra.front() << " " << extra.back() << "\n" << run.err;
        EXPECT_EQ(run.out.find("\"event\""), std::string::npos) << extra.front();
        // One clear line, not a 300-digit range.
        EXPECT_LT(run.err.size(), 400u) << run.err;
    }
    // The options of the emulated device mean nothing for a real one.
    const Args emulatorOnly[] = {
        {"--virtual-time"},          {"--dump-flash", dir_.File("d.bin")},
        {"--emulate-devices", "2"},  {"--emulate-fault", "silent"},
        {"--emulate-reset-ms", "5"}, {"--emulate-version", std::string(28, '0')},
        {"--emulate-chip", "EF16"},
    };
    for (const auto& extra : emulatorOnly) {
        Args args = {"flash", "--package", package.path};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.status, 2) << extra.front() << "\n" << run.err;
        EXPECT_NE(run.err.find("--emulate"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace updater::testing
