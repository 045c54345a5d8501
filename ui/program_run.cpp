#include "ui/program_run.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/little_endian.h"
#include "app/same_file.h"
#include "device/hid_link.h"
#include "device/instance_marker/process_local_markers.h"
#include "device/system_device.h"
#include "emulator/emulated_devices.h"
#include "engine/flash_records.h"
#include "trace/link_trace.h"

namespace updater::ui {

namespace {

// An emulated device whose flash holds the file record of a finished update.
bool HoldsFinishedUpdate(const emu::EmulatedDevice& device) {
    return LoadLe32(&device.flash()[kFileRecordPage * 256]) == kFileRecordMagic;
}

}  // namespace

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

ProgramRun::ProgramRun(WizardSession& wizard, const PackagePaths& package) : wizard_(wizard) {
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
        emu::HubSettings devices;
        devices.devices = std::numeric_limits<std::uint32_t>::max();  // as many as are updated
        devices.samePackageVersion = device == "emulator-same-version";
        backend_ = std::make_unique<emu::EmulatedDevices>(
            devices, [&wizard] { return wizard.package.version; },
            [&wizard] { return wizard.session.continuous; }, HoldsFinishedUpdate);
        markers_ = std::make_unique<ProcessLocalMarkers>();
    } else {
        backend_ = MakeSystemHidBackend();
        markers_ = MakeSystemInstanceMarkers();
    }
    wizard_.link.Attach(backend_.get(), markers_.get());
    if (tracing_)
        wizard_.link.SetObserver(LinkTraceObserver(trace_));
}

ProgramRun::~ProgramRun() {
    wizard_.link.Close();
    wizard_.link.SetObserver({});
    wizard_.link.Attach(nullptr, nullptr);
    wizard_.package.FreeBuffers();
    trace_.Flush();
}

}  // namespace updater::ui
