#pragma once

#include "engine/update_outcome.h"

namespace updater::cli {

// How a command of update_cli ended; its exit status follows from this alone.
enum class CommandEnd {
    Succeeded,   // 0: every update succeeded; the package is accepted; the package was written
    Failed,      // 1: an update failed, gave up or was declined, no device was found, the
                 //    package was refused, or an output could not be written completely
    UsageError,  // 2: an option, or an output that cannot be opened, refused before anything
                 //    was read or touched
    Stopped,     // 128 + N: stopped by signal N (130 on Ctrl-C)
};

// The exit status of `end`: the one table of update_cli's exit statuses.
int ExitStatus(CommandEnd end);

// How a run ends whose device's update came to `kind`.
CommandEnd EndOf(OutcomeKind kind);

// The worse of two ends: a stop over a usage error over a failure over success.
CommandEnd Worse(CommandEnd a, CommandEnd b);

}  // namespace updater::cli
