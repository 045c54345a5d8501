#pragma once

#include <functional>

#include "ui/qt/page_window.h"
#include "ui/qt/qt_window_services.h"
#include "ui/wizard.h"

namespace updater::ui::qt {

// Runs each page in a window of its own, with a local event loop, and takes the window off the
// screen before the next page is made.
class QtPageRunner final : public PageRunner {
  public:
    explicit QtPageRunner(QtWindowServices& services) : services_(services) {}

    std::optional<int> RunPage(Page& page) override;

    // Called when a page is about to be put up, before its initialisation (which may start the
    // update's worker), so that what the page causes comes after it in a trace.
    std::function<void(Page&)> onOpening;
    // Called once a page is on the screen (for tests and screenshots).
    std::function<void(PageWindow&)> onShown;

  private:
    QtWindowServices& services_;
};

// Builds the window of `page`, runs its initialisation and shows it; false when the page is
// not to be shown. The services address this window from now on.
bool OpenPage(QtWindowServices& services, PageWindow& window);

}  // namespace updater::ui::qt
