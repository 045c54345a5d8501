#include "device/hidraw/hidraw_backend.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "device/hidraw/hidraw_connection.h"
#include "device/hidraw/hidraw_devices.h"

namespace updater {

HidrawBackend::HidrawBackend(HidAttributes device) : device_(device) {}

std::optional<std::vector<HidInterface>> HidrawBackend::EnumerateInterfaces() {
    const auto devices = ListHidrawDevices();
    if (!devices)
        return std::nullopt;
    std::vector<HidInterface> interfaces;
    for (const auto& device : *devices) {
        if (device.ids.vendorId == device_.vendorId && device.ids.productId == device_.productId)
            interfaces.push_back({device.devnode, device.port, device.serial});
    }
    return interfaces;
}

std::shared_ptr<HidConnection> HidrawBackend::Open(const std::string& path) {
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    // Only one updater writes a device at a time, whoever runs it: another user's updater that
    // may open the node too finds it locked, as a device that cannot be opened.
    int locked = -1;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_shared<HidrawConnection>(fd, LookUpHidrawIds(path));
}

}  // namespace updater
