#pragma once

#include <optional>

#include "device/hid_link.h"
#include "engine/device_cycle.h"
#include "engine/update_session.h"
#include "package/update_package.h"

namespace updater::ui {

// The device cycle of a wizard run: none before Start, then one in the mode the start page
// chose, through every progress page that follows.
class WizardCycle {
  public:
    // Start, with the device open now: the cycle of `session` begins.
    DeviceCycle& Begin(UpdateSession& session, bool continuous);
    // Null before Start.
    DeviceCycle* get() { return cycle_ ? &*cycle_ : nullptr; }

  private:
    DeviceCount count_;  // no limit: the user decides when to stop
    std::optional<DeviceCycle> cycle_;
};

// What the pages of one run of the wizard work on, owned by the front end for the whole run:
// the package that the welcome page loads, the link to the device, the update session on both
// and the device cycle.
struct WizardSession {
    WizardSession() = default;
    WizardSession(const WizardSession&) = delete;
    WizardSession& operator=(const WizardSession&) = delete;

    UpdatePackage package;
    HidLink link;
    UpdateSession session{link, package};
    WizardCycle cycle;
};

}  // namespace updater::ui
