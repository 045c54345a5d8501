#include "emulator/emulated_devices.h"

#include <algorithm>
#include <array>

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
    bus_->Plug(std::make_shared<emu::EmulatedDevice>(config), atMs);
    replacing_ = false;
}

bool EmulatedDevices::NewestDeviceUpdated() {
    return bus_->Inspect(bus_->slotCount() - 1, [](const emu::EmulatedDevice& device) {
        std::array<std::uint8_t, 4> magic{};
        device.flashMemory().Read(kFileRecordPage * 256, magic);
        return LoadLe32(magic.data()) == kFileRecordMagic;
    });
}

}  // namespace updater
