#pragma once

#include <string>

#include "app/window_services.h"
#include "engine/update_engine.h"

namespace updater {

// The box that Start shows when no device is connected. update's has its own caption, no
// owner and English buttons, so the start page stays usable; update_direct's is owned by the
// start page, which it disables while it shows. Neither has an icon.
MessageRequest StartNoDeviceMessage(Variant variant);

// The box of the progress page's Other device button when no device is connected.
MessageRequest OtherDeviceNoDeviceMessage();

// The box shown instead of those above when a device was found but kept closed, because no
// marker could be made to keep other updaters off it (see HidLink::OpenRefusal); `why` says
// what is missing.
MessageRequest UnprotectedDeviceMessage(const std::string& why);

// The command line's box when the only device found is held by another updater (see
// HidLink::LastOpenMiss): it is not missing, it is being written by someone else.
MessageRequest HeldDeviceMessage();

}  // namespace updater
