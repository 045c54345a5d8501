/*
 * Helpers for the page tests. The gate lets a test hold the worker thread inside a status update,
 * while the test thread's own calls pass through. PageTest begins the cycle, runs a progress
 * page's worker to its end, moves the virtual clock on before each timer, and hands out recorded
 * events in slices.
 */
#include "ui/tests/page_fixture.h"

#include "package/package_loader.h"

namespace updater::testing {

void GatedWindowServices::SetStatusText(const std::string& text) {
    // Only other threads wait, so the test thread never blocks itself.
    if (std::this_thread::get_id() != testThread_) {
        std::unique_lock lock(gateMutex_);
        // held_ is set only while the gate is closed, and the notify wakes WaitUntilHeld.
        held_ = closed_;
        gateChanged_.notify_all();
        gateChanged_.wait(lock, [this] { return !closed_; });
        held_ = false;
    }
    RecordingWindowServices::SetStatusText(text);
}

void GatedWindowServices::CloseGate() {
    std::lock_guard lock(gateMutex_);
    closed_ = true;
}

void GatedWindowServices::OpenGate() {
    {
        std::lock_guard lock(gateMutex_);
        closed_ = false;
    }
    gateChanged_.notify_all();
}

void GatedWindowServices::WaitUntilHeld() {
    std::unique_lock lock(gateMutex_);
    gateChanged_.wait(lock, [this] { return held_; });
}

void PageTest::SetUp() {
    EmulatedUpdateTest::SetUp();
    LoadRecipe(MakeRecipe(4096, 4096));
}

void WizardStartTest::SetUp() {
    PageTest::SetUp();
    package_.FreeBuffers();
    context_.files = {dir_.File(kPackageFileName), {}};
}

std::unique_ptr<ui::ProgressDlg> PageTest::RunProgressPage() {
    if (cycle_.get() == nullptr)
        BeginCycle(false);
    auto page = std::make_unique<ui::ProgressDlg>(context_);
    EXPECT_TRUE(page->OnInitDialog());
    // Joining means all of the worker's events are recorded before the test reads them.
    page->engine().Join();
    return page;
}

void PageTest::Tick(ui::Page& page, int timerId) {
    switch (timerId) {
        case kCompletionTimer:
            // The clock moves first, so the page's timer handler sees the timer's period as
            // elapsed.
            clock_.Advance(kCompletionTimerMs);
            break;
        case kPollTimer:
            clock_.Advance(kPollTimerMs);
            break;
        default:
            clock_.Advance(ui::kStopWaitTimerMs);
    }
    page.OnTimer(timerId);
}

std::vector<Event> PageTest::TakeEvents() {
    auto all = pageServices_.events();
    // seen_ marks where the previous call stopped.
    std::vector<Event> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
}

}  // namespace updater::testing
