#pragma once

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
    // Returns the status the program is to end with (the page's exit status, or 1 when the
    // page could not be shown), nullopt when the wizard goes on.
    virtual std::optional<int> RunPage(Page& page) = 0;
};

// Runs the pages one after another from one loop: `first`, then each page that the page
// before named when it ended. Each new page is made and shown only once the one before has
// left the screen, so a long continuous run does not nest. Returns the status the program
// ends with: 0 when the last page ended as usual.
int RunWizard(PageRunner& runner, std::unique_ptr<Page> first);

}  // namespace updater::ui
