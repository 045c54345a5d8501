/*
 * Implements the device's side of the command frame carried in a 65-byte report with report ID 0.
 * ParseCommandReport checks in a fixed order (report shape, header length byte, magic word,
 * checksum, command code) and returns the first failure, so a report wrong in several ways names
 * only the earliest. The builders produce the host's encoding so tests can feed the parser, and
 * BuildCommandReport signs with the same FrameChecksum the parser checks against.
 */
#include "emulator/device_frame.h"

#include <algorithm>

#include "app/little_endian.h"

namespace updater::emu {

namespace {

// Offsets inside the frame.
constexpr std::size_t kCodeAt = 0;
constexpr std::size_t kLengthAt = 1;
// Each argument, the magic and the checksum are 4-byte little-endian words, so the header spans
// frame bytes 0..13 and the checksum 14..17.
constexpr std::size_t kArg1At = 2;
constexpr std::size_t kArg2At = 6;
constexpr std::size_t kMagicAt = 10;
constexpr std::size_t kChecksumAt = 14;

// A range test, which holds only while the codes run contiguously from ERASE (0xA1) to IDENTIFY
// (0xA7).
bool IsKnownCommand(std::uint8_t code) {
    return code >= static_cast<std::uint8_t>(Command::Erase) &&
           code <= static_cast<std::uint8_t>(Command::Identify);
}

}  // namespace

const char* Describe(ProtocolError error) {
    switch (error) {
        case ProtocolError::MalformedReport:
            return "malformed report";
        case ProtocolError::HeaderLength:
            return "wrong header length";
        case ProtocolError::Magic:
            return "wrong magic word";
        case ProtocolError::Checksum:
            return "wrong checksum";
        case ProtocolError::UnknownCommand:
            return "unknown command";
        case ProtocolError::NotInUpdateMode:
            return "command needs update mode";
        case ProtocolError::BadArguments:
            return "bad arguments";
        case ProtocolError::OutOfRange:
            return "sectors or pages out of range";
    }
    return "unknown protocol error";
}

bool IsWellFormedReport(std::span<const std::uint8_t> report) {
    return report.size() == kReportLength && report[0] == 0;
}

// Adds the 14 bytes and XORs the total with kFrameChecksumXor; bytes summing to 300 give 300 ^
// kFrameChecksumXor.
std::uint32_t FrameChecksum(std::span<const std::uint8_t, kFrameHeaderLength> header) {
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : header)
        sum += byte;  // wraps modulo 2^32 as on the device
    return sum ^ kFrameChecksumXor;
}

std::variant<CommandFrame, ProtocolError> ParseCommandReport(std::span<const std::uint8_t> report) {
    if (!IsWellFormedReport(report))
        return ProtocolError::MalformedReport;
    const std::uint8_t* frame = report.data() + kFrameOffset;
    if (frame[kLengthAt] != kFrameHeaderLength)
        return ProtocolError::HeaderLength;
    if (LoadLe32(frame + kMagicAt) != kFrameMagic)
        return ProtocolError::Magic;
    // Report bytes 1..14, code through magic, which are the bytes the checksum covers.
    const auto header = report.subspan<kFrameOffset, kFrameHeaderLength>();
    if (LoadLe32(frame + kChecksumAt) != FrameChecksum(header))
        return ProtocolError::Checksum;
    if (!IsKnownCommand(frame[kCodeAt]))
        return ProtocolError::UnknownCommand;
    return CommandFrame{static_cast<Command>(frame[kCodeAt]), LoadLe32(frame + kArg1At),
                        LoadLe32(frame + kArg2At)};
}

// The code is not checked here, and the checksum is stored last because it covers the magic word
// written just before it.
Report BuildCommandReport(std::uint8_t code, std::uint32_t arg1, std::uint32_t arg2) {
    Report report;
    report.fill(kFrameFiller);
    report[0] = 0;
    std::uint8_t* frame = report.data() + kFrameOffset;
    frame[kCodeAt] = code;
    frame[kLengthAt] = static_cast<std::uint8_t>(kFrameHeaderLength);
    StoreLe32(frame + kArg1At, arg1);
    StoreLe32(frame + kArg2At, arg2);
    StoreLe32(frame + kMagicAt, kFrameMagic);
    const auto header = std::span<const std::uint8_t, kReportLength>(report)
                            .subspan<kFrameOffset, kFrameHeaderLength>();
    StoreLe32(frame + kChecksumAt, FrameChecksum(header));
    return report;
}

// Longer input is cut to 64 bytes; 10 bytes fill report bytes 1..10 and leave 11..64 at 0xFF.
Report BuildDataReport(std::span<const std::uint8_t> bytes) {
    Report report;
    report.fill(0xFF);
    report[0] = 0;
    const std::size_t n = std::min(bytes.size(), kPayloadLength);
    std::copy_n(bytes.begin(), n, report.begin() + kFrameOffset);
    return report;
}

}  // namespace updater::emu
