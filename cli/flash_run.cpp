/*
 * Carries out one flash command in a fixed order. The clock, every output file and the history are
 * set up first. The package is then loaded, verified and tested, and only after that is a backend,
 * emulated or the system's HID, attached to the link. A single-device run waits for its first
 * device and hands it to a PortRun, while --all goes to UpdateAll. Once the services exist, every
 * path ends in Finish, which adds history, dump and trace failures to the status.
 */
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
#include "cli/emulation_options.h"
#include "cli/number_parsing.h"
#include "cli/pause.h"
#include "cli/port_fronts.h"
#include "cli/run_summary.h"
#include "cli/signature_report.h"
#include "cli/standard_output.h"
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

Variant VariantOf(const FlashOptions& options) {
    return options.direct ? Variant::Direct : Variant::Update;
}

}  // namespace

// Undoes SetUpPlatform: the observer is dropped before Close, and the backend and markers are
// detached before those members are destroyed. After that the stop handling lets go of the link.
FlashRun::~FlashRun() {
    link_.SetObserver({});
    link_.Close();
    link_.Attach(nullptr, nullptr);
    ForgetOnStop(link_);
}

CommandEnd FlashRun::Run() {
    SetProgramName(options_.direct ? "update_direct" : "update");
    if (const auto end = SetUpClock())
        return *end;
    // From here on the run's clock is the current one that every CurrentClock() call below reads.
    clockScope_.emplace(*clock_);
    packagePath_ = options_.package.empty() ? DefaultPackagePaths().package : options_.package;
    if (const auto end = OpenOutputs())
        return *end;
    trace_.EchoToStdout(options_.json);
    // --yes wins over everything. Otherwise the terminal is asked only when --no is absent and
    // standard input is a terminal, and every other case answers No.
    QuestionPolicy policy = QuestionPolicy::No;
    if (options_.yes) {
        policy = QuestionPolicy::Yes;
    } else if (!options_.no && InputIsTerminal()) {
        policy = QuestionPolicy::AskTerminal;
    }
    services_ = std::make_unique<ConsoleServices>(trace_, policy, options_.json);

    if (const auto end = LoadAndTestPackage())
        return Finish(*end);
    SetUpPlatform();
    if (options_.all)
        return Finish(UpdateAll());
    if (const auto end = FindFirstDevice())
        return Finish(*end);
    return Finish(UpdateOne());
}

std::optional<CommandEnd> FlashRun::SetUpClock() {
    // A --tick value fixes the starting tick, and an unparsable value is a usage error. Without it
    // the run starts at the system time, and LoadAndTestPackage reads the same startTick_.
    if (!options_.tick.empty()) {
        const auto tick = ParseU32(options_.tick);
        if (!tick)
            return CommandEnd::UsageError;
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
std::optional<CommandEnd> FlashRun::OpenOutputs() {
    // inputs grows as each output opens. The trace is checked against the package, each dump
    // against the package and the trace, and the history last against all of them.
    std::vector<NamedInput> inputs = {{"the package", packagePath_}};
    if (!options_.trace.empty()) {
        if (const auto clash = OutputClash(options_.trace, inputs)) {
            SayFlash("the trace " + *clash);
            return CommandEnd::UsageError;
        }
        if (!trace_.OpenTrace(options_.trace)) {
            SayFlash("cannot write the trace \"" + options_.trace + "\": " + std::strerror(errno));
            return CommandEnd::UsageError;
        }
        inputs.push_back({"the trace", options_.trace});
    }
    // With --all each hub port gets a dump file of its own, prepared here and written by
    // WritePortDumps in Finish. Otherwise one dump file is opened now and filled at the end.
    if (!options_.dumpFlash.empty() && options_.all) {
        if (!dumpFiles_.Prepare(options_.dumpFlash, EmulatedHubPorts(options_), inputs))
            return CommandEnd::UsageError;
        for (const NamedInput& dump : dumpFiles_.Files())
            inputs.push_back(dump);
    } else if (!options_.dumpFlash.empty()) {
        if (const auto clash = OutputClash(options_.dumpFlash, inputs)) {
            SayFlash("the flash dump " + *clash);
            return CommandEnd::UsageError;
        }
        if (!dump_.Open(options_.dumpFlash)) {
            SayFlash("cannot write the flash dump \"" + options_.dumpFlash +
                     "\": " + dump_.error());
            return CommandEnd::UsageError;
        }
    }
    return history_.Open(options_, inputs);
}

// The package is loaded, checked against the digest asked for and run through the package tests
// before any device is looked for: a run that was going to fail sends nothing.
std::optional<CommandEnd> FlashRun::LoadAndTestPackage() {
    const signature::CommandLineKeys keys = signature::TrustedKeysWith(options_.trustedKeys);
    if (keys.usageError) {
        SayFlash(*keys.usageError);
        return CommandEnd::UsageError;
    }
    // The digest of exactly the bytes loaded: for --sha256, and for every row of the record.
    Sha256 digest;
    LoadOptions load;
    load.digest = &digest;
    std::string signerKeyId;
    {
        // The map header is seeded with the tick count the program starts at.
        VirtualClock loading(startTick_);
        ScopedClock scope(loading);
        const signature::SignedPackageLoad loaded = signature::LoadSignedPackage(
            package_, PackagePaths{packagePath_, {}}, keys.trusted, load);
        // The signature verdict is reported even when the load then fails. Only a Verified verdict
        // supplies a signer key, so any other verdict leaves it "".
        if (loaded.signature)
            ReportSignature(*loaded.signature);
        if (!ReportPackageLoad(*services_, loaded.load, package_))
            return CommandEnd::Failed;
        if (loaded.signature && loaded.signature->state == signature::SignatureState::Verified)
            signerKeyId = loaded.signature->keyId;
    }
    const std::string actual = Sha256Hex(digest.Finish());
    if (!options_.sha256.empty()) {
        // Both digests go through Sha256Hex, so two strings of the same form are compared.
        const std::string expected = Sha256Hex(*ParseSha256Hex(options_.sha256));
        if (actual != expected) {
            services_->ShowMessage(StandardMessage(fmt::format(
                "The package's SHA-256 is {}, not the {} asked for !", actual, expected)));
            return CommandEnd::Failed;
        }
    }
    const PackageValidation validation = ValidatePackageForFlash(package_);
    if (validation.refusal) {
        services_->ShowMessage(StandardMessage(*validation.refusal));
        return CommandEnd::Failed;
    }
    // Warnings do not stop the run: they always go to the trace, and to stderr outside JSON mode.
    for (const std::string& warning : PackageWarnings(validation.header)) {
        trace_.Emit("warning", {{"text", warning}});
        if (!options_.json)
            std::fprintf(stderr, "Warning: %s\n", warning.c_str());
    }
    // The record learns of the package only after every check has passed, so a refused package
    // leaves no recorder and no rows.
    history_.DescribePackage(packagePath_, actual, package_.version, signerKeyId);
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
        emulation_ = std::make_unique<emu::EmulatedHub>(
            HubSettingsOf({options_.emulateDevices, options_.emulateVersion, options_.emulateChip,
                           options_.emulateResetMs, options_.emulateSerial,
                           options_.emulateFaults}),
            [this] { return package_.version; });
        // --all plugs every emulated device into a hub port of its own at once; otherwise only the
        // first device is connected.
        if (options_.all) {
            emulation_->StartHub(CurrentClock().NowMs());
        } else {
            emulation_->Start(CurrentClock().NowMs());
        }
        backend_ = std::make_unique<emu::EmulatorBackend>(emulation_->bus());
        auto markers = std::make_unique<ProcessLocalMarkers>();
        // Each marker named by the faults is held as if by another updater, and heldByOthers_
        // keeps these holds for the whole run, which FindFirstDevice relies on.
        for (const std::string& name : HeldMarkerNames(options_.emulateFaults))
            heldByOthers_.push_back(markers->HoldAsAnotherUpdater(name));
        markers_ = std::move(markers);
    } else {
        backend_ = MakeSystemHidBackend();
        markers_ = MakeSystemInstanceMarkers();
    }
    link_.Attach(backend_.get(), markers_.get());
    link_.SetObserver(LinkTraceObserver(trace_));
    HaltOnStop(link_);
}

std::optional<CommandEnd> FlashRun::FindFirstDevice() {
    bool saidHeld = false;
    // Loops while Open finds nothing. A refusal always fails. Without --wait, or when an emulated
    // device is held, the miss is shown and the run fails. Otherwise the loop polls every
    // kWaitForDevicePollMs until a device opens, none can still come, or a stop arrives.
    while (link_.Open() == 0) {
        if (const auto refusal = link_.OpenRefusal()) {
            services_->ShowMessage(UnprotectedDeviceMessage(*refusal));
            return CommandEnd::Failed;
        }
        const bool held = link_.LastOpenMiss() == OpenMiss::HeldByAnotherUpdater;
        // The other updater of the emulated devices holds its marker for the whole run.
        if (!options_.wait || (held && emulation_)) {
            services_->ShowMessage(held ? HeldDeviceMessage()
                                        : StartNoDeviceMessage(VariantOf(options_)));
            return CommandEnd::Failed;
        }
        if (held && !saidHeld) {
            SayFlash("another updater holds the device; waiting for it to let go");
            saidHeld = true;
        }
        if (!DeviceMayStillCome())
            return CommandEnd::Failed;
        if (!PauseUntil(CurrentClock().NowMs() + kWaitForDevicePollMs))
            return CommandEnd::Stopped;
    }
    return std::nullopt;
}

PortRunShared& FlashRun::Shared() {
    // Built on first use and then reused, so every caller shares one count and one set of rules.
    if (!shared_) {
        // A missing --count is 0, no limit. An emulated single-device run then admits exactly the
        // number of emulated devices, 1 when --emulate-devices is empty. With --all the 0 stays.
        std::uint32_t limit = options_.count.empty() ? 0 : *ParseDecimalU32(options_.count);
        if (limit == 0 && emulation_ && !options_.all)
            limit = ParseDecimalU32(options_.emulateDevices).value_or(1);
        const CycleRules rules{options_.continuous, options_.retries.empty()
                                                        ? kDefaultRetries
                                                        : *ParseDecimalU32(options_.retries)};
        // The services answer the same-version question as --yes, --no or the terminal says.
        shared_ = std::make_unique<PortRunShared>(package_, VariantOf(options_),
                                                  SameVersionPolicy::Ask, rules, limit);
        shared_->history = &history_;
    }
    return *shared_;
}

CommandEnd FlashRun::UpdateOne() {
    PortRunShared& shared = Shared();
    // The device FindFirstDevice opened is admitted before the run starts, so it counts toward the
    // limit.
    const auto first = shared.count.Admit();  // the first device, open now
    ConsolePortFront front(*services_, emulation_.get());
    StopSignal done;
    {
        PortRun run(shared, front, link_);
        run.Start(done, first.value_or(1));
        // Blocks without a timeout until the port run signals done or a stop is requested.
        StopSignal::WaitForAny({&done, &StopRequested()},
                               std::chrono::steady_clock::time_point::max());
        // A stop has halted the link already: the cycle ends at its next report or wait.
        run.Join();
        const UpdateOutcome& last = run.lastOutcome();
        if (!options_.continuous) {
            // A stop that came after the update had finished does not change what it did.
            return EndOf(last.kind);
        }
        // A continuous run ends Stopped after a stop. It ends Failed when devices ran out or the
        // last device was declined or given up. Otherwise it succeeds only when no counted device
        // failed.
        if (StopStatus())
            return CommandEnd::Stopped;
        if (run.ranOutOfDevices())
            return CommandEnd::Failed;
        if (last.kind == OutcomeKind::Declined || last.kind == OutcomeKind::GaveUp)
            return CommandEnd::Failed;
    }
    return shared.count.failed() == 0 ? CommandEnd::Succeeded : CommandEnd::Failed;
}

bool FlashRun::DeviceMayStillCome() {
    // Real hardware can always still arrive. With emulation, a device that left for good is
    // replaced first, if any is left, and waiting goes on only while the bus has or expects a
    // device.
    if (!emulation_)
        return true;
    emulation_->ReplaceLostDevice(CurrentClock().NowMs());
    if (emulation_->DeviceMayAppear())
        return true;
    SayFlash("no further device can come: every emulated device has been connected and is gone");
    return false;
}

CommandEnd FlashRun::Finish(CommandEnd end) {
    services_->FinishLine();
    // A row that could not be written was said at once; the record is short, so is the status.
    if (history_.failed())
        end = Worse(end, CommandEnd::Failed);
    // The summary appears only for continuous single-device runs that made at least one attempt.
    if (options_.continuous && !options_.all && shared_ && shared_->count.attempts() > 0)
        PrintSummary(trace_, options_.json, shared_->count);
    if (options_.all && !options_.dumpFlash.empty() && !WritePortDumps())
        end = Worse(end, CommandEnd::Failed);
    if (dump_.isOpen()) {
        // Only an emulated device has flash to dump; without one the opened file is closed with
        // nothing written.
        if (const auto device = emulation_ ? emulation_->DumpedDevice() : nullptr)
            dump_.Write(device->flash().data(), device->flash().size());
        if (!dump_.Close()) {
            SayFlash("cannot write the flash dump \"" + options_.dumpFlash +
                     "\": " + dump_.error());
            end = Worse(end, CommandEnd::Failed);
        }
    }
    // The last event of the trace: the link closed, also after a stop.
    CloseTracedLink(link_, trace_);
    // The observer is dropped after the closing event, so nothing more reaches the trace before it
    // is flushed.
    link_.SetObserver({});
    if (!trace_.Flush()) {
        SayFlash("the trace \"" + options_.trace + "\" is incomplete: it could not be written");
        end = Worse(end, CommandEnd::Failed);
    }
    return FinishStandardOutput("flash", end);
}

}  // namespace updater::cli
