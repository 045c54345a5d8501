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
    EXPECT_FALSE(ReportsBefore(run.trace, CMD_OVER));
    // The dump is the last device's.
    ExpectDeviceHolds(run.flash, package, Inspect(package, kStartTick));
}

// A device whose update failed stays connected; the poll hands it over again, and the run
// ends with 1 after the number of updates asked for.
TEST_F(FlashContinuousTest, FailingDeviceIsRetriedUntilTheCount) {
    const PackedPackage package = Pack({8192});
    const FlashRun run =
        Flash(package, {"--continuous", "--count", "2", "--direct", "--emulate-fault", "silent"});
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
}

}  // namespace
}  // namespace updater::testing
