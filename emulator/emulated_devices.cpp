/*
 * Puts an emulated hub behind enumeration and opening: the first enumeration starts the hub at the
 * current clock time, and later ones, while continuous_ says so, replace the current device once
 * updateEnded_ holds for it. The mutex covers only the hub step; the listing itself comes from
 * backend_, as does Open.
 */
#include "emulator/emulated_devices.h"

#include "app/clock.h"

namespace updater::emu {

EmulatedDevices::EmulatedDevices(HubSettings settings,
                                 std::function<PackageVersion()> packageVersion,
                                 std::function<bool()> continuous,
                                 std::function<bool(const EmulatedDevice&)> updateEnded)
    : hub_(std::move(settings), std::move(packageVersion)),
      continuous_(std::move(continuous)),
      updateEnded_(std::move(updateEnded)) {}

std::optional<std::vector<HidInterface>> EmulatedDevices::EnumerateInterfaces() {
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t now = CurrentClock().NowMs();
        if (!started_) {
            started_ = true;
            hub_.Start(now);
        } else if (continuous_() && hub_.CurrentDeviceIs(updateEnded_)) {
            // The device that comes next has no update yet: it is replaced only once.
            hub_.ReplaceDevice(now);
        }
    }
    return backend_.EnumerateInterfaces();
}

std::shared_ptr<HidConnection> EmulatedDevices::Open(const std::string& path) {
    return backend_.Open(path);
}

}  // namespace updater::emu
