#include "ui/win32/updater_program.h"

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_directory.h"
#include "app/command_arguments.h"
#include "package/package_loader.h"
#include "ui/package_source.h"
#include "ui/program_run.h"
#include "ui/win32/win32_page_runner.h"
#include "ui/win32/win32_window_services.h"

namespace updater::ui::win32 {

namespace {

// The package that the command line names: its one argument, read from the wide command line so
// that a name the ANSI code page cannot spell stays whole. Empty when it names none (or gives an
// option, which these programs take none of).
std::string PackageArgument() {
    const std::vector<std::string> arguments = CommandArguments(0, nullptr);
    if (arguments.size() != 2 || arguments[1].empty() || arguments[1].front() == '-')
        return {};
    return arguments[1];
}

}  // namespace

int RunUpdaterProgram(Variant variant) {
    if (const auto status = RefuseEnvironment(variant))
        return *status;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);

    // The package beside the program when there is one, else the one the command line names.
    const PackagePaths package =
        FindPackage(GetAppDirectory(), PackageArgument(), [] { return std::string(); });
    WizardSession wizard;
    // Its end releases the buffers and completes the trace, whatever the wizard came to.
    ProgramRun run(wizard, package);
    Win32WindowServices services(run.trace());

    Win32PageRunner runner(services);
    return run.RunPages(services, runner, variant, package);
}

}  // namespace updater::ui::win32
