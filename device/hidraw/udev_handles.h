/*
 * Gives libudev objects owning smart pointers: one deleter overloaded per type, so each handle
 * drops its reference with the matching unref call when it goes out of scope.
 */
#pragma once

#include <libudev.h>

#include <memory>

namespace updater {

// Owning handles for libudev objects.
struct UdevUnref {
    void operator()(udev* handle) const { udev_unref(handle); }
    void operator()(udev_enumerate* handle) const { udev_enumerate_unref(handle); }
    void operator()(udev_device* handle) const { udev_device_unref(handle); }
};

using UdevHandle = std::unique_ptr<udev, UdevUnref>;
using UdevEnumerateHandle = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevDeviceHandle = std::unique_ptr<udev_device, UdevUnref>;

}  // namespace updater
