#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "app/window_services.h"
#include "cli/port_board.h"
#include "trace/trace_sink.h"

namespace updater::cli {

// The window services of one port's update when every device is updated at once: the status,
// bar and boxes go to the port's line and to the trace, tagged with the port. Nobody can be
// asked on a terminal while several updates run, so the same-version question is answered by
// the run's policy (--yes, else No) before it is asked.
class PortServices final : public WindowServices {
  public:
    PortServices(PortBoard& board, TraceSink& trace, std::string port, bool yes);

    MessageAnswer ShowMessage(const MessageRequest& request) override;
    void SetWelcomeText(const std::string&) override {}
    void SetStatusText(const std::string& text) override;
    void SetBarPosition(int position) override;
    void PostProgress() override;
    void StartTimer(int, std::uint32_t) override {}
    void StopTimer(int) override {}
    void PlaySuccessSound() override;

    // Where the bar's percentage and the time left are read.
    void SetProgressSource(std::function<int()> percent, std::function<std::uint32_t()> leftMs);

  private:
    PortBoard& board_;
    TraceSink& trace_;
    const std::string port_;
    const bool yes_;
    mutable std::mutex mutex_;
    std::function<int()> percent_;
    std::function<std::uint32_t()> leftMs_;
};

}  // namespace updater::cli
