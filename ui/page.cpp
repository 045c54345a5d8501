/*
 * Base page behaviour: OK and Cancel end the run, and EndRun passes only the first ending to the
 * services.
 */
#include "ui/page.h"

namespace updater::ui {

void Page::OnCommand(int controlId) {
    if (controlId == kIdOk) {
        EndRun(PageResult::Ok);
    } else if (controlId == kIdCancel) {
        EndRun(PageResult::Cancel);
    }
}

void Page::EndRun(PageResult result) {
    if (ended_)
        return;
    ended_ = true;
    services().EndPage(result);
}

void Page::EndProgram(int status) {
    exitStatus_ = status;
    // The services see a Cancel; the status waits in exitStatus().
    EndRun(PageResult::Cancel);
}

void Page::EndAndRun(std::unique_ptr<Page> next) {
    next_ = std::move(next);
    EndRun(PageResult::Ok);
}

}  // namespace updater::ui
