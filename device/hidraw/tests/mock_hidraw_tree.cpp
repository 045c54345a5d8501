#include "device/hidraw/tests/mock_hidraw_tree.h"

#include <fcntl.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace updater::testing {

namespace {

// sysfs attributes show IDs in lower case, the kernel's names and HID_ID in upper case.
std::string Hex(unsigned value, int digits, bool upper) {
    char text[16];
    std::snprintf(text, sizeof text, upper ? "%0*X" : "%0*x", digits, value);
    return text;
}

}  // namespace

std::string HidrawPath(int number) {
    return "/dev/hidraw" + std::to_string(number);
}

MockHidrawTree::MockHidrawTree() : testbed_(umockdev_testbed_new()) {}

MockHidrawTree::~MockHidrawTree() {
    g_object_unref(testbed_);
}

bool MockHidrawTree::Active() const {
    // umockdev answers this once per process, from the first testbed it sees.
    return umockdev_in_mock_environment() != 0;
}

void MockHidrawTree::AddDevice(int number, HidAttributes ids, std::string port,
                               const std::string& serial) {
    if (port.empty())
        port = "1-" + std::to_string(number + 1);
    // Laid out as the kernel does: usb device (under each hub of its port path: usb1/1-1/1-1.3
    // for "1-1.3"), usb interface, hid device, hidraw node.
    const auto bus = port.substr(0, port.find('-'));
    auto usb = "/devices/pci0000:00/0000:00:14.0/usb" + bus;
    for (auto dot = port.find('.'); dot != std::string::npos; dot = port.find('.', dot + 1))
        usb += "/" + port.substr(0, dot);
    usb += "/" + port;
    const auto interface = usb + "/" + port + ":1.0";
    const auto hid = interface + "/0003:" + Hex(ids.vendorId, 4, true) + ":" +
                     Hex(ids.productId, 4, true) + "." +
                     Hex(static_cast<unsigned>(number + 1), 4, true);
    const auto node = "hidraw" + std::to_string(number);

    std::string description;
    description += "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
    description += "A: idVendor=" + Hex(ids.vendorId, 4, false) + "\n";
    description += "A: idProduct=" + Hex(ids.productId, 4, false) + "\n";
    if (!serial.empty())
        description += "A: serial=" + serial + "\n";
    description += "\n";
    description += "P: " + interface + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n\n";
    description += "P: " + hid + "\nE: SUBSYSTEM=hid\n";
    description +=
        "E: HID_ID=0003:" + Hex(ids.vendorId, 8, true) + ":" + Hex(ids.productId, 8, true) + "\n\n";
    // N: without contents makes the node a pseudo-terminal.
    description += "P: " + hid + "/hidraw/" + node + "\nE: SUBSYSTEM=hidraw\n";
    description += "E: DEVNAME=/dev/" + node + "\nN: " + node + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev rejected the device: " + message);
    }
    usbDevicePaths_[number] = "/sys" + usb;
}

int MockHidrawTree::DeviceEnd(int number) {
    return umockdev_testbed_get_dev_fd(testbed_, HidrawPath(number).c_str());
}

void MockHidrawTree::Unplug(int number) {
    const int deviceEnd = DeviceEnd(number);
    umockdev_testbed_remove_device(testbed_, usbDevicePaths_.at(number).c_str());
    usbDevicePaths_.erase(number);
    // The testbed (umockdev 0.17) keeps the pseudo-terminal's master open, so the node never
    // hangs up by itself.
    // Putting /dev/null in that descriptor's place closes the master and leaves the testbed a
    // descriptor that it may still close.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || deviceEnd < 0)
        throw std::runtime_error("cannot hang up " + HidrawPath(number));
    dup3(null, deviceEnd, O_CLOEXEC);
    close(null);
}

}  // namespace updater::testing
