/*
 * Turns the updater's window callbacks into console output and reports each one to the trace. On a
 * terminal, status and bar changes redraw one carriage-return progress line. Without a terminal
 * they become plain status lines, and under --json they print nothing; messages always go to
 * standard error. One mutex guards the status, the bar position, the percent source and whether
 * the progress line is open, so callbacks from other threads each write whole. ShowMessage and
 * FinishLine end an open progress line first, so their text starts on a fresh line.
 */
#include "cli/console_services.h"

#include <algorithm>
#include <cstdio>

#include "cli/console_input.h"
#include "cli/console_text.h"
#include "cli/stop_requests.h"
#include "trace/window_trace.h"

namespace updater::cli {

// terminal_ is false under --json even on a real terminal, so JSON output never gets a progress
// line drawn into it.
ConsoleServices::ConsoleServices(TraceSink& trace, QuestionPolicy policy, bool json)
    : trace_(trace), policy_(policy), json_(json), terminal_(!json && OutputIsTerminal()) {}

MessageAnswer ConsoleServices::ShowMessage(const MessageRequest& request) {
    MessageAnswer answer = MessageAnswer::Ok;
    // Without asking, a Yes/No question takes the policy's answer, and AskTerminal starts from No;
    // any other buttons always answer Ok.
    if (request.buttons == MessageButtons::YesNo) {
        answer = policy_ == QuestionPolicy::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    const bool ask =
        request.buttons == MessageButtons::YesNo && policy_ == QuestionPolicy::AskTerminal;
    {
        std::lock_guard lock(mutex_);
        if (lineOpen_) {
            std::fputc('\n', stdout);
            lineOpen_ = false;
        }
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        if (ask) {
            std::fputs("[y/N] ", stderr);
            std::fflush(stderr);
        }
    }
    if (ask) {
        // Read without the lock: the main thread goes on drawing and waiting meanwhile, and a
        // stop (Ctrl-C) ends the question at once.
        const AnswerLine reply = ReadAnswerLine(StopRequested());
        if (reply.kind == AnswerLine::Kind::Stopped)
            return MessageAnswer::No;  // the stop has halted the link: the update ends with it
        // Only a line starting with y or Y counts as yes; an empty line or the end of input
        // answers No.
        const bool yes = reply.kind == AnswerLine::Kind::Line && !reply.text.empty() &&
                         (reply.text[0] == 'y' || reply.text[0] == 'Y');
        answer = yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    TraceMessage(trace_, request, answer);
    return answer;
}

void ConsoleServices::SetWelcomeText(const std::string&) {}

void ConsoleServices::SetStatusText(const std::string& text) {
    TraceStatus(trace_, text);
    std::lock_guard lock(mutex_);
    status_ = text;
    if (terminal_) {
        Draw();
    } else if (!json_) {
        std::printf("%s\n", OneLine(text).c_str());
    }
}

void ConsoleServices::SetBarPosition(int position) {
    TraceBar(trace_, position);
    std::lock_guard lock(mutex_);
    bar_ = position;
    if (terminal_)
        Draw();
}

void ConsoleServices::PostProgress() {
    // The bar shows the percentage as it is when the message is handled; here that is now.
    std::function<int()> source;
    {
        std::lock_guard lock(mutex_);
        source = percentSource_;
    }
    // With no percent source set, the bar drops to 0.
    SetBarPosition(source ? source() : 0);
}

void ConsoleServices::StartTimer(int, std::uint32_t) {}
void ConsoleServices::StopTimer(int) {}

void ConsoleServices::PlaySuccessSound() {
    TraceSound(trace_);
}

void ConsoleServices::SetPercentSource(std::function<int()> source) {
    std::lock_guard lock(mutex_);
    percentSource_ = std::move(source);
}

void ConsoleServices::FinishLine() {
    std::lock_guard lock(mutex_);
    if (lineOpen_) {
        std::fputc('\n', stdout);
        lineOpen_ = false;
    }
    std::fflush(stdout);
}

void ConsoleServices::Draw() {
    constexpr int kWidth = 30;
    // Example: bar_ 57 gives 57*30/100 = 17 filled cells and 13 blanks; values outside 0..100 are
    // clamped first, in both the bar and the percentage.
    const int filled = std::clamp(bar_, 0, 100) * kWidth / 100;
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%% ", std::clamp(bar_, 0, 100));
    line += percent;
    line += OneLine(status_);
    line += "\x1b[K";  // clear what a longer line left behind
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    lineOpen_ = true;
}

}  // namespace updater::cli
