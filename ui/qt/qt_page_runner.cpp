/*
 * Puts one wizard page on the screen at a time. OpenPage points the window services at the page's
 * window, runs its initialisation and shows it. RunPage then spins the window's local loop and
 * turns how the page ended into a status.
 */
#include "ui/qt/qt_page_runner.h"

namespace updater::ui::qt {

bool OpenPage(QtWindowServices& services, PageWindow& window) {
    services.SetCurrentPage(&window);
    if (!window.page().OnInitDialog())
        return false;
    // An initialisation that already ended the run still returns true, but the window is never
    // shown.
    if (!window.runEnded()) {
        window.show();
        window.activateWindow();
    }
    return true;
}

std::optional<int> QtPageRunner::RunPage(Page& page) {
    PageWindow window(page);
    if (onOpening)
        onOpening(page);
    if (OpenPage(services_, window)) {
        if (onShown)
            onShown(window);
        window.RunLoop();
    }
    window.StopAllTimers();
    window.hide();
    services_.SetCurrentPage(nullptr);
    if (const auto status = page.exitStatus())
        return status;
    if (!page.ended())
        return 1;  // the initialisation failed
    return std::nullopt;
}

}  // namespace updater::ui::qt
