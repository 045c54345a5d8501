/*
 * Builds the emulated devices of a run and hands them to an EmulatorBus, either one after another
 * in fresh slots (Start, ReplaceDevice, ReplaceLostDevice) or all at once on fixed hub ports
 * (StartHub, ReplaceOnPort). NextDevice makes each device from the settings, the package version
 * read at that moment and the faults addressed to it, and counts it in connected_. Every public
 * method holds mutex_ for its whole body, and private helpers run under it. current_ is the slot
 * of the one-after-another device, and updated_ keeps the device whose update began.
 */
#include "emulator/emulated_hub.h"

#include <algorithm>

namespace updater::emu {

namespace {

// Adds the faults of `fault` to `faults`.
void AddFaults(const DeviceFaults& fault, DeviceFaults& faults) {
    // Flags only ever turn on. A set value replaces an earlier one, so of two matching entries the
    // later one in the settings list wins.
    if (fault.silent)
        faults.silent = true;
    if (fault.neverReturnAfterReset)
        faults.neverReturnAfterReset = true;
    if (fault.vanishAfterReports)
        faults.vanishAfterReports = fault.vanishAfterReports;
    if (fault.corruptReplyAt)
        faults.corruptReplyAt = fault.corruptReplyAt;
    if (fault.shortReplyAt)
        faults.shortReplyAt = fault.shortReplyAt;
    if (fault.extraLatencyMs != 0)
        faults.extraLatencyMs = fault.extraLatencyMs;
    if (fault.returnSlot)
        faults.returnSlot = fault.returnSlot;
}

}  // namespace

std::array<std::uint8_t, 14> EmulatedVersion(const PackageVersion& packageVersion,
                                             bool samePackageVersion) {
    std::array<std::uint8_t, 14> version;
    // Byte 0 is then forced to 'P'. Unless the same version is wanted, the low bit of byte 1 is
    // flipped, e.g. 0x31 becomes 0x30.
    std::copy_n(packageVersion.begin(), version.size(), version.begin());
    version[0] = 'P';
    if (!samePackageVersion)
        version[1] = static_cast<std::uint8_t>(version[1] ^ 0x01);
    return version;
}

std::string EmulatedSerial(const std::string& prefix, std::size_t number) {
    // Pads to at least four digits: 7 gives "0007" and 12345 stays "12345".
    std::string digits = std::to_string(number);
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), '0');
    return prefix + digits;
}

void EmulatedHub::Start(std::uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (settings_.devices > 0)
        Connect(nowMs);
}

// The device pointer is kept rather than the slot, because a reset with returnSlot empties this
// slot and moves the device elsewhere.
void EmulatedHub::UpdateStarts() {
    std::lock_guard lock(mutex_);
    // The device itself: it may come back from its reset in another slot.
    if (current_)
        updated_ = bus_->device(*current_);
}

void EmulatedHub::ReplaceDevice(std::uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    // With a removal and an arrival delay of 1000 each, the old device leaves at now + 1000 and
    // the next one plugs at now + 2000 into a new slot. When no devices are left, current_ keeps
    // naming the old, unplugged slot.
    if (current_)
        bus_->Unplug(*current_, nowMs + kRemovalMs);
    if (connected_ < settings_.devices)
        Connect(nowMs + kRemovalMs + kArrivalMs);
}

void EmulatedHub::ReplaceLostDevice(std::uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    // Only when nothing is on the bus or scheduled, so that a device still coming back from a
    // reset is not doubled.
    if (connected_ < settings_.devices && !bus_->DeviceOnBusOrComing())
        Connect(nowMs + kArrivalMs);
}

std::shared_ptr<EmulatedDevice> EmulatedHub::DumpedDevice() const {
    std::lock_guard lock(mutex_);
    if (updated_)
        return updated_;
    if (current_)
        return bus_->device(*current_);
    return nullptr;
}

bool EmulatedHub::CurrentDeviceIs(const std::function<bool(const EmulatedDevice&)>& test) const {
    std::lock_guard lock(mutex_);
    // Inspect throws std::logic_error if that slot has been emptied.
    return current_ && bus_->Inspect(*current_, test);
}

void EmulatedHub::StartHub(std::uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    // Devices are made in port order, so device K, which gets the faults addressed to K, lands on
    // port K.
    for (std::uint32_t port = 0; port < settings_.devices; ++port)
        bus_->PlugInto(port, NextDevice(), nowMs);
}

void EmulatedHub::ReplaceOnPort(std::size_t slot, std::uint64_t nowMs, std::uint32_t limit) {
    std::lock_guard lock(mutex_);
    bus_->Unplug(slot, nowMs + kRemovalMs);
    // limit is compared with every device made so far on any port, not per port.
    if (connected_ < limit)
        bus_->PlugInto(slot, NextDevice(), nowMs + kRemovalMs + kArrivalMs);
}

std::shared_ptr<EmulatedDevice> EmulatedHub::NextDevice() {
    DeviceConfig config;
    config.version = settings_.version.value_or(EmulatedVersion(
        packageVersion_ ? packageVersion_() : PackageVersion{}, settings_.samePackageVersion));
    if (settings_.chipId)
        config.chipId = *settings_.chipId;
    if (settings_.resetMs)
        config.resetMs = *settings_.resetMs;
    // connected_ is the zero-based index of the device being made, so the serial numbers count
    // from 1 while fault indices count from 0.
    config.serial = EmulatedSerial(settings_.serialPrefix, connected_ + 1);
    DeviceFaults faults;
    for (const HubFault& fault : settings_.faults) {
        if (!fault.device || *fault.device == connected_)
            AddFaults(fault.faults, faults);
    }
    // Counted before the device exists, so a later call never reuses this index.
    ++connected_;
    return std::make_shared<EmulatedDevice>(config, faults);
}

void EmulatedHub::Connect(std::uint64_t atMs) {
    // Each Connect uses a new slot, so current_ always names the slot just made.
    current_ = bus_->Plug(NextDevice(), atMs);
}

}  // namespace updater::emu
