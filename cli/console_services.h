#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "app/window_services.h"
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

    // Where PostProgress reads the percentage the bar moves to; empty: none.
    void SetPercentSource(std::function<int()> source);

    // Ends the progress line on a terminal.
    void FinishLine();

  private:
    void Draw();  // the terminal's progress line; mutex_ held

    TraceSink& trace_;
    const QuestionPolicy policy_;
    const bool json_;
    const bool terminal_;

    mutable std::mutex mutex_;
    std::function<int()> percentSource_;
    std::string status_;
    int bar_ = 0;
    bool lineOpen_ = false;
};

}  // namespace updater::cli
