#pragma once

#include <cstdint>
#include <string>

namespace updater {

// What the device said of itself when it was identified.
struct DeviceIdentity {
    std::string version;       // the reply's version fields, as printable text
    std::uint16_t chipId = 0;  // the serial flash's JEDEC code; 0 when the reply named none

    bool operator==(const DeviceIdentity&) const = default;
};

}  // namespace updater
