#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "device/hid_link.h"
#include "device/identify_reply.h"
#include "package/update_package.h"

namespace updater {

struct FlashChip {
    char code[32];
    std::uint16_t chipId;
    char size[32];
};

// Serial flash chips by JEDEC manufacturer and device code, ended by a chip ID of 0.
extern const std::array<FlashChip, 9> kFlashChips;

inline constexpr const char* kSameVersionQuestion =
    "It's the latest version, Do you continue to updata ?";

// What one identification came to.
struct Identification {
    // The reply's payload bytes: 0 when no device is open or the exchange failed.
    std::uint32_t bytes = 0;
    // The device reports the package's version: the same-version question is due.
    bool sameVersion = false;
    DeviceIdentity identity;
};

// Asks the device open on `link` for its version and flash chip (QueryIdentity), names a known
// chip, and compares the version with the package's `version`. Sends the identify command and
// reads its one reply; nothing else.
Identification IdentifyDevice(HidLink& link, const PackageVersion& version);

}  // namespace updater
