#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "app/window_services.h"
#include "device/hid_backend.h"
#include "device/hid_link.h"
#include "device/instance_marker.h"
#include "device/stop_signal.h"
#include "engine/device_cycle.h"
#include "engine/update_engine.h"
#include "engine/update_outcome.h"
#include "engine/update_session.h"
#include "package/update_package.h"

namespace updater::cli {

class FlashHistory;

// What every port's cycle of one run shares: the package (read-only), how the updates run, the
// run's count and the line's record.
struct PortRunShared {
    PortRunShared(const UpdatePackage& runPackage, Variant runVariant,
                  SameVersionPolicy sameVersionPolicy, CycleRules cycleRules,
                  std::uint32_t countLimit)
        : package(runPackage),
          variant(runVariant),
          sameVersion(sameVersionPolicy),
          rules(cycleRules),
          count(countLimit) {}

    const UpdatePackage& package;
    const Variant variant;
    const SameVersionPolicy sameVersion;
    const CycleRules rules;
    DeviceCount count;
    // Where each update is recorded as an attempt; null records nothing.
    FlashHistory* history = nullptr;
};

// How the devices of one port meet the run they belong to: where an update shows itself, what
// becomes of the emulated devices, how a counted device is told.
class PortFront {
  public:
    virtual ~PortFront() = default;
    // Before each update of `session`, on the port's thread: the services it reports through.
    virtual WindowServices& BeginUpdate(UpdateSession& session) = 0;
    // A device is counted.
    virtual void Counted(const DeviceResult& result) = 0;
    // The device connected last is done with and the polls for the next one begin at `nowMs`.
    virtual void DeviceDone(std::uint64_t nowMs) = 0;
    // Whether waiting can still bring a device; false ends the port's cycle.
    virtual bool DeviceMayStillCome(std::uint64_t nowMs) = 0;
};

// The device cycle of one USB port on a thread of its own: the updates of the devices that the
// port's link reaches, one update session on the link for all of them. The link is set up by
// the caller (platform, port binding, observer, stop) and holds the port's first device open,
// or is opened here.
class PortRun {
  public:
    PortRun(PortRunShared& shared, PortFront& front, HidLink& link)
        : shared_(shared), front_(front), link_(link) {}
    ~PortRun();
    PortRun(const PortRun&) = delete;
    PortRun& operator=(const PortRun&) = delete;

    // Starts the port's thread; returns once it takes part in the clock's time. `done` is
    // raised when the thread has finished. `firstDevice`: the run's number of the port's first
    // device, which the caller admitted to the count.
    void Start(StopSignal& done, std::uint32_t firstDevice);
    void Join();
    bool done() const { return done_.load(std::memory_order_acquire); }

    // Once done: the outcome of the port's last update (Stopped when none ended), and whether
    // the cycle ended because no device could come any more.
    const UpdateOutcome& lastOutcome() const { return lastOutcome_; }
    bool ranOutOfDevices() const { return ranOutOfDevices_; }

  private:
    void Run(std::uint32_t firstDevice);
    void Report(const DeviceResult& result);
    // The attempt's row, committed as running before the update sends its first command;
    // nullopt when the run records nothing or the row could not be written (said so).
    std::optional<std::int64_t> BeginRow(const DeviceCycle& cycle);
    void CompleteRow(std::optional<std::int64_t> row, const UpdateOutcome& outcome,
                     std::uint64_t durationMs);

    PortRunShared& shared_;
    PortFront& front_;
    HidLink& link_;
    UpdateOutcome lastOutcome_;
    bool ranOutOfDevices_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace updater::cli
