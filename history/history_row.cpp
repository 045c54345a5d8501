/*
 * Tells whether a name is one a history row's result may hold.
 */
#include "history/history_row.h"

namespace updater::history {

bool IsResultName(std::string_view name) {
    return name == kRunning || name == kInterrupted || OutcomeKindFromName(name).has_value();
}

}  // namespace updater::history
