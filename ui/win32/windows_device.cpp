#include "ui/win32/windows_device.h"

#include "device/instance_marker/process_local_markers.h"

namespace updater::ui::win32 {

namespace {

// Stands in for the SetupAPI/HID backend until it is part of the Windows build: it lists no
// device, so the wizard says that none is connected.
class NoHidDevices final : public HidBackend {
  public:
    std::optional<std::vector<std::string>> EnumerateInterfaces() override {
        return std::vector<std::string>{};
    }
    std::shared_ptr<HidConnection> Open(const std::string&) override { return nullptr; }
};

}  // namespace

DeviceAccess WindowsDevice() {
    return DeviceAccess{std::make_unique<NoHidDevices>(), std::make_unique<ProcessLocalMarkers>()};
}

}  // namespace updater::ui::win32
