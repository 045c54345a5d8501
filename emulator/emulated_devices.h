#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "device/hid_backend.h"
#include "emulator/emulated_hub.h"
#include "emulator/emulator_backend.h"

namespace updater::emu {

// The devices that a wizard updates with UPDATE_DEVICE=emulator: one device after another on
// an emulated hub, the first connected when the link first looks for a device (the package is
// loaded by then). In continuous mode a device whose update has ended leaves the bus a moment
// later and a new one arrives a moment after that.
class EmulatedDevices final : public HidBackend {
  public:
    // `continuous` tells whether the run is in continuous mode, `updateEnded` whether a device
    // holds a finished update; both are asked each time the devices are listed.
    EmulatedDevices(HubSettings settings, std::function<PackageVersion()> packageVersion,
                    std::function<bool()> continuous,
                    std::function<bool(const EmulatedDevice&)> updateEnded);

    std::optional<std::vector<HidInterface>> EnumerateInterfaces() override;
    std::shared_ptr<HidConnection> Open(const std::string& path) override;

    EmulatedHub& hub() { return hub_; }

  private:
    EmulatedHub hub_;
    EmulatorBackend backend_{hub_.bus()};
    const std::function<bool()> continuous_;
    const std::function<bool(const EmulatedDevice&)> updateEnded_;
    std::mutex mutex_;
    bool started_ = false;
};

}  // namespace updater::emu
