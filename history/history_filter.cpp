/*
 * Decides whether a history filter's result needs each running row's process checked.
 */
#include "history/history_filter.h"

#include "history/history_row.h"

namespace updater::history {

bool HistoryFilter::asksForProcessCheck() const {
    return outcome == kRunning || outcome == kInterrupted;
}

}  // namespace updater::history
