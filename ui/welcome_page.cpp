#include "ui/welcome_page.h"

#include "app/update_app.h"
#include "engine/package_load_report.h"
#include "signature/signed_package_load.h"
#include "ui/start_page.h"

namespace updater::ui {

bool CWelcomeDlg::OnInitDialog() {
    const auto load =
        signature::LoadSignedPackage(g_app, context().package, signature::SystemTrustedKeys());
    return ReportPackageLoad(services(), load.load, g_app);
}

void CWelcomeDlg::OnCommand(int controlId) {
    if (controlId == kIdOk) {
        EndAndRun(std::make_unique<CStartDlg>(context()));
        return;
    }
    Page::OnCommand(controlId);
}

}  // namespace updater::ui
