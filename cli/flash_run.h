#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clock.h"
#include "cli/console_services.h"
#include "cli/exit_status.h"
#include "cli/flash_command.h"
#include "cli/flash_history.h"
#include "cli/output_files.h"
#include "cli/port_dumps.h"
#include "cli/port_run.h"
#include "device/hid_backend.h"
#include "device/hid_link.h"
#include "device/instance_marker.h"
#include "emulator/emulated_hub.h"
#include "package/update_package.h"
#include "signature/signature_verdict.h"
#include "trace/trace_sink.h"

namespace updater::cli {

// The ports of the emulated hub of an --all run that --ports chooses, known before the run.
std::vector<std::string> EmulatedHubPorts(const FlashOptions& options);

// One `update_cli flash`: the package loaded and tested before any device is touched, then the
// device cycle of one device (and in continuous mode one device after another), or with --all
// one cycle per USB port at once.
class FlashRun {
  public:
    explicit FlashRun(const FlashOptions& options) : options_(options) {}
    ~FlashRun();
    FlashRun(const FlashRun&) = delete;
    FlashRun& operator=(const FlashRun&) = delete;

    CommandEnd Run();

  private:
    // Each step returns nullopt to go on, or how the run ends.
    std::optional<CommandEnd> SetUpClock();
    std::optional<CommandEnd> OpenOutputs();
    std::optional<CommandEnd> LoadAndTestPackage();
    void ReportSignature(const signature::SignatureVerdict& verdict);
    void SetUpPlatform();
    std::optional<CommandEnd> FindFirstDevice();
    // The cycle of the one device, on a thread of its own.
    CommandEnd UpdateOne();
    // --all: every device present at once, one cycle per USB port.
    CommandEnd UpdateAll();
    // --all --dump-flash: the dump of each port's device, in the directory asked for.
    bool WritePortDumps();
    // What every cycle of the run shares.
    PortRunShared& Shared();

    // With emulated devices: false, after saying so, once waiting can bring no device.
    bool DeviceMayStillCome();
    CommandEnd Finish(CommandEnd end);

    const FlashOptions& options_;
    std::string packagePath_;
    std::unique_ptr<Clock> clock_;
    std::optional<ScopedClock> clockScope_;
    std::uint64_t startTick_ = 0;
    TraceSink trace_;
    OutputFile dump_;
    FlashHistory history_;
    std::unique_ptr<ConsoleServices> services_;
    std::unique_ptr<emu::EmulatedHub> emulation_;
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<InstanceMarkers> markers_;
    // With emulated devices: the markers that --emulate-fault held has "another updater" hold.
    std::vector<std::unique_ptr<InstanceMarker>> heldByOthers_;
    // --all --dump-flash: the emulated device updated last on each port, and the ports' files.
    std::map<std::string, std::shared_ptr<emu::EmulatedDevice>> portDumps_;
    PortDumps dumpFiles_;
    UpdatePackage package_;
    HidLink link_;
    std::unique_ptr<PortRunShared> shared_;
};

}  // namespace updater::cli
