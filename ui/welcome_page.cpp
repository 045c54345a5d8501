#include "ui/welcome_page.h"

#include "app/update_app.h"
#include "engine/package_load_report.h"
#include "ui/start_page.h"

namespace updater::ui {

bool WelcomeDlg::OnInitDialog() {
    return ReportPackageLoad(services(), LoadPackage(g_app, context().package), g_app);
}

void WelcomeDlg::OnCommand(int controlId) {
    if (controlId == kIdOk) {
        EndAndRun(std::make_unique<StartDlg>(context()));
        return;
    }
    Page::OnCommand(controlId);
}

}  // namespace updater::ui
