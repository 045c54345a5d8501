#include "cli/flash_run.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/clock/shifted_clock.h"
#include "app/clock/system_clock.h"
#include "app/clock/virtual_clock.h"
#include "app/program_name.h"
#include "cli/console_input.h"
#include "cli/console_text.h"
#include "cli/number_parsing.h"
#include "cli/pause.h"
#include "cli/signature_report.h"
#include "cli/stop_requests.h"
#include "cli/stopped_links.h"
#include "device/hid_link.h"
#include "device/instance_marker/process_local_markers.h"
#include "device/system_device.h"
#include "emulator/emulator_backend.h"
#include "engine/continuous_poll.h"
#include "engine/no_device_message.h"
#include "engine/package_load_report.h"
#include "engine/update_engine.h"
#include "package/package_loader.h"
#include "package/package_validation.h"
#include "package/package_warnings.h"
#include "package/sha256.h"
#include "signature/signed_package_load.h"
#include "trace/link_trace.h"

namespace updater::cli {

namespace {

constexpr std::uint32_t kWaitForDevicePollMs = 500;
// How long the main thread sleeps when nothing wakes it; everything that matters does.
constexpr std::uint32_t kIdleWakeMs = 60'000;

Variant VariantOf(const FlashOptions& options) {
    return options.direct ? Variant::Direct : Variant::Update;
}

}  // namespace

FlashRun::~FlashRun() {
    link_.SetObserver({});
    link_.Close();
    link_.Attach(nullptr, nullptr);
    ForgetOnStop(link_);
}

int FlashRun::Run() {
    SetProgramName(options_.direct ? "update_direct" : "update");
    if (const auto status = SetUpClock())
        return *status;
    clockScope_.emplace(*clock_);
    packagePath_ = options_.package.empty() ? DefaultPackagePaths().package : options_.package;
    if (const auto status = OpenOutputs())
        return *status;
    trace_.EchoToStdout(options_.json);
    QuestionPolicy policy = QuestionPolicy::No;
    if (options_.yes) {
        policy = QuestionPolicy::Yes;
    } else if (!options_.no && InputIsTerminal()) {
        policy = QuestionPolicy::AskTerminal;
    }
    services_ = std::make_unique<ConsoleServices>(trace_, policy, options_.json);

    if (const auto status = LoadAndTestPackage())
        return Finish(*status);
    SetUpPlatform();
    session_.continuous = options_.continuous;
    if (options_.all)
        return Finish(UpdateAll());
    if (const auto status = FindFirstDevice())
        return Finish(*status);
    for (;;) {
        if (const auto status = Update())
            return Finish(*status);
        if (const auto status = PollForNext())
            return Finish(*status);
    }
}

std::optional<int> FlashRun::SetUpClock() {
    if (!options_.tick.empty()) {
        const auto tick = ParseU32(options_.tick);
        if (!tick)
            return 2;
        startTick_ = *tick;
    } else {
        startTick_ = SystemClock().NowMs();
    }
    if (options_.virtualTime) {
        clock_ = std::make_unique<VirtualClock>(startTick_);
    } else {
        clock_ = std::make_unique<ShiftedClock>(startTick_);
    }
    return std::nullopt;
}

// Every output is opened before the package is read and the device touched, and none may be a
// file the run reads.
std::optional<int> FlashRun::OpenOutputs() {
    std::vector<NamedInput> inputs = {{"the package", packagePath_}};
    if (!options_.trace.empty()) {
        if (const auto clash = OutputClash(options_.trace, inputs)) {
            SayFlash("the trace " + *clash);
            return 2;
        }
        if (!trace_.OpenTrace(options_.trace)) {
            SayFlash("cannot write the trace \"" + options_.trace + "\": " + std::strerror(errno));
            return 2;
        }
        inputs.push_back({"the trace", options_.trace});
    }
    if (!options_.dumpFlash.empty() && options_.all) {
        if (!PrepareDumpDirectory(options_.dumpFlash))
            return 2;
    } else if (!options_.dumpFlash.empty()) {
        if (const auto clash = OutputClash(options_.dumpFlash, inputs)) {
            SayFlash("the flash dump " + *clash);
            return 2;
        }
        if (!dump_.Open(options_.dumpFlash)) {
            SayFlash("cannot write the flash dump \"" + options_.dumpFlash +
                     "\": " + dump_.error());
            return 2;
        }
    }
    return std::nullopt;
}

// The package is loaded, checked against the digest asked for and run through the package tests
// before any device is looked for: a run that was going to fail sends nothing.
std::optional<int> FlashRun::LoadAndTestPackage() {
    const signature::CommandLineKeys keys = signature::TrustedKeysWith(options_.trustedKeys);
    if (keys.usageError) {
        SayFlash(*keys.usageError);
        return 2;
    }
    Sha256 digest;
    LoadOptions load;
    if (!options_.sha256.empty())
        load.digest = &digest;
    {
        // The map header is seeded with the tick count the program starts at.
        VirtualClock loading(startTick_);
        ScopedClock scope(loading);
        const signature::SignedPackageLoad loaded = signature::LoadSignedPackage(
            package_, PackagePaths{packagePath_, {}}, keys.trusted, load);
        if (loaded.signature)
            ReportSignature(*loaded.signature);
        if (!ReportPackageLoad(*services_, loaded.load, package_))
            return services_->endRequest().value_or(1);
    }
    if (!options_.sha256.empty()) {
        const std::string actual = Sha256Hex(digest.Finish());
        const std::string expected = Sha256Hex(*ParseSha256Hex(options_.sha256));
        if (actual != expected) {
            services_->ShowMessage(StandardMessage(fmt::format(
                "The package's SHA-256 is {}, not the {} asked for !", actual, expected)));
            return 1;
        }
    }
    const PackageValidation validation = ValidatePackageForFlash(package_);
    if (validation.refusal) {
        services_->ShowMessage(StandardMessage(*validation.refusal));
        return 1;
    }
    for (const std::string& warning : PackageWarnings(validation.header)) {
        trace_.Emit("warning", {{"text", warning}});
        if (!options_.json)
            std::fprintf(stderr, "Warning: %s\n", warning.c_str());
    }
    return std::nullopt;
}

void FlashRun::ReportSignature(const signature::SignatureVerdict& verdict) {
    trace_.Emit("signature", SignatureAsJson(verdict, true));
    // A refusal says the rest in its message.
    if (!options_.json && verdict.state == signature::SignatureState::Verified)
        std::fprintf(stderr, "Signature: %s\n", SignatureAsText(verdict, true).c_str());
}

void FlashRun::SetUpPlatform() {
    if (options_.emulate) {
        EmulationSettings settings;
        settings.devices = ParseDecimalU32(options_.emulateDevices).value_or(1);
        settings.version = ParseVersionHex(options_.emulateVersion);
        settings.packageVersion = package_.version;
        settings.chipId = ParseChipHex(options_.emulateChip);
        settings.resetMs = ParseU32(options_.emulateResetMs);
        for (const auto& text : options_.emulateFaults)
            settings.faults.push_back(*ParseFaultOption(text));
        emulation_ = std::make_unique<FlashEmulation>(std::move(settings));
        if (options_.all) {
            emulation_->StartHub(CurrentClock().NowMs());
        } else {
            emulation_->Start(CurrentClock().NowMs());
        }
        backend_ = std::make_unique<emu::EmulatorBackend>(emulation_->bus());
        markers_ = std::make_unique<ProcessLocalMarkers>();
    } else {
        backend_ = MakeSystemHidBackend();
        markers_ = MakeSystemInstanceMarkers();
    }
    link_.Attach(backend_.get(), markers_.get());
    link_.SetObserver(LinkTraceObserver(trace_));
    HaltOnStop(link_);
}

std::optional<int> FlashRun::FindFirstDevice() {
    while (link_.Open() == 0) {
        if (!options_.wait) {
            services_->ShowMessage(StartNoDeviceMessage(VariantOf(options_)));
            return 1;
        }
        if (!DeviceMayStillCome())
            return 1;
        if (!Pause(kWaitForDevicePollMs))
            return *StopStatus();
    }
    return std::nullopt;
}

std::optional<int> FlashRun::Update() {
    if (emulation_)
        emulation_->UpdateStarts();
    UpdateEngine engine(*services_, VariantOf(options_), session_);
    PercentSourceScope percent(
        *services_, [&engine] { return engine.m_nPercent.load(std::memory_order_acquire); });
    engine.Start([this] { services_->Notify(); });
    for (;;) {
        if (const auto status = services_->endRequest()) {
            // The same-version answer No, or a stop at the question: the worker waits in the
            // services for the end of the process, which comes from here.
            std::exit(Finish(*status));
        }
        if (engine.workerDone())
            break;
        if (const auto status = StopStatus()) {
            // The link is halted already: nothing more reaches the device.
            engine.RequestStop();
            while (!engine.workerDone() && !services_->endRequest())
                services_->WaitForChange(kIdleWakeMs);
            if (const auto end = services_->endRequest())
                std::exit(Finish(*end));
            engine.Join();
            // A stop that came after the update had finished does not change what it did.
            if (!options_.continuous && engine.m_bFinished.load(std::memory_order_acquire) != 0)
                return engine.m_bSucceeded.load(std::memory_order_acquire) != 0 ? 0 : 1;
            return *status;
        }
        services_->WaitForChange(kIdleWakeMs);
    }
    engine.Join();
    if (engine.m_bFinished.load(std::memory_order_acquire) == 0) {
        return 1;  // the handshake gave up
    }
    ++attempts_;
    const bool succeeded = engine.m_bSucceeded.load(std::memory_order_acquire) != 0;
    // The completion timer's first tick. A stop meanwhile does not change what the update did.
    const bool paused = Pause(kCompletionTimerMs);
    if (!options_.continuous)
        return succeeded ? 0 : 1;
    if (!paused)
        return *StopStatus();

    const std::uint32_t retries =
        options_.retries.empty() ? kDefaultRetries : *ParseDecimalU32(options_.retries);
    lastDeviceDone_ = true;
    if (succeeded) {
        ++devicesUpdated_;
        failedAttemptsOfDevice_ = 0;
    } else if (++failedAttemptsOfDevice_ > retries) {
        ++devicesFailed_;
        failedAttemptsOfDevice_ = 0;
        SayFlash(fmt::format("giving up on this device after {} failed updates", retries + 1));
    } else {
        lastDeviceDone_ = false;  // tried again while it stays connected
    }
    if (CountedEnough())
        return Tally();
    if (lastDeviceDone_ && emulation_)
        emulation_->ReplaceDevice(CurrentClock().NowMs());
    return std::nullopt;
}

std::optional<int> FlashRun::PollForNext() {
    // Polls at fixed times: what one poll costs does not move the next.
    std::uint64_t next = CurrentClock().NowMs() + kPollTimerMs;
    for (;;) {
        if (!PauseUntil(next))
            return *StopStatus();
        next += kPollTimerMs;
        if (PollForNextDevice(session_, lastDeviceDone_) == PollOutcome::HandOver)
            return std::nullopt;
        if (!lastDeviceDone_ && session_.poll.absentTicks >= 2) {
            // The device whose update failed was taken away before it could be tried again.
            ++devicesFailed_;
            failedAttemptsOfDevice_ = 0;
            lastDeviceDone_ = true;
            if (CountedEnough())
                return Tally();
        }
        if (!DeviceMayStillCome())
            return 1;
    }
}

bool FlashRun::CountedEnough() const {
    std::uint32_t limit = options_.count.empty() ? 0 : *ParseDecimalU32(options_.count);
    if (limit == 0 && emulation_)
        limit = ParseDecimalU32(options_.emulateDevices).value_or(1);
    return limit != 0 && devicesUpdated_ + devicesFailed_ >= limit;
}

int FlashRun::Tally() const {
    return devicesFailed_ == 0 ? 0 : 1;
}

bool FlashRun::DeviceMayStillCome() {
    if (!emulation_)
        return true;
    emulation_->ReplaceLostDevice(CurrentClock().NowMs());
    if (emulation_->DeviceMayAppear())
        return true;
    SayFlash("no further device can come: every emulated device has been connected and is gone");
    return false;
}

int FlashRun::Finish(int status) {
    services_->FinishLine();
    if (options_.continuous && attempts_ > 0) {
        trace_.Emit(
            "summary",
            {{"updated", devicesUpdated_}, {"failed", devicesFailed_}, {"attempts", attempts_}});
        if (!options_.json) {
            std::printf("%u device(s) updated, %u failed, %u update(s) run\n", devicesUpdated_,
                        devicesFailed_, attempts_);
        }
    }
    if (options_.all && !options_.dumpFlash.empty() && !WritePortDumps())
        status = status == 0 ? 1 : status;
    if (dump_.isOpen()) {
        if (const auto device = emulation_ ? emulation_->DumpedDevice() : nullptr)
            dump_.Write(device->flash().data(), device->flash().size());
        if (!dump_.Close()) {
            SayFlash("cannot write the flash dump \"" + options_.dumpFlash +
                     "\": " + dump_.error());
            status = status == 0 ? 1 : status;
        }
    }
    // The last event of the trace: the link closed.
    link_.Close();
    link_.SetObserver({});
    if (!trace_.Flush()) {
        SayFlash("the trace \"" + options_.trace + "\" is incomplete: it could not be written");
        status = status == 0 ? 1 : status;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace updater::cli
