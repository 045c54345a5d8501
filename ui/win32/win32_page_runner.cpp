#include "ui/win32/win32_page_runner.h"

#include "ui/win32/page_dialog.h"

namespace updater::ui::win32 {

std::optional<int> Win32PageRunner::RunPage(Page& page) {
    PageDialog dialog(page, services_);
    const bool ran = dialog.Run();
    services_.SetCurrentPage(nullptr);
    if (const auto status = page.exitStatus())
        return status;
    if (!ran || !page.ended())
        return 1;  // no dialog could be made, or the initialisation failed
    return std::nullopt;
}

}  // namespace updater::ui::win32
