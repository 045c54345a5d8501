// update_cli flash --all: every device of an emulated hub updated at once, each judged by what
// it holds afterwards.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"
#include "tests/cli/flash_trace.h"

namespace updater::testing {
namespace {

using Args = std::vector<std::string>;

class FlashAllTest : public FlashCliTest {
  protected:
    // The "result" events of the run, by port: whether each port's device was updated.
    static std::map<std::string, bool> Results(const FlashRun& run) {
        std::map<std::string, bool> results;
        for (const auto& event : EventsNamed(run.trace, "result"))
            results[event.at("port").get<std::string>()] = event.at("updated").get<bool>();
        return results;
    }
};

TEST_F(FlashAllTest, EveryDeviceOnTheHubIsUpdatedInOneRun) {
    const PackedPackage package = Pack({16384, 8192, 4096});
    for (const Args& variant : {Args{}, Args{"--direct"}}) {
        SCOPED_TRACE(variant.empty() ? "update" : "direct");
        Args args = {"--all", "--emulate-devices", "4"};
        args.insert(args.end(), variant.begin(), variant.end());
        const FlashRun run = Flash(package, args);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.portFlash.size(), 4u);
        for (const auto& [port, flash] : run.portFlash) {
            SCOPED_TRACE(port);
            ExpectDeviceHolds(flash, package, Inspect(package, kStartTick));
        }
        const std::map<std::string, bool> expected = {
            {"1-1.1", true}, {"1-1.2", true}, {"1-1.3", true}, {"1-1.4", true}};
        EXPECT_EQ(Results(run), expected);
        // Every report belongs to a port.
        for (const auto& event : EventsNamed(run.trace, "report"))
            ASSERT_TRUE(event.contains("port"));
        const auto summary = EventsNamed(run.trace, "summary");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0].at("updated"), 4);
        EXPECT_EQ(summary[0].at("failed"), 0);
    }
}

// A fault on port 2 fails that port's update only; its neighbours are updated as if it were not
// there, and a device that comes back on another port is not taken for that port's device.
TEST_F(FlashAllTest, AFaultOnOnePortLeavesTheOthersUntouched) {
    const PackedPackage package = Pack({16384, 8192});
    const char* faults[] = {"2:vanish-after=100", "2:no-return", "2:silent", "2:return-port=4"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        const FlashRun run = Flash(
            package, {"--all", "--emulate-devices", "3", "--direct", "--emulate-fault", fault});
        EXPECT_EQ(run.status, 1) << run.err;
        const std::map<std::string, bool> expected = {
            {"1-1.1", true}, {"1-1.2", false}, {"1-1.3", true}};
        EXPECT_EQ(Results(run), expected);
        for (const char* port : {"1-1.1", "1-1.3"}) {
            SCOPED_TRACE(port);
            ASSERT_EQ(run.portFlash.count(port), 1u);
            ExpectDeviceHolds(run.portFlash.at(port), package, Inspect(package, kStartTick));
        }
        // The faulty device holds no finished update, wherever it went.
        ASSERT_EQ(run.portFlash.count("1-1.2"), 1u);
        EXPECT_FALSE(FileRecordWritten(run.portFlash.at("1-1.2")));
        // Nothing of port 2's session reached another port.
        for (const auto& event : EventsNamed(run.trace, "open")) {
            if (event.at("port") == "1-1.2" || event.at("devices") == 0)
                continue;
            EXPECT_NE(event.at("port"), "1-1.4");
        }
    }
}

// A device that comes back from its reset on a neighbour's port, while the neighbour's own device
// is away for its reset, takes that device's place. The neighbour's session knows it is not the
// device it switched by its USB serial number, and writes nothing into it; both ports fail.
TEST_F(FlashAllTest, OnlyTheDeviceThatLeftAPortIsWrittenThere) {
    const PackedPackage package = Pack({16384, 8192});
    const FlashRun moved = Flash(package, {"--all", "--emulate-devices", "2", "--direct",
                                           "--emulate-fault", "1:return-port=2"});
    EXPECT_EQ(moved.status, 1) << moved.err;
    const std::map<std::string, bool> bothFailed = {{"1-1.1", false}, {"1-1.2", false}};
    EXPECT_EQ(Results(moved), bothFailed);
    for (const auto& event : EventsNamed(moved.trace, "result")) {
        EXPECT_EQ(event.at("step"), "reconnect");
        if (event.at("port") == "1-1.2") {
            EXPECT_EQ(event.at("why"),
                      "reconnect step failed: another device came back (serial EMU-0001, not "
                      "EMU-0002)");
        }
    }
    // Port 2 sent nothing after its switch: no layout, erase or write reached the newcomer.
    for (const auto& event : EventsNamed(moved.trace, "report")) {
        const auto frame = FrameOf(event);
        if (event.at("port") == "1-1.2" && frame) {
            EXPECT_TRUE(frame->code == kCmdIdentify || frame->code == kCmdEnterUpdate)
                << event.dump();
        }
    }
    // The device that moved (port 1's dump) holds nothing.
    ASSERT_EQ(moved.portFlash.count("1-1.1"), 1u);
    EXPECT_TRUE(AllErased(moved.portFlash.at("1-1.1")));

    // A single run's link keeps to no port: the device that left is taken wherever it comes back.
    const FlashRun elsewhere = Flash(package, {"--direct", "--emulate-fault", "return-port=3"});
    ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
    ExpectDeviceHolds(elsewhere.flash, package, Inspect(package, kStartTick));
}

// The count bounds the devices of a run on every port: no more ports start than it allows, and
// the replacements on each port stop once it is reached.
TEST_F(FlashAllTest, ContinuousModeUpdatesNoMoreDevicesThanTheCount) {
    const PackedPackage package = Pack({4096});
    struct Case {
        int devices;  // on the hub at the start
        int count;
        std::size_t ports;  // that take part
    };
    for (const Case& c : {Case{4, 1, 1}, Case{4, 3, 3}, Case{2, 5, 2}}) {
        SCOPED_TRACE(std::to_string(c.devices) + " devices, --count " + std::to_string(c.count));
        const FlashRun run =
            Flash(package, {"--all", "--continuous", "--direct", "--emulate-devices",
                            std::to_string(c.devices), "--count", std::to_string(c.count)});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto summary = EventsNamed(run.trace, "summary");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0].at("updated"), c.count);
        EXPECT_EQ(summary[0].at("failed"), 0);
        EXPECT_EQ(EventsNamed(run.trace, "result").size(), static_cast<std::size_t>(c.count));
        std::set<std::string> reached;
        for (const auto& event : EventsNamed(run.trace, "report"))
            reached.insert(event.at("port").get<std::string>());
        EXPECT_EQ(reached.size(), c.ports);
        // Only the ports that took part leave a dump.
        EXPECT_EQ(run.portFlash.size(), c.ports);
    }
}

// In virtual time the ports' waits pass side by side: each port sees its device leave and the
// replacement arrive, as on the real clock.
TEST_F(FlashAllTest, ContinuousModeUpdatesTheReplacementsOnEachPort) {
    const PackedPackage package = Pack({8192});
    const FlashRun run =
        Flash(package, {"--all", "--emulate-devices", "2", "--continuous", "--count", "6"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto summary = EventsNamed(run.trace, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].at("updated"), 6);
    EXPECT_EQ(summary[0].at("failed"), 0);
    EXPECT_EQ(summary[0].at("ports").size(), 2u);
    ASSERT_EQ(run.portFlash.size(), 2u);
    for (const auto& [port, flash] : run.portFlash)
        ExpectDeviceHolds(flash, package, Inspect(package, kStartTick));
}

// A hub holds at most 127 devices; each takes memory only for what is written into it, so a full
// hub is updated in one run, and a larger one is a usage error before anything happens.
TEST_F(FlashAllTest, AHubHoldsAtMost127Devices) {
    const PackedPackage package = Pack({4096});
    struct Case {
        const char* devices;
        int status;
    };
    for (const Case& c : {Case{"127", 0}, Case{"128", 2}, Case{"300", 2}}) {
        SCOPED_TRACE(c.devices);
        const CliResult run =
            RunCli({"flash", "--package", package.path, "--emulate", "--virtual-time", "--all",
                    "--direct", "--json", "--emulate-devices", c.devices});
        ExpectNoSanitizerReport(run.err);
        ASSERT_EQ(run.status, c.status) << run.err;
        if (c.status == 2) {
            EXPECT_NE(run.err.find("from 0 to 127"), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
            continue;
        }
        std::istringstream lines(run.out);
        nlohmann::json summary;
        for (std::string line; std::getline(lines, line);) {
            const auto event = nlohmann::json::parse(line);
            if (event.at("event") == "summary")
                summary = event;
        }
        ASSERT_FALSE(summary.is_null()) << run.out;
        EXPECT_EQ(summary.at("updated"), 127);
        EXPECT_EQ(summary.at("failed"), 0);
    }
}

}  // namespace
}  // namespace updater::testing
