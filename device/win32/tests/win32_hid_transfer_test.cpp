/*
 * Exercises Win32HidConnection's Read and Write against a PipeDeviceEnd. It checks that reports
 * cross whole, that a timeout, a stop signal and an unplug each end a transfer with their own
 * status, and that the connection recovers after a timeout or a stop. StartRead runs a read on
 * another thread so the test can raise the stop or unplug while the read waits. Win32Errors
 * checks, on its own, how Win32 error codes map to statuses.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <future>
#include <vector>

#include "device/win32/tests/pipe_device_end.h"
#include "device/win32/win32_hid_connection.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using Report = std::array<std::uint8_t, kReportLength>;

// Bounds for waits that end as soon as the other side acts; they only keep a broken build
// from hanging.
constexpr std::uint32_t kLongTimeoutMs = 60'000;
// Caps each wait for a background read; passing the cap means the read did not react.
constexpr auto kReactionBound = 10s;

// Byte 0 stays 0 and byte i is first + i, wrapping at 256, so NumberedReport(0x10) starts 0, 0x11,
// 0x12 and each test's reports differ.
Report NumberedReport(std::uint8_t first) {
    Report report{};
    for (std::size_t i = 1; i < report.size(); ++i)
        report[i] = static_cast<std::uint8_t>(first + i);
    return report;
}

class Win32Transfer : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(device_.connection(), nullptr); }

    // The report and the stop are captured by reference, so each test keeps them alive until it
    // has waited on the future.
    std::future<TransferResult> StartRead(Report& report, StopSignal& stop) {
        auto connection = device_.connection();
        return std::async(std::launch::async, [connection, &report, &stop] {
            return connection->Read(report, kLongTimeoutMs, stop);
        });
    }

    testing::PipeDeviceEnd device_;
};

TEST_F(Win32Transfer, ReportsGoOutAndComeInWhole) {
    StopSignal stop;
    const Report frame = NumberedReport(0x10);
    const auto written = device_.connection()->Write(frame, kLongTimeoutMs, stop);
    EXPECT_EQ(written.status, TransferStatus::Done);
    EXPECT_EQ(written.bytes, kReportLength);
    EXPECT_EQ(device_.TakeReceived(), std::vector<std::uint8_t>(frame.begin(), frame.end()));

    const Report reply = NumberedReport(0x80);
    ASSERT_TRUE(device_.Send(reply));
    Report got{};
    const auto read = device_.connection()->Read(got, kLongTimeoutMs, stop);
    EXPECT_EQ(read.status, TransferStatus::Done);
    EXPECT_EQ(read.bytes, kReportLength);
    EXPECT_EQ(got, reply);
}

// A read that timed out was cancelled before it returned: it takes nothing that comes later.
TEST_F(Win32Transfer, AReadWithNothingToReadTimesOutAndTakesNothingAfterwards) {
    StopSignal stop;
    Report got{};
    // Timeouts of 0 and 1 ms are tried. The report sent afterwards must still arrive whole in the
    // next read, showing that no timed-out read took it.
    for (const std::uint32_t timeoutMs : {0u, 1u}) {
        SCOPED_TRACE(timeoutMs);
        const auto read = device_.connection()->Read(got, timeoutMs, stop);
        EXPECT_EQ(read.status, TransferStatus::TimedOut);
        EXPECT_EQ(read.bytes, 0u);
    }
    const Report reply = NumberedReport(0x40);
    ASSERT_TRUE(device_.Send(reply));
    EXPECT_EQ(device_.connection()->Read(got, kLongTimeoutMs, stop).status, TransferStatus::Done);
    EXPECT_EQ(got, reply);
}

// The stop comes before the read has started or while it is pending; either way it ends the
// read, and the connection reads the next report whole.
TEST_F(Win32Transfer, TheStopSignalEndsAPendingRead) {
    // Twenty rounds vary whether Raise lands before the background read starts or while it waits.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        StopSignal stop;
        Report got{};
        auto pending = StartRead(got, stop);
        stop.Raise();
        ASSERT_EQ(pending.wait_for(kReactionBound), std::future_status::ready);
        EXPECT_EQ(pending.get().status, TransferStatus::Stopped);

        // The signal stays raised until Reset; without it the next read would also end Stopped.
        stop.Reset();
        const Report reply = NumberedReport(static_cast<std::uint8_t>(round));
        ASSERT_TRUE(device_.Send(reply));
        EXPECT_EQ(device_.connection()->Read(got, kLongTimeoutMs, stop).status,
                  TransferStatus::Done);
        EXPECT_EQ(got, reply);
    }
}

TEST_F(Win32Transfer, WhileTheStopSignalIsRaisedNothingGoesOutOrComesIn) {
    StopSignal stop;
    stop.Raise();
    const Report frame = NumberedReport(0x20);
    EXPECT_EQ(device_.connection()->Write(frame, kLongTimeoutMs, stop).status,
              TransferStatus::Stopped);
    // Nothing reached the pipe, so a stopped write sends no bytes.
    EXPECT_EQ(device_.Waiting(), 0u);

    const Report reply = NumberedReport(0x30);
    ASSERT_TRUE(device_.Send(reply));
    Report got{};
    // The queued report is left in the pipe, and the read after Reset gets it.
    EXPECT_EQ(device_.connection()->Read(got, kLongTimeoutMs, stop).status,
              TransferStatus::Stopped);
    stop.Reset();
    EXPECT_EQ(device_.connection()->Read(got, kLongTimeoutMs, stop).status, TransferStatus::Done);
    EXPECT_EQ(got, reply);
}

TEST_F(Win32Transfer, AnUnplugEndsAPendingReadAndEveryTransferAfterIt) {
    StopSignal stop;
    Report got{};
    auto pending = StartRead(got, stop);
    // Closing the far end makes the pending read and every later transfer report Gone.
    device_.Unplug();
    ASSERT_EQ(pending.wait_for(kReactionBound), std::future_status::ready);
    EXPECT_EQ(pending.get().status, TransferStatus::Gone);
    EXPECT_EQ(device_.connection()->Read(got, kLongTimeoutMs, stop).status, TransferStatus::Gone);
    EXPECT_EQ(device_.connection()->Write(NumberedReport(1), kLongTimeoutMs, stop).status,
              TransferStatus::Gone);
}

// The error codes that mean the device went away, including the one wine gives on unplug, map to
// Gone, and all others map to Failed.
TEST(Win32Errors, ThoseOfARemovedDeviceAreGoneAndOthersFailed) {
    const struct {
        DWORD error;
        TransferStatus status;
    } cases[] = {
        {ERROR_DEVICE_NOT_CONNECTED, TransferStatus::Gone},  // Windows, unplugged
        {ERROR_ACCESS_DENIED, TransferStatus::Gone},         // wine, unplugged
        {ERROR_GEN_FAILURE, TransferStatus::Gone},
        {ERROR_BROKEN_PIPE, TransferStatus::Gone},
        {ERROR_INVALID_PARAMETER, TransferStatus::Failed},
        {ERROR_INVALID_USER_BUFFER, TransferStatus::Failed},
        {ERROR_NOT_ENOUGH_MEMORY, TransferStatus::Failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusOfWin32Error(c.error), c.status) << c.error;
}

}  // namespace
}  // namespace updater
