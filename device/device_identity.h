#pragma once

#include <cstdint>
#include <string>

namespace updater {

// What the device said of itself when it was identified.
struct DeviceIdentity {
    std::string version;       // the reply's version fields, as printable text
    std::uint16_t chipId = 0;  // the serial flash's JEDEC code; 0 when the reply named none
    std::string flashCode;     // the chip's code ("F20") when it is a known chip

    bool operator==(const DeviceIdentity&) const = default;
};

}  // namespace updater
