#pragma once

#include "ui/program_run.h"

namespace updater::ui::win32 {

// The device as Windows reaches it: the SetupAPI/HID backend and the named-mutex markers.
DeviceAccess WindowsDevice();

}  // namespace updater::ui::win32
