/*
 * Maps command ends to exit statuses and update outcomes to command ends; Worse ranks ends by
 * their order in the enum, so a later member counts as worse.
 */
#include "cli/exit_status.h"

#include <algorithm>

#include "cli/stop_requests.h"

namespace updater::cli {

int ExitStatus(CommandEnd end) {
    switch (end) {
        case CommandEnd::Succeeded:
            return 0;
        case CommandEnd::Failed:
            return 1;
        case CommandEnd::UsageError:
            return 2;
        case CommandEnd::Stopped:
            break;
    }
    // A stop takes the status that StopStatus holds, and 130 when it holds none.
    return StopStatus().value_or(130);
}

CommandEnd EndOf(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::Updated:
            return CommandEnd::Succeeded;
        case OutcomeKind::Stopped:
            return CommandEnd::Stopped;
        case OutcomeKind::Failed:
        case OutcomeKind::Declined:
        case OutcomeKind::Refused:
        case OutcomeKind::GaveUp:
            break;
    }
    return CommandEnd::Failed;
}

CommandEnd Worse(CommandEnd a, CommandEnd b) {
    return std::max(a, b);
}

}  // namespace updater::cli
