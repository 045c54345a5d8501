#include "ui/start_page.h"

#include "engine/no_device_message.h"
#include "ui/progress_page.h"

namespace updater::ui {

void StartDlg::OnCommand(int controlId) {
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

void StartDlg::OnStart() {
    if (context().link.Open() == 0) {
        services().ShowMessage(StartNoDeviceMessage(context().variant));
        return;
    }
    context().cycle.Begin(context().session, services().IsChecked(kIdContinuous));
    // The device stays open for the progress page's worker.
    EndAndRun(std::make_unique<ProgressDlg>(context()));
}

}  // namespace updater::ui
