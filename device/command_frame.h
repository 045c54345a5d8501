#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace updater {

// The wire protocol as the host writes it. The device emulator (emulator/device_frame.h) parses
// these frames with constants and code of its own on purpose: it is an independent check of
// what the host sends. emulator/tests/wire_constants_test.cpp pins both to the same bytes.

// The seven command codes of the device.
inline constexpr std::uint8_t kCmdErase = 0xA1;
inline constexpr std::uint8_t kCmdReadBack = 0xA2;
inline constexpr std::uint8_t kCmdWrite = 0xA3;
inline constexpr std::uint8_t kCmdOver = 0xA4;
inline constexpr std::uint8_t kCmdEnterUpdate = 0xA5;
inline constexpr std::uint8_t kCmdLayout = 0xA6;
inline constexpr std::uint8_t kCmdIdentify = 0xA7;

inline constexpr std::uint8_t kFrameHeaderLength = 14;
inline constexpr std::uint32_t kFrameMagic = 0x06715079;
inline constexpr std::size_t kFrameSize = 18;
// The code that switches the device into update mode and back.
inline constexpr std::uint32_t kUpdateModeCode1 = 0x2F6B9D41;
inline constexpr std::uint32_t kUpdateModeCode2 = 0xC8E3175A;
// What fills a command report behind its frame, and an outgoing report behind its payload.
inline constexpr std::uint8_t kReportFiller = 0xCC;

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
