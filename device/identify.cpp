#include "device/identify.h"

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

}  // namespace

Identification IdentifyDevice(HidLink& link, const PackageVersion& version) {
    const IdentifyAnswer answer = QueryIdentity(link);
    Identification result;
    if (answer.status != IdentifyStatus::Answered)
        return result;
    result.bytes = answer.bytes;
    result.identity = answer.identity;
    const std::uint8_t n = answer.reply[kPositionByte];
    if (n > kMaxPosition)
        return result;
    if (const FlashChip* chip = FindChip(result.identity.chipId))
        result.identity.flashCode = chip->code;
    result.sameVersion =
        answer.reply[0] == 'P' && n >= kMinVersionPosition && SameVersion(answer.reply, version);
    return result;
}

}  // namespace updater
