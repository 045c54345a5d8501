#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/clock/virtual_clock.h"
#include "device/commands.h"
#include "device/hid_link.h"
#include "device/hidraw/hidraw_backend.h"
#include "device/hidraw/tests/mock_hidraw_tree.h"
#include "device/hidraw/tests/report_responder.h"
#include "device/identify.h"
#include "device/instance_marker/process_local_markers.h"
#include "emulator/device_frame.h"
#include "emulator/emulated_device.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using testing::MockHidrawTree;
using testing::ReportResponder;

// Bounds a wait that ends as soon as the device has acted; it only keeps a broken build from
// hanging.
constexpr auto kReactionBound = 10s;

constexpr std::uint32_t kSector = 16;
constexpr std::uint32_t kPage = kSector * emu::kSectorSize / emu::kPageSize;

// The emulated device on the device end of the node. The responder's thread feeds it while the
// test looks at it; the lock keeps the two apart.
class DeviceBehindNode {
  public:
    // Hands `frame` to the device and sends back every reply it queued, without report IDs.
    std::optional<std::vector<std::uint8_t>> Answer(std::span<const std::uint8_t> frame) {
        std::vector<std::uint8_t> replies;
        {
            std::lock_guard lock(mutex_);
            device_.HandleOutput(frame);
            while (const auto reply = device_.TakeReply())
                replies.insert(replies.end(), reply->begin() + 1, reply->end());
        }
        changed_.notify_all();
        if (replies.empty())
            return std::nullopt;
        return replies;
    }

    template <typename Fn>
    auto With(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return fn(device_);
    }

    // Waits until `condition(device)` holds; false when it did not within kReactionBound.
    template <typename Condition>
    bool WaitUntil(Condition condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kReactionBound, [&] { return condition(device_); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    emu::EmulatedDevice device_;
};

// A link over the hidraw backend, with the emulated device behind /dev/hidraw0.
class HidrawLink : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tree_.Active())
            GTEST_SKIP() << MockHidrawTree::kInactive;
        tree_.AddDevice(0, HidrawBackend::kUpdaterDevice);
        link_.Attach(&backend_, &markers_);
    }

    // Opens the link, then lets the device answer: once the tree has made the node, its device
    // end reads as hung up until the node is opened, and the responder stops at a hang-up.
    void OpenAndServe() {
        ASSERT_EQ(link_.Open(), 1);
        const int deviceEnd = tree_.DeviceEnd(0);
        ASSERT_GE(deviceEnd, 0);
        responder_ = std::make_unique<ReportResponder>(
            deviceEnd,
            [this](std::span<const std::uint8_t> frame) { return device_.Answer(frame); });
    }

    void TearDown() override {
        link_.Close();
        link_.Attach(nullptr, nullptr);
        responder_.reset();
    }

    // The close's stop pulse passes in virtual time; transfers wait on the node, not the clock.
    VirtualClock clock_{1000};
    ScopedClock scope_{clock_};
    MockHidrawTree tree_;
    DeviceBehindNode device_;
    std::unique_ptr<ReportResponder> responder_;
    HidrawBackend backend_;
    ProcessLocalMarkers markers_;
    HidLink link_;
};

// Update mode, entered as the device does it, and zeros on the page the test writes: programming
// only clears bits, so the page comes out as written only when the erase took.
void PrepareForUpdate(emu::EmulatedDevice& device) {
    device.HandleOutput(emu::BuildCommandReport(emu::Command::EnterUpdate, emu::kModeChangeArg1,
                                                emu::kModeChangeArg2));
    device.CompleteReset();
    device.HandleOutput(emu::BuildCommandReport(emu::Command::Write, kPage, 1));
    const std::array<std::uint8_t, emu::kPayloadLength> zeros{};
    for (std::uint32_t i = 0; i < emu::kPageSize / emu::kPayloadLength; ++i)
        device.HandleOutput(emu::BuildDataReport(zeros));
}

TEST_F(HidrawLink, IdentifiesErasesAndWritesTheEmulatedDeviceThroughTheNode) {
    ASSERT_NO_FATAL_FAILURE(OpenAndServe());
    const Identification identification = IdentifyDevice(link_, PackageVersion{});
    EXPECT_EQ(identification.bytes, 64u);
    EXPECT_EQ(identification.identity.flashCode, "F20");

    device_.With(PrepareForUpdate);
    // Every byte value, so a node that changed control characters would show.
    std::array<std::uint8_t, emu::kPageSize> data;
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    EXPECT_TRUE(EraseSectors(link_, kSector, 1));
    EXPECT_TRUE(WritePages(link_, nullptr, data.data(), kPage, 1));

    // The last data report may still be on its way through the node. One page came from the
    // preparation.
    ASSERT_TRUE(device_.WaitUntil(
        [](const emu::EmulatedDevice& device) { return device.counters().pagesWritten == 2; }));
    device_.With([&](const emu::EmulatedDevice& device) {
        const auto written = device.flash().begin() + std::ptrdiff_t{kPage} * emu::kPageSize;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), written));
        EXPECT_EQ(device.counters().sectorsErased, 1u);
        EXPECT_EQ(device.counters().protocolErrors, 0u);
    });
}

}  // namespace
}  // namespace updater
