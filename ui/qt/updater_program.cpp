#include "ui/qt/updater_program.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_directory.h"
#include "app/process_end.h"
#include "app/program_name.h"
#include "app/update_app.h"
#include "device/hid_link.h"
#include "device/hidraw/hidraw_backend.h"
#include "device/instance_marker/process_local_markers.h"
#include "device/instance_marker/session_markers.h"
#include "ui/emulated_devices.h"
#include "ui/package_source.h"
#include "ui/qt/page_look.h"
#include "ui/qt/qt_page_runner.h"
#include "ui/qt/qt_window_services.h"
#include "ui/trace/link_trace.h"
#include "ui/trace/window_trace.h"
#include "ui/welcome_page.h"
#include "ui/wizard.h"

namespace updater::ui::qt {

namespace {

constexpr int kUsageError = 2;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

const char* CommandName(Variant variant) {
    return variant == Variant::Direct ? "update_direct" : "update";
}

void PrintHelp(Variant variant) {
    const char* name = CommandName(variant);
    const char* what = variant == Variant::Direct
                           ? "at once, telling each failed device step in a message box as well"
                           : "once a handshake has found the device answering steadily";
    std::printf(
        "Usage: %s [PACKAGE]\n"
        "\n"
        "Updates the program, sound and map areas of the USB device 0416:B501 from an update\n"
        "package, in a wizard of three pages, %s.\n"
        "\n"
        "The package is ORVOUpdate.Bin beside the program when there is one, else PACKAGE, else\n"
        "the file chosen in a file chooser. The first page shows the readme.txt beside it.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "  --version      show the version and exit\n"
        "\n"
        "Environment:\n"
        "  UPDATE_DEVICE=emulator  update the built-in emulated device instead of a real one\n"
        "                          (emulator-same-version: one that has the package's version)\n"
        "  UPDATE_TRACE=FILE       write every report, status and message box to FILE as JSON\n"
        "                          lines\n"
        "\n"
        "Exit status: 0 when the wizard was left, 1 when the package could not be loaded or the\n"
        "update was declined, 2 on a usage error.\n",
        name, what);
}

// The options that need no window: --help and --version, which end the program at once with
// the returned status.
std::optional<int> AnswerInformationOptions(int argc, char** argv, Variant variant) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "-h" || argument == "--help") {
            PrintHelp(variant);
            return 0;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", CommandName(variant), ProgramVersion());
            return 0;
        }
    }
    return std::nullopt;
}

// The package that the command line names (empty: none), from the arguments that the
// application left after taking its own; nullopt after a usage error, which it reports.
std::optional<QString> PackageArgument(const QStringList& arguments, Variant variant) {
    QStringList files;
    bool options = true;
    for (const QString& argument : arguments.mid(1)) {
        if (options && argument == QStringLiteral("--")) {
            options = false;
        } else if (options && argument.startsWith('-') && argument.size() > 1) {
            std::fprintf(stderr, "%s: unknown option %s\nTry '%s --help'.\n", CommandName(variant),
                         qPrintable(argument), CommandName(variant));
            return std::nullopt;
        } else {
            files << argument;
        }
    }
    if (files.size() > 1) {
        std::fprintf(stderr, "%s: one package at most\nTry '%s --help'.\n", CommandName(variant),
                     CommandName(variant));
        return std::nullopt;
    }
    return files.isEmpty() ? QString() : files.first();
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
