/*
 * Runs the emulated bus for --emulate in two ways. A single-device run plugs one device at a time
 * through Start, ReplaceDevice and ReplaceLostDevice and keeps it in current_. A hub run gives
 * each device a port of its own through StartHub and ReplaceOnPort. Every device comes from
 * NextDevice, whose running count connected_ limits how many arrive in all.
 */
#include "cli/flash_emulation.h"

#include "emulator/emulated_devices.h"

namespace updater::cli {

void FlashEmulation::Start(std::uint64_t nowMs) {
    if (settings_.devices > 0)
        Connect(nowMs);
}

// The leaving device is unplugged kEmulatedRemovalMs from now and its successor arrives
// kEmulatedArrivalMs after that, so the two are never on the bus together.
void FlashEmulation::ReplaceDevice(std::uint64_t nowMs) {
    if (current_)
        bus_->Unplug(*current_, nowMs + kEmulatedRemovalMs);
    if (connected_ < settings_.devices)
        Connect(nowMs + kEmulatedRemovalMs + kEmulatedArrivalMs);
}

void FlashEmulation::ReplaceLostDevice(std::uint64_t nowMs) {
    if (connected_ < settings_.devices && !bus_->DeviceOnBusOrComing())
        Connect(nowMs + kEmulatedArrivalMs);
}

std::shared_ptr<emu::EmulatedDevice> FlashEmulation::DumpedDevice() const {
    if (const auto slot = updated_ ? updated_ : current_)
        return bus_->device(*slot);
    return nullptr;
}

void FlashEmulation::StartHub(std::uint64_t nowMs) {
    for (std::uint32_t port = 0; port < settings_.devices; ++port)
        bus_->PlugInto(port, NextDevice(), nowMs);
}

void FlashEmulation::ReplaceOnPort(std::size_t slot, std::uint64_t nowMs, std::uint32_t limit) {
    std::lock_guard lock(mutex_);
    bus_->Unplug(slot, nowMs + kEmulatedRemovalMs);
    if (connected_ < limit)
        bus_->PlugInto(slot, NextDevice(), nowMs + kEmulatedRemovalMs + kEmulatedArrivalMs);
}

std::shared_ptr<emu::EmulatedDevice> FlashEmulation::NextDevice() {
    emu::DeviceConfig config;
    config.version = settings_.version.value_or(EmulatedVersion(settings_.packageVersion, false));
    if (settings_.chipId)
        config.chipId = *settings_.chipId;
    if (settings_.resetMs)
        config.resetMs = *settings_.resetMs;
    // Serials count from 1 because connected_ is read before its increment, while a fault's device
    // index is compared against that same count and so counts from 0.
    config.serial = EmulatedSerial(settings_.serialPrefix, connected_ + 1);
    emu::DeviceFaults faults;
    for (const auto& fault : settings_.faults) {
        if (!fault.device || *fault.device == connected_)
            ApplyFault(fault, faults);
    }
    ++connected_;
    return std::make_shared<emu::EmulatedDevice>(config, faults);
}

void FlashEmulation::Connect(std::uint64_t atMs) {
    current_ = bus_->Plug(NextDevice(), atMs);
}

}  // namespace updater::cli
