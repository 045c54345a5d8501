#include "ui/win32/updater_program.h"

#include <windows.h>

#include <commctrl.h>

#include <memory>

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
    WizardSession wizard;
    // Its end releases the buffers and completes the trace, whatever the wizard came to.
    ProgramRun run(wizard, package);
    Win32WindowServices services(run.trace());

    PageContext context{services,    variant,        package,     wizard.package,
                        wizard.link, wizard.session, wizard.cycle};
    Win32PageRunner runner(services);
    return RunWizard(runner, std::make_unique<WelcomeDlg>(context));
}

}  // namespace updater::ui::win32
