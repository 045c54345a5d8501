#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/emulation_options.h"
#include "emulator/emulated_device.h"
#include "emulator/emulated_devices.h"
#include "emulator/emulator_bus.h"
#include "package/update_package.h"

namespace updater::cli {

// What --emulate gives a run: the emulated devices, connected one after another on one bus as
// a technician would connect them, with the faults asked for.
struct EmulationSettings {
    std::uint32_t devices = 1;  // how many are connected in all, one after another
    std::optional<std::array<std::uint8_t, 14>> version;  // default: EmulatedVersion()
    PackageVersion packageVersion{};                      // of the package the run loaded
    std::optional<std::string> chipId;
    std::optional<std::uint32_t> resetMs;
    std::vector<FaultOption> faults;
    std::string serialPrefix = kEmulatedSerialPrefix;  // each device's serial: prefix, number
};

class FlashEmulation {
  public:
    explicit FlashEmulation(EmulationSettings settings) : settings_(std::move(settings)) {}

    std::shared_ptr<emu::EmulatorBus> bus() const { return bus_; }

    // Connects the first device now, if there is one.
    void Start(std::uint64_t nowMs);
    // An update starts on the device connected now.
    void UpdateStarts() { updated_ = current_; }
    // The device connected now is done with (updated, or given up): it leaves a moment later
    // and the next one, if any is left, arrives a moment after that.
    void ReplaceDevice(std::uint64_t nowMs);
    // A device that has left the bus for good (vanished, or never back from its reset) is
    // replaced by the next one, if any is left.
    void ReplaceLostDevice(std::uint64_t nowMs);
    // Whether waiting can still bring a device.
    bool DeviceMayAppear() const { return bus_->DeviceOnBusOrComing(); }

    // The device that was updated last, or the one connected when none was; null without any.
    std::shared_ptr<emu::EmulatedDevice> DumpedDevice() const;

    // For updates of every device at once: each of the devices on a port of its own from
    // `nowMs` on, the K-th on hub port K with the faults addressed to it.
    void StartHub(std::uint64_t nowMs);
    // The device on hub port `slot` is done with: it leaves a moment later and, while fewer than
    // `limit` devices have been connected in all, a new one arrives on that port.
    void ReplaceOnPort(std::size_t slot, std::uint64_t nowMs, std::uint32_t limit);
    // Whether waiting can still bring a device to hub port `slot`.
    bool DeviceMayAppearOnPort(std::size_t slot) const { return bus_->DeviceOnPortOrComing(slot); }

  private:
    std::shared_ptr<emu::EmulatedDevice> NextDevice();
    void Connect(std::uint64_t atMs);

    const EmulationSettings settings_;
    std::shared_ptr<emu::EmulatorBus> bus_ = std::make_shared<emu::EmulatorBus>();
    std::optional<std::size_t> current_;
    std::optional<std::size_t> updated_;
    std::uint32_t connected_ = 0;
    std::mutex mutex_;  // the hub's ports are replaced from their own threads
};

}  // namespace updater::cli
