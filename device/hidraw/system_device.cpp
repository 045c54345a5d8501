/*
 * Picks the Linux parts: a HidrawBackend for the updater's device and session instance markers.
 */
#include "device/system_device.h"

#include "device/hidraw/hidraw_backend.h"
#include "device/instance_marker/session_markers.h"

namespace updater {

std::unique_ptr<HidBackend> MakeSystemHidBackend() {
    return std::make_unique<HidrawBackend>();
}

std::unique_ptr<InstanceMarkers> MakeSystemInstanceMarkers() {
    return std::make_unique<SessionMarkers>();
}

}  // namespace updater
