#include "ui/welcome_page.h"

#include "engine/package_load_report.h"
#include "signature/signed_package_load.h"
#include "ui/start_page.h"

namespace updater::ui {

bool WelcomeDlg::OnInitDialog() {
    UpdatePackage& package = context().package;
    const auto load =
        signature::LoadSignedPackage(package, context().files, signature::SystemTrustedKeys());
    if (ReportPackageLoad(services(), load.load, package))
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
