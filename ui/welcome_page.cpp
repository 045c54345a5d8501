#include "ui/welcome_page.h"

#include "app/update_app.h"
#include "engine/package_load_report.h"
#include "ui/start_page.h"

namespace updater::ui {

bool CWelcomeDlg::OnInitDialog() {
    return ReportPackageLoad(services(), LoadPackage(g_app, context().package), g_app);
}

void CWelcomeDlg::OnCommand(int controlId) {
    if (controlId == kIdOk) {
        EndAndRun(std::make_unique<CStartDlg>(context()));
        return;
    }
    Page::OnCommand(controlId);
}

}  // namespace updater::ui
