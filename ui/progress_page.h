#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/update_engine.h"
#include "ui/page.h"

namespace updater::ui {

// Checks for the worker's end while Quit waits for it.
inline constexpr int kStopWaitTimer = 3;
inline constexpr std::uint32_t kStopWaitTimerMs = 50;

// Runs one update on its worker and offers the way on: Quit, and in continuous mode the poll
// for the next device and Other device.
class ProgressDlg final : public Page {
  public:
    explicit ProgressDlg(PageContext& context);
    // The worker has always ended by now: the page ends only once it has.
    ~ProgressDlg() override;

    const PageTemplate& Template() const override {
        return ProgressPageTemplate(context().variant);
    }
    bool OnInitDialog() override;
    void OnCommand(int controlId) override;
    void OnTimer(int timerId) override;
    void OnMessage(int message) override;

    UpdateEngine& engine() { return *engine_; }
    // Quit was pressed while the worker ran; the page ends once the worker has.
    bool stopping() const override { return stopping_; }

  private:
    DeviceCycle& Cycle();
    // The update's row in the line's record: committed as running before the worker starts,
    // completed once with the worker's outcome (Stopped when the page was quit).
    void BeginRow();
    void CompleteRow();
    void OnWorkerDone();
    void OnCompletionTimer();
    void OnPollTimer();
    void OnOtherDevice();
    void OnQuit();
    void OnStopWaitTimer();
    void HandOver();

    std::unique_ptr<UpdateEngine> engine_;
    bool stopping_ = false;
    std::optional<std::int64_t> row_;  // begun and not completed yet
    std::uint64_t rowStartMs_ = 0;
};

}  // namespace updater::ui
