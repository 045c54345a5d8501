#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "ui/page.h"

namespace updater::ui {

// How a front end runs one page: it builds the page's window from its template, runs
// OnInitDialog, shows the page and hands it its events until the page ends its run. The
// window leaves the screen before RunPage returns.
class PageRunner {
  public:
    virtual ~PageRunner() = default;
    // Returns the status when the process is to end while the page runs (the same-version
    // answer No of a worker, or a failed load), nullopt when the page ended its run.
    virtual std::optional<int> RunPage(Page& page) = 0;
};

// Runs the pages one after another from one loop: `first`, then each page that the page
// before named when it ended. Each new page is made and shown only once the one before has
// left the screen, so a long continuous run does not nest. When the process is to end while a
// page runs, `endProcess` is called with that page still alive (its worker may be waiting
// inside the services); a real end does not return, and RunWizard then returns the status.
std::optional<int> RunWizard(PageRunner& runner, std::unique_ptr<Page> first,
                             const std::function<void(int status)>& endProcess);

}  // namespace updater::ui
