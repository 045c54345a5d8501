/*
 * Parses the 64-byte identify reply into a DeviceIdentity and runs the exchange that gets it,
 * reporting how far it went. QueryIdentity moves status from NoDevice to NotSent, NoReply and
 * Answered as each step succeeds, so a failure leaves the status of the step that failed.
 */
#include "device/identify_reply.h"

#include <fmt/format.h>

#include <algorithm>

#include "device/command_frame.h"
#include "device/commands.h"

namespace updater {

namespace {

constexpr std::size_t kPositionByte = 63;
constexpr std::uint8_t kMaxPosition = 64;
constexpr std::uint8_t kMinVersionPosition = 14;
constexpr std::uint8_t kChipTextLength = 4;
constexpr std::size_t kVersionBytes = 14;

bool IsHexDigit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only called on characters that IsHexDigit accepted; OR-ing with 0x20 folds 'A'..'F' onto
// 'a'..'f'.
int DigitValue(std::uint8_t c) {
    if (c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

}  // namespace

std::string VersionText(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // The backslash is escaped too, so a literal "\x41" in the reply cannot pass for an
        // escaped byte.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            text += static_cast<char>(byte);
        else
            text += fmt::format("\\x{:02X}", byte);
    }
    return text;
}

DeviceIdentity ParseIdentifyReply(const IdentifyReplyBytes& reply) {
    DeviceIdentity identity;
    const std::uint8_t n = reply[kPositionByte];
    if (n > kMaxPosition)
        return identity;
    if (reply[0] == 'P' && n >= kMinVersionPosition)
        identity.version = VersionText(std::span(reply).first(kVersionBytes));
    if (n > kChipTextLength) {
        // With n at most 64 the span ends by position 62, so it stays inside the reply.
        const auto chip = std::span(reply).subspan(n - kChipTextLength - 1, kChipTextLength);
        if (std::all_of(chip.begin(), chip.end(), IsHexDigit)) {
            int value = 0;
            for (const std::uint8_t c : chip)
                value = value * 16 + DigitValue(c);
            identity.chipId = static_cast<std::uint16_t>(value);
        }
    }
    return identity;
}

IdentifyAnswer QueryIdentity(HidLink& link) {
    IdentifyAnswer answer;
    answer.reply.fill(0xFF);
    if (!link.devicePresent())
        return answer;
    answer.status = IdentifyStatus::NotSent;
    if (!SendCommand(link, kCmdIdentify, 128, 1))
        return answer;
    answer.status = IdentifyStatus::NoReply;
    if (!link.ReceiveReport(answer.reply.data(), answer.bytes))
        return answer;
    answer.status = IdentifyStatus::Answered;
    answer.identity = ParseIdentifyReply(answer.reply);
    return answer;
}

}  // namespace updater
