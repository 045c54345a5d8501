/*
 * Counts polls with and without a device in the session's poll counters, and on each tick either
 * keeps polling or hands over a device that was found often enough.
 */
#include "engine/continuous_poll.h"

namespace updater {

PollOutcome PollForNextDevice(UpdateSession& session, bool deviceDone) {
    PollCounters& counters = session.poll;
    if (session.link.Open() != 0) {
        counters.absentTicks = 0;
        // A handled device with deviceDone is closed at once, and presentTicks does not grow.
        if (counters.deviceHandled != 0 && deviceDone) {
            session.link.Close();  // the device just updated is still connected
            return PollOutcome::KeepPolling;
        }
        ++counters.presentTicks;
        if (counters.presentTicks < kPresentPollsToStart) {
            return PollOutcome::KeepPolling;
        }
        counters.deviceHandled = 1;
        return PollOutcome::HandOver;
    }
    ++counters.absentTicks;
    counters.presentTicks = 0;
    if (counters.absentTicks >= kAbsentPollsToForget) {
        counters.deviceHandled = 0;
    }
    return PollOutcome::KeepPolling;
}

}  // namespace updater
