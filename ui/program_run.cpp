#include "ui/program_run.h"

#include <cstdio>
#include <cstdlib>

#include "app/environment_text.h"
#include "app/same_file.h"
#include "app/update_app.h"
#include "device/hid_link.h"
#include "device/instance_marker/process_local_markers.h"
#include "device/system_device.h"
#include "emulator/emulated_devices.h"
#include "trace/link_trace.h"

namespace updater::ui {

std::string EnvironmentValue(const char* name) {
    return EnvironmentText(name);
}

ProgramRun::ProgramRun(const PackagePaths& package) {
    const std::string tick = EnvironmentValue("UPDATE_TICK");
    if (!tick.empty()) {
        char* end = nullptr;
        const unsigned long long start = std::strtoull(tick.c_str(), &end, 0);
        if (end != nullptr && *end == '\0') {
            clock_ = std::make_unique<VirtualClock>(start);
            clockScope_ = std::make_unique<ScopedClock>(*clock_);
        }
    }

    const std::string tracePath = EnvironmentValue("UPDATE_TRACE");
    if (SameFile(tracePath, package.package) || SameFile(tracePath, package.readme)) {
        std::fprintf(stderr, "UPDATE_TRACE names \"%s\", which the program reads; no trace\n",
                     tracePath.c_str());
    } else {
        tracing_ = !tracePath.empty() && trace_.OpenTrace(tracePath);
    }

    const std::string device = EnvironmentValue("UPDATE_DEVICE");
    if (device == "emulator" || device == "emulator-same-version") {
        backend_ = std::make_unique<EmulatedDevices>(device == "emulator-same-version");
        markers_ = std::make_unique<ProcessLocalMarkers>();
    } else {
        backend_ = MakeSystemHidBackend();
        markers_ = MakeSystemInstanceMarkers();
    }
    g_link.Attach(backend_.get(), markers_.get());
    if (tracing_)
        g_link.SetObserver(LinkTraceObserver(trace_));
}

ProgramRun::~ProgramRun() {
    g_link.Close();
    g_link.SetObserver({});
    g_link.Attach(nullptr, nullptr);
    Finish();
}

void ProgramRun::Finish() {
    g_app.FreeBuffers();
    trace_.Flush();
}

}  // namespace updater::ui
