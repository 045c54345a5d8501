#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/hid_backend.h"

namespace updater {

struct HidrawDevice {
    std::string devnode;  // /dev/hidrawN
    HidAttributes ids;
    std::string port;    // the USB device's sysname ("1-1.3"); empty when not on USB
    std::string serial;  // the USB device's serial number string; empty when it has none
};

// The system's hidraw nodes whose HID device names its vendor and product, ordered by node
// number (hidraw2 before hidraw10); nullopt when udev cannot list devices at all.
std::optional<std::vector<HidrawDevice>> ListHidrawDevices();

// The vendor and product of the HID device behind the hidraw node `devnode`; nullopt when udev
// does not know that node.
std::optional<HidAttributes> LookUpHidrawIds(const std::string& devnode);

}  // namespace updater
