#include "ui/qt/updater_program.h"

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_directory.h"
#include "app/process_end.h"
#include "app/update_app.h"
#include "device/hid_link.h"
#include "device/hidraw/hidraw_backend.h"
#include "device/instance_marker/process_local_markers.h"
#include "device/instance_marker/session_markers.h"
#include "ui/emulated_devices.h"
#include "ui/qt/page_look.h"
#include "ui/qt/qt_page_runner.h"
#include "ui/qt/qt_window_services.h"
#include "ui/trace/link_trace.h"
#include "ui/welcome_page.h"
#include "ui/wizard.h"

namespace updater::ui::qt {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The device side of the program, attached to the link for as long as it lives.
class DevicePlatform {
  public:
    DevicePlatform() {
        const std::string device = Environment("UPDATE_DEVICE");
        if (device == "emulator" || device == "emulator-same-version") {
            backend_ = std::make_unique<EmulatedDevices>(device == "emulator-same-version");
            markers_ = std::make_unique<ProcessLocalMarkers>();
        } else {
            backend_ = std::make_unique<HidrawBackend>();
            markers_ = std::make_unique<SessionMarkers>();
        }
        g_link.Attach(backend_.get(), markers_.get());
    }
    ~DevicePlatform() {
        g_link.Close();
        g_link.SetObserver({});
        g_link.Attach(nullptr, nullptr);
    }
    DevicePlatform(const DevicePlatform&) = delete;
    DevicePlatform& operator=(const DevicePlatform&) = delete;

  private:
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<InstanceMarkers> markers_;
};

}  // namespace

int RunUpdaterProgram(int argc, char** argv, Variant variant) {
    return RunUpdaterProgram(argc, argv, variant, DefaultPackagePaths());
}

int RunUpdaterProgram(int argc, char** argv, Variant variant, const PackagePaths& package) {
    InstallPageFontAlias(QString::fromStdString(GetAppDirectory()));
    QApplication application(argc, argv);

    TraceSink trace;
    const std::string tracePath = Environment("UPDATE_TRACE");
    const bool tracing = !tracePath.empty() && trace.OpenTrace(tracePath);
    // Every end of the process: the buffers are released and the trace is complete.
    const auto endProcess = [&trace](int status) {
        g_app.FreeBuffers();
        trace.Flush();
        EndProcessWithStatus(status);
    };
    QtWindowServices services(tracing ? &trace : nullptr, endProcess);
    DevicePlatform platform;
    if (tracing)
        g_link.SetObserver(LinkTraceObserver(trace));

    PageContext context{services, variant, package};
    QtPageRunner runner(services);
    RunWizard(runner, std::make_unique<CWelcomeDlg>(context), endProcess);
    g_app.FreeBuffers();
    trace.Flush();
    return 0;
}

}  // namespace updater::ui::qt
