/*
 * Emulated devices on bus_, with enumeration and opens passed to backend_: the first enumeration
 * plugs a device, and in continuous mode an updated newest device is replaced on a delay.
 */
#include "ui/emulated_devices.h"

#include <algorithm>

#include "app/clock.h"
#include "app/little_endian.h"
#include "app/shared_state.h"
#include "app/update_app.h"
#include "engine/flash_records.h"

namespace updater {

namespace {
// A device leaves this long after its update, and the next arrives this long after that.
constexpr std::uint64_t kRemovalMs = 1000;
constexpr std::uint64_t kArrivalMs = 1000;
constexpr std::uint32_t kFileRecordMagic = 0x86017618;
}  // namespace

EmulatedDevices::EmulatedDevices(bool samePackageVersion)
    : samePackageVersion_(samePackageVersion) {}

std::optional<std::vector<std::string>> EmulatedDevices::EnumerateInterfaces() {
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t now = CurrentClock().NowMs();
        if (!started_) {
            started_ = true;
            Connect(now);
        } else if (!replacing_ && g_app.m_bContinuous != 0 && NewestDeviceUpdated()) {
            replacing_ = true;
            // On the program's clock: a replacement at now = 5000 unplugs at 6000 and plugs the
            // next at 7000.
            bus_->Unplug(bus_->slotCount() - 1, now + kRemovalMs);
            Connect(now + kRemovalMs + kArrivalMs);
        }
    }
    return backend_.EnumerateInterfaces();
}

std::shared_ptr<HidConnection> EmulatedDevices::Open(const std::string& path) {
    return backend_.Open(path);
}

void EmulatedDevices::Connect(std::uint64_t atMs) {
    emu::DeviceConfig config;
    // The package's version, with one byte changed unless the question is wanted.
    std::copy_n(g_packageVersion.begin(), config.version.size(), config.version.begin());
    config.version[0] = 'P';
    // XOR 0x01 flips byte 1's low bit, so '3' (0x33) becomes '2' (0x32) and the versions differ.
    if (!samePackageVersion_)
        config.version[1] = static_cast<std::uint8_t>(config.version[1] ^ 0x01);
    bus_->Plug(std::make_shared<emu::EmulatedDevice>(config), atMs);
    replacing_ = false;
}

bool EmulatedDevices::NewestDeviceUpdated() {
    return bus_->Inspect(bus_->slotCount() - 1, [](const emu::EmulatedDevice& device) {
        // Updated means the file-record page (256 bytes per page) starts with kFileRecordMagic as
        // a little-endian word.
        return LoadLe32(&device.flash()[kFileRecordPage * 256]) == kFileRecordMagic;
    });
}

}  // namespace updater
