#pragma once

#include <map>
#include <string>

#include "device/hid_backend.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace updater::testing {

// A made-up sysfs and /dev through umockdev: USB devices, each with one HID interface and its
// hidraw node. The node is a pseudo-terminal whose other end, the device end, stands in for the
// device: it reads what the backend writes and writes the reports the backend reads.
// Only one tree may exist at a time (umockdev points the process at it through the environment).
class MockHidrawTree {
  public:
    MockHidrawTree();
    ~MockHidrawTree();
    MockHidrawTree(const MockHidrawTree&) = delete;
    MockHidrawTree& operator=(const MockHidrawTree&) = delete;

    // False when umockdev's preload library is not in this process: the system sees the real
    // sysfs and /dev, not this tree. kInactive says so for a skipped test.
    bool Active() const;
    static constexpr const char* kInactive =
        "umockdev's preload library (libumockdev-preload.so.0, Debian package libumockdev0) is "
        "not active in this process, so the mock sysfs and /dev cannot be used";

    // Adds a device of `ids` whose node is /dev/hidraw<number>, plugged into the USB port
    // `port` ("1-1.3": bus 1, root port 1, hub port 3); by default root port number + 1. A
    // `serial` gives the USB device the serial number string the kernel shows in sysfs.
    void AddDevice(int number, HidAttributes ids, std::string port = {},
                   const std::string& serial = {});

    // The device end of /dev/hidraw<number>; the tree keeps it open.
    int DeviceEnd(int number);

    // Removes the device and hangs up its node, as pulling the plug does.
    void Unplug(int number);

  private:
    UMockdevTestbed* testbed_;
    std::map<int, std::string> usbDevicePaths_;
};

std::string HidrawPath(int number);

}  // namespace updater::testing
