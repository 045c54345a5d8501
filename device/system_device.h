#pragma once

#include <memory>

#include "device/hid_backend.h"
#include "device/instance_marker.h"

namespace updater {

// The running system's HID devices (hidraw on Linux, SetupAPI/HID on Windows) and its instance
// markers (a private lock file per user on Linux, a named mutex on Windows), for the programs
// that talk to a real device.
std::unique_ptr<HidBackend> MakeSystemHidBackend();
std::unique_ptr<InstanceMarkers> MakeSystemInstanceMarkers();

}  // namespace updater
