#pragma once

#include "device/hid_backend.h"

namespace updater {

// The Linux backend: udev lists the device's hidraw nodes, transfers go through /dev/hidrawN.
// A normal user needs the packaged udev rule to open the nodes.
class HidrawBackend final : public HidBackend {
  public:
    static constexpr HidAttributes kUpdaterDevice{0x0416, 0xB501};

    explicit HidrawBackend(HidAttributes device = kUpdaterDevice);

    std::optional<std::vector<HidInterface>> EnumerateInterfaces() override;
    std::shared_ptr<HidConnection> Open(const std::string& path) override;

  private:
    HidAttributes device_;
};

}  // namespace updater
