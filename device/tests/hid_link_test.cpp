#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>

#include "device/tests/link_fixture.h"

namespace updater {
namespace {

using testing::FakeConnection;
using testing::Report;

class HidLinkTest : public testing::LinkTest {};

TEST_F(HidLinkTest, OpenKeepsTheFirstMatchingDeviceOnly) {
    backend_.interfaces = {
        {"other", {0x0416, 0xB502}}, {"broken", {0x0416, 0xB501}, false}, {"first"}, {"second"}};
    EXPECT_EQ(link_.Open(), 1);
    EXPECT_TRUE(link_.devicePresent());
    EXPECT_EQ(backend_.opened, (std::vector<std::string>{"other", "first"}));
    EXPECT_FALSE(backend_.connection("other"));  // a mismatch is closed at once
    EXPECT_EQ(markers_.created, (std::vector<std::string>{"ORVO_UPDATER"}));
    EXPECT_EQ(markers_.live, 1);
}

TEST_F(HidLinkTest, OpenFindsNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<std::string> refusal;  // why the device found was kept closed
        OpenMiss miss;
    };
    const Case cases[] = {
        {"no matching device",
         [&] {
             backend_.interfaces = {{"mouse", {0x046D, 0xC077}}};
         },
         std::nullopt, OpenMiss::NoDevice},
        {"interface list unavailable", [&] { backend_.listUnavailable = true; }, std::nullopt,
         OpenMiss::NoDevice},
        {"the matching device cannot be opened",
         [&] {
             backend_.interfaces = {{"broken", {0x0416, 0xB501}, false}};
         },
         std::nullopt, OpenMiss::NoDevice},
        // A device that is there but held is not reported as missing.
        {"another updater holds the marker",
         [&] { markers_.nextStatus = MarkerStatus::AlreadyExists; }, std::nullopt,
         OpenMiss::HeldByAnotherUpdater},
        // Nothing would keep another updater off the device: it is not written unprotected.
        {"no marker can be made where other updaters look",
         [&] { markers_.nextStatus = MarkerStatus::Unavailable; }, "no place",
         OpenMiss::Unprotected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend_ = {};
        backend_.interfaces = {{"hid0"}};
        markers_.nextStatus = MarkerStatus::Created;
        c.arrange();
        EXPECT_EQ(link_.Open(), 0);
        EXPECT_FALSE(link_.devicePresent());
        EXPECT_FALSE(link_.device().connection());
        EXPECT_FALSE(backend_.connection("hid0"));  // nothing left open
        EXPECT_EQ(markers_.live, 0);
        EXPECT_EQ(link_.OpenRefusal(), c.refusal);
        EXPECT_EQ(link_.LastOpenMiss(), c.miss);
    }
    // The next Open that keeps a device has nothing to say.
    markers_.nextStatus = MarkerStatus::Created;
    EXPECT_EQ(link_.Open(), 1);
    EXPECT_EQ(link_.OpenRefusal(), std::nullopt);
    EXPECT_EQ(link_.LastOpenMiss(), OpenMiss::None);
}

TEST_F(HidLinkTest, MarkerThatCannotBeCreatedStillKeepsTheDevice) {
    markers_.nextStatus = MarkerStatus::Failed;
    EXPECT_EQ(link_.Open(), 1);
}

TEST_F(HidLinkTest, ReopenGivesTheStopPulseAndTakesTheMarkerAfresh) {
    auto first = OpenDevice();
    const auto sleptBefore = clock_.SleptMs();
    std::weak_ptr<FakeConnection> weakFirst = first;
    first.reset();
    EXPECT_EQ(link_.Open(), 1);
    EXPECT_EQ(clock_.SleptMs() - sleptBefore, kStopPulseMs);
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_EQ(markers_.created.size(), 2u);
    EXPECT_EQ(markers_.live, 1);
    EXPECT_FALSE(link_.device().stop.IsRaised());

    // Close with nothing open: no pulse, counts cleared.
    link_.Close();
    const auto sleptAfter = clock_.SleptMs();
    link_.Close();
    EXPECT_EQ(clock_.SleptMs(), sleptAfter);
    EXPECT_FALSE(link_.devicePresent());
    EXPECT_EQ(markers_.live, 0);
}

TEST_F(HidLinkTest, CommandReportCarriesThePayloadThenFiller) {
    const auto device = OpenDevice();
    const std::uint8_t payload[18] = {1,  2,  3,  4,  5,  6,  7,  8,  9,
                                      10, 11, 12, 13, 14, 15, 16, 17, 18};
    std::uint32_t count = 0;
    ASSERT_TRUE(link_.SendReport(payload, 18, count));
    EXPECT_EQ(count, 64u);
    ASSERT_EQ(device->written.size(), 1u);
    const Report& report = device->written[0];
    ASSERT_EQ(report.size(), 65u);
    EXPECT_EQ(report[0], 0);
    EXPECT_TRUE(std::equal(payload, payload + 18, report.begin() + 1));
    EXPECT_TRUE(std::all_of(report.begin() + 19, report.end(), [](auto b) { return b == 0xCC; }));
    EXPECT_EQ(device->timeouts, std::vector<std::uint32_t>{kReportTimeoutMs});
}

TEST_F(HidLinkTest, ReceivedPayloadIsCopiedByItsCount) {
    const auto device = OpenDevice();
    std::vector<std::uint8_t> payload(64);
    for (std::size_t i = 0; i < 64; ++i)
        payload[i] = static_cast<std::uint8_t>(i + 1);
    device->replies.push_back(testing::ReplyReport(payload));
    std::array<std::uint8_t, 64> out{};
    std::uint32_t count = 0;
    ASSERT_TRUE(link_.ReceiveReport(out.data(), count));
    EXPECT_EQ(count, 64u);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin()));
    // Nothing more comes: the read times out and nothing is copied.
    out.fill(0xEE);
    EXPECT_FALSE(link_.ReceiveReport(out.data(), count));
    EXPECT_EQ(out[0], 0xEE);
}

TEST_F(HidLinkTest, SystemByteCountsBelowTwoFailAndCountsAbove65AreCut) {
    const auto device = OpenDevice();
    struct Case {
        std::uint32_t systemBytes;
        bool received;
        std::uint32_t count;
    };
    for (const Case c : {Case{0, false, 0}, Case{1, false, 0}, Case{2, true, 1}, Case{65, true, 64},
                         Case{200, true, 64}}) {
        device->replies.push_back(testing::ReplyReport(std::vector<std::uint8_t>(64, 7)));
        device->replyByteCounts.push_back(c.systemBytes);
        std::array<std::uint8_t, 64> out{};
        std::uint32_t count = 99;
        EXPECT_EQ(link_.ReceiveReport(out.data(), count), c.received) << c.systemBytes;
        if (c.received) {
            EXPECT_EQ(count, c.count) << c.systemBytes;
        }
    }
}

TEST_F(HidLinkTest, ExchangeGivesUpAfterFiveAttemptsWhileTheLockIsHeld) {
    const auto device = OpenDevice();
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        EXPECT_TRUE(link_.LockIo());  // free: the first attempt takes it
        locked.set_value();
        release.get_future().wait();
        link_.UnlockIo();
    });
    locked.get_future().wait();
    const auto before = clock_.NowMs();
    std::uint32_t count = 0;
    const std::uint8_t payload[1] = {0};
    EXPECT_FALSE(link_.SendReport(payload, 1, count));
    EXPECT_FALSE(link_.ReceiveReport(nullptr, count));
    EXPECT_EQ(clock_.NowMs() - before, 2u * kLockAttempts * kLockPauseMs);
    release.set_value();
    holder.join();
    EXPECT_TRUE(device->written.empty());
}

TEST_F(HidLinkTest, StopWinsOverATransferThatCompletedAndIsLowered) {
    const auto device = OpenDevice();
    device->raiseStopOnTransfer = true;
    std::uint32_t bytes = 5;
    const std::uint8_t report[65] = {};
    EXPECT_FALSE(link_.device().WriteReport(report, 65, bytes, 200));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(link_.device().stop.IsRaised());
    EXPECT_EQ(device->written.size(), 1u);
}

TEST_F(HidLinkTest, CloseFromAnotherThreadEndsAPendingReadBeforeReleasingTheDevice) {
    backend_.prepare = [](FakeConnection& c) { c.blockReadsUntilStop = true; };
    OpenDevice();
    FakeConnection::destroyedDuringTransfer = false;
    auto reader = std::async(std::launch::async, [this] {
        std::uint32_t count = 0;
        // Without the stop this read would wait for a minute.
        return link_.ReceiveReport(nullptr, count, 60'000);
    });
    // Closing raises the stop; the read ends with it whenever it started.
    while (reader.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        link_.Close();
    }
    EXPECT_FALSE(reader.get());
    EXPECT_FALSE(FakeConnection::destroyedDuringTransfer);
    EXPECT_FALSE(backend_.connection("hid0"));
    // The next session starts without the old stop.
    EXPECT_EQ(link_.Open(), 1);
    EXPECT_FALSE(link_.device().stop.IsRaised());
}

TEST_F(HidLinkTest, HaltedLinkSendsNothingAndOpensNothing) {
    const auto device = OpenDevice();
    link_.Halt();
    std::uint32_t count = 0;
    const std::uint8_t payload[1] = {0};
    EXPECT_FALSE(link_.SendReport(payload, 1, count));
    EXPECT_EQ(link_.Open(), 0);
    EXPECT_TRUE(device->written.empty());
}

TEST_F(HidLinkTest, ObserverSeesEveryReportTransferredAndEveryOpenAndClose) {
    std::vector<std::pair<ReportDirection, Report>> seen;
    std::vector<std::string> events;
    link_.SetObserver(
        {[&](ReportDirection d, std::span<const std::uint8_t> r) {
             seen.emplace_back(d, Report(r.begin(), r.end()));
         },
         [&](std::int32_t devices) { events.push_back("open " + std::to_string(devices)); },
         [&] { events.push_back("close"); }});
    const auto device = OpenDevice();
    device->replies.push_back(testing::ReplyReport(std::vector<std::uint8_t>{9}));
    std::uint32_t count = 0;
    const std::uint8_t payload[1] = {5};
    ASSERT_TRUE(link_.SendReport(payload, 1, count));
    ASSERT_TRUE(link_.ReceiveReport(nullptr, count));
    EXPECT_FALSE(link_.ReceiveReport(nullptr, count));  // a failed read is not a report
    // A short report is seen with the bytes that came, not with what the buffer held before.
    device->replies.push_back(testing::ReplyReport(std::vector<std::uint8_t>{7, 7, 7}));
    device->replyByteCounts.push_back(3);
    ASSERT_TRUE(link_.ReceiveReport(nullptr, count));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, ReportDirection::Out);
    EXPECT_EQ(seen[0].second, device->written[0]);
    EXPECT_EQ(seen[1].first, ReportDirection::In);
    EXPECT_EQ(seen[1].second[1], 9);
    EXPECT_EQ(seen[2].second, (Report{0, 7, 7}));
    link_.Close();
    backend_.interfaces.clear();
    link_.Open();
    EXPECT_EQ(events, (std::vector<std::string>{"open 1", "close", "open 0"}));

    // Once halted (the process is ending) the observer hears of nothing more.
    backend_.interfaces = {{"hid0"}};
    OpenDevice();
    link_.Halt();
    link_.Close();
    link_.Open();
    EXPECT_EQ(events.size(), 4u);
}

// An update holds the marker from its first Open to its end, across the closes of the device's
// reset; without a hold every Close lets it go.
TEST_F(HidLinkTest, AHoldKeepsTheMarkerAcrossClosesUntilItEnds) {
    {
        MarkerHold hold(link_);
        EXPECT_EQ(markers_.live, 0);  // nothing to hold before the first Open
        OpenDevice();
        link_.Close();
        EXPECT_EQ(markers_.live, 1);
        OpenDevice();
        OpenDevice();
        EXPECT_EQ(markers_.created.size(), 1u);  // taken once, not again at each Open
        link_.Close();
        EXPECT_EQ(markers_.live, 1);
    }
    EXPECT_EQ(markers_.live, 0);

    // A hold that ends with the device open leaves the marker to the next Close.
    {
        MarkerHold hold(link_);
        OpenDevice();
    }
    EXPECT_EQ(markers_.live, 1);
    link_.Close();
    EXPECT_EQ(markers_.live, 0);
}

// A signal handler halts the link: the transfer in flight ends on the stop and nothing more
// goes out or opens.
TEST_F(HidLinkTest, HaltFromASignalEndsTheTransferInFlightAndBlocksTheRest) {
    backend_.prepare = [](FakeConnection& c) { c.blockReadsUntilStop = true; };
    const auto device = OpenDevice();
    auto read = std::async(std::launch::async, [this] {
        std::uint32_t count = 0;
        // Without the stop this read would wait for a minute.
        return link_.ReceiveReport(nullptr, count, 60'000);
    });
    link_.HaltFromSignal();
    EXPECT_FALSE(read.get());
    std::uint32_t count = 0;
    const std::uint8_t payload[1] = {0};
    EXPECT_FALSE(link_.SendReport(payload, 1, count));
    EXPECT_EQ(link_.Open(), 0);
    EXPECT_TRUE(device->written.empty());
}

}  // namespace
}  // namespace updater
