#include "ui/start_page.h"

#include "engine/no_device_message.h"
#include "ui/progress_page.h"

namespace updater::ui {

void CStartDlg::OnCommand(int controlId) {
    switch (controlId) {
        case kIdContinuous:
            return;  // read at Start
        case kIdOk:
            OnStart();
            return;
        default:
            Page::OnCommand(controlId);
    }
}

void CStartDlg::OnStart() {
    if (context().link.Open() == 0) {
        services().ShowMessage(StartNoDeviceMessage(context().variant));
        return;
    }
    context().cycle.Begin(context().session, services().IsChecked(kIdContinuous));
    // The device stays open for the progress page's worker.
    EndAndRun(std::make_unique<CProgressDlg>(context()));
}

}  // namespace updater::ui
