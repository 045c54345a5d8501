#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/clock.h"
#include "cli/console_services.h"
#include "cli/flash_command.h"
#include "cli/flash_emulation.h"
#include "cli/output_files.h"
#include "cli/pause.h"
#include "device/hid_backend.h"
#include "device/hid_link.h"
#include "device/instance_marker.h"
#include "engine/update_session.h"
#include "package/update_package.h"
#include "signature/signature_verdict.h"
#include "trace/trace_sink.h"

namespace updater::cli {

// One `update_cli flash`: the package loaded and tested before any device is touched, then
// one update, or in continuous mode one device after another.
// Makes the directory that --all --dump-flash writes into; false, after saying why, when it is
// not a directory and cannot be made one.
bool PrepareDumpDirectory(const std::string& path);

class FlashRun {
  public:
    explicit FlashRun(const FlashOptions& options) : options_(options) {}
    ~FlashRun();
    FlashRun(const FlashRun&) = delete;
    FlashRun& operator=(const FlashRun&) = delete;

    int Run();

  private:
    // Each step returns nullopt to go on, or the status the run ends with.
    std::optional<int> SetUpClock();
    std::optional<int> OpenOutputs();
    std::optional<int> LoadAndTestPackage();
    void ReportSignature(const signature::SignatureVerdict& verdict);
    void SetUpPlatform();
    std::optional<int> FindFirstDevice();
    std::optional<int> Update();
    std::optional<int> PollForNext();
    // --all: every device present at once, one session per USB port.
    int UpdateAll();
    // --all --dump-flash: the dump of each port's device, in the directory asked for.
    bool WritePortDumps();
    // Whether the devices asked for (--count, or every emulated one) are done with.
    bool CountedEnough() const;
    // The status once the counted devices are done with.
    int Tally() const;

    // Waits `ms` on the run's clock; false when a stop request ended the wait.
    bool Pause(std::uint32_t ms) { return PauseUntil(CurrentClock().NowMs() + ms); }
    // With emulated devices: false, after saying so, once waiting can bring no device.
    bool DeviceMayStillCome();
    int Finish(int status);

    const FlashOptions& options_;
    std::string packagePath_;
    std::unique_ptr<Clock> clock_;
    std::optional<ScopedClock> clockScope_;
    std::uint64_t startTick_ = 0;
    TraceSink trace_;
    OutputFile dump_;
    std::unique_ptr<ConsoleServices> services_;
    std::unique_ptr<FlashEmulation> emulation_;
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<InstanceMarkers> markers_;
    // --all --dump-flash: the emulated device updated last on each port.
    std::map<std::string, std::shared_ptr<emu::EmulatedDevice>> portDumps_;
    UpdatePackage package_;
    CHidLink link_;
    UpdateSession session_{link_, package_};

    // Devices counted so far: updated, and given up after their retries.
    std::uint32_t devicesUpdated_ = 0;
    std::uint32_t devicesFailed_ = 0;
    std::uint32_t attempts_ = 0;
    std::uint32_t failedAttemptsOfDevice_ = 0;  // of the device connected now
    // How the last update ended, for the poll: a device not to hand over again.
    bool lastDeviceDone_ = false;
};

}  // namespace updater::cli
