/*
 * Sends the identify command over a HidLink, reads one 64-byte reply, takes the flash chip ID and
 * version text from it, and compares the version with a package's. The reply's byte 63 gives a
 * position n that places the chip text. kFlashChips maps chip IDs to codes and ends with a zero
 * entry.
 */
#include "device/identify.h"

#include "device/command_frame.h"
#include "device/commands.h"
#include "device/hid_link.h"

namespace updater {

const std::array<FlashChip, 9> kFlashChips = {{
    {"F10", 0xC216, " 8MB"},
    {"F11", 0xC215, " 4MB"},
    {"F12", 0xC214, " 2MB"},
    {"F13", 0xC213, " 1MB"},
    {"F20", 0xEF16, " 8MB"},
    {"F21", 0xEF15, " 4MB"},
    {"F22", 0xEF14, " 2MB"},
    {"F23", 0xEF13, " 1MB"},
    {"", 0, ""},
}};

namespace {

constexpr std::size_t kPositionByte = 63;
constexpr std::uint8_t kMaxPosition = 64;
constexpr std::uint8_t kMinVersionPosition = 14;
constexpr std::uint8_t kChipTextLength = 4;

// Scans in order and stops at the zero-ID entry, so a chip ID of 0 is never found.
const FlashChip* FindChip(std::uint16_t chipId) {
    for (const FlashChip& chip : kFlashChips) {
        if (chip.chipId == 0)
            return nullptr;
        if (chip.chipId == chipId)
            return &chip;
    }
    return nullptr;
}

// Positions 1..3, 5..8 and 10..13: the first byte of the program version and the two letters
// take no part.
bool SameVersion(const std::array<std::uint8_t, 64>& reply, const PackageVersion& version) {
    for (std::size_t i = 1; i < 14; ++i) {
        if (i == 4 || i == 9)
            continue;
        if (reply[i] != version[i])
            return false;
    }
    return true;
}

// The reply's version text as printable characters: any other byte becomes '?'.
std::string VersionText(const std::array<std::uint8_t, 64>& reply) {
    std::string text;
    for (std::size_t i = 0; i < kMinVersionPosition; ++i)
        text += reply[i] >= 0x20 && reply[i] < 0x7F ? static_cast<char>(reply[i]) : '?';
    return text;
}

}  // namespace

int HexDigitValue(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

std::uint16_t HexWord(const std::uint8_t* chars) {
    // Example: "EF16" gives 14*4096 + 15*256 + 1*16 + 6 = 0xEF16; any non-hex character counts as
    // 0.
    return static_cast<std::uint16_t>(HexDigitValue(chars[0]) * 4096 +
                                      HexDigitValue(chars[1]) * 256 + HexDigitValue(chars[2]) * 16 +
                                      HexDigitValue(chars[3]));
}

Identification IdentifyDevice(HidLink& link, const PackageVersion& version) {
    Identification result;
    std::array<std::uint8_t, 64> reply;
    reply.fill(0xFF);
    if (!link.devicePresent())
        return result;
    if (!SendCommand(link, kCmdIdentify, 128, 1))
        return result;
    if (!link.ReceiveReport(reply.data(), result.bytes))
        return result;

    const std::uint8_t n = reply[kPositionByte];
    // A position above 64 leaves chip 0 and no version, though bytes is already set.
    if (n > kMaxPosition)
        return result;
    // The chip text lies before position n - 1; a position below 5 leaves no room for it.
    if (n > kChipTextLength) {
        // Example: n = 20 reads positions 15 to 18; n = 64 reads 59 to 62, so position 63 itself
        // is never part of the chip text.
        result.identity.chipId = HexWord(&reply[n - kChipTextLength - 1]);
        if (const FlashChip* chip = FindChip(result.identity.chipId))
            result.identity.flashCode = chip->code;
    }
    // The version needs the leading 'P' and n of at least 14; otherwise sameVersion stays false.
    if (reply[0] == 'P' && n >= kMinVersionPosition) {
        result.identity.version = VersionText(reply);
        result.sameVersion = SameVersion(reply, version);
    }
    return result;
}

}  // namespace updater
