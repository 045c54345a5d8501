#pragma once

#include <windows.h>

#include <functional>
#include <mutex>

#include "app/window_services.h"
#include "trace/trace_sink.h"
#include "ui/win32/page_dialog.h"

namespace updater::ui::win32 {

// The window services on the Win32 dialog manager. Controls are touched on the window thread
// only: a worker's synchronous calls are sent to a message-only window of that thread and
// return once they have run there; its progress message is posted to the page's dialog.
// Everything goes to the page that runs now. Make it on the window thread.
class Win32WindowServices final : public WindowServices {
  public:
    // `trace` may be null.
    explicit Win32WindowServices(TraceSink* trace);
    ~Win32WindowServices() override;
    Win32WindowServices(const Win32WindowServices&) = delete;
    Win32WindowServices& operator=(const Win32WindowServices&) = delete;

    void SetCurrentPage(PageDialog* dialog);
    PageDialog* currentPage() const { return current_; }

    MessageAnswer ShowMessage(const MessageRequest& request) override;
    // Records in the trace, written out at once, that the page of `templateId` is being put
    // up; whoever watches the trace sees each page as soon as it comes.
    void TracePageOpening(int templateId);
    void SetWelcomeText(const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    void SetBarPosition(int position) override;
    void PostProgress() override;
    void PostPageMessage(int message) override;
    void StartTimer(int id, std::uint32_t periodMs) override;
    void StopTimer(int id) override;
    void PlaySuccessSound() override;
    void EndPage(PageResult result) override;
    void ShowControl(int controlId, bool visible) override;
    void EnableControl(int controlId, bool enabled) override;
    void FocusControl(int controlId) override;
    void SetControlText(int controlId, const std::string& text) override;
    void SetBarRange(int low, int high) override;
    bool IsChecked(int controlId) override;

  private:
    static LRESULT CALLBACK RelayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool OnWindowThread() const { return GetCurrentThreadId() == windowThread_; }
    // Runs `work` on the window thread and returns once it has run.
    void RunOnWindowThread(const std::function<void()>& work);
    HWND Control(int controlId) const;
    // Whether a report of the worker (`fromWorker`) comes too late for the current page.
    bool WorkerSilenced(bool fromWorker) const;
    MessageAnswer ShowBox(const MessageRequest& request);

    TraceSink* trace_;
    DWORD windowThread_;
    HWND relay_ = nullptr;
    PageDialog* current_ = nullptr;  // window thread only
    HWND currentWindow_ = nullptr;   // the current page's dialog, for the workers' posts
    mutable std::mutex mutex_;
};

}  // namespace updater::ui::win32
