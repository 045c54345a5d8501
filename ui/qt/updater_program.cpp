#include "ui/qt/updater_program.h"

#include <QApplication>
#include <memory>

#include "app/app_directory.h"
#include "app/process_end.h"
#include "ui/program_run.h"
#include "ui/qt/page_look.h"
#include "ui/qt/qt_page_runner.h"
#include "ui/qt/qt_window_services.h"
#include "ui/welcome_page.h"
#include "ui/wizard.h"

namespace updater::ui::qt {

int RunUpdaterProgram(int argc, char** argv, Variant variant) {
    return RunUpdaterProgram(argc, argv, variant, DefaultPackagePaths());
}

int RunUpdaterProgram(int argc, char** argv, Variant variant, const PackagePaths& package) {
    InstallPageFontAlias(QString::fromStdString(GetAppDirectory()));
    QApplication application(argc, argv);

    ProgramRun run;
    // Every end of the process: the buffers are released and the trace is complete.
    const auto endProcess = [&run](int status) {
        run.Finish();
        EndProcessWithStatus(status);
    };
    QtWindowServices services(run.trace(), endProcess);

    PageContext context{services, variant, package};
    QtPageRunner runner(services);
    RunWizard(runner, std::make_unique<CWelcomeDlg>(context), endProcess);
    return 0;
}

}  // namespace updater::ui::qt
