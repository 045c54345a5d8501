#pragma once

#include <cstdint>

#include "device/command_frame.h"
#include "device/hid_link.h"

namespace updater {

// What a page transfer drives: its step runs before each data report, with the byte position
// of that report in the transfer.
class ProgressTarget {
  public:
    virtual ~ProgressTarget() = default;
    virtual void ReportWriteProgress(std::uint32_t position) = 0;
};

// Sends one command frame as a command report through `link`.
bool SendCommand(HidLink& link, std::uint8_t code, std::uint32_t arg1, std::uint32_t arg2);

// Erases `sectorCount` 4 KiB sectors and waits for the 256-byte read-back that completes the
// erase. Returns `sectorCount`, or 0 on failure.
std::uint32_t EraseSectors(HidLink& link, std::uint32_t firstSector, std::uint32_t sectorCount);

// Writes `pageCount` 256-byte pages from `data`, 64 bytes per report. Returns the bytes sent
// (pageCount * 256), or 0 on failure.
std::uint32_t WritePages(HidLink& link, ProgressTarget* progress, const std::uint8_t* data,
                         std::uint32_t firstPage, std::uint32_t pageCount);

// Switches the device into update mode: 1 when a device is open (whatever became of the
// command), 0 when none is.
int EnterUpdateMode(HidLink& link);

// Tells the device where the areas start: 0 on success, 1 on failure (also with no device).
int SendLayout(HidLink& link, std::uint16_t programSector, std::uint16_t soundSector,
               std::uint16_t mapSector);

// Ends update mode and closes the link in every case: 0 on success, 1 on failure (also with
// no device).
int SendOver(HidLink& link);

}  // namespace updater
