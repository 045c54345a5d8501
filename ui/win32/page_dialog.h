#pragma once

#include <windows.h>

#include <optional>
#include <set>

#include "ui/page.h"

namespace updater::ui::win32 {

class Win32WindowServices;

// The dialog of one page, built from its template: a modal run of the dialog manager that hands
// the page its commands, timers and the progress message on the window thread. The services
// address this dialog while it runs.
class PageDialog {
  public:
    // `pageBefore`: where the page that this one follows was on the screen, if any.
    PageDialog(Page& page, Win32WindowServices& services,
               std::optional<RECT> pageBefore = std::nullopt);
    PageDialog(const PageDialog&) = delete;
    PageDialog& operator=(const PageDialog&) = delete;

    // Runs the page until its run ends; the dialog has left the screen when this returns.
    // False when the dialog could not be made.
    bool Run();

    Page& page() { return page_; }
    HWND window() const { return window_; }
    HWND Control(int controlId) const;
    bool runEnded() const { return ended_; }
    // Where the page was on the screen when its run ended.
    const std::optional<RECT>& place() const { return place_; }

    void StartTimer(int timerId, UINT periodMs);
    void StopTimer(int timerId);
    // Ends the run: the page leaves the screen at once and gets no more events.
    void EndRun(INT_PTR result);

  private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam);
    void OnInit();
    void OnCommand(int controlId);
    void StopAllTimers();

    Page& page_;
    Win32WindowServices& services_;
    std::optional<RECT> pageBefore_;
    std::optional<RECT> place_;
    HWND window_ = nullptr;
    std::set<int> timers_;
    bool ended_ = false;
};

}  // namespace updater::ui::win32
