/*
 * Supplies the Windows implementations: Win32HidBackend for HID access and MutexMarkers for
 * instance markers, each as a newly owned object.
 */
#include "device/system_device.h"

#include "device/instance_marker/mutex_markers.h"
#include "device/win32/win32_hid_backend.h"

namespace updater {

std::unique_ptr<HidBackend> MakeSystemHidBackend() {
    return std::make_unique<Win32HidBackend>();
}

std::unique_ptr<InstanceMarkers> MakeSystemInstanceMarkers() {
    return std::make_unique<MutexMarkers>();
}

}  // namespace updater
