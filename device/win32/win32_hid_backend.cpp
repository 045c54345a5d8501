#include "device/win32/win32_hid_backend.h"

#include <windows.h>
// The SetupAPI and HID headers need the types of windows.h first; mingw's hidsdi.h declares
// C functions without saying so.
extern "C" {
#include <hidsdi.h>
}
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "device/win32/win32_hid_connection.h"

namespace updater {

namespace {

// A device information set, destroyed with its owner.
class DeviceInfoSet {
  public:
    explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
    ~DeviceInfoSet() {
        if (valid())
            SetupDiDestroyDeviceInfoList(set_);
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return set_; }

  private:
    HDEVINFO set_;
};

// The path of one device interface and the device node it belongs to; an empty path when the
// system cannot tell it.
std::string InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData, DEVINST& node) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return {};
    // DWORD-aligned storage for the variable-length detail structure.
    std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA deviceData{};
    deviceData.cbSize = sizeof deviceData;
    if (!SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, required, nullptr,
                                          &deviceData))
        return {};
    node = deviceData.DevInst;
    return detail->DevicePath;
}

std::string InstanceId(DEVINST node) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDA(node, id, sizeof id, 0) != CR_SUCCESS)
        return {};
    return id;
}

// A USB device node, not one of its interfaces: "USB\VID_0416&PID_B501\..." without "&MI_".
bool IsUsbDevice(const std::string& instanceId) {
    return instanceId.rfind("USB\\", 0) == 0 && instanceId.find("&MI_") == std::string::npos;
}

// The first string of a registry property of `node` (a REG_SZ, or a REG_MULTI_SZ's first);
// empty when the node does not have it.
std::string NodeProperty(const std::string& instanceId, DWORD property) {
    const DeviceInfoSet set(SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (!set.valid())
        return {};
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiOpenDeviceInfoA(set.get(), instanceId.c_str(), nullptr, 0, &data))
        return {};
    DWORD type = 0;
    DWORD required = 0;
    SetupDiGetDeviceRegistryPropertyA(set.get(), &data, property, &type, nullptr, 0, &required);
    if (required == 0 || (type != REG_SZ && type != REG_MULTI_SZ))
        return {};
    std::vector<char> value(required + 2, '\0');
    if (!SetupDiGetDeviceRegistryPropertyA(set.get(), &data, property, &type,
                                           reinterpret_cast<BYTE*>(value.data()), required,
                                           nullptr))
        return {};
    return value.data();  // up to the first NUL
}

// The USB port path of the device behind the HID interface of `hidNode`. The HID node's
// ancestors are walked up to the USB device node (over a composite device's interface node);
// when none is a USB device the nearest ancestor stands in, and when the system gives none at
// all (wine 8: CM_Get_Parent answers CR_NO_SUCH_DEVNODE) the HID node itself. Of that node,
// in order, the first one present:
//   1. its location path (SPDRP_LOCATION_PATHS, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)"),
//      the chain of ports from the root: Windows 7 on;
//   2. its location information (SPDRP_LOCATION_INFORMATION, "Port_#0003.Hub_#0001");
//   3. its device instance ID: the USB hub driver derives a device's from its port when the
//      device has no serial number (and a HID node's from its parent's), so it too stays the
//      same across the device's reset. Wine has neither property and gives its HID nodes IDs
//      such as "HID\VID_0416&PID_B501&MI_00\0&0000&0&0" (version, serial, ID, index).
// Empty when not even the instance ID can be read.
std::string UsbPortOf(DEVINST hidNode) {
    DEVINST place = hidNode;
    DEVINST node = hidNode;
    DEVINST parent = 0;
    for (int depth = 0; depth < 8 && CM_Get_Parent(&parent, node, 0) == CR_SUCCESS; ++depth) {
        if (depth == 0)
            place = parent;  // the nearest, unless a USB device node comes up
        if (IsUsbDevice(InstanceId(parent))) {
            place = parent;
            break;
        }
        node = parent;
    }
    const std::string instanceId = InstanceId(place);
    if (instanceId.empty())
        return {};
    for (const DWORD property : {DWORD{SPDRP_LOCATION_PATHS}, DWORD{SPDRP_LOCATION_INFORMATION}}) {
        if (std::string port = NodeProperty(instanceId, property); !port.empty())
            return port;
    }
    return instanceId;
}

std::optional<HidAttributes> AttributesOf(HANDLE handle) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(handle, &attributes))
        return std::nullopt;
    return HidAttributes{attributes.VendorID, attributes.ProductID};
}

// The USB serial number string of the device, as HID.DLL reads it from its string descriptor:
// at most 126 UTF-16 characters; empty when the device has none.
std::string SerialOf(HANDLE handle) {
    wchar_t serial[128] = {};
    if (!HidD_GetSerialNumberString(handle, serial, sizeof serial - sizeof serial[0]))
        return {};
    const int length = static_cast<int>(wcsnlen(serial, 127));
    if (length == 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, serial, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, serial, length, text.data(), size, nullptr, nullptr);
    return text;
}

struct InterfaceFacts {
    std::optional<HidAttributes> attributes;
    std::string serial;
};

// The vendor, product and serial of the interface at `path`, asked through a handle that may
// neither read nor write (so an interface that another program holds still answers).
InterfaceFacts QueryInterface(const std::string& path) {
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    InterfaceFacts facts{AttributesOf(handle), {}};
    if (facts.attributes)
        facts.serial = SerialOf(handle);
    CloseHandle(handle);
    return facts;
}

}  // namespace

Win32HidBackend::Win32HidBackend(HidAttributes device) : device_(device) {}

std::optional<std::vector<HidInterface>> Win32HidBackend::EnumerateInterfaces() {
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    const DeviceInfoSet set(
        SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid())
        return std::nullopt;
    std::vector<HidInterface> interfaces;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    for (DWORD index = 0;
         SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidGuid, index, &interfaceData);
         ++index) {
        DEVINST node = 0;
        const std::string path = InterfacePath(set.get(), interfaceData, node);
        if (path.empty())
            continue;
        const InterfaceFacts facts = QueryInterface(path);
        if (facts.attributes && facts.attributes->vendorId == device_.vendorId &&
            facts.attributes->productId == device_.productId)
            interfaces.push_back({path, UsbPortOf(node), facts.serial});
    }
    return interfaces;
}

std::shared_ptr<HidConnection> Win32HidBackend::Open(const std::string& path) {
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_shared<Win32HidConnection>(handle, AttributesOf(handle));
}

}  // namespace updater
