#pragma once

#include <memory>
#include <string>

#include "app/clock.h"
#include "app/clock/virtual_clock.h"
#include "device/hid_backend.h"
#include "device/instance_marker.h"
#include "package/package_loader.h"
#include "trace/trace_sink.h"
#include "ui/wizard_session.h"

namespace updater::ui {

// The value of the environment variable `name`; empty when it is not set.
std::string EnvironmentValue(const char* name);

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

  private:
    WizardSession& wizard_;
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<ScopedClock> clockScope_;
    TraceSink trace_;
    bool tracing_ = false;
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<InstanceMarkers> markers_;
};

}  // namespace updater::ui
