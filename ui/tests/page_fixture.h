#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/window_services/recording_window_services.h"
#include "engine/tests/emulated_update_fixture.h"
#include "ui/progress_page.h"

namespace updater::testing {

// Recording services whose status line can hold the worker: while the gate is closed, a
// status text from any thread but the test's waits, as a worker waits for a busy window
// thread.
class GatedWindowServices : public RecordingWindowServices {
  public:
    void SetStatusText(const std::string& text) override;
    void CloseGate();
    void OpenGate();
    // Waits until a worker is held at the gate.
    void WaitUntilHeld();

  private:
    std::mutex gateMutex_;
    std::condition_variable gateChanged_;
    bool closed_ = false;
    bool held_ = false;
    const std::thread::id testThread_ = std::this_thread::get_id();
};

// The pages over a loaded package and an emulator bus, in virtual time.
class PageTest : public EmulatedUpdateTest {
  protected:
    void SetUp() override;

    // Start: the device cycle begins, in continuous mode or not.
    void BeginCycle(bool continuous) { cycle_.Begin(session_, continuous); }
    // A progress page after its initialisation, with its worker run to the end (the cycle
    // begins in normal mode unless it began already).
    std::unique_ptr<ui::ProgressDlg> RunProgressPage();
    // The next timer tick: the clock moves on by the timer's period first.
    void Tick(ui::Page& page, int timerId);
    // The events recorded since the last call.
    std::vector<RecordingWindowServices::Event> TakeEvents();

    GatedWindowServices pageServices_;
    ui::WizardCycle cycle_;
    ui::PageContext context_{pageServices_, Variant::Direct, {}, package_, link_, session_, cycle_};

  private:
    std::size_t seen_ = 0;
};

// The pages from the start of the program: the package is written but not loaded yet.
class WizardStartTest : public PageTest {
  protected:
    void SetUp() override;
};

using Event = RecordingWindowServices::Event;

}  // namespace updater::testing
