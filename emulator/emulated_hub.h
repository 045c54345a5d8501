#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulated_device.h"
#include "emulator/emulator_bus.h"
#include "package/update_package.h"

namespace updater::emu {

// A device that is done with leaves the bus this long after, and the next one arrives this long
// after that.
inline constexpr std::uint64_t kRemovalMs = 1000;
inline constexpr std::uint64_t kArrivalMs = 1000;

// The identify reply's version bytes of an emulated device for a package of `packageVersion`:
// the package's own version text, or (by default) that text with one byte changed, so that no
// same-version question is asked.
std::array<std::uint8_t, 14> EmulatedVersion(const PackageVersion& packageVersion,
                                             bool samePackageVersion);

// The USB serial number string of the `number`-th emulated device (from 1): the prefix and the
// number in four digits or more ("EMU-0001").
inline constexpr const char* kEmulatedSerialPrefix = "EMU-";
std::string EmulatedSerial(const std::string& prefix, std::size_t number);

// A fault for the devices of a hub: the K-th device made (from 0), or every device.
struct HubFault {
    std::optional<std::size_t> device;
    DeviceFaults faults;
};

// What the devices of a hub are like.
struct HubSettings {
    std::uint32_t devices = 1;  // how many are connected in all
    // The version bytes they report; by default the package's (see EmulatedVersion).
    std::optional<std::array<std::uint8_t, 14>> version;
    bool samePackageVersion = false;
    std::optional<std::string> chipId;
    std::optional<std::uint32_t> resetMs;
    std::vector<HubFault> faults;
    std::string serialPrefix = kEmulatedSerialPrefix;  // each device's serial: prefix, number
};

// The emulated devices of a run as they come to the host: one after another on one port, as
// a technician connects them, or each on a port of its own hub, all at once. Devices are made
// as they are connected, for the package loaded by then. Thread-safe: the ports of a hub are
// replaced from their own threads.
class EmulatedHub {
  public:
    // `packageVersion` is read each time a device is made.
    EmulatedHub(HubSettings settings, std::function<PackageVersion()> packageVersion)
        : settings_(std::move(settings)), packageVersion_(std::move(packageVersion)) {}

    std::shared_ptr<EmulatorBus> bus() const { return bus_; }

    // One after another. Connects the first device at `nowMs`, if there is one.
    void Start(std::uint64_t nowMs);
    // An update starts on the device connected now.
    void UpdateStarts();
    // The device connected now is done with (updated, or given up): it leaves a moment later
    // and the next one, if any is left, arrives a moment after that.
    void ReplaceDevice(std::uint64_t nowMs);
    // A device that has left the bus for good (vanished, or never back from its reset) is
    // replaced by the next one, if any is left.
    void ReplaceLostDevice(std::uint64_t nowMs);
    // Whether waiting can still bring a device.
    bool DeviceMayAppear() const { return bus_->DeviceOnBusOrComing(); }
    // The device that was updated last, or the one connected when none was; null without any.
    std::shared_ptr<EmulatedDevice> DumpedDevice() const;
    // Whether the device connected now passes `test`; false without one.
    bool CurrentDeviceIs(const std::function<bool(const EmulatedDevice&)>& test) const;

    // All at once: each of the devices on a port of its own from `nowMs` on, the K-th on hub
    // port K with the faults addressed to it.
    void StartHub(std::uint64_t nowMs);
    // The device on hub port `slot` is done with: it leaves a moment later and, while fewer than
    // `limit` devices have been connected in all, a new one arrives on that port.
    void ReplaceOnPort(std::size_t slot, std::uint64_t nowMs, std::uint32_t limit);
    // Whether waiting can still bring a device to hub port `slot`.
    bool DeviceMayAppearOnPort(std::size_t slot) const { return bus_->DeviceOnPortOrComing(slot); }

  private:
    // Under mutex_.
    std::shared_ptr<EmulatedDevice> NextDevice();
    void Connect(std::uint64_t atMs);

    const HubSettings settings_;
    const std::function<PackageVersion()> packageVersion_;
    std::shared_ptr<EmulatorBus> bus_ = std::make_shared<EmulatorBus>();
    mutable std::mutex mutex_;
    std::optional<std::size_t> current_;
    std::shared_ptr<EmulatedDevice> updated_;
    std::uint32_t connected_ = 0;
};

}  // namespace updater::emu
