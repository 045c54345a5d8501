// Continuous mode of update_cli flash: one emulated device after another, and the retry of a
// device whose update failed.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"
#include "tests/cli/flash_trace.h"

namespace updater::testing {
namespace {

constexpr const char* kSuccess = "Updata success !";
constexpr const char* kUpdateFailed = "Updata faile,please connect usb cable to device !";

using Args = std::vector<std::string>;

class FlashContinuousTest : public FlashCliTest {};

// The device counts of the poll's opens between the end of update `k` (its last status
// `endText`) and the next one.
std::vector<int> OpensAfter(const Trace& trace, const std::string& endText, int k) {
    std::size_t end = 0;
    for (int i = 0; i <= k; ++i)
        end = FindEvent(trace, StatusIs(endText), i == 0 ? 0 : end + 1);
    std::vector<int> devices;
    for (std::size_t i = end + 1; i < trace.size() && trace[i]["event"] != "status"; ++i) {
        if (trace[i]["event"] == "open")
            devices.push_back(trace[i]["devices"].get<int>());
    }
    return devices;
}

TEST_F(FlashContinuousTest, UpdatesThreeDevicesOneAfterAnother) {
    const PackedPackage package = Pack({8192, 4096, 4096});
    const FlashRun run = Flash(package, {"--continuous", "--emulate-devices", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto texts = StatusTexts(run.trace);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kSuccess), 3);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kUpdateFailed), 0);

    // Between two updates the poll sees the updated device, then no device (twice at least,
    // which forgets it), then the next one on three polls in a row before handing it over.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const auto opens = OpensAfter(run.trace, kSuccess, k);
        const auto absent = std::find(opens.begin(), opens.end(), 0);
        ASSERT_NE(absent, opens.end());
        EXPECT_GE(std::count(absent, opens.end(), 0), 2);
        const auto present = std::find(absent, opens.end(), 1);
        EXPECT_GE(opens.end() - present, 3);
        EXPECT_EQ(std::count(present, opens.end(), 0), 0);
    }
    // Continuous mode leaves every device in update mode: no over command.
    EXPECT_FALSE(ReportsBefore(run.trace, kCmdOver));
    // The dump is the last device's.
    ExpectDeviceHolds(run.flash, package, Inspect(package, kStartTick));
}

// A device whose update failed stays connected; the poll hands it over again while its retries
// last, then the run counts it as failed. No further device comes: the run ends with 1.
TEST_F(FlashContinuousTest, FailingDeviceIsRetriedThenGivenUp) {
    const PackedPackage package = Pack({8192});
    const FlashRun run = Flash(package, {"--continuous", "--count", "2", "--retries", "1",
                                         "--direct", "--emulate-fault", "silent"});
    ASSERT_EQ(run.status, 1) << run.err;
    const auto texts = StatusTexts(run.trace);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kUpdateFailed), 2);
    // Both attempts met the same fault: the program erase is never confirmed.
    const auto messages = EventsNamed(run.trace, "message");
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages)
        EXPECT_EQ(m["text"], "Updata faile ,please connect usb cable to device !");
    // The device never left: the poll found it three times and handed it over.
    const auto opens = OpensAfter(run.trace, kUpdateFailed, 0);
    EXPECT_GE(opens.size(), 3u);
    EXPECT_EQ(std::count(opens.begin(), opens.end(), 0), 0);
    EXPECT_FALSE(FileRecordWritten(run.flash));
    const auto summary = EventsNamed(run.trace, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["updated"], 0);
    EXPECT_EQ(summary[0]["failed"], 1);
    EXPECT_EQ(summary[0]["attempts"], 2);
    EXPECT_NE(run.err.find("no further device can come"), std::string::npos) << run.err;
}

// Devices are counted, not attempts: a device that failed once and then succeeded is one
// device, and every device connected gets its update.
TEST_F(FlashContinuousTest, ARetriedDeviceCountsOnce) {
    const PackedPackage package = Pack({8192, 4096, 4096});
    const FlashRun run = Flash(package, {"--continuous", "--emulate-devices", "3", "--direct",
                                         "--emulate-fault", "2:short-reply=3"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto texts = StatusTexts(run.trace);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kSuccess), 3);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kUpdateFailed), 1);
    const auto summary = EventsNamed(run.trace, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["updated"], 3);
    EXPECT_EQ(summary[0]["failed"], 0);
    EXPECT_EQ(summary[0]["attempts"], 4);
    ExpectDeviceHolds(run.flash, package, Inspect(package, kStartTick));
}

// The dump is of the device that was updated last, not of one connected after it.
TEST_F(FlashContinuousTest, TheDumpHoldsTheDeviceUpdatedLast) {
    const PackedPackage package = Pack({8192, 4096, 4096});
    for (const Args& extra : {Args{"--emulate-devices", "2"},
                              Args{"--continuous", "--emulate-devices", "2", "--count", "1"}}) {
        SCOPED_TRACE(extra.front());
        const FlashRun run = Flash(package, extra);
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectDeviceHolds(run.flash, package, Inspect(package, kStartTick));
    }
}

// Once no device can come any more, the run says so and ends, instead of polling for ever.
TEST_F(FlashContinuousTest, TheRunEndsWhenNoDeviceCanCome) {
    const PackedPackage package = Pack({8192});
    const FlashRun good = Flash(package, {"--direct"});
    const auto layout = ReportsBefore(good.trace, kCmdLayout);
    ASSERT_TRUE(layout);
    const Args cases[] = {
        {"--emulate-devices", "0", "--wait"},
        {"--continuous", "--emulate-devices", "0", "--wait"},
        {"--continuous", "--count", "3", "--emulate-devices", "2"},
        // A device that fails and goes away for good.
        {"--continuous", "--direct", "--emulate-fault", "vanish-after=" + std::to_string(*layout)},
    };
    for (const auto& extra : cases) {
        SCOPED_TRACE(extra.back());
        const FlashRun run = Flash(package, extra);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("no further device can come"), std::string::npos) << run.err;
        EXPECT_LT(run.traceText.size(), 1u << 20);
    }
}

// A failed device that goes away counts as failed; the next device still gets its update.
TEST_F(FlashContinuousTest, AFailedDeviceThatLeavesIsCountedAndTheNextIsUpdated) {
    const PackedPackage package = Pack({8192});
    const FlashRun good = Flash(package, {"--direct"});
    const auto layout = ReportsBefore(good.trace, kCmdLayout);
    ASSERT_TRUE(layout);
    const FlashRun run =
        Flash(package, {"--continuous", "--direct", "--emulate-devices", "2", "--emulate-fault",
                        "1:vanish-after=" + std::to_string(*layout)});
    EXPECT_EQ(run.status, 1) << run.err;
    const auto summary = EventsNamed(run.trace, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["updated"], 1);
    EXPECT_EQ(summary[0]["failed"], 1);
    ExpectDeviceHolds(run.flash, package, Inspect(package, kStartTick));
}

// The poll runs every 200 ms: what one poll costs (the stop pulse of its open) does not add up.
TEST_F(FlashContinuousTest, PollsComeEvery200Milliseconds) {
    const PackedPackage package = Pack({8192});
    const FlashRun run = Flash(package, {"--continuous", "--emulate-devices", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The polls while the updated device stays and after it has gone; a poll that keeps the
    // next device open ends the series (the next open pays for closing it first).
    const std::size_t end = FindEvent(run.trace, StatusIs(kSuccess));
    std::vector<std::uint64_t> opens;
    for (std::size_t i = end + 1; i + 1 < run.trace.size(); ++i) {
        if (run.trace[i]["event"] != "open")
            continue;
        opens.push_back(run.trace[i]["t"].get<std::uint64_t>());
        if (run.trace[i]["devices"] == 1 && run.trace[i + 1]["event"] != "close")
            break;
    }
    ASSERT_GE(opens.size(), 8u);
    for (std::size_t i = 1; i < opens.size(); ++i)
        EXPECT_EQ(opens[i] - opens[i - 1], 200u) << i;
}

}  // namespace
}  // namespace updater::testing
