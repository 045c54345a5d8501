#pragma once

// The texts the pages show of their own.

namespace updater::ui::msg {

inline constexpr const char* kNextDeviceHint =
    "If you need to continue, please connect the USB cable to the new machine !";
// Quit while the update is still writing the device.
inline constexpr const char* kStopping = "Stopping the update, please wait ...";

}  // namespace updater::ui::msg
