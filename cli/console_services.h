#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/window_services.h"
#include "device/stop_signal.h"
#include "trace/trace_sink.h"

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

    // Where PostProgress reads the percentage the bar moves to. See PercentSourceScope.
    void SetPercentSource(std::function<int()> source);

    // Set once a thread asked to end the process.
    std::optional<int> endRequest() const;
    // Wakes WaitForChange: the worker finished or an end was requested.
    void Notify();
    // Waits until Notify, a stop request (Ctrl-C ...) or `timeoutMs` of real time.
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
    StopSignal wake_;
    std::function<int()> percentSource_;
    std::optional<int> endRequest_;
    std::string status_;
    int bar_ = 0;
    bool lineOpen_ = false;
};

// Installs a percentage source for one update and removes it on every way out, so the services
// never read an engine that is gone.
class PercentSourceScope {
  public:
    PercentSourceScope(ConsoleServices& services, std::function<int()> source)
        : services_(services) {
        services_.SetPercentSource(std::move(source));
    }
    ~PercentSourceScope() { services_.SetPercentSource({}); }
    PercentSourceScope(const PercentSourceScope&) = delete;
    PercentSourceScope& operator=(const PercentSourceScope&) = delete;

  private:
    ConsoleServices& services_;
};

}  // namespace updater::cli
