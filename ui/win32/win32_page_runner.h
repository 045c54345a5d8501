#pragma once

#include <windows.h>

#include <optional>

#include "ui/win32/win32_window_services.h"
#include "ui/wizard.h"

namespace updater::ui::win32 {

// Runs each page as a modal dialog of its own; the dialog has left the screen before the next
// page is made, which takes its place.
class Win32PageRunner final : public PageRunner {
  public:
    explicit Win32PageRunner(Win32WindowServices& services) : services_(services) {}

    std::optional<int> RunPage(Page& page) override;

  private:
    Win32WindowServices& services_;
    std::optional<RECT> lastPlace_;  // of the page that ran last
};

}  // namespace updater::ui::win32
