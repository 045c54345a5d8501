#include "device/hidraw/hidraw_devices.h"

#include <algorithm>
#include <filesystem>

#include "device/hidraw/hid_id.h"
#include "device/hidraw/udev_handles.h"

namespace updater {

namespace {

// The IDs come from the HID parent's udev property rather than from an ioctl on the node, so
// listing needs no access to the nodes themselves.
std::optional<HidAttributes> HidParentIds(udev_device* hidraw) {
    // The parent belongs to `hidraw` and is freed with it.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (!hid)
        return std::nullopt;
    const char* hidId = udev_device_get_property_value(hid, "HID_ID");
    if (!hidId)
        return std::nullopt;
    return ParseHidId(hidId);
}

// The USB port path of the device behind `hidraw`: the sysname of its USB device ancestor,
// which the kernel names after the bus and the chain of ports ("1-1.3"). It names the place,
// so the device keeps it across its reset while its hidraw node number may change.
std::string UsbPort(udev_device* hidraw) {
    // The ancestor belongs to `hidraw` and is freed with it.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    if (!usb)
        return {};
    const char* sysname = udev_device_get_sysname(usb);
    return sysname ? sysname : "";
}

// The USB serial number string of the device behind `hidraw`: its USB device's sysfs attribute
// `serial`, which the kernel reads from the device's string descriptor; empty without one.
std::string UsbSerial(udev_device* hidraw) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    if (!usb)
        return {};
    const char* serial = udev_device_get_sysattr_value(usb, "serial");
    if (!serial)
        return {};
    std::string text = serial;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool ByNodeNumber(const HidrawDevice& a, const HidrawDevice& b) {
    if (a.devnode.size() != b.devnode.size())
        return a.devnode.size() < b.devnode.size();
    return a.devnode < b.devnode;
}

}  // namespace

std::optional<std::vector<HidrawDevice>> ListHidrawDevices() {
    const UdevHandle context(udev_new());
    if (!context)
        return std::nullopt;
    const UdevEnumerateHandle enumeration(udev_enumerate_new(context.get()));
    if (!enumeration)
        return std::nullopt;
    if (udev_enumerate_add_match_subsystem(enumeration.get(), "hidraw") < 0)
        return std::nullopt;
    if (udev_enumerate_scan_devices(enumeration.get()) < 0)
        return std::nullopt;

    std::vector<HidrawDevice> devices;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        // A device removed since the scan has no entry any more: skip it.
        const UdevDeviceHandle hidraw(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!hidraw)
            continue;
        const char* devnode = udev_device_get_devnode(hidraw.get());
        const auto ids = HidParentIds(hidraw.get());
        if (!devnode || !ids)
            continue;
        devices.push_back({devnode, *ids, UsbPort(hidraw.get()), UsbSerial(hidraw.get())});
    }
    std::sort(devices.begin(), devices.end(), ByNodeNumber);
    return devices;
}

std::optional<HidAttributes> LookUpHidrawIds(const std::string& devnode) {
    const UdevHandle context(udev_new());
    if (!context)
        return std::nullopt;
    const auto sysname = std::filesystem::path(devnode).filename().string();
    const UdevDeviceHandle hidraw(
        udev_device_new_from_subsystem_sysname(context.get(), "hidraw", sysname.c_str()));
    if (!hidraw)
        return std::nullopt;
    const char* knownNode = udev_device_get_devnode(hidraw.get());
    if (!knownNode || devnode != knownNode)
        return std::nullopt;
    return HidParentIds(hidraw.get());
}

}  // namespace updater
