#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "device/hid_link.h"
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

// What a device says of itself in its identify reply.
struct DeviceIdentity {
    std::string version;       // the reply's version text, positions 0 to 13; empty without one
    std::uint16_t chipId = 0;  // the serial flash's JEDEC code; 0 when the reply has none
    std::string flashCode;     // the chip's code ("F20") when it is a known chip
};

// What one identification came to.
struct Identification {
    // The reply's payload bytes: 0 when no device is open or the exchange failed.
    std::uint32_t bytes = 0;
    // The device reports the package's version: the same-version question is due.
    bool sameVersion = false;
    DeviceIdentity identity;
};

// "0".."9", "a".."f" and "A".."F" as 0..15; any other character as 0.
int HexDigitValue(std::uint8_t c);
// Four hexadecimal characters, the first the most significant.
std::uint16_t HexWord(const std::uint8_t* chars);

// Asks the device open on `link` for its version and flash chip, and compares the version with
// the package's `version`. Sends the identify command and reads its one reply; nothing else.
Identification IdentifyDevice(HidLink& link, const PackageVersion& version);

}  // namespace updater
