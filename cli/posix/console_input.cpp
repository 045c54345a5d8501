/*
 * Says whether standard input and output are terminals, and reads one answer line from standard
 * input. The read polls standard input together with the stop signal's descriptor, so a stop ends
 * the wait.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/console_input.h"

namespace updater::cli {

bool InputIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

AnswerLine ReadAnswerLine(const StopSignal& stop) {
    AnswerLine answer;
    for (;;) {
        pollfd fds[2] = {{stop.pollFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            answer.kind = AnswerLine::Kind::EndOfInput;
            return answer;
        }
        // The stop is checked before the input, so a stop wins when both are ready at once.
        if (fds[0].revents != 0) {
            answer.kind = AnswerLine::Kind::Stopped;
            return answer;
        }
        // Byte by byte, so that nothing behind the line is taken from whoever reads next.
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of input or a read error ends the answer: text already read still counts as a Line,
        // and no text gives EndOfInput.
        if (n <= 0) {
            answer.kind =
                answer.text.empty() ? AnswerLine::Kind::EndOfInput : AnswerLine::Kind::Line;
            return answer;
        }
        // The newline is not kept, but a carriage return before it stays in the text.
        if (c == '\n') {
            answer.kind = AnswerLine::Kind::Line;
            return answer;
        }
        answer.text += c;
    }
}

}  // namespace updater::cli
