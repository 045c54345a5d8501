#pragma once

#include "device/hid_backend.h"

namespace updater {

// The Windows backend: SetupAPI lists the HID class's device interfaces, HID.DLL tells each
// one's vendor and product, transfers are overlapped reads and writes on the interface.
class Win32HidBackend final : public HidBackend {
  public:
    static constexpr HidAttributes kUpdaterDevice{0x0416, 0xB501};

    explicit Win32HidBackend(HidAttributes device = kUpdaterDevice);

    std::optional<std::vector<HidInterface>> EnumerateInterfaces() override;
    std::shared_ptr<HidConnection> Open(const std::string& path) override;

  private:
    HidAttributes device_;
};

}  // namespace updater
