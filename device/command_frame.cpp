/*
 * Builds, writes and reads the 18-byte command frame; the checksum covers only bytes 0 to 13, so
 * Make can serialize with a zero checksum to compute it and IsWellFormed can re-serialize the
 * parsed frame to compare.
 */
#include "device/command_frame.h"

#include "app/block_checksum.h"
#include "app/little_endian.h"

namespace updater {

namespace {
std::uint32_t HeaderChecksum(const FrameBytes& bytes) {
    return BlockChecksum(bytes.data(), kFrameHeaderLength);
}
}  // namespace

CommandFrame CommandFrame::Make(std::uint8_t code, std::uint32_t arg1, std::uint32_t arg2) {
    CommandFrame frame;
    frame.code = code;
    frame.arg1 = arg1;
    frame.arg2 = arg2;
    frame.checksum = HeaderChecksum(frame.Serialize());
    return frame;
}

// Layout: code at 0, header length at 1, then arg1, arg2, magic and checksum as 32-bit
// little-endian words at 2, 6, 10 and 14.
FrameBytes CommandFrame::Serialize() const {
    FrameBytes bytes{};
    bytes[0] = code;
    bytes[1] = headerLength;
    StoreLe32(&bytes[2], arg1);
    StoreLe32(&bytes[6], arg2);
    StoreLe32(&bytes[10], magic);
    StoreLe32(&bytes[14], checksum);
    return bytes;
}

CommandFrame CommandFrame::Parse(std::span<const std::uint8_t, kFrameSize> bytes) {
    CommandFrame frame;
    frame.code = bytes[0];
    frame.headerLength = bytes[1];
    frame.arg1 = LoadLe32(&bytes[2]);
    frame.arg2 = LoadLe32(&bytes[6]);
    frame.magic = LoadLe32(&bytes[10]);
    frame.checksum = LoadLe32(&bytes[14]);
    return frame;
}

bool CommandFrame::IsWellFormed() const {
    return headerLength == kFrameHeaderLength && magic == kFrameMagic &&
           checksum == HeaderChecksum(Serialize());
}

}  // namespace updater
