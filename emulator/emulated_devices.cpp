#include "emulator/emulated_devices.h"

#include <algorithm>

#include "app/clock.h"
#include "app/little_endian.h"
#include "app/update_app.h"
#include "engine/flash_records.h"

namespace updater {

std::array<std::uint8_t, 14> EmulatedVersion(const PackageVersion& packageVersion,
                                             bool samePackageVersion) {
    std::array<std::uint8_t, 14> version;
    std::copy_n(packageVersion.begin(), version.size(), version.begin());
    version[0] = 'P';
    if (!samePackageVersion)
        version[1] = static_cast<std::uint8_t>(version[1] ^ 0x01);
    return version;
}

std::string EmulatedSerial(const std::string& prefix, std::size_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), '0');
    return prefix + digits;
}

EmulatedDevices::EmulatedDevices(bool samePackageVersion)
    : samePackageVersion_(samePackageVersion) {}

std::optional<std::vector<HidInterface>> EmulatedDevices::EnumerateInterfaces() {
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t now = CurrentClock().NowMs();
        if (!started_) {
            started_ = true;
            Connect(now);
        } else if (!replacing_ && g_app.m_bContinuous != 0 && NewestDeviceUpdated()) {
            replacing_ = true;
            bus_->Unplug(bus_->slotCount() - 1, now + kEmulatedRemovalMs);
            Connect(now + kEmulatedRemovalMs + kEmulatedArrivalMs);
        }
    }
    return backend_.EnumerateInterfaces();
}

std::shared_ptr<HidConnection> EmulatedDevices::Open(const std::string& path) {
    return backend_.Open(path);
}

void EmulatedDevices::Connect(std::uint64_t atMs) {
    emu::DeviceConfig config;
    config.version = EmulatedVersion(g_app.version, samePackageVersion_);
    config.serial = EmulatedSerial(kEmulatedSerialPrefix, bus_->slotCount() + 1);
    bus_->Plug(std::make_shared<emu::EmulatedDevice>(config), atMs);
    replacing_ = false;
}

bool EmulatedDevices::NewestDeviceUpdated() {
    return bus_->Inspect(bus_->slotCount() - 1, [](const emu::EmulatedDevice& device) {
        return LoadLe32(&device.flash()[kFileRecordPage * 256]) == kFileRecordMagic;
    });
}

}  // namespace updater
