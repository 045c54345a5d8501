#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/console_services.h"
#include "cli/port_board.h"
#include "cli/port_run.h"
#include "cli/port_services.h"
#include "emulator/emulated_device.h"
#include "emulator/emulated_hub.h"
#include "trace/trace_sink.h"

namespace updater::cli {

// The one port of `update_cli flash`: the updates show on the console, the emulated devices
// come one after another on one bus.
class ConsolePortFront final : public PortFront {
  public:
    ConsolePortFront(ConsoleServices& services, emu::EmulatedHub* emulation)
        : services_(services), emulation_(emulation) {}
    ~ConsolePortFront() override { services_.SetPercentSource({}); }
    ConsolePortFront(const ConsolePortFront&) = delete;
    ConsolePortFront& operator=(const ConsolePortFront&) = delete;

    WindowServices& BeginUpdate(UpdateSession& session) override;
    void Counted(const DeviceResult& result) override;
    void DeviceDone(std::uint64_t nowMs) override;
    bool DeviceMayStillCome(std::uint64_t nowMs) override;

  private:
    ConsoleServices& services_;
    emu::EmulatedHub* const emulation_;
};

// One port of `update_cli flash --all`: the updates show on the port's line and in the trace,
// tagged with the port; the emulated devices sit on the port of a hub.
class HubPortFront final : public PortFront {
  public:
    HubPortFront(PortBoard& board, TraceSink& trace, std::string port, bool yes,
                 emu::EmulatedHub* emulation, std::optional<std::size_t> slot,
                 std::uint32_t countLimit)
        : board_(board),
          trace_(trace),
          port_(std::move(port)),
          services_(board, trace, port_, yes),
          emulation_(emulation),
          slot_(slot),
          countLimit_(countLimit) {}

    WindowServices& BeginUpdate(UpdateSession& session) override;
    void Counted(const DeviceResult& result) override;
    void DeviceDone(std::uint64_t nowMs) override;
    bool DeviceMayStillCome(std::uint64_t nowMs) override;

    const std::string& port() const { return port_; }
    // The emulated device updated last on this port; null without one.
    std::shared_ptr<emu::EmulatedDevice> updatedDevice() const { return updatedDevice_; }

  private:
    bool Emulated() const { return emulation_ != nullptr && slot_.has_value(); }

    PortBoard& board_;
    TraceSink& trace_;
    const std::string port_;
    PortServices services_;
    emu::EmulatedHub* const emulation_;
    const std::optional<std::size_t> slot_;
    const std::uint32_t countLimit_;
    std::shared_ptr<emu::EmulatedDevice> updatedDevice_;
};

}  // namespace updater::cli
