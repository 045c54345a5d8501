/*
 * Turns one port's window calls into trace events and updates to that port's line on the board.
 * The bar's percent and time-left sources can be replaced from another thread, so each one is
 * copied under the mutex and then called outside it.
 */
#include "cli/port_services.h"

#include "trace/window_trace.h"

namespace updater::cli {

PortServices::PortServices(PortBoard& board, TraceSink& trace, std::string port, bool yes)
    : board_(board), trace_(trace), port_(std::move(port)), yes_(yes) {}

MessageAnswer PortServices::ShowMessage(const MessageRequest& request) {
    // A Yes/No question gets the run's fixed answer, and every other box is answered Ok.
    MessageAnswer answer = MessageAnswer::Ok;
    if (request.buttons == MessageButtons::YesNo)
        answer = yes_ ? MessageAnswer::Yes : MessageAnswer::No;
    TraceMessage(trace_, request, answer, port_);
    board_.SetState(port_, request.text);
    return answer;
}

void PortServices::SetStatusText(const std::string& text) {
    TraceStatus(trace_, text, port_);
    board_.SetState(port_, text);
}

void PortServices::SetBarPosition(int position) {
    TraceBar(trace_, position, port_);
    std::function<std::uint32_t()> leftMs;
    {
        std::lock_guard lock(mutex_);
        leftMs = leftMs_;
    }
    // Milliseconds left become whole seconds, rounded down, so 2999 ms shows as 2 s; with no
    // source the value is 0.
    board_.SetPercent(port_, position, leftMs ? leftMs() / 1000 : 0);
}

void PortServices::PostProgress() {
    std::function<int()> percent;
    {
        std::lock_guard lock(mutex_);
        percent = percent_;
    }
    // With no percent source, the bar is set to 0.
    SetBarPosition(percent ? percent() : 0);
}

void PortServices::PlaySuccessSound() {
    TraceSound(trace_, port_);
}

void PortServices::SetProgressSource(std::function<int()> percent,
                                     std::function<std::uint32_t()> leftMs) {
    std::lock_guard lock(mutex_);
    percent_ = std::move(percent);
    leftMs_ = std::move(leftMs);
}

}  // namespace updater::cli
