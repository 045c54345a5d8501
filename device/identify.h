#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/window_services.h"
#include "device/hid_link.h"
#include "package/update_package.h"

namespace updater {

// What device identification needs of the update it runs for.
class IdentifyPage {
  public:
    virtual ~IdentifyPage() = default;
    virtual HidLink& Link() = 0;
    // The loaded package's version bytes.
    virtual const PackageVersion& Version() = 0;
    // The user declined to update a device that has the package's version already: nothing
    // more may reach the device, and the program ends with status 1.
    virtual void Declined() = 0;
    // Stores the flash label ("Flash:F20"); no control shows it.
    virtual void SetFlashLabel(const std::string& label) = 0;
    virtual WindowServices& Services() = 0;
};

struct FlashChip {
    char code[32];
    std::uint16_t chipId;
    char size[32];
};

// Serial flash chips by JEDEC manufacturer and device code, ended by a chip ID of 0.
extern const std::array<FlashChip, 9> g_flashChips;

inline constexpr const char* kSameVersionQuestion =
    "It's the latest version, Do you continue to updata ?";

// "0".."9", "a".."f" and "A".."F" as 0..15; any other character as 0.
int HexDigitValue(std::uint8_t c);
// Four hexadecimal characters, the first the most significant.
std::uint16_t HexWord(const std::uint8_t* chars);

// Asks the device for its version and flash chip. When the device reports the package's
// version the user is asked whether to update anyway; No is handed to the page's Declined (the
// function then returns 0 if that returns at all). Returns the reply's byte count, or 0 when no
// device is open or the exchange failed.
std::uint32_t IdentifyDevice(IdentifyPage& page);

}  // namespace updater
