#include "ui/start_page.h"

#include "app/update_app.h"
#include "device/hid_link.h"
#include "engine/no_device_message.h"
#include "ui/progress_page.h"

namespace updater::ui {

void StartDlg::OnCommand(int controlId) {
    switch (controlId) {
        case kIdContinuous:
            m_nContinuous = services().IsChecked(kIdContinuous) ? 1 : 0;
            g_app.m_bContinuous = m_nContinuous;
            return;
        case kIdOk:
            OnStart();
            return;
        default:
            Page::OnCommand(controlId);
    }
}

void StartDlg::OnStart() {
    if (g_link.Open() == 0) {
        services().ShowMessage(StartNoDeviceMessage(context().variant));
        return;
    }
    m_nContinuous = services().IsChecked(kIdContinuous) ? 1 : 0;
    // The device stays open for the progress page's worker.
    EndAndRun(std::make_unique<ProgressDlg>(context()));
}

}  // namespace updater::ui
