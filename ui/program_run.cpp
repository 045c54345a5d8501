/*
 * Reads the environment that a wizard run depends on, refuses settings that would mislead a real
 * device, and sets up the run. That setup is a virtual clock, a trace, and the device backend with
 * its instance markers, both attached to the wizard's link. RefuseEnvironment is checked before a
 * ProgramRun exists. The constructor attaches the backend, RunPages opens the history and runs the
 * pages from the welcome page, and the destructor undoes the attachment in reverse order.
 */
#include "ui/program_run.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/environment_text.h"
#include "app/little_endian.h"
#include "app/same_file.h"
#include "device/hid_link.h"
#include "device/instance_marker/process_local_markers.h"
#include "device/system_device.h"
#include "emulator/emulated_devices.h"
#include "engine/flash_records.h"
#include "trace/link_trace.h"
#include "ui/welcome_page.h"
#include "ui/wizard_history.h"

namespace updater::ui {

namespace {

// An emulated device whose flash holds the file record of a finished update.
bool HoldsFinishedUpdate(const emu::EmulatedDevice& device) {
    // Reads the first 4 bytes of the file record page (page number times 256 bytes) and compares
    // them, read little-endian, with the record's magic.
    std::array<std::uint8_t, 4> magic{};
    device.flashMemory().Read(kFileRecordPage * 256, magic);
    return LoadLe32(magic.data()) == kFileRecordMagic;
}

}  // namespace

std::string EnvironmentValue(const char* name) {
    return EnvironmentText(name);
}

namespace {

// Only these two exact spellings count as emulated; matching is case-sensitive.
bool NamesEmulatedDevice(const std::string& device) {
    return device == "emulator" || device == "emulator-same-version";
}

}  // namespace

std::optional<std::string> RefusedEnvironment() {
    const std::string device = EnvironmentValue("UPDATE_DEVICE");
    // Any other non-empty value is refused; it does not fall back to the system's device.
    if (!device.empty() && !NamesEmulatedDevice(device)) {
        return "UPDATE_DEVICE=" + device +
               " names no device: emulator or emulator-same-version, or unset for the "
               "system's device";
    }
    // A tick with UPDATE_DEVICE unset is refused, while a tick with an emulated device is
    // accepted.
    if (device.empty() && !EnvironmentValue("UPDATE_TICK").empty()) {
        return "UPDATE_TICK is only for the emulated device (UPDATE_DEVICE=emulator): a real "
               "device needs the real time of its reset";
    }
    return std::nullopt;
}

std::optional<int> RefuseEnvironment(Variant variant) {
    const auto why = RefusedEnvironment();
    if (!why)
        return std::nullopt;
    std::fprintf(stderr, "%s: %s\n", variant == Variant::Direct ? "update_direct" : "update",
                 why->c_str());
    // Status 2 is the same status the program gives for a usage error.
    return 2;  // as a command line that the program does not take
}

ProgramRun::ProgramRun(WizardSession& wizard, const PackagePaths& package) : wizard_(wizard) {
    const std::string tick = EnvironmentValue("UPDATE_TICK");
    if (!tick.empty()) {
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x10" starts at tick 16. With
        // "10ms", end points at 'm', and no virtual clock is installed.
        const unsigned long long start = std::strtoull(tick.c_str(), &end, 0);
        if (end != nullptr && *end == '\0') {
            clock_ = std::make_unique<VirtualClock>(start);
            // clockScope_ is declared after clock_, so the scope is destroyed before the clock it
            // refers to.
            clockScope_ = std::make_unique<ScopedClock>(*clock_);
        }
    }

    const std::string tracePath = EnvironmentValue("UPDATE_TRACE");
    // The path is compared with the files the run reads before anything is opened, so the trace
    // never writes over them.
    if (SameFile(tracePath, package.package) || SameFile(tracePath, package.readme)) {
        std::fprintf(stderr, "UPDATE_TRACE names \"%s\", which the program reads; no trace\n",
                     tracePath.c_str());
    } else {
        // tracing_ stays false when the path is empty or OpenTrace fails.
        tracing_ = !tracePath.empty() && trace_.OpenTrace(tracePath);
    }

    const std::string device = EnvironmentValue("UPDATE_DEVICE");
    emulated_ = NamesEmulatedDevice(device);
    if (emulated_) {
        emu::HubSettings devices;
        // No limit on how many emulated devices appear one after another.
        devices.devices = std::numeric_limits<std::uint32_t>::max();  // as many as are updated
        devices.samePackageVersion = device == "emulator-same-version";
        // The lambdas capture the wizard by reference and read the version and the continuous flag
        // only when called. They therefore see values that pages set later, and the wizard must
        // outlive backend_.
        backend_ = std::make_unique<emu::EmulatedDevices>(
            devices, [&wizard] { return wizard.package.version; },
            [&wizard] { return wizard.session.continuous; }, HoldsFinishedUpdate);
        markers_ = std::make_unique<ProcessLocalMarkers>();
    } else {
        backend_ = MakeSystemHidBackend();
        markers_ = MakeSystemInstanceMarkers();
    }
    // The link gets raw pointers to the members owned here, so the destructor detaches them before
    // those members are destroyed.
    wizard_.link.Attach(backend_.get(), markers_.get());
    if (tracing_)
        wizard_.link.SetObserver(LinkTraceObserver(trace_));
}

ProgramRun::~ProgramRun() {
    // The order matters: close the link, drop the observer (which writes to trace_), detach the
    // backend, free the buffers, and only then flush the trace.
    wizard_.link.Close();
    wizard_.link.SetObserver({});
    wizard_.link.Attach(nullptr, nullptr);
    wizard_.package.FreeBuffers();
    trace_.Flush();
}

int ProgramRun::RunPages(WindowServices& services, PageRunner& runner, Variant variant,
                         const PackagePaths& package) {
    WizardHistory history(variant, emulated_);
    // A history that fails to open ends the run with its status, before any page is shown.
    if (const auto status = history.Open(services))
        return *status;
    PageContext context{services,     variant,         package,       wizard_.package,
                        wizard_.link, wizard_.session, wizard_.cycle, &history};
    // Finish is given RunWizard's status and returns the program's exit status.
    return history.Finish(services, RunWizard(runner, std::make_unique<WelcomeDlg>(context)));
}

}  // namespace updater::ui
