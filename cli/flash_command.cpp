#include "cli/flash_command.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/clock/shifted_clock.h"
#include "app/clock/system_clock.h"
#include "app/clock/virtual_clock.h"
#include "app/program_name.h"
#include "app/shared_state.h"
#include "app/update_app.h"
#include "cli/console_services.h"
#include "cli/emulation_options.h"
#include "cli/number_parsing.h"
#include "device/hid_link.h"
#include "device/hidraw/hidraw_backend.h"
#include "device/instance_marker/process_local_markers.h"
#include "device/instance_marker/session_markers.h"
#include "emulator/emulator_backend.h"
#include "emulator/emulator_bus.h"
#include "engine/continuous_poll.h"
#include "engine/update_engine.h"
#include "package/package_loader.h"
#include "ui/emulated_devices.h"
#include "ui/no_device_message.h"
#include "ui/trace/link_trace.h"
#include "ui/trace/trace_sink.h"

namespace updater::cli {

namespace {

constexpr int kExitInterrupted = 130;
constexpr std::uint32_t kWaitForDevicePollMs = 500;

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

// The devices of --emulate: a bus, and the devices still to connect in continuous mode.
class Emulation {
  public:
    Emulation(const FlashOptions& options, std::vector<FaultOption> faults)
        : options_(options), faults_(std::move(faults)) {}

    emu::EmulatorBus& bus() { return *bus_; }
    std::shared_ptr<emu::EmulatorBus> sharedBus() { return bus_; }

    // Connects the first device now, if there is one.
    void Start(std::uint64_t nowMs) {
        if (options_.emulateDevices > 0)
            Connect(nowMs);
    }

    // After an update: the device leaves a moment later and the next one comes after it. A
    // device whose update failed stays, so that the poll hands it over again.
    void AfterUpdate(std::uint64_t nowMs, bool succeeded) {
        if ((options_.emulateDevices <= 1 && !options_.continuous) || !succeeded)
            return;
        bus_->Unplug(current_, nowMs + kEmulatedRemovalMs);
        if (connected_ < options_.emulateDevices) {
            Connect(nowMs + kEmulatedRemovalMs + kEmulatedArrivalMs);
        }
    }

    bool allConnected() const { return connected_ >= options_.emulateDevices; }
    std::shared_ptr<emu::EmulatedDevice> lastDevice() const { return last_; }

  private:
    void Connect(std::uint64_t atMs) {
        emu::DeviceConfig config;
        if (const auto version = ParseVersionHex(options_.emulateVersion)) {
            config.version = *version;
        } else {
            config.version = EmulatedVersion(false);
        }
        if (const auto chip = ParseChipHex(options_.emulateChip))
            config.chipId = *chip;
        if (const auto reset = ParseU32(options_.emulateResetMs))
            config.resetMs = *reset;
        emu::DeviceFaults faults;
        for (const auto& fault : faults_) {
            if (!fault.device || *fault.device == connected_)
                ApplyFault(fault, faults);
        }
        last_ = std::make_shared<emu::EmulatedDevice>(config, faults);
        current_ = bus_->Plug(last_, atMs);
        ++connected_;
    }

    const FlashOptions& options_;
    std::vector<FaultOption> faults_;
    std::shared_ptr<emu::EmulatorBus> bus_ = std::make_shared<emu::EmulatorBus>();
    std::shared_ptr<emu::EmulatedDevice> last_;
    std::size_t current_ = 0;
    std::uint32_t connected_ = 0;
};

class FlashRun {
  public:
    explicit FlashRun(const FlashOptions& options) : options_(options) {}
    ~FlashRun() {
        // The link outlives the run: leave it closed and without what the run owns.
        g_link.Close();
        g_link.SetObserver({});
        g_link.Attach(nullptr, nullptr);
    }
    FlashRun(const FlashRun&) = delete;
    FlashRun& operator=(const FlashRun&) = delete;
    int Run();

  private:
    int Finish(int status);
    bool SetUpClock();
    bool Load();
    bool SetUpPlatform();
    int Start();
    // Runs one update; nullopt to go on, or the exit status.
    std::optional<int> Update();
    std::optional<int> PollForNext();
    // Sleeps on the run's clock; false on Ctrl-C.
    bool Pause(std::uint32_t ms);
    void ShowNoDevice();
    void DumpFlash();

    const FlashOptions& options_;
    std::unique_ptr<Clock> clock_;
    std::optional<ScopedClock> clockScope_;
    std::uint64_t startTick_ = 0;
    TraceSink trace_;
    std::unique_ptr<ConsoleServices> services_;
    std::unique_ptr<Emulation> emulation_;
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<emu::EmulatorBackend> emulatorBackend_;
    std::unique_ptr<InstanceMarkers> markers_;
    std::uint32_t updates_ = 0;
    std::uint32_t failures_ = 0;
    bool lastSucceeded_ = false;
};

bool FlashRun::SetUpClock() {
    if (!options_.tick.empty()) {
        const auto tick = ParseU32(options_.tick);
        if (!tick)
            return false;
        startTick_ = *tick;
    } else {
        startTick_ = SystemClock().NowMs();
    }
    if (options_.virtualTime) {
        clock_ = std::make_unique<VirtualClock>(startTick_);
    } else {
        clock_ = std::make_unique<ShiftedClock>(startTick_);
    }
    return true;
}

bool FlashRun::Load() {
    const std::string package =
        options_.package.empty() ? DefaultPackagePaths().package : options_.package;
    // The map header is seeded with the tick count the program starts at.
    VirtualClock loading(startTick_);
    ScopedClock scope(loading);
    return LoadPackage(*services_, PackagePaths{package, {}});
}

bool FlashRun::SetUpPlatform() {
    if (options_.emulate) {
        std::vector<FaultOption> faults;
        for (const auto& text : options_.emulateFaults) {
            auto fault = ParseFaultOption(text);
            if (!fault)
                return false;
            faults.push_back(*fault);
        }
        emulation_ = std::make_unique<Emulation>(options_, std::move(faults));
        emulation_->Start(CurrentClock().NowMs());
        emulatorBackend_ = std::make_unique<emu::EmulatorBackend>(emulation_->sharedBus());
        markers_ = std::make_unique<ProcessLocalMarkers>();
        g_link.Attach(emulatorBackend_.get(), markers_.get());
    } else {
        backend_ = std::make_unique<HidrawBackend>();
        markers_ = std::make_unique<SessionMarkers>();
        g_link.Attach(backend_.get(), markers_.get());
    }
    g_link.SetObserver(LinkTraceObserver(trace_));
    return true;
}

void FlashRun::ShowNoDevice() {
    services_->ShowMessage(
        StartNoDeviceMessage(options_.direct ? Variant::Direct : Variant::Update));
}

bool FlashRun::Pause(std::uint32_t ms) {
    return SleepUnless(ms, [] { return g_interrupted.load(); });
}

int FlashRun::Start() {
    while (g_link.Open() == 0) {
        if (!options_.wait) {
            ShowNoDevice();
            return 1;
        }
        if (!Pause(kWaitForDevicePollMs))
            return kExitInterrupted;
    }
    return 0;
}

std::optional<int> FlashRun::Update() {
    UpdateEngine engine(*services_, options_.direct ? Variant::Direct : Variant::Update);
    services_->SetPercentSource(
        [&engine] { return engine.m_nPercent.load(std::memory_order_acquire); });
    engine.Start();
    for (;;) {
        if (const auto status = services_->endRequest()) {
            // The same-version answer No: the worker waits in the services for the end of the
            // process, which comes from here without going back into the update.
            std::exit(Finish(*status));
        }
        if (engine.workerDone())
            break;
        if (g_interrupted.load()) {
            engine.RequestStop();
            while (!engine.workerDone() && !services_->endRequest())
                services_->WaitForChange(20);
            if (services_->endRequest())
                std::exit(Finish(*services_->endRequest()));
            engine.Join();
            return kExitInterrupted;
        }
        services_->WaitForChange(20);
    }
    engine.Join();
    services_->SetPercentSource({});
    if (engine.m_bFinished.load(std::memory_order_acquire) == 0) {
        return 1;  // the handshake gave up
    }
    // The completion timer's first tick.
    if (!Pause(kCompletionTimerMs))
        return kExitInterrupted;
    lastSucceeded_ = engine.m_bSucceeded.load(std::memory_order_acquire) != 0;
    ++updates_;
    if (!lastSucceeded_)
        ++failures_;
    if (emulation_)
        emulation_->AfterUpdate(CurrentClock().NowMs(), lastSucceeded_);
    if (!options_.continuous)
        return failures_ == 0 ? 0 : 1;
    std::uint32_t limit = options_.count;
    if (limit == 0 && emulation_)
        limit = options_.emulateDevices;
    if (limit != 0 && updates_ >= limit)
        return failures_ == 0 ? 0 : 1;
    return std::nullopt;
}

std::optional<int> FlashRun::PollForNext() {
    for (;;) {
        if (!Pause(kPollTimerMs))
            return kExitInterrupted;
        if (PollForNextDevice(lastSucceeded_) == PollOutcome::HandOver)
            return std::nullopt;
    }
}

void FlashRun::DumpFlash() {
    if (options_.dumpFlash.empty() || !emulation_ || !emulation_->lastDevice())
        return;
    const auto& flash = emulation_->lastDevice()->flash();
    std::ofstream out(options_.dumpFlash, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash.data()),
              static_cast<std::streamsize>(flash.size()));
}

int FlashRun::Finish(int status) {
    services_->FinishLine();
    DumpFlash();
    trace_.Flush();
    return status;
}

int FlashRun::Run() {
    if (!options_.trace.empty() && !trace_.OpenTrace(options_.trace)) {
        std::fprintf(stderr, "flash: cannot write the trace \"%s\"\n", options_.trace.c_str());
        return 2;
    }
    trace_.EchoToStdout(options_.json);
    QuestionPolicy policy = QuestionPolicy::No;
    if (options_.yes) {
        policy = QuestionPolicy::Yes;
    } else if (!options_.no && isatty(STDIN_FILENO) != 0) {
        policy = QuestionPolicy::AskTerminal;
    }
    services_ = std::make_unique<ConsoleServices>(trace_, policy, options_.json);
    SetProgramName(options_.direct ? "update_direct" : "update");
    if (!SetUpClock())
        return 2;
    clockScope_.emplace(*clock_);
    InstallInterruptHandler();

    if (!Load())
        return Finish(services_->endRequest().value_or(1));
    if (!SetUpPlatform())
        return 2;
    g_app.m_bContinuous = options_.continuous ? 1 : 0;
    if (const int started = Start(); started != 0)
        return Finish(started);
    for (;;) {
        if (const auto status = Update())
            return Finish(*status);
        if (const auto status = PollForNext())
            return Finish(*status);
    }
}

}  // namespace

void AddFlashCommand(CLI::App& app, FlashOptions& o) {
    auto* flash = app.add_subcommand(
        "flash",
        "Update a device as the wizard does: open it, run the update, and in continuous mode "
        "poll for the next device. Exit 0 when every update succeeded, 1 when one failed, the "
        "handshake gave up, no device was found or the package was refused; 130 on Ctrl-C.");
    flash->add_option("--package", o.package,
                      "The package (default: ORVOUpdate.Bin beside the executable)");
    flash->add_flag("--direct", o.direct,
                    "Behave as update_direct: no handshake, a message box "
                    "for each failed step");
    auto* yes = flash->add_flag("--yes", o.yes, "Answer Yes when the device has the same version");
    auto* no = flash->add_flag("--no", o.no,
                               "Answer No (the default without a terminal): the run ends with 1");
    yes->excludes(no);
    flash->add_flag("--wait", o.wait, "Wait for a device to appear instead of failing");
    flash->add_flag("--continuous", o.continuous,
                    "Continuous mode: update one device after another");
    flash->add_option("--count", o.count, "With --continuous: stop after N updates")
        ->check(CLI::PositiveNumber);
    flash->add_flag("--emulate", o.emulate, "Update the built-in emulated device");
    flash
        ->add_option("--emulate-version", o.emulateVersion,
                     "28 hex digits: the 14 version bytes the emulated device reports (default: "
                     "the package's with one byte changed)")
        ->check([](const std::string& t) {
            return ParseVersionHex(t) ? std::string() : "not 28 hex digits: " + t;
        });
    flash
        ->add_option("--emulate-chip", o.emulateChip,
                     "Four hex digits: the emulated device's flash chip ID (default EF16)")
        ->check([](const std::string& t) {
            return ParseChipHex(t) ? std::string() : "not four hex digits: " + t;
        });
    flash
        ->add_option("--emulate-reset-ms", o.emulateResetMs,
                     "How long the emulated device is away after a mode switch (default 300)")
        ->check([](const std::string& t) {
            return ParseU32(t) ? std::string() : "not an unsigned 32-bit number: " + t;
        });
    flash
        ->add_option("--emulate-devices", o.emulateDevices,
                     "With --continuous: N emulated devices connected one after another, each "
                     "removed a moment after a successful update; 0 for none at all")
        ->check(CLI::NonNegativeNumber);
    flash->add_option("--emulate-fault", o.emulateFaults, kFaultForms)
        ->check([](const std::string& t) {
            return ParseFaultOption(t) ? std::string() : "not a fault: " + t;
        });
    flash->add_flag("--virtual-time", o.virtualTime,
                    "Run every wait and the emulator on a virtual clock: the run ends at once");
    flash->add_option("--tick", o.tick, "Tick count at the start (seeds the map header)")
        ->check([](const std::string& t) {
            return ParseU32(t) ? std::string() : "not an unsigned 32-bit number: " + t;
        });
    flash->add_option("--dump-flash", o.dumpFlash,
                      "With --emulate: write the device's flash (8 MiB from 0x40000000) here");
    flash->add_flag("--json", o.json, "Print the events as JSON lines instead of a progress bar");
    flash->add_option("--trace", o.trace,
                      "Write every event, every report included, as JSON lines to this file");
}

int RunFlash(const FlashOptions& options) {
    g_interrupted.store(false);
    return FlashRun(options).Run();
}

}  // namespace updater::cli
