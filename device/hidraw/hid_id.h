#pragma once

#include <optional>
#include <string_view>

#include "device/hid_backend.h"

namespace updater {

// The vendor and product of a HID device from its HID_ID udev property, "BBBB:VVVVVVVV:PPPPPPPP"
// in hex (bus, vendor, product); nullopt when the text is not of that form or an ID does not
// fit in 16 bits.
std::optional<HidAttributes> ParseHidId(std::string_view hidId);

}  // namespace updater
