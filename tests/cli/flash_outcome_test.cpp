// Each way an update can end, through update_cli flash on its own, in continuous mode and on
// every port: its exit status, the summary, and on every port the outcome's kind and step.

#include <gtest/gtest.h>

#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"
#include "tests/cli/flash_trace.h"

namespace updater::testing {
namespace {

using Args = std::vector<std::string>;

class FlashOutcomeTest : public FlashCliTest {};

TEST_F(FlashOutcomeTest, EachOutcomeGivesItsExitStatusSummaryAndReason) {
    const PackedPackage package = Pack({8192, 4096});
    const std::string versionText = Inspect(package)["versionText"].get<std::string>();
    const std::string sameVersion = "50" + versionText.substr(2);  // 'P', then the package's
    struct Case {
        const char* name;
        Args args;         // besides --emulate --virtual-time
        int status;        // of the single run, the continuous run and the run on every port
        const char* kind;  // of the port's "result" event
        const char* step;
        const char* why;
    };
    const Case cases[] = {
        {"updated", {"--direct"}, 0, "updated", "", ""},
        {"gone before the layout",
         {"--direct", "--emulate-fault", "vanish-after=4"},
         1,
         "failed",
         "layout",
         "layout step failed"},
        {"not back from the reset",
         {"--direct", "--emulate-fault", "no-return"},
         1,
         "failed",
         "reconnect",
         "reconnect step failed"},
        {"gone while erasing",
         {"--direct", "--emulate-fault", "vanish-after=8"},
         1,
         "failed",
         "erase",
         "erase step failed"},
        {"gone while writing",
         {"--direct", "--emulate-fault", "vanish-after=20"},
         1,
         "failed",
         "write",
         "write step failed"},
        {"declined",
         {"--direct", "--emulate-version", sameVersion, "--no"},
         1,
         "declined",
         "",
         "it has the package's version and the update was declined"},
        {"the handshake gave up",
         {"--emulate-fault", "no-return"},
         1,
         "gave-up",
         "",
         "No device, please connect usb cable to device ! \t\t\t\t\nNote: When connecting a "
         "computer USB, you must ensure that the device is turned off. \t\t\t\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FlashRun single = Flash(package, c.args);
        EXPECT_EQ(single.status, c.status) << single.err;

        Args continuous = c.args;
        continuous.insert(continuous.end(), {"--continuous", "--retries", "0"});
        const FlashRun line = Flash(package, continuous);
        EXPECT_EQ(line.status, c.status) << line.err;
        // A declined device and a handshake that gave up end the run before any update ran:
        // there is nothing to sum up.
        const auto summary = EventsNamed(line.trace, "summary");
        const bool ran = std::string(c.kind) == "updated" || std::string(c.kind) == "failed";
        const bool updated = c.status == 0;
        ASSERT_EQ(summary.size(), ran ? 1u : 0u);
        if (ran) {
            EXPECT_EQ(summary[0].at("updated"), updated ? 1 : 0);
            EXPECT_EQ(summary[0].at("failed"), updated ? 0 : 1);
            EXPECT_NE(line.out.find(updated ? "1 device(s) updated, 0 failed"
                                            : "0 device(s) updated, 1 failed"),
                      std::string::npos)
                << line.out;
        }

        Args all = c.args;
        all.insert(all.end(), {"--all", "--emulate-devices", "2", "--emulate-fault"});
        all.push_back("2:vanish-after=1");  // the second port's device always fails early
        const FlashRun hub = Flash(package, all);
        EXPECT_EQ(hub.status, 1) << hub.err;
        const auto results = EventsNamed(hub.trace, "result");
        const auto first = std::find_if(results.begin(), results.end(),
                                        [](const auto& e) { return e.at("port") == "1-1.1"; });
        ASSERT_NE(first, results.end());
        EXPECT_EQ(first->at("updated"), updated);
        EXPECT_EQ(first->at("outcome"), c.kind);
        EXPECT_EQ(first->at("step"), c.step);
        EXPECT_EQ(first->at("why"), c.why);
    }
}

// A package that is refused never reaches a device, whichever way the run would go.
TEST_F(FlashOutcomeTest, ARefusedPackageEndsEveryRunWithOneBeforeAnyDevice) {
    const PackedPackage package = Pack({8192});
    const PackedPackage broken = Edited(package, "broken.bin", [](std::vector<std::uint8_t>& b) {
        b[b.size() - 1] ^= 0xFF;  // the program's last byte: its check byte no longer holds
    });
    for (const Args& args : {Args{}, Args{"--continuous"}, Args{"--all"}}) {
        const FlashRun run = Flash(broken, args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(EventsNamed(run.trace, "report").empty());
        EXPECT_TRUE(AllErased(run.flash));
    }
}

}  // namespace
}  // namespace updater::testing
