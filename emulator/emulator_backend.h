#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/hid_backend.h"
#include "emulator/emulator_bus.h"

namespace updater::emu {

enum class WireDirection { ToDevice, ToHost };

// One report on the wire, as a trace shows it.
struct WireRecord {
    std::string_view path;
    WireDirection direction = WireDirection::ToDevice;
    std::uint64_t atMs = 0;  // clock time the report passed
    std::span<const std::uint8_t> bytes;
};

// Sees every report that passes, from the thread of the transfer, with no lock held.
using WireObserver = std::function<void(const WireRecord&)>;

// The HID backend over an emulator bus. Transfers take the device's time on the current clock:
// on the system clock they wait in real time and end at once on the stop signal; on any other
// clock (a VirtualClock in tests) they move the clock to the moment they end.
class EmulatorBackend final : public HidBackend {
  public:
    explicit EmulatorBackend(std::shared_ptr<EmulatorBus> bus, WireObserver observer = {});

    std::optional<std::vector<HidInterface>> EnumerateInterfaces() override;
    std::shared_ptr<HidConnection> Open(const std::string& path) override;

  private:
    std::shared_ptr<EmulatorBus> bus_;
    std::shared_ptr<const WireObserver> observer_;  // shared with the connections
};

}  // namespace updater::emu
