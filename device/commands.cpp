/*
 * Sends the device's commands over a HidLink: each begins with one serialized command frame as its
 * own report, followed for erase by waiting for a 256-byte read-back and for write and layout by
 * data in reports of at most 64 bytes. Every step checks the link's result and returns false at
 * the first failure.
 */
#include "device/commands.h"

#include <algorithm>
#include <array>
#include <limits>

#include "app/little_endian.h"
#include "device/hid_link.h"

namespace updater {

namespace {

constexpr std::uint32_t kDataReportBytes = 64;

// A data report carries the next 64 bytes; a system that reported a short transfer must not
// make the next report read past the end of the data.
std::uint32_t NextChunk(std::uint64_t position, std::uint64_t length) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(kDataReportBytes, length - position));
}
constexpr std::uint32_t kReadBackArg1 = 128;
constexpr std::uint32_t kReadBackPages = 1;

bool DevicePresent(const HidLink& link) {
    return link.devicePresent();
}

}  // namespace

bool SendCommand(HidLink& link, std::uint8_t code, std::uint32_t arg1, std::uint32_t arg2) {
    const FrameBytes frame = CommandFrame::Make(code, arg1, arg2).Serialize();
    std::uint32_t count = 0;
    return link.SendReport(frame.data(), kFrameSize, count);
}

bool EraseSectors(HidLink& link, std::uint32_t firstSector, std::uint32_t sectorCount) {
    if (!DevicePresent(link))
        return false;
    if (!SendCommand(link, kCmdErase, firstSector, sectorCount))
        return false;
    if (!SendCommand(link, kCmdReadBack, kReadBackArg1, kReadBackPages))
        return false;
    // The first read-back report comes once the erase is done.
    const std::uint64_t eraseTimeout =
        kReportTimeoutMs + std::uint64_t{kEraseTimeoutPerSectorMs} * sectorCount;
    // Summed in 64 bits and clamped to the 32-bit maximum so a large sectorCount cannot wrap; with
    // 16 sectors the first report may take kReportTimeoutMs plus 16 times the per-sector time, and
    // each later report waits kReportTimeoutMs.
    auto timeout = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(eraseTimeout, std::numeric_limits<std::uint32_t>::max()));
    std::uint32_t total = 0;
    while (total < kReadBackPages * 256) {
        std::uint32_t count = 0;
        if (!link.ReceiveReport(nullptr, count, timeout))
            return false;
        total += count;
        timeout = kReportTimeoutMs;
    }
    // With no sector the erase and read-back are still sent and awaited before false comes back.
    return sectorCount != 0;
}

bool WritePages(HidLink& link, ProgressTarget* progress, const std::uint8_t* data,
                std::uint32_t firstPage, std::uint32_t pageCount) {
    if (!DevicePresent(link))
        return false;
    if (!SendCommand(link, kCmdWrite, firstPage, pageCount))
        return false;
    const std::uint64_t length = std::uint64_t{pageCount} * 256;
    std::uint64_t position = 0;
    // The position advances by what the link says it sent: two pages are 512 bytes, eight full
    // reports at positions 0, 64, ... 448, each announced to progress first.
    while (position < length) {
        if (progress != nullptr) {
            progress->ReportWriteProgress(static_cast<std::uint32_t>(position));
        }
        std::uint32_t count = 0;
        if (!link.SendReport(data + position, NextChunk(position, length), count))
            return false;
        position += count;
    }
    return length != 0;
}

bool EnterUpdateMode(HidLink& link) {
    if (!DevicePresent(link))
        return false;
    // The device leaves the bus as it switches: the command's own result says nothing.
    static_cast<void>(SendCommand(link, kCmdEnterUpdate, kUpdateModeCode1, kUpdateModeCode2));
    return true;
}

bool SendLayout(HidLink& link, std::uint16_t programSector, std::uint16_t soundSector,
                std::uint16_t mapSector) {
    if (!DevicePresent(link))
        return false;
    // Unused bytes stay 0xFF; the three sector numbers take bytes 0 to 5, and the block goes out
    // as four 64-byte reports after the layout frame, which reuses the read-back arguments.
    std::array<std::uint8_t, 256> block;
    block.fill(0xFF);
    StoreLe16(&block[0], programSector);
    StoreLe16(&block[2], soundSector);
    StoreLe16(&block[4], mapSector);
    if (!SendCommand(link, kCmdLayout, kReadBackArg1, kReadBackPages))
        return false;
    std::uint32_t position = 0;
    while (position < block.size()) {
        std::uint32_t count = 0;
        if (!link.SendReport(block.data() + position, NextChunk(position, block.size()), count))
            return false;
        position += count;
    }
    return true;
}

bool SendOver(HidLink& link) {
    const bool sent =
        DevicePresent(link) && SendCommand(link, kCmdOver, kUpdateModeCode1, kUpdateModeCode2);
    // Closed even when no device was present or the frame failed.
    link.Close();
    return sent;
}

}  // namespace updater
