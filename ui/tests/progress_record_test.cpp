// The progress page and the line's record: each update's row is begun before its worker sends
// anything and completed exactly once with the worker's outcome, whichever way the page ends.

#include <gtest/gtest.h>

#include <utility>

#include "engine/continuous_poll.h"
#include "ui/page_messages.h"
#include "ui/tests/page_fixture.h"

namespace updater::testing {
namespace {

using ui::ProgressDlg;

// A record that keeps what the pages tell it, and what the device had received by each Began.
class KeptLog final : public ui::AttemptLog {
  public:
    struct Row {
        ui::RecordedAttempt attempt;
        std::uint64_t reportsBefore = 0;  // reached the device before the row was begun
        std::optional<UpdateOutcome> outcome;
        std::uint64_t durationMs = 0;
        int completions = 0;
    };

    void PackageLoaded(const ui::RecordedPackage&) override {}
    std::optional<std::int64_t> Began(const ui::RecordedAttempt& attempt) override {
        if (failWrites) {
            unshown = "cannot write to the history: database or disk is full";
            return std::nullopt;
        }
        rows.push_back({attempt, reportsSoFar ? reportsSoFar() : 0, std::nullopt, 0, 0});
        return static_cast<std::int64_t>(rows.size() - 1);
    }
    void Ended(std::int64_t row, const UpdateOutcome& outcome, std::uint64_t durationMs) override {
        Row& kept = rows.at(static_cast<std::size_t>(row));
        kept.outcome = outcome;
        kept.durationMs = durationMs;
        ++kept.completions;
    }
    std::optional<std::string> TakeUnshownError() override {
        return std::exchange(unshown, std::nullopt);
    }

    std::function<std::uint64_t()> reportsSoFar;
    bool failWrites = false;
    std::optional<std::string> unshown;
    std::vector<Row> rows;
};

class ProgressRecordTest : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        context_.record = &log_;
    }

    // Plugs `config`'s device with `faults`, and counts what reaches it for the record.
    std::shared_ptr<emu::EmulatedDevice> PlugCounted(emu::DeviceConfig config = {},
                                                     emu::DeviceFaults faults = {}) {
        config.serial = "SN-" + std::to_string(bus_->slotCount() + 1);
        auto device = PlugDevice(config, faults, clock_.NowMs());
        log_.reportsSoFar = [device] { return device->counters().reportsIn; };
        return device;
    }

    // What Start does before the first progress page: the device is open.
    void Start(bool continuous) {
        ASSERT_EQ(link_.Open(), 1);
        BeginCycle(continuous);
    }

    // Polls until the page hands over to the next one, which is then initialised and whose
    // worker has run; null when no hand-over came within `polls`.
    std::unique_ptr<ui::Page> NextPage(ProgressDlg& page, int polls = 10) {
        for (int i = 0; i < polls && !page.ended(); ++i)
            Tick(page, kPollTimer);
        auto next = page.TakeNext();
        if (next) {
            auto& progress = static_cast<ProgressDlg&>(*next);
            progress.OnInitDialog();
            progress.engine().Join();
            Tick(progress, kCompletionTimer);
        }
        return next;
    }

    KeptLog log_;
};

struct OutcomeCase {
    const char* name;
    Variant variant;
    bool silent;       // the device never answers: the update fails
    bool noReturn;     // the device stays away after its switch: the handshake gives up
    bool sameVersion;  // the device has the package's version: the question is declined
    OutcomeKind kind;
};

class ProgressRecordOutcomeTest : public ProgressRecordTest,
                                  public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ProgressRecordOutcomeTest, TheRowIsBegunBeforeTheFirstReportAndCompletedOnce) {
    const OutcomeCase& c = GetParam();
    context_.variant = c.variant;
    emu::DeviceConfig config;
    if (c.sameVersion) {
        std::copy_n(package_.version.begin(), kVersionTextLength, config.version.begin());
        config.version[0] = 'P';
    }
    emu::DeviceFaults faults;
    faults.silent = c.silent;
    faults.neverReturnAfterReset = c.noReturn;
    PlugCounted(config, faults);
    Start(false);
    {
        auto page = RunProgressPage();
        ASSERT_EQ(log_.rows.size(), 1u);
        const KeptLog::Row& row = log_.rows[0];
        EXPECT_EQ(row.reportsBefore, 0u);
        EXPECT_EQ(row.attempt.port, "1-1.1");
        EXPECT_EQ(row.attempt.serial, "SN-1");
        EXPECT_EQ(row.attempt.attempt, 1u);
        EXPECT_EQ(row.attempt.deviceNumber, 1u);
        // The worker's end, as the page hears of it.
        page->OnMessage(ui::kWorkerDoneMessage);
        if (!page->ended())
            Tick(*page, kCompletionTimer);
        ASSERT_TRUE(row.outcome);
        EXPECT_EQ(row.outcome->kind, c.kind);
        EXPECT_EQ(row.outcome->text, page->engine().outcome().text);
        if (c.kind == OutcomeKind::Declined) {
            EXPECT_EQ(page->exitStatus(), 1);
        }
    }
    EXPECT_EQ(log_.rows[0].completions, 1);  // not again as the page goes
    EXPECT_GT(log_.rows[0].durationMs, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnd, ProgressRecordOutcomeTest,
    ::testing::Values(
        OutcomeCase{"updated", Variant::Update, false, false, false, OutcomeKind::Updated},
        OutcomeCase{"updated_direct", Variant::Direct, false, false, false, OutcomeKind::Updated},
        OutcomeCase{"failed", Variant::Direct, true, false, false, OutcomeKind::Failed},
        OutcomeCase{"gave_up", Variant::Update, false, true, false, OutcomeKind::GaveUp},
        OutcomeCase{"declined", Variant::Direct, false, false, true, OutcomeKind::Declined}),
    [](const ::testing::TestParamInfo<OutcomeCase>& c) { return std::string(c.param.name); });

// Quit while the worker runs: the row is completed as stopped once the worker has ended, and
// not again when the page goes.
TEST_F(ProgressRecordTest, QuitWhileTheWorkerRunsCompletesTheRowAsStopped) {
    PlugCounted();
    Start(false);
    pageServices_.CloseGate();
    {
        ProgressDlg page(context_);
        page.OnInitDialog();
        pageServices_.WaitUntilHeld();
        page.OnCommand(ui::kIdCancel);
        EXPECT_FALSE(log_.rows.at(0).outcome);  // the worker runs still
        pageServices_.OpenGate();
        page.engine().Join();
        Tick(page, ui::kStopWaitTimer);
        ASSERT_TRUE(page.ended());
        ASSERT_TRUE(log_.rows[0].outcome);
        EXPECT_EQ(log_.rows[0].outcome->kind, OutcomeKind::Stopped);
    }
    EXPECT_EQ(log_.rows[0].completions, 1);
}

// A continuous run: a failed update tried again is the device's next attempt, the device that
// takes its place the run's next device.
TEST_F(ProgressRecordTest, ContinuousRowsCountAttemptsAndDevices) {
    emu::DeviceFaults silent;
    silent.silent = true;
    PlugCounted({}, silent);
    Start(true);
    auto first = RunProgressPage();
    Tick(*first, kCompletionTimer);
    auto retry = NextPage(*first);
    ASSERT_NE(retry, nullptr);
    first.reset();
    // Away long enough for the poll to forget it; then another device.
    auto& retried = static_cast<ProgressDlg&>(*retry);
    bus_->Unplug(0, clock_.NowMs());
    for (int i = 0; i < kAbsentPollsToForget; ++i)
        Tick(retried, kPollTimer);
    PlugCounted();
    auto second = NextPage(retried);
    ASSERT_NE(second, nullptr);
    retry.reset();
    second.reset();

    struct Expected {
        std::uint32_t attempt, device;
        const char* serial;
        OutcomeKind kind;
    };
    const Expected expected[] = {{1, 1, "SN-1", OutcomeKind::Failed},
                                 {2, 1, "SN-1", OutcomeKind::Failed},
                                 {1, 2, "SN-2", OutcomeKind::Updated}};
    ASSERT_EQ(log_.rows.size(), std::size(expected));
    for (std::size_t i = 0; i < log_.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const KeptLog::Row& row = log_.rows[i];
        EXPECT_EQ(row.attempt.attempt, expected[i].attempt);
        EXPECT_EQ(row.attempt.deviceNumber, expected[i].device);
        EXPECT_EQ(row.attempt.serial, expected[i].serial);
        ASSERT_TRUE(row.outcome);
        EXPECT_EQ(row.outcome->kind, expected[i].kind);
        EXPECT_EQ(row.completions, 1);
    }
    // The second device's row was begun before anything reached that device.
    EXPECT_EQ(log_.rows[2].reportsBefore, 0u);
}

// A row that cannot be written is said in a box before the worker starts, and the update goes
// on without it.
TEST_F(ProgressRecordTest, ARowThatCannotBeWrittenIsShownAndTheUpdateGoesOn) {
    log_.failWrites = true;
    const auto device = PlugCounted();
    Start(false);
    auto page = RunProgressPage();
    const auto boxes = pageServices_.messageTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "cannot write to the history: database or disk is full");
    EXPECT_TRUE(page->engine().outcome().updated());
    ExpectUpdated(*device);
    EXPECT_TRUE(log_.rows.empty());
}

}  // namespace
}  // namespace updater::testing
