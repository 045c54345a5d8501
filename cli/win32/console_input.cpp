#include <io.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "cli/console_input.h"

namespace updater::cli {

namespace {

// How often input that cannot be waited on (a pipe, a console without a whole line) is looked
// at again; the stop ends every pause at once.
constexpr DWORD kInputPollMs = 20;

HANDLE InputHandle() {
    return GetStdHandle(STD_INPUT_HANDLE);
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// Whether the console holds a pressed Enter, so that a line-mode read returns at once.
bool ConsoleHasWholeLine(HANDLE input) {
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(input, &count) || count == 0)
        return false;
    std::vector<INPUT_RECORD> records(count);
    DWORD read = 0;
    if (!PeekConsoleInputA(input, records.data(), count, &read))
        return false;
    for (DWORD i = 0; i < read; ++i) {
        const auto& record = records[i];
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.uChar.AsciiChar == '\r')
            return true;
    }
    return false;
}

enum class Readiness { Ready, EndOfInput, NotYet };

Readiness InputReadiness(HANDLE input) {
    switch (GetFileType(input)) {
        case FILE_TYPE_CHAR:
            if (IsConsole(input))
                return ConsoleHasWholeLine(input) ? Readiness::Ready : Readiness::NotYet;
            return Readiness::Ready;
        case FILE_TYPE_PIPE: {
            DWORD available = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr))
                return Readiness::EndOfInput;  // the writer has gone: the end of the input
            return available > 0 ? Readiness::Ready : Readiness::NotYet;
        }
        case FILE_TYPE_DISK:
            return Readiness::Ready;
        default:
            return Readiness::EndOfInput;
    }
}

}  // namespace

bool InputIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}

bool OutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

AnswerLine ReadAnswerLine(const StopSignal& stop) {
    AnswerLine answer;
    const HANDLE input = InputHandle();
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return answer;
    // Once a console holds a whole line, its bytes are read up to the line end without waiting.
    bool lineHeld = false;
    for (;;) {
        if (stop.IsRaised()) {
            answer.kind = AnswerLine::Kind::Stopped;
            return answer;
        }
        const Readiness readiness = lineHeld ? Readiness::Ready : InputReadiness(input);
        lineHeld = readiness == Readiness::Ready && IsConsole(input);
        if (readiness == Readiness::NotYet) {
            WaitForSingleObject(static_cast<HANDLE>(stop.eventHandle()), kInputPollMs);
            continue;
        }
        // Byte by byte, so that nothing behind the line is taken from whoever reads next.
        char c = 0;
        DWORD n = 0;
        if (readiness == Readiness::EndOfInput || !ReadFile(input, &c, 1, &n, nullptr) || n == 0) {
            answer.kind =
                answer.text.empty() ? AnswerLine::Kind::EndOfInput : AnswerLine::Kind::Line;
            return answer;
        }
        if (c == '\n') {
            if (!answer.text.empty() && answer.text.back() == '\r')
                answer.text.pop_back();
            answer.kind = AnswerLine::Kind::Line;
            return answer;
        }
        answer.text += c;
    }
}

}  // namespace updater::cli
