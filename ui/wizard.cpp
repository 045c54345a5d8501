/*
 * Runs pages in turn: a status from the runner ends the loop at once, and running out of pages
 * ends it with 0.
 */
#include "ui/wizard.h"

namespace updater::ui {

int RunWizard(PageRunner& runner, std::unique_ptr<Page> first) {
    std::unique_ptr<Page> page = std::move(first);
    while (page) {
        if (const auto status = runner.RunPage(*page))
            return *status;
        page = page->TakeNext();
    }
    return 0;
}

}  // namespace updater::ui
