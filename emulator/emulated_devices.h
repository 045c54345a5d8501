#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "device/hid_backend.h"
#include "emulator/emulator_backend.h"
#include "emulator/emulator_bus.h"
#include "package/update_package.h"

namespace updater {

// In continuous mode an emulated device leaves the bus this long after its update, and the
// next one arrives this long after that.
inline constexpr std::uint64_t kEmulatedRemovalMs = 1000;
inline constexpr std::uint64_t kEmulatedArrivalMs = 1000;

// The USB serial number string of the `number`-th emulated device (from 1): the prefix and the
// number in four digits or more ("EMU-0001"); the default prefix unless --emulate-serial says
// otherwise.
inline constexpr const char* kEmulatedSerialPrefix = "EMU-";
std::string EmulatedSerial(const std::string& prefix, std::size_t number);

// The identify reply's version bytes of an emulated device for the loaded package: the
// package's own version text, or (by default) that text with one byte changed, so that no
// same-version question is asked.
std::array<std::uint8_t, 14> EmulatedVersion(const PackageVersion& packageVersion,
                                             bool samePackageVersion);

// The device the wizard updates with UPDATE_DEVICE=emulator: an emulator bus with one device
// that reports a version other than the package's (or, with `samePackageVersion`, the
// package's own, so that the same-version question is asked), connected when the link first
// looks for a device (the package is loaded by then). In continuous mode a device whose update
// has ended leaves the bus a moment later and a new one arrives a moment after that.
class EmulatedDevices final : public HidBackend {
  public:
    explicit EmulatedDevices(bool samePackageVersion = false);

    std::optional<std::vector<HidInterface>> EnumerateInterfaces() override;
    std::shared_ptr<HidConnection> Open(const std::string& path) override;

    std::shared_ptr<emu::EmulatorBus> bus() const { return bus_; }

  private:
    void Connect(std::uint64_t atMs);
    // Whether the device in the newest slot holds the file record of a finished update.
    bool NewestDeviceUpdated();

    std::mutex mutex_;
    std::shared_ptr<emu::EmulatorBus> bus_ = std::make_shared<emu::EmulatorBus>();
    emu::EmulatorBackend backend_{bus_};
    const bool samePackageVersion_;
    bool started_ = false;
    bool replacing_ = false;  // the newest device is about to be replaced
};

}  // namespace updater
