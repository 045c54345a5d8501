#include "ui/win32/updater_program.h"

#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "app/process_end.h"
#include "package/package_loader.h"
#include "ui/program_run.h"
#include "ui/welcome_page.h"
#include "ui/win32/win32_page_runner.h"
#include "ui/win32/win32_window_services.h"
#include "ui/wizard.h"

namespace updater::ui::win32 {

int RunUpdaterProgram(Variant variant) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);

    const PackagePaths package = DefaultPackagePaths();
    ProgramRun run(package);
    // Every end of the process: the buffers are released and the trace is complete.
    const auto endProcess = [&run](int status) {
        run.Finish();
        EndProcessWithStatus(status);
    };
    Win32WindowServices services(run.trace(), endProcess);

    PageContext context{services, variant, package};
    Win32PageRunner runner(services);
    RunWizard(runner, std::make_unique<WelcomeDlg>(context), endProcess);
    return 0;
}

}  // namespace updater::ui::win32
