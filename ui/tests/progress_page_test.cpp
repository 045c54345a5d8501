/*
 * Tests the progress page against emulated devices in virtual time. RunProgressPage runs the
 * worker to its end, and Tick fires the timers. RunPolls steps the continuous-mode polling and
 * checks the session's poll counters after each step. The gate of GatedWindowServices holds the
 * worker in mid-run, so quitting and the completion timer can be tested while the worker is busy.
 * The tests cover normal and continuous mode, devices that leave and return, retries after a
 * failure, the other-device button, stopping, declining the same version and progress messages.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/program_name.h"
#include "device/hid_link.h"
#include "engine/engine_messages.h"
#include "ui/page_messages.h"
#include "ui/tests/page_fixture.h"

namespace updater::testing {
namespace {

using ui::ProgressDlg;

// value defaults to 0, so a call without it matches only events whose value is 0.
bool Has(const std::vector<Event>& events, Event::Kind kind, int value = 0) {
    return std::any_of(events.begin(), events.end(),
                       [&](const Event& e) { return e.kind == kind && e.value == value; });
}

bool HasText(const std::vector<Event>& events, Event::Kind kind, const std::string& text) {
    return std::any_of(events.begin(), events.end(),
                       [&](const Event& e) { return e.kind == kind && e.text == text; });
}

class ProgressPageTest : public PageTest {
  protected:
    // A page whose update ended and whose completion timer has fired once.
    std::unique_ptr<ProgressDlg> CompletedPage() {
        auto page = RunProgressPage();
        Tick(*page, kCompletionTimer);
        return page;
    }

    // One poll per step: what is on the bus before it, the counters after it, and whether it
    // ended the page.
    enum class Bus { Same, RemoveDevice, ConnectNew };
    struct Poll {
        Bus bus;
        int present, absent, handled;
        bool handsOver;
    };

    // The bus changes before each tick and the counters are checked after it; n numbers the steps
    // from 1 in failure messages.
    void RunPolls(ProgressDlg& page, const std::vector<Poll>& polls) {
        int n = 0;
        for (const Poll& poll : polls) {
            ++n;
            if (poll.bus == Bus::RemoveDevice) {
                // Removes the device in the last slot, the one plugged in most recently.
                bus_->Unplug(bus_->slotCount() - 1, clock_.NowMs());
            } else if (poll.bus == Bus::ConnectNew) {
                PlugDevice({}, {}, clock_.NowMs());
            }
            Tick(page, kPollTimer);
            EXPECT_EQ(session_.poll.presentTicks, poll.present) << "poll " << n;
            EXPECT_EQ(session_.poll.absentTicks, poll.absent) << "poll " << n;
            EXPECT_EQ(session_.poll.deviceHandled, poll.handled) << "poll " << n;
            EXPECT_EQ(page.ended(), poll.handsOver) << "poll " << n;
        }
    }
};

TEST_F(ProgressPageTest, NormalModeWaitsForQuitAfterTheUpdate) {
    const auto device = PlugDevice();
    auto page = RunProgressPage();
    auto init = TakeEvents();
    // The first event after initialisation sets the bar's range to 100.
    EXPECT_EQ(init.front().kind, Event::BarRange);
    EXPECT_EQ(init.front().value, 100);
    EXPECT_TRUE(Has(init, Event::ControlHidden, ui::kIdOtherDevice));
    EXPECT_TRUE(Has(init, Event::TimerStarted, kCompletionTimer));
    EXPECT_EQ(pageServices_.statusTexts().back(), msg::kUpdateSucceeded);
    ExpectUpdated(*device);

    Tick(*page, kCompletionTimer);
    const auto after = TakeEvents();
    EXPECT_TRUE(Has(after, Event::TimerStopped, kCompletionTimer));
    // In normal mode the completion tick starts no polling and shows no hint.
    EXPECT_FALSE(Has(after, Event::TimerStarted, kPollTimer));
    EXPECT_FALSE(Has(after, Event::ControlText, ui::kIdHint));

    page->OnCommand(ui::kIdOk);  // does nothing on this page
    EXPECT_FALSE(page->ended());
    page->OnCommand(ui::kIdCancel);
    EXPECT_TRUE(page->ended());
    // Cancel ends the page with the Cancel result, and no page follows.
    EXPECT_TRUE(Has(TakeEvents(), Event::PageEnded, static_cast<int>(PageResult::Cancel)));
    EXPECT_EQ(page->TakeNext(), nullptr);
}

TEST_F(ProgressPageTest, CompletionTimerWaitsUntilTheWorkerHasFinished) {
    BeginCycle(true);
    PlugDevice();
    pageServices_.CloseGate();
    ProgressDlg page(context_);
    page.OnInitDialog();
    // Waiting here makes sure the worker is held before the timer ticks.
    pageServices_.WaitUntilHeld();
    // While the worker is held, three completion ticks neither stop the timer nor enable the
    // other-device button.
    for (int tick = 0; tick < 3; ++tick)
        Tick(page, kCompletionTimer);
    auto events = TakeEvents();
    EXPECT_FALSE(Has(events, Event::TimerStopped, kCompletionTimer));
    EXPECT_FALSE(Has(events, Event::ControlEnabled, ui::kIdOtherDevice));

    // Once the worker has finished, a single completion tick stops the timer, shows the hint and
    // starts polling.
    pageServices_.OpenGate();
    page.engine().Join();
    Tick(page, kCompletionTimer);
    events = TakeEvents();
    EXPECT_TRUE(Has(events, Event::TimerStopped, kCompletionTimer));
    EXPECT_TRUE(HasText(events, Event::ControlText, ui::msg::kNextDeviceHint));
    EXPECT_TRUE(Has(events, Event::ControlEnabled, ui::kIdOtherDevice));
    EXPECT_TRUE(Has(events, Event::ControlFocused, ui::kIdOtherDevice));
    EXPECT_TRUE(Has(events, Event::TimerStarted, kPollTimer));
}

TEST_F(ProgressPageTest, ContinuousModeUpdatesOneDeviceAfterAnother) {
    BeginCycle(true);
    const auto first = PlugDevice();
    auto page = CompletedPage();
    EXPECT_TRUE(Has(TakeEvents(), Event::ControlDisabled, ui::kIdOtherDevice));
    ExpectUpdated(*first);

    // The updated device counts as handled, not as present; two absent polls in a row clear
    // handled, and a new device is handed over at its third present poll.
    RunPolls(*page, {{Bus::Same, 0, 0, 1, false},
                     {Bus::RemoveDevice, 0, 1, 1, false},
                     {Bus::Same, 0, 2, 0, false},
                     {Bus::ConnectNew, 1, 0, 0, false},
                     {Bus::Same, 2, 0, 0, false},
                     {Bus::Same, 3, 0, 1, true}});
    EXPECT_TRUE(Has(TakeEvents(), Event::TimerStopped, kPollTimer));
    // The device stays open for the worker of the next page.
    EXPECT_TRUE(link_.devicePresent());  // left open for the next page

    auto next = page->TakeNext();
    ASSERT_NE(next, nullptr);
    // The old page is destroyed before the next page initialises.
    page.reset();
    auto& second = static_cast<ProgressDlg&>(*next);
    second.OnInitDialog();
    second.engine().Join();
    EXPECT_TRUE(second.engine().outcome().updated());
    ExpectUpdated(*bus_->device(1));
    // The third device: the same rules once more on the new page.
    Tick(second, kCompletionTimer);
    // The count that started this page stays until a poll finds no device.
    RunPolls(second, {{Bus::Same, 3, 0, 1, false},
                      {Bus::RemoveDevice, 0, 1, 1, false},
                      {Bus::Same, 0, 2, 0, false},
                      {Bus::ConnectNew, 1, 0, 0, false},
                      {Bus::Same, 2, 0, 0, false},
                      {Bus::Same, 3, 0, 1, true}});
}

// A single absent poll leaves handled at 1, so the returning device never counts as present and is
// not updated again.
TEST_F(ProgressPageTest, DeviceAwayForASinglePollIsNotUpdatedAgain) {
    BeginCycle(true);
    PlugDevice();
    auto page = CompletedPage();
    RunPolls(*page, {{Bus::RemoveDevice, 0, 1, 1, false}});
    // The same device as before goes back into slot 0.
    bus_->Replug(0, clock_.NowMs());
    RunPolls(*page, {{Bus::Same, 0, 0, 1, false},
                     {Bus::Same, 0, 0, 1, false},
                     {Bus::Same, 0, 0, 1, false},
                     {Bus::Same, 0, 0, 1, false}});
    EXPECT_FALSE(link_.devicePresent());  // each poll closed it again
}

TEST_F(ProgressPageTest, FailedUpdateIsRetriedOnTheThirdPollThenOnTheFirst) {
    BeginCycle(true);
    emu::DeviceFaults silent;
    silent.silent = true;
    // The silent fault makes the update end Failed.
    PlugDevice({}, silent);
    auto page = CompletedPage();
    EXPECT_EQ(page->engine().outcome().kind, OutcomeKind::Failed);
    EXPECT_EQ(pageServices_.statusTexts().back(), msg::kUpdateFailed);
    // A failed device counts as present although handled, so it is handed over again at the third
    // poll.
    RunPolls(
        *page,
        {{Bus::Same, 1, 0, 1, false}, {Bus::Same, 2, 0, 1, false}, {Bus::Same, 3, 0, 1, true}});

    auto next = page->TakeNext();
    ASSERT_NE(next, nullptr);
    auto& retry = static_cast<ProgressDlg&>(*next);
    retry.OnInitDialog();
    retry.engine().Join();
    Tick(retry, kCompletionTimer);
    EXPECT_EQ(retry.engine().outcome().kind, OutcomeKind::Failed);
    // The count goes on from 3 on the retry page, so the first poll reaches 4 and hands over at
    // once.
    RunPolls(retry, {{Bus::Same, 4, 0, 1, true}});
}

TEST_F(ProgressPageTest, OtherDeviceHandsOverAtOnceOrShowsTheNoDeviceBox) {
    BeginCycle(true);
    PlugDevice();
    auto page = CompletedPage();
    // No device is left on the bus when the button is pressed.
    bus_->Unplug(0, clock_.NowMs());
    TakeEvents();

    page->OnCommand(ui::kIdOtherDevice);
    EXPECT_FALSE(page->ended());
    // One Ok box with no icon, owned by the page, and the page stays open.
    const auto boxes = pageServices_.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No device, please connect usb cable to device !");
    EXPECT_EQ(boxes[0].caption, ProgramName());
    EXPECT_EQ(boxes[0].icon, MessageIcon::None);
    EXPECT_EQ(boxes[0].owner, MessageOwner::Page);
    EXPECT_EQ(boxes[0].buttons, MessageButtons::Ok);
    // After the box the page keeps polling; the second absent poll clears handled.
    RunPolls(*page, {{Bus::Same, 0, 1, 1, false}, {Bus::Same, 0, 2, 0, false}});  // it polls on

    PlugDevice({}, {}, clock_.NowMs());
    // With a device present, the button hands over at once without waiting for three polls.
    page->OnCommand(ui::kIdOtherDevice);
    EXPECT_TRUE(page->ended());
    EXPECT_TRUE(Has(TakeEvents(), Event::TimerStopped, kPollTimer));
    // The counters stay as they were.
    EXPECT_EQ(session_.poll.presentTicks, 0);
    EXPECT_EQ(session_.poll.deviceHandled, 0);
    EXPECT_NE(page->TakeNext(), nullptr);
}

class QuitDuringTheWorkerTest : public ProgressPageTest,
                                public ::testing::WithParamInterface<Variant> {};

TEST_P(QuitDuringTheWorkerTest, StopsTheWorkerAndEndsOnlyOnceItHasEnded) {
    context_.variant = GetParam();
    const auto device = PlugDevice();
    pageServices_.CloseGate();
    ProgressDlg page(context_);
    page.OnInitDialog();
    pageServices_.WaitUntilHeld();  // the worker waits for the window thread

    page.OnCommand(ui::kIdCancel);  // must return although the worker is held
    EXPECT_TRUE(page.engine().stopRequested());
    // The page is stopping but has not ended, because the worker is still held.
    EXPECT_TRUE(page.stopping());
    EXPECT_FALSE(page.ended());
    EXPECT_EQ(pageServices_.statusTexts().back(), ui::msg::kStopping);
    // Neither a stop-wait tick nor a second Cancel ends the page while the worker is held.
    Tick(page, ui::kStopWaitTimer);
    page.OnCommand(ui::kIdCancel);
    EXPECT_FALSE(page.ended());

    // Released, the worker sees the stop request; after the join, the next stop-wait tick ends the
    // page.
    pageServices_.OpenGate();
    page.engine().Join();
    Tick(page, ui::kStopWaitTimer);
    EXPECT_TRUE(page.ended());
    const auto events = TakeEvents();
    EXPECT_TRUE(Has(events, Event::PageEnded, static_cast<int>(PageResult::Cancel)));
    // The stopped worker told the page nothing more.
    EXPECT_FALSE(Has(events, Event::TimerStarted, kCompletionTimer));
    EXPECT_FALSE(HasText(events, Event::Status, msg::kUpdateSucceeded));
    EXPECT_FALSE(HasText(events, Event::Status, msg::kUpdateFailed));
    EXPECT_EQ(page.engine().outcome().kind, OutcomeKind::Stopped);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, QuitDuringTheWorkerTest,
                         ::testing::Values(Variant::Update, Variant::Direct),
                         [](const ::testing::TestParamInfo<Variant>& variant) {
                             // Names each instance after the program of its variant.
                             return variant.param == Variant::Update ? "update" : "update_direct";
                         });

// Declining to write the same version again ends the program with status 1: the worker has
// returned by then, and the page ends once it hears of it.
TEST_F(ProgressPageTest, DecliningTheSameVersionEndsTheProgramWithStatusOne) {
    emu::DeviceConfig sameVersion;
    // The device's version text is the package's with 'P' as its first character, and the engine
    // asks the same-version question about it.
    std::copy_n(package_.version.begin(), kVersionTextLength, sameVersion.version.begin());
    sameVersion.version[0] = 'P';
    const auto device = PlugDevice(sameVersion);
    auto page = RunProgressPage();  // No: the recording services' answer to a question
    EXPECT_EQ(pageServices_.messageTexts(), std::vector<std::string>{kSameVersionQuestion});
    // The worker is done, but the page ends only when it handles kWorkerDoneMessage.
    EXPECT_TRUE(page->engine().workerDone());
    EXPECT_FALSE(page->ended());
    const auto events = TakeEvents();
    EXPECT_TRUE(Has(events, Event::PageMessage, ui::kWorkerDoneMessage));
    EXPECT_FALSE(Has(events, Event::TimerStarted, kCompletionTimer));

    // Handling the message ends the page with exit status 1 and no next page.
    page->OnMessage(ui::kWorkerDoneMessage);
    EXPECT_TRUE(page->ended());
    EXPECT_EQ(page->exitStatus(), 1);
    EXPECT_EQ(page->TakeNext(), nullptr);
    // The counters are indexed from kCmdErase: not one enter-update frame reached the device.
    EXPECT_EQ(device->counters().framesByCommand[kCmdEnterUpdate - kCmdErase], 0u);
}

TEST_F(ProgressPageTest, ProgressMessageShowsThePercentageAtHandlingTime) {
    PlugDevice();
    auto page = RunProgressPage();
    TakeEvents();
    // The percentage is set after the worker has ended, so the page can only read it when it
    // handles the message.
    page->engine().percent.store(37);
    page->OnMessage(ui::kUpdateProgressMessage);
    page->OnMessage(ui::kWorkerDoneMessage);  // an update that ended as usual: nothing more
    const auto events = TakeEvents();
    // The only event is the bar at 37: the worker-done message after an ordinary end records
    // nothing.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Bar);
    EXPECT_EQ(events[0].value, 37);
}

}  // namespace
}  // namespace updater::testing
