/*
 * Sleeps until a deadline on the current clock and returns false once a stop has been requested.
 */
#include "cli/pause.h"

#include <chrono>

#include "app/clock.h"
#include "cli/stop_requests.h"

namespace updater::cli {

bool PauseUntil(std::uint64_t deadlineMs) {
    Clock& clock = CurrentClock();
    if (!clock.RunsInRealTime()) {
        clock.SleepUntil(deadlineMs);
        return !StopStatus();
    }
    for (;;) {
        if (StopStatus())
            return false;
        const std::uint64_t now = clock.NowMs();
        if (now >= deadlineMs)
            return true;
        // The loop checks both conditions again after every wake, so an early wake cannot end the
        // pause too soon.
        StopRequested().WaitFor(std::chrono::milliseconds(deadlineMs - now));
    }
}

}  // namespace updater::cli
