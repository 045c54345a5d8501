#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/window_services.h"
#include "ui/trace/trace_sink.h"

namespace updater::cli {

enum class QuestionPolicy { Yes, No, AskTerminal };

// The window services of update_cli: the progress page becomes a progress line on a terminal
// (or plain lines, or JSON lines with --json), message boxes become lines on standard error,
// and every event goes to the trace.
class ConsoleServices final : public WindowServices {
  public:
    ConsoleServices(TraceSink& trace, QuestionPolicy policy, bool json);

    MessageAnswer ShowMessage(const MessageRequest& request) override;
    void SetWelcomeText(const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    void SetBarPosition(int position) override;
    void PostProgress() override;
    void StartTimer(int id, std::uint32_t periodMs) override;
    void StopTimer(int id) override;
    void PlaySuccessSound() override;
    // On the main thread: remembers the status for the caller to return. On another thread:
    // hands the status to the main thread and waits there until the process has ended.
    void EndProcess(int status) override;

    // Where PostProgress reads the percentage the bar moves to.
    void SetPercentSource(std::function<int()> source);

    // Set once a thread asked to end the process.
    std::optional<int> endRequest() const;
    // Wakes WaitForChange: the worker finished, an end was requested, or Ctrl-C.
    void Notify();
    // Waits until Notify or `timeoutMs` of real time.
    void WaitForChange(std::uint32_t timeoutMs);

    // Ends the progress line on a terminal.
    void FinishLine();

  private:
    void Draw();  // the terminal's progress line; mutex_ held

    TraceSink& trace_;
    const QuestionPolicy policy_;
    const bool json_;
    const bool terminal_;
    const std::thread::id mainThread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool notified_ = false;
    std::function<int()> percentSource_;
    std::optional<int> endRequest_;
    std::string status_;
    int bar_ = 0;
    bool lineOpen_ = false;
};

}  // namespace updater::cli
