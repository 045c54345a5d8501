/*
 * Carries the page-facing window services to the Win32 dialog that runs now. Each call that
 * touches a control goes through RunOnWindowThread. On the window thread it runs in place; from
 * another thread it is sent to a message-only relay window, made by the constructor, and the
 * caller waits until it has run. current_ is read and written on the window thread only, while
 * currentWindow_ is guarded by the mutex for PostPageMessage, which posts without waiting. With no
 * current page, the control, timer and end calls do nothing.
 */
#include "ui/win32/win32_window_services.h"

#include <commctrl.h>
#include <mmsystem.h>

#include "trace/window_trace.h"
#include "ui/page.h"
#include "ui/page_templates.h"
#include "ui/resource_ids.h"
#include "ui/win32/wide_text.h"

namespace updater::ui::win32 {

namespace {

// A private message above WM_APP, so it cannot clash with system messages; lParam is the address
// of the sender's std::function, which stays valid only because SendMessageW waits until it has
// run.
constexpr UINT kRunWork = WM_APP + 1;  // lParam: the std::function to run
constexpr const wchar_t* kRelayClass = L"UpdaterWindowThreadRelay";

}  // namespace

Win32WindowServices::Win32WindowServices(TraceSink* trace)
    : trace_(trace), windowThread_(GetCurrentThreadId()) {
    WNDCLASSW relayClass{};
    relayClass.lpfnWndProc = &Win32WindowServices::RelayProcedure;
    relayClass.hInstance = GetModuleHandleW(nullptr);
    relayClass.lpszClassName = kRelayClass;
    RegisterClassW(&relayClass);
    // HWND_MESSAGE makes a window that is never shown and only receives messages; it belongs to
    // the creating thread, which is why the object must be made on the window thread.
    relay_ = CreateWindowExW(0, kRelayClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    // RelayProcedure finds this object through the user data; until this line runs it reads 0, and
    // every message falls through to DefWindowProcW.
    SetWindowLongPtrW(relay_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32WindowServices::~Win32WindowServices() {
    // relay_ stays null when CreateWindowExW failed, and then there is nothing to destroy.
    if (relay_ != nullptr)
        DestroyWindow(relay_);
}

LRESULT CALLBACK Win32WindowServices::RelayProcedure(HWND window, UINT message, WPARAM wParam,
                                                     LPARAM lParam) {
    auto* services =
        reinterpret_cast<Win32WindowServices*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (services != nullptr) {
        // Only kRunWork is handled: the sender's function runs here, on the relay's thread, while
        // SendMessageW keeps the sender blocked.
        if (message == kRunWork) {
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Win32WindowServices::RunOnWindowThread(const std::function<void()>& work) {
    if (OnWindowThread()) {
        work();
    } else {
        // SendMessageW returns only after the window thread has dispatched the message and the
        // procedure has returned, so the lambdas' references to the caller's locals stay valid
        // throughout.
        SendMessageW(relay_, kRunWork, 0, reinterpret_cast<LPARAM>(&work));
    }
}

void Win32WindowServices::SetCurrentPage(PageDialog* dialog) {
    // current_ needs no lock because only the window thread uses it; the lock guards
    // currentWindow_, which workers read in PostPageMessage.
    current_ = dialog;
    std::lock_guard lock(mutex_);
    currentWindow_ = dialog != nullptr ? dialog->window() : nullptr;
}

HWND Win32WindowServices::Control(int controlId) const {
    // Null when no page runs, so every caller skips its control step then.
    return current_ != nullptr ? current_->Control(controlId) : nullptr;
}

bool Win32WindowServices::WorkerSilenced(bool fromWorker) const {
    // A worker may have asked just before Quit and be waiting for this thread: its report
    // arrives after the page has said that it stops, and is dropped.
    return fromWorker && current_ != nullptr && current_->page().stopping();
}

MessageAnswer Win32WindowServices::ShowMessage(const MessageRequest& request) {
    MessageAnswer answer = MessageAnswer::Ok;
    // The box is shown on the window thread, while the trace is written on the caller's thread
    // once the answer is known.
    RunOnWindowThread([&] { answer = ShowBox(request); });
    if (trace_ != nullptr)
        TraceMessage(*trace_, request, answer);
    return answer;
}

MessageAnswer Win32WindowServices::ShowBox(const MessageRequest& request) {
    // Any buttons value other than YesNo gives a single OK button.
    UINT type = request.buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK;
    if (request.icon == MessageIcon::Exclamation)
        type |= MB_ICONEXCLAMATION;
    HWND owner = nullptr;
    if (request.systemModal) {
        // In front of every window; the page keeps running behind it.
        type |= MB_SYSTEMMODAL;
    } else if (request.owner == MessageOwner::Page && current_ != nullptr) {
        owner = current_->window();  // disabled while the box shows
    }
    const int result =
        MessageBoxExW(owner, Wide(request.text).c_str(), Wide(request.caption).c_str(), type,
                      static_cast<WORD>(request.language));
    // Any other result, including 0 from a box that failed, counts as Ok.
    if (result == IDYES)
        return MessageAnswer::Yes;
    if (result == IDNO)
        return MessageAnswer::No;
    return MessageAnswer::Ok;
}

void Win32WindowServices::SetWelcomeText(const std::string& text) {
    // The text is traced even when the page has no readme control to show it.
    if (trace_ != nullptr)
        TraceWelcomeText(*trace_, text);
    RunOnWindowThread([&] {
        if (HWND edit = Control(kIdReadme))
            SetWindowTextW(edit, Wide(text).c_str());
    });
}

void Win32WindowServices::TracePageOpening(int templateId) {
    if (trace_ == nullptr)
        return;
    TracePage(*trace_, templateId);
    trace_->Flush();
}

void Win32WindowServices::SetStatusText(const std::string& text) {
    // Decided here, on the caller's thread: inside the lambda the thread is always the window
    // thread.
    const bool fromWorker = !OnWindowThread();
    RunOnWindowThread([&] {
        if (WorkerSilenced(fromWorker))
            return;
        // A silenced report is neither traced nor shown.
        if (trace_ != nullptr)
            TraceStatus(*trace_, text);
        if (HWND status = Control(kIdStatus))
            SetWindowTextW(status, Wide(text).c_str());
    });
}

void Win32WindowServices::SetBarPosition(int position) {
    const bool fromWorker = !OnWindowThread();
    RunOnWindowThread([&] {
        if (WorkerSilenced(fromWorker))
            return;
        if (trace_ != nullptr)
            TraceBar(*trace_, position);
        if (HWND bar = Control(kIdProgressBar))
            SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    });
}

void Win32WindowServices::PostProgress() {
    PostPageMessage(kUpdateProgressMessage);
}

void Win32WindowServices::PostPageMessage(int message) {
    // The handle is copied under the lock and posted outside it; PostMessageW does not wait, so a
    // worker never blocks on the window thread here, and a post made while no page runs is
    // dropped.
    HWND window = nullptr;
    {
        std::lock_guard lock(mutex_);
        window = currentWindow_;
    }
    if (window != nullptr)
        PostMessageW(window, static_cast<UINT>(message), 0, 0);
}

void Win32WindowServices::StartTimer(int id, std::uint32_t periodMs) {
    // Timers belong to the page's dialog, so a start made with no current page is dropped.
    RunOnWindowThread([&] {
        if (current_ != nullptr)
            current_->StartTimer(id, periodMs);
    });
}

void Win32WindowServices::StopTimer(int id) {
    RunOnWindowThread([&] {
        if (current_ != nullptr)
            current_->StopTimer(id);
    });
}

void Win32WindowServices::PlaySuccessSound() {
    if (trace_ != nullptr)
        TraceSound(*trace_);
    // SND_RESOURCE plays the WAVE resource of this module by id, and SND_ASYNC returns at once
    // while it plays.
    PlaySoundA(MAKEINTRESOURCEA(UPDATER_SUCCESS_SOUND), GetModuleHandleA(nullptr),
               SND_RESOURCE | SND_ASYNC);
}

void Win32WindowServices::EndPage(PageResult result) {
    RunOnWindowThread([&] {
        // Ok ends the dialog with IDOK; any other result ends it with IDCANCEL.
        if (current_ != nullptr)
            current_->EndRun(result == PageResult::Ok ? IDOK : IDCANCEL);
    });
}

void Win32WindowServices::ShowControl(int controlId, bool visible) {
    RunOnWindowThread([&] {
        if (HWND control = Control(controlId))
            ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
    });
}

void Win32WindowServices::EnableControl(int controlId, bool enabled) {
    RunOnWindowThread([&] {
        if (HWND control = Control(controlId))
            EnableWindow(control, enabled ? TRUE : FALSE);
    });
}

void Win32WindowServices::FocusControl(int controlId) {
    RunOnWindowThread([&] {
        // The dialog's own way to move the focus, which also moves the default button.
        if (HWND control = Control(controlId))
            SendMessageW(current_->window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control),
                         TRUE);
    });
}

void Win32WindowServices::SetControlText(int controlId, const std::string& text) {
    RunOnWindowThread([&] {
        if (HWND control = Control(controlId))
            SetWindowTextW(control, Wide(text).c_str());
    });
}

void Win32WindowServices::SetBarRange(int low, int high) {
    RunOnWindowThread([&] {
        // MAKELPARAM packs both bounds into 16-bit words, so values outside 0 to 65535 are
        // truncated.
        if (HWND bar = Control(kIdProgressBar))
            SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(low, high));
    });
}

bool Win32WindowServices::IsChecked(int controlId) {
    // Stays false when no page runs or the control does not exist.
    bool checked = false;
    RunOnWindowThread([&] {
        if (HWND box = Control(controlId))
            checked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    });
    return checked;
}

}  // namespace updater::ui::win32
