#include "engine/continuous_poll.h"

namespace updater {

namespace {
constexpr int kPresentPollsToStart = 3;
constexpr int kAbsentPollsToForget = 2;
}  // namespace

PollOutcome PollForNextDevice(UpdateSession& session, bool updateSucceeded) {
    PollCounters& counters = session.poll;
    if (session.link.Open() != 0) {
        counters.absentTicks = 0;
        if (counters.deviceHandled != 0 && updateSucceeded) {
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
