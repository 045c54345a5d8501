#include "device/win32/win32_hid_backend.h"

#include <windows.h>
// The SetupAPI and HID headers need the types of windows.h first; mingw's hidsdi.h declares
// C functions without saying so.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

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

// The path of one device interface, or an empty string when the system cannot tell it.
std::string InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return {};
    // DWORD-aligned storage for the variable-length detail structure.
    std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, required, nullptr, nullptr))
        return {};
    return detail->DevicePath;
}

std::optional<HidAttributes> AttributesOf(HANDLE handle) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(handle, &attributes))
        return std::nullopt;
    return HidAttributes{attributes.VendorID, attributes.ProductID};
}

// The vendor and product of the interface at `path`, asked through a handle that may neither
// read nor write (so an interface that another program holds still answers).
std::optional<HidAttributes> QueryAttributes(const std::string& path) {
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto attributes = AttributesOf(handle);
    CloseHandle(handle);
    return attributes;
}

}  // namespace

Win32HidBackend::Win32HidBackend(HidAttributes device) : device_(device) {}

std::optional<std::vector<std::string>> Win32HidBackend::EnumerateInterfaces() {
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    const DeviceInfoSet set(
        SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid())
        return std::nullopt;
    std::vector<std::string> paths;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    for (DWORD index = 0;
         SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidGuid, index, &interfaceData);
         ++index) {
        const std::string path = InterfacePath(set.get(), interfaceData);
        if (path.empty())
            continue;
        const auto attributes = QueryAttributes(path);
        if (attributes && attributes->vendorId == device_.vendorId &&
            attributes->productId == device_.productId)
            paths.push_back(path);
    }
    return paths;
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
