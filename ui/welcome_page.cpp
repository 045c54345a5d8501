#include "ui/welcome_page.h"

#include "ui/start_page.h"

namespace updater::ui {

bool CWelcomeDlg::OnInitDialog() {
    return LoadPackage(services(), context().package);
}

void CWelcomeDlg::OnCommand(int controlId) {
    if (controlId == kIdOk) {
        EndAndRun(std::make_unique<CStartDlg>(context()));
        return;
    }
    Page::OnCommand(controlId);
}

}  // namespace updater::ui
