#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cli/flash_emulation.h"
#include "cli/port_board.h"
#include "device/hid_backend.h"
#include "device/instance_marker.h"
#include "emulator/emulated_device.h"
#include "engine/update_engine.h"
#include "engine/update_session.h"
#include "package/update_package.h"
#include "trace/trace_sink.h"

namespace updater::cli {

// What every port's update shares: the platform, the package (read-only), the outputs and the
// run's rules and tallies.
struct PortRunShared {
    HidBackend& backend;
    InstanceMarkers& markers;
    const UpdatePackage& package;
    TraceSink& trace;
    PortBoard& board;
    FlashEmulation* emulation = nullptr;  // with --emulate
    Variant variant = Variant::Update;
    bool yes = false;
    bool continuous = false;
    std::uint32_t retries = 0;
    std::uint32_t countLimit = 0;  // devices to count in all; 0: no limit
    std::atomic<std::uint32_t> updated{0};
    std::atomic<std::uint32_t> failed{0};
    std::atomic<std::uint32_t> attempts{0};

    bool CountedEnough() const {
        return countLimit != 0 && updated.load() + failed.load() >= countLimit;
    }
};

// The updates of the devices on one USB port, on a thread of its own: one update session per
// device, on a link bound to the port, so that a device coming back from its reset is found on
// its own port and never taken for its neighbour. In continuous mode it waits for the done
// device to be replaced and starts again, with the continuous-mode poll on this port.
class PortRun {
  public:
    PortRun(PortRunShared& shared, std::string port, std::optional<std::size_t> emulatedSlot);
    ~PortRun();
    PortRun(const PortRun&) = delete;
    PortRun& operator=(const PortRun&) = delete;

    // Starts the port's thread; returns once it takes part in the clock's time.
    void Start();
    void Join();
    bool done() const { return done_.load(std::memory_order_acquire); }
    const std::string& port() const { return port_; }
    // The emulated device updated last on this port; null without one.
    std::shared_ptr<emu::EmulatedDevice> updatedDevice() const { return updatedDevice_; }

  private:
    void Run();
    // One update of the device open on `link`: whether it succeeded; nullopt when a stop or the
    // end of the handshake ended it without an outcome.
    std::optional<bool> UpdateDevice(UpdateSession& session);
    void Count(bool succeeded, const std::string& why);

    PortRunShared& shared_;
    const std::string port_;
    const std::optional<std::size_t> slot_;
    std::shared_ptr<emu::EmulatedDevice> updatedDevice_;
    std::string lastText_;  // what the last update said last
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace updater::cli
