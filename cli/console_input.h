#pragma once

#include <string>

#include "device/stop_signal.h"

namespace updater::cli {

// Whether standard input / standard output is a terminal.
bool InputIsTerminal();
bool OutputIsTerminal();

struct AnswerLine {
    enum class Kind { Line, EndOfInput, Stopped } kind = Kind::EndOfInput;
    std::string text;  // without its line end
};

// One line from standard input, unless `stop` is raised first.
AnswerLine ReadAnswerLine(const StopSignal& stop);

}  // namespace updater::cli
