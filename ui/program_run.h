#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/clock.h"
#include "app/clock/virtual_clock.h"
#include "device/hid_backend.h"
#include "device/instance_marker.h"
#include "engine/update_engine.h"
#include "package/package_loader.h"
#include "trace/trace_sink.h"
#include "ui/wizard.h"
#include "ui/wizard_session.h"

namespace updater::ui {

// The value of the environment variable `name`; empty when it is not set.
std::string EnvironmentValue(const char* name);

// Why the environment asks what a wizard must not do with the system's device, before anything
// is touched: UPDATE_TICK runs the update's waits in virtual time, which only the emulated
// device follows (a real device would be given no time for its reset), and an UPDATE_DEVICE
// that names no emulated device is taken for a misspelt one rather than for the system's.
// nullopt when the environment is fine.
std::optional<std::string> RefusedEnvironment();

// The status a wizard program ends with at once, after saying why on standard error, when the
// environment is refused (see RefusedEnvironment); nullopt when it is fine.
std::optional<int> RefuseEnvironment(Variant variant);

// What a wizard program sets up before its first page, the same on every platform:
// - UPDATE_TICK=N: the program's clock is virtual and starts at tick N, so the update's waits
//   take no time and the same package, device and tick give the same reports;
// - UPDATE_TRACE=FILE: every report, status, box and sound goes to FILE, unless FILE is the
//   package or its readme (then a warning on stderr, and no trace);
// - UPDATE_DEVICE=emulator (or emulator-same-version): the built-in emulated device, otherwise
//   the system's HID devices and instance markers.
// It lives for the whole run, on the wizard's session; its end closes the link, detaches it,
// releases the package's buffers and writes out the trace.
class ProgramRun {
  public:
    // `package`: the files the run reads, which the trace must never overwrite.
    ProgramRun(WizardSession& wizard, const PackagePaths& package);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The trace, or null when the run writes none.
    TraceSink* trace() { return tracing_ ? &trace_ : nullptr; }
    // Whether the run updates the built-in emulated device.
    bool emulated() const { return emulated_; }

    // Opens the line's record at its default place (a record that cannot be kept ends the
    // program before any page, and so before any device is touched), then runs the wizard's
    // pages from the welcome page on. The program's exit status.
    int RunPages(WindowServices& services, PageRunner& runner, Variant variant,
                 const PackagePaths& package);

  private:
    WizardSession& wizard_;
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<ScopedClock> clockScope_;
    TraceSink trace_;
    bool tracing_ = false;
    bool emulated_ = false;
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<InstanceMarkers> markers_;
};

}  // namespace updater::ui
