#include "ui/welcome_page.h"

#include "engine/package_load_report.h"
#include "ui/start_page.h"

namespace updater::ui {

bool WelcomeDlg::OnInitDialog() {
    UpdatePackage& package = context().package;
    if (ReportPackageLoad(services(), LoadPackage(package, context().files), package))
        return true;
    EndProgram(1);  // the package cannot be used
    return false;
}

void WelcomeDlg::OnCommand(int controlId) {
    if (controlId == kIdOk) {
        EndAndRun(std::make_unique<StartDlg>(context()));
        return;
    }
    Page::OnCommand(controlId);
}

}  // namespace updater::ui
