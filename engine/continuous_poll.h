#pragma once

#include "device/hid_link.h"
#include "engine/update_session.h"

namespace updater {

// A device found on this many polls since the last poll without one is handed over.
inline constexpr int kPresentPollsToStart = 3;
// This many polls in a row without a device: the device that was there is gone.
inline constexpr int kAbsentPollsToForget = 2;

enum class PollOutcome {
    KeepPolling,  // poll again at the next tick
    HandOver,     // a device to update is open: start a new update for it
};

// One tick of the continuous-mode poll after an update, on the session's link and counters.
// It opens the link: the device just dealt with (`deviceDone`: updated, or given up) is closed
// again while it stays connected; a device not yet handled (or one whose failed update is to be
// tried again) is left open and, once found on three polls since the last poll without a
// device, handed over. Two polls without a device clear the handled flag.
PollOutcome PollForNextDevice(UpdateSession& session, bool deviceDone);

}  // namespace updater
