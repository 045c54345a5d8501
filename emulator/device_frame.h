#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "device/hid_backend.h"

namespace updater::emu {

// The device's own reading of the wire protocol, kept apart from the host's (device/
// command_frame.h) on purpose, so that the emulator checks what the host sends rather than
// agreeing with it by construction. tests/wire_constants_test.cpp pins both to the same bytes.
//
// A command frame sits in report bytes 1..18: code, header length, two argument words, the
// magic word and the checksum of the 14 bytes before it. The rest of the report is filler.
inline constexpr std::size_t kPayloadLength = kReportLength - 1;
inline constexpr std::size_t kFrameOffset = 1;  // behind the report ID
inline constexpr std::size_t kFrameHeaderLength = 14;
inline constexpr std::size_t kFrameLength = kFrameHeaderLength + 4;
inline constexpr std::uint32_t kFrameMagic = 0x06715079;
inline constexpr std::uint32_t kFrameChecksumXor = 0x416;
inline constexpr std::uint8_t kFrameFiller = 0xCC;

// Both argument words of ENTER_UPDATE and OVER: a mode change by accident is unlikely.
inline constexpr std::uint32_t kModeChangeArg1 = 0x2F6B9D41;
inline constexpr std::uint32_t kModeChangeArg2 = 0xC8E3175A;
// The arguments of IDENTIFY, LAYOUT and READ_BACK: a 128-byte unit, then a count of 256-byte
// blocks.
inline constexpr std::uint32_t kBlockUnitArg = 128;

enum class Command : std::uint8_t {
    Erase = 0xA1,
    ReadBack = 0xA2,
    Write = 0xA3,
    Over = 0xA4,
    EnterUpdate = 0xA5,
    Layout = 0xA6,
    Identify = 0xA7,
};
inline constexpr std::size_t kCommandCount = 7;

// 0 for ERASE up to 6 for IDENTIFY.
inline constexpr std::size_t CommandIndex(Command command) {
    return static_cast<std::size_t>(command) - static_cast<std::size_t>(Command::Erase);
}

struct CommandFrame {
    Command command = Command::Identify;
    std::uint32_t arg1 = 0;
    std::uint32_t arg2 = 0;
};

// Why the device ignored a report.
enum class ProtocolError {
    MalformedReport,  // not 65 bytes, or a report ID other than 0
    HeaderLength,
    Magic,
    Checksum,
    UnknownCommand,
    NotInUpdateMode,  // erase, write, layout or read-back in normal mode
    BadArguments,     // argument words the command does not take
    OutOfRange,       // sectors or pages beyond the flash
};

const char* Describe(ProtocolError error);

using Report = std::array<std::uint8_t, kReportLength>;

// True for a 65-byte report with report ID 0, the only kind the device takes.
bool IsWellFormedReport(std::span<const std::uint8_t> report);

// The checksum of a frame's first 14 bytes.
std::uint32_t FrameChecksum(std::span<const std::uint8_t, kFrameHeaderLength> header);

// Reads the frame of a well-formed report; the error says what is wrong with it otherwise.
std::variant<CommandFrame, ProtocolError> ParseCommandReport(std::span<const std::uint8_t> report);

// The host's encoding, for tests, fuzz seeds and demos that talk to the device byte by byte.
// `code` is a raw byte so that unknown codes can be sent too.
Report BuildCommandReport(std::uint8_t code, std::uint32_t arg1, std::uint32_t arg2);
inline Report BuildCommandReport(Command command, std::uint32_t arg1, std::uint32_t arg2) {
    return BuildCommandReport(static_cast<std::uint8_t>(command), arg1, arg2);
}
// A data report: up to 64 bytes behind the report ID, the rest 0xFF.
Report BuildDataReport(std::span<const std::uint8_t> bytes);

}  // namespace updater::emu
