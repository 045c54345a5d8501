/*
 * Tests HidrawConnection transfers over a mock hidraw node. The test drives the device end itself
 * or through a ReportResponder. Before each test the fixture makes node 0 with the updater's IDs
 * and opens it with a temporary backend. The cases cover: the report ID going out on write and
 * being put back on read; time-outs; the stop signal before and during a wait; the node's
 * exclusive lock; unplugging; and signals that interrupt a waiting read.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/hidraw/hidraw_backend.h"
#include "device/hidraw/tests/device_end.h"
#include "device/hidraw/tests/mock_hidraw_tree.h"
#include "device/hidraw/tests/report_responder.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using testing::HidrawPath;
using testing::MockHidrawTree;
using testing::ReportResponder;
using Report = std::array<std::uint8_t, kReportLength>;

// Bounds for waits that end as soon as the other side acts; they only keep a broken build
// from hanging.
constexpr std::uint32_t kLongTimeoutMs = 60'000;
constexpr auto kReactionBound = 10s;

// The second byte of the one frame AnswerIdentify replies to; the first must be report ID 0.
constexpr std::uint8_t kIdentify = 0xA7;

std::vector<std::uint8_t> IdentifyReply() {
    // One byte shorter than a report, since the device end sends replies without the report ID.
    std::vector<std::uint8_t> reply(kReportLength - 1);
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<std::uint8_t>(0xC0 + i);
    // The bytes differ one from the next, so a shifted or cut copy shows. The 'P' in front lets
    // later checks spot the reply.
    reply[0] = 'P';
    return reply;
}

// A device that answers the identify frame and nothing else.
std::optional<std::vector<std::uint8_t>> AnswerIdentify(std::span<const std::uint8_t> frame) {
    // Any frame other than a full-length identify frame with report ID 0 gets no reply.
    if (frame.size() == kReportLength && frame[0] == 0 && frame[1] == kIdentify)
        return IdentifyReply();
    return std::nullopt;
}

class HidrawTransfer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tree_.Active())
            GTEST_SKIP() << MockHidrawTree::kInactive;
        tree_.AddDevice(0, HidrawBackend::kUpdaterDevice);
        // The backend is a temporary that dies at the end of this statement, so the connection
        // must not depend on it.
        connection_ = HidrawBackend().Open(HidrawPath(0));
        ASSERT_NE(connection_, nullptr);
        // Tests read what the connection wrote, and send replies, through this descriptor.
        deviceEnd_ = tree_.DeviceEnd(0);
        ASSERT_GE(deviceEnd_, 0);
    }

    // A read on another thread, so the test can act while it waits.
    std::future<TransferResult> StartRead(Report& into, StopSignal& stop) {
        // The future std::async returns waits for its thread when destroyed, so a read left
        // pending holds up the test until the read ends.
        return std::async(std::launch::async,
                          [&] { return connection_->Read(into, kLongTimeoutMs, stop); });
    }

    MockHidrawTree tree_;
    std::shared_ptr<HidConnection> connection_;
    int deviceEnd_ = -1;
};

TEST_F(HidrawTransfer, ReportsGoOutWithTheReportIdAndComeBackWithItPutInFront) {
    ReportResponder device(deviceEnd_, AnswerIdentify);
    StopSignal stop;
    Report frame{};
    frame[1] = kIdentify;
    // A non-zero last byte shows that the whole frame went out, not one cut short.
    frame[64] = 0x5A;

    const auto written = connection_->Write(frame, kLongTimeoutMs, stop);
    EXPECT_EQ(written.status, TransferStatus::Done);
    EXPECT_EQ(written.bytes, kReportLength);

    Report reply;
    // 0xEE fills the buffer, so a report ID byte left unwritten would fail the reply[0] check.
    reply.fill(0xEE);
    const auto read = connection_->Read(reply, kLongTimeoutMs, stop);
    ASSERT_EQ(read.status, TransferStatus::Done);
    EXPECT_EQ(read.bytes, kReportLength);
    EXPECT_EQ(reply[0], 0);
    const auto expected = IdentifyReply();
    EXPECT_TRUE(std::equal(reply.begin() + 1, reply.end(), expected.begin(), expected.end()));

    const auto received = device.Received();
    ASSERT_EQ(received.size(), 1u);
    // The device saw the frame byte for byte, report ID included.
    EXPECT_TRUE(std::equal(received[0].begin(), received[0].end(), frame.begin(), frame.end()));
}

TEST_F(HidrawTransfer, TheConnectionOutlivesTheBackendThatOpenedIt) {
    // SetUp's backend is already gone.
    StopSignal stop;
    const Report frame{};
    EXPECT_EQ(connection_->Write(frame, kLongTimeoutMs, stop).status, TransferStatus::Done);
    EXPECT_TRUE(testing::ReceiveBytes(deviceEnd_, kReportLength, kReactionBound).has_value());
}

TEST_F(HidrawTransfer, AReadWithNothingToReadTimesOut) {
    StopSignal stop;
    Report reply;
    // Both a zero and a one-millisecond timeout must end as TimedOut with no bytes.
    for (const std::uint32_t timeoutMs : {0u, 1u}) {
        SCOPED_TRACE(timeoutMs);
        const auto read = connection_->Read(reply, timeoutMs, stop);
        EXPECT_EQ(read.status, TransferStatus::TimedOut);
        EXPECT_EQ(read.bytes, 0u);
    }
}

TEST_F(HidrawTransfer, TheStopSignalEndsAPendingRead) {
    StopSignal stop;
    Report reply;
    auto pending = StartRead(reply, stop);
    // The stop may come before the read's thread starts waiting. Either way the read must end as
    // Stopped.
    stop.Raise();
    ASSERT_EQ(pending.wait_for(kReactionBound), std::future_status::ready);
    EXPECT_EQ(pending.get().status, TransferStatus::Stopped);
}

// Two updaters, of any users, never write one device at once: the node is locked while open.
TEST_F(HidrawTransfer, ANodeIsOpenToOneConnectionAtATime) {
    // The fixture's connection still holds the lock, so this second open fails.
    EXPECT_EQ(HidrawBackend().Open(HidrawPath(0)), nullptr);
    // Dropping the only reference closes the descriptor and releases its lock, so the next open
    // succeeds.
    connection_.reset();
    EXPECT_NE(HidrawBackend().Open(HidrawPath(0)), nullptr);
}

// A device that takes no more reports: the write waits for room, and the stop ends that wait at
// once. (A real USB device's node may block inside write() itself; see the README.)
TEST_F(HidrawTransfer, TheStopSignalEndsAWriteTheDeviceDoesNotTake) {
    StopSignal stop;
    const Report frame{};
    int written = 0;
    // The pty moves queued bytes on in the background, so the node counts as full only once a
    // write has waited a while without room.
    while (connection_->Write(frame, 0, stop).status == TransferStatus::Done ||
           connection_->Write(frame, 20, stop).status == TransferStatus::Done) {
        // Bounds the fill loop, so a node that never fills fails the test instead of spinning.
        ASSERT_LT(++written, 100'000) << "the node never filled up";
    }
    auto pending = std::async(std::launch::async,
                              [&] { return connection_->Write(frame, kLongTimeoutMs, stop); });
    // Still unfinished after 50 ms shows the write is waiting for room.
    ASSERT_EQ(pending.wait_for(50ms), std::future_status::timeout) << "the write did not wait";
    const auto raised = std::chrono::steady_clock::now();
    stop.Raise();
    ASSERT_EQ(pending.wait_for(kReactionBound), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - raised;
    EXPECT_EQ(pending.get().status, TransferStatus::Stopped);
    // Records, as a test property, how long the stop took to end the held write.
    RecordProperty(
        "stop_during_held_write_us",
        static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
}

TEST_F(HidrawTransfer, WhileTheStopSignalIsRaisedNothingGoesOutOrComesIn) {
    StopSignal stop;
    // The stop is raised before any transfer, so both calls must return Stopped without using the
    // node.
    stop.Raise();
    const Report frame{};
    EXPECT_EQ(connection_->Write(frame, kLongTimeoutMs, stop).status, TransferStatus::Stopped);
    EXPECT_TRUE(testing::NothingReceived(deviceEnd_));

    // This report stays on the node while the stopped read returns without taking it.
    ASSERT_TRUE(testing::SendReport(deviceEnd_, IdentifyReply()));
    Report reply;
    EXPECT_EQ(connection_->Read(reply, kLongTimeoutMs, stop).status, TransferStatus::Stopped);

    // The report waited for the next read.
    stop.Reset();
    const auto read = connection_->Read(reply, kLongTimeoutMs, stop);
    EXPECT_EQ(read.status, TransferStatus::Done);
    // Byte 1 is the reply's first byte, which comes after the restored report ID.
    EXPECT_EQ(reply[1], 'P');
}

TEST_F(HidrawTransfer, AnUnplugEndsAPendingReadAtOnceAndEveryTransferAfterIt) {
    StopSignal stop;
    Report reply;
    auto pending = StartRead(reply, stop);
    // The unplug must wake the waiting read as Gone, not leave it there until its long timeout.
    tree_.Unplug(0);
    ASSERT_EQ(pending.wait_for(kReactionBound), std::future_status::ready);
    EXPECT_EQ(pending.get().status, TransferStatus::Gone);

    const Report frame{};
    EXPECT_EQ(connection_->Write(frame, kLongTimeoutMs, stop).status, TransferStatus::Gone);
    EXPECT_EQ(connection_->Read(reply, kLongTimeoutMs, stop).status, TransferStatus::Gone);
    // After the unplug, the node is no longer listed.
    EXPECT_EQ(HidrawBackend().EnumerateInterfaces(), std::vector<HidInterface>{});
}

// Signals that arrive during a wait must neither end it nor be taken for an error.
class CountedSignal {
  public:
    CountedSignal() {
        // The count is reset for each instance, so every test starts from zero.
        caughtCount = 0;
        struct sigaction action {};
        // A lambda without captures converts to the plain function pointer sa_handler needs.
        action.sa_handler = [](int) { ++caughtCount; };
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous_);  // no SA_RESTART: poll() fails with EINTR
    }
    // Puts the earlier handler back, so SIGUSR1 acts as before once the test ends.
    ~CountedSignal() { sigaction(SIGUSR1, &previous_, nullptr); }
    static int count() { return caughtCount; }

  private:
    static inline std::atomic<int> caughtCount{0};
    struct sigaction previous_ {};
};

// Whether the thread sleeps in the kernel, as it does in poll(); from /proc.
bool Sleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter follows the command name's closing parenthesis and a space. rfind finds the
    // last ')' because the name itself may contain one.
    const auto afterName = line.rfind(')');
    return afterName != std::string::npos && line.size() > afterName + 2 &&
           line[afterName + 2] == 'S';
}

template <typename Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kReactionBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Yields rather than sleeps, so the condition is checked again soon.
        std::this_thread::yield();
    }
    return true;
}

TEST_F(HidrawTransfer, SignalsDuringAReadDoNotEndIt) {
    CountedSignal signal;
    StopSignal stop;
    Report reply;
    std::atomic<pid_t> readerId{0};
    std::promise<TransferResult> result;
    std::thread reader([&] {
        // gettid gives the kernel thread id that /proc/self/task names its entries by.
        readerId = gettid();
        result.set_value(connection_->Read(reply, kLongTimeoutMs, stop));
    });
    const bool interruptedThrice = [&] {
        for (int sent = 1; sent <= 3; ++sent) {
            // A signal is sent only while the reader sleeps, so it lands during the wait rather
            // than before it.
            if (!Eventually([&] { return readerId != 0 && Sleeping(readerId); }))
                return false;
            pthread_kill(reader.native_handle(), SIGUSR1);
            // Waits for the handler to run before sending the next signal, so there are three
            // separate interruptions.
            if (!Eventually([&] { return CountedSignal::count() == sent; }))
                return false;
        }
        return true;
    }();
    // The report comes only after the signals, so the read must still be waiting to take it.
    const bool replied = testing::SendReport(deviceEnd_, IdentifyReply());
    auto done = result.get_future();
    const bool ready = replied && done.wait_for(kReactionBound) == std::future_status::ready;
    // If any step failed, the stop frees the reader, so the join below cannot hang.
    if (!ready)
        stop.Raise();
    reader.join();
    // The asserts come after the join, because leaving the test with a joinable thread would call
    // std::terminate.
    ASSERT_TRUE(interruptedThrice);
    ASSERT_TRUE(ready);
    const auto read = done.get();
    EXPECT_EQ(read.status, TransferStatus::Done);
    // The reply's bytes plus the restored report ID make a full report.
    EXPECT_EQ(read.bytes, kReportLength);
}

}  // namespace
}  // namespace updater
