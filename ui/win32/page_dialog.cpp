#include "ui/win32/page_dialog.h"

#include <vector>

#include "ui/win32/dialog_template.h"
#include "ui/win32/win32_window_services.h"

namespace updater::ui::win32 {

PageDialog::PageDialog(Page& page, Win32WindowServices& services)
    : page_(page), services_(services) {}

bool PageDialog::Run() {
    const std::vector<std::uint32_t> dialog = DialogTemplate(page_.Template());
    const INT_PTR result = DialogBoxIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(dialog.data()), nullptr,
        &PageDialog::Procedure, reinterpret_cast<LPARAM>(this));
    window_ = nullptr;
    return result != -1;
}

HWND PageDialog::Control(int controlId) const {
    return window_ != nullptr ? GetDlgItem(window_, controlId) : nullptr;
}

INT_PTR CALLBACK PageDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<PageDialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->window_ = window;
    }
    auto* dialog = reinterpret_cast<PageDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog != nullptr ? dialog->Handle(message, wParam) : FALSE;
}

INT_PTR PageDialog::Handle(UINT message, WPARAM wParam) {
    switch (message) {
        case WM_INITDIALOG:
            OnInit();
            return TRUE;  // the first tab stop gets the focus
        case WM_COMMAND:
            // Clicks, Enter (the default button or OK) and Esc (Cancel); not the notes of an
            // edit box.
            if (HIWORD(wParam) == BN_CLICKED)
                OnCommand(LOWORD(wParam));
            return TRUE;
        case WM_CLOSE:  // the close box
            if (!ended_)
                page_.OnCommand(kIdCancel);
            return TRUE;
        case WM_TIMER:
            if (!ended_ && timers_.contains(static_cast<int>(wParam)))
                page_.OnTimer(static_cast<int>(wParam));
            return TRUE;
        case WM_DESTROY:
            StopAllTimers();
            return FALSE;
        default:
            break;
    }
    if (IsPageMessage(static_cast<int>(message))) {
        if (!ended_)
            page_.OnMessage(static_cast<int>(message));
        return TRUE;
    }
    return FALSE;
}

void PageDialog::OnInit() {
    services_.SetCurrentPage(this);
    // Before the initialisation, which may start the update's worker: what the page causes
    // comes after it in the trace.
    services_.TracePageOpening(page_.Template().id);
    if (!page_.OnInitDialog()) {
        // The process is ending; the page is never shown.
        EndRun(IDCANCEL);
        return;
    }
    if (!ended_)
        SetForegroundWindow(window_);
}

void PageDialog::OnCommand(int controlId) {
    if (ended_)
        return;
    // A hidden or disabled control cannot be clicked, whatever Enter would press: the hidden
    // Other device button of a page in normal mode is still the default button.
    if (HWND control = Control(controlId);
        control != nullptr && (!IsWindowVisible(control) || !IsWindowEnabled(control))) {
        return;
    }
    page_.OnCommand(controlId);
}

void PageDialog::StartTimer(int timerId, UINT periodMs) {
    if (window_ == nullptr || ended_)
        return;
    SetTimer(window_, static_cast<UINT_PTR>(timerId), periodMs, nullptr);
    timers_.insert(timerId);
}

void PageDialog::StopTimer(int timerId) {
    if (window_ != nullptr)
        KillTimer(window_, static_cast<UINT_PTR>(timerId));
    timers_.erase(timerId);
}

void PageDialog::StopAllTimers() {
    for (int id : timers_)
        KillTimer(window_, static_cast<UINT_PTR>(id));
    timers_.clear();
}

void PageDialog::EndRun(INT_PTR result) {
    if (ended_ || window_ == nullptr)
        return;
    ended_ = true;
    StopAllTimers();
    ShowWindow(window_, SW_HIDE);
    EndDialog(window_, result);
}

}  // namespace updater::ui::win32
