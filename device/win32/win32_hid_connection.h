#pragma once

#include <optional>

#include "device/hid_backend.h"

namespace updater {

// One open handle, opened with FILE_FLAG_OVERLAPPED. Every transfer is one overlapped ReadFile
// or WriteFile waited for together with the stop signal's event; a transfer that the stop or the
// time-out ends is cancelled and waited for before it returns, so no transfer outlives its call
// and its buffer. Windows delivers HID reports with their report ID first, so reports pass as
// they are.
class Win32HidConnection final : public HidConnection {
  public:
    // Takes over `handle` (a HANDLE).
    Win32HidConnection(void* handle, std::optional<HidAttributes> attributes);
    ~Win32HidConnection() override;
    Win32HidConnection(const Win32HidConnection&) = delete;
    Win32HidConnection& operator=(const Win32HidConnection&) = delete;

    std::optional<HidAttributes> GetAttributes() override { return attributes_; }
    TransferResult Write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs,
                         StopSignal& stop) override;
    TransferResult Read(std::span<std::uint8_t> report, std::uint32_t timeoutMs,
                        StopSignal& stop) override;

  private:
    void* handle_;
    std::optional<HidAttributes> attributes_;
};

// The transfer status of a Win32 error code: the errors with which Windows (and wine) end the
// transfers of a device that was unplugged or reset away are Gone.
TransferStatus StatusOfWin32Error(unsigned long error);

}  // namespace updater
