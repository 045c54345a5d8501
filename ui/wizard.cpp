#include "ui/wizard.h"

namespace updater::ui {

std::optional<int> RunWizard(PageRunner& runner, std::unique_ptr<Page> first,
                             const std::function<void(int status)>& endProcess) {
    std::unique_ptr<Page> page = std::move(first);
    while (page) {
        if (const auto status = runner.RunPage(*page)) {
            endProcess(*status);
            return status;
        }
        page = page->TakeNext();
    }
    return std::nullopt;
}

}  // namespace updater::ui
