#pragma once

#include "device/hid_link.h"
#include "engine/update_session.h"

namespace updater {

enum class PollOutcome {
    KeepPolling,  // poll again at the next tick
    HandOver,     // a device to update is open: start a new update for it
};

// One tick of the continuous-mode poll after an update, on the session's link and counters.
// It opens the link: a device that this
// update handled successfully and that is still connected is closed again; a device not yet
// handled (or one whose update failed) is left open and, once found on three polls since the
// last poll without a device, handed over. Two polls without a device clear the handled flag.
PollOutcome PollForNextDevice(UpdateSession& session, bool updateSucceeded);

}  // namespace updater
