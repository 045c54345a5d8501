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

// Every command below returns true when it did what it says and false when it did not (no
// device open, a transfer that failed, timed out or met a stop), and sends nothing more after a
// failed report.

// Sends one command frame as a command report through `link`.
[[nodiscard]] bool SendCommand(HidLink& link, std::uint8_t code, std::uint32_t arg1,
                               std::uint32_t arg2);

// Erases `sectorCount` 4 KiB sectors and waits for the 256-byte read-back that completes the
// erase. An erase of no sector fails.
[[nodiscard]] bool EraseSectors(HidLink& link, std::uint32_t firstSector,
                                std::uint32_t sectorCount);

// Writes `pageCount` 256-byte pages from `data`, 64 bytes per report. A write of no page fails.
[[nodiscard]] bool WritePages(HidLink& link, ProgressTarget* progress, const std::uint8_t* data,
                              std::uint32_t firstPage, std::uint32_t pageCount);

// Switches the device into update mode: true when a device is open, whatever became of the
// command (the device drops off the bus as it switches, so its report may well fail).
[[nodiscard]] bool EnterUpdateMode(HidLink& link);

// Tells the device where the areas start.
[[nodiscard]] bool SendLayout(HidLink& link, std::uint16_t programSector,
                              std::uint16_t soundSector, std::uint16_t mapSector);

// Ends update mode, then closes the link in every case.
[[nodiscard]] bool SendOver(HidLink& link);

}  // namespace updater
