#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace updater {

// The seven commands of the device.
enum CommandCode : std::uint8_t {
    kCmdErase = 0xA1,
    kCmdReadBack = 0xA2,
    kCmdWrite = 0xA3,
    kCmdOver = 0xA4,
    kCmdEnterUpdate = 0xA5,
    kCmdLayout = 0xA6,
    kCmdIdentify = 0xA7,
};

inline constexpr std::uint8_t kFrameHeaderLength = 14;
inline constexpr std::uint32_t kFrameMagic = 0x06715079;
inline constexpr std::size_t kFrameSize = 18;
// The code that switches the device into update mode and back.
inline constexpr std::uint32_t kUpdateModeCode1 = 0x2F6B9D41;
inline constexpr std::uint32_t kUpdateModeCode2 = 0xC8E3175A;

using FrameBytes = std::array<std::uint8_t, kFrameSize>;

// The 18-byte frame that opens every command: code, header length 14, two arguments, the
// magic, and the checksum of the first 14 bytes. Little-endian on the wire.
struct CommandFrame {
    std::uint8_t code = 0;
    std::uint8_t headerLength = kFrameHeaderLength;
    std::uint32_t arg1 = 0;
    std::uint32_t arg2 = 0;
    std::uint32_t magic = kFrameMagic;
    std::uint32_t checksum = 0;

    // A frame with its checksum.
    static CommandFrame Make(std::uint8_t code, std::uint32_t arg1, std::uint32_t arg2);
    FrameBytes Serialize() const;
    static CommandFrame Parse(std::span<const std::uint8_t, kFrameSize> bytes);
    // Header length, magic and checksum as a device checks them.
    bool IsWellFormed() const;

    bool operator==(const CommandFrame&) const = default;
};

}  // namespace updater
