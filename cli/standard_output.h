#pragma once

#include <string>

#include "cli/exit_status.h"

namespace updater::cli {

// Makes the standard streams safe to write before anything else is opened. A descriptor that
// was closed gets the null device opened the other way round, so that no file or device of the
// run takes its number (and text meant for the terminal lands in it), while a write to it still
// fails as it would have. A reader that goes away (`| head -1`) makes a write fail instead of
// ending the process. Nothing to do on Windows, whose files and devices are handles.
void GuardStandardStreams();

// Why writes to standard output fail, for the message: what the descriptor shows (closed, its
// reader gone), else the system's text for `error` (0: unknown).
std::string StandardOutputFault(int error);

// How a command ends once what it wrote to standard output is judged: `end`, or at least Failed
// when any of it was lost (a full disk, a closed output, a reader gone), which is said on
// standard error after `command`.
CommandEnd FinishStandardOutput(const char* command, CommandEnd end);

}  // namespace updater::cli
