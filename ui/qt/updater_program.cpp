#include "ui/qt/updater_program.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <memory>
#include <optional>
#include <string>

#include "app/app_directory.h"
#include "trace/window_trace.h"
#include "ui/package_source.h"
#include "ui/program_run.h"
#include "ui/qt/page_look.h"
#include "ui/qt/program_command_line.h"
#include "ui/qt/qt_page_runner.h"
#include "ui/qt/qt_window_services.h"

namespace updater::ui::qt {

namespace {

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

}  // namespace

int RunUpdaterProgram(int argc, char** argv, Variant variant) {
    return RunUpdaterProgram(argc, argv, variant, GetAppDirectory());
}

int RunUpdaterProgram(int argc, char** argv, Variant variant, const std::string& programDirectory) {
    if (const auto status = AnswerInformationOptions(argc, argv, variant))
        return *status;
    if (const auto status = RefuseEnvironment(variant))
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

    WizardSession wizard;
    // Its end releases the buffers and completes the trace, whatever the wizard came to.
    ProgramRun run(wizard, package);
    QtWindowServices services(run.trace());

    QtPageRunner runner(services);
    if (TraceSink* trace = run.trace()) {
        // Whoever watches the trace sees each page as soon as it is put up.
        runner.onOpening = [trace](Page& page) {
            TracePage(*trace, page.Template().id);
            trace->Flush();
        };
    }
    return run.RunPages(services, runner, variant, package);
}

}  // namespace updater::ui::qt
