#include "ui/qt/updater_program.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/app_directory.h"
#include "app/process_end.h"
#include "app/update_app.h"
#include "device/hid_link.h"
#include "device/hidraw/hidraw_backend.h"
#include "device/instance_marker/process_local_markers.h"
#include "device/instance_marker/session_markers.h"
#include "ui/emulated_devices.h"
#include "ui/package_source.h"
#include "ui/qt/page_look.h"
#include "ui/qt/program_command_line.h"
#include "ui/qt/qt_page_runner.h"
#include "ui/qt/qt_window_services.h"
#include "ui/trace/link_trace.h"
#include "ui/trace/window_trace.h"
#include "ui/welcome_page.h"
#include "ui/wizard.h"

namespace updater::ui::qt {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The file chooser shown when neither the program's directory nor the command line gives a
// package; an empty path on Cancel.
std::string ChoosePackage() {
    const QString file = QFileDialog::getOpenFileName(
        nullptr, QStringLiteral("Choose the update package"), QString(),
        QStringLiteral("Update packages (*.Bin *.bin);;All files (*)"));
    return LocalPath(file);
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
    return RunUpdaterProgram(argc, argv, variant, GetAppDirectory());
}

int RunUpdaterProgram(int argc, char** argv, Variant variant, const std::string& programDirectory) {
    if (const auto status = AnswerInformationOptions(argc, argv, variant))
        return *status;
    InstallPageFontAlias(QString::fromStdString(programDirectory));
    QGuiApplication::setDesktopFileName(variant == Variant::Direct
                                            ? QStringLiteral(UPDATER_DIRECT_APP_ID)
                                            : QStringLiteral(UPDATER_APP_ID));
    QApplication application(argc, argv);
    const auto argument = PackageArgument(QApplication::arguments(), variant);
    if (!argument)
        return kUsageError;
    const PackagePaths package = FindPackage(programDirectory, LocalPath(*argument), ChoosePackage);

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
    if (tracing) {
        // Whoever watches the trace sees each page as soon as it shows.
        runner.onShown = [&trace](PageWindow& window) {
            TracePage(trace, window.page().Template().id);
            trace.Flush();
        };
    }
    RunWizard(runner, std::make_unique<CWelcomeDlg>(context), endProcess);
    g_app.FreeBuffers();
    trace.Flush();
    return 0;
}

}  // namespace updater::ui::qt
