#include "engine/continuous_poll.h"

#include "app/shared_state.h"
#include "device/hid_link.h"

namespace updater {

namespace {
constexpr int kPresentPollsToStart = 3;
constexpr int kAbsentPollsToForget = 2;
}  // namespace

PollOutcome PollForNextDevice(bool updateSucceeded) {
    if (g_link.Open() != 0) {
        g_absentTicks = 0;
        if (g_deviceHandled != 0 && updateSucceeded) {
            g_link.Close();  // the device just updated is still connected
            return PollOutcome::KeepPolling;
        }
        ++g_presentTicks;
        if (g_presentTicks < kPresentPollsToStart) {
            return PollOutcome::KeepPolling;
        }
        g_deviceHandled = 1;
        return PollOutcome::HandOver;
    }
    ++g_absentTicks;
    g_presentTicks = 0;
    if (g_absentTicks >= kAbsentPollsToForget) {
        g_deviceHandled = 0;
    }
    return PollOutcome::KeepPolling;
}

}  // namespace updater
