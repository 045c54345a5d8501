#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>
#include <optional>

#include "app/window_services.h"
#include "trace/trace_sink.h"
#include "ui/qt/page_window.h"
#include "ui/qt/success_sound.h"

namespace updater::ui::qt {

// The window services on Qt Widgets. Widgets are touched on the GUI thread only: a worker's
// synchronous calls wait there through a blocking queued call, its progress message is
// queued. Everything goes to the page that runs now.
class QtWindowServices final : public QObject, public WindowServices {
    Q_OBJECT

  public:
    // `trace` may be null.
    explicit QtWindowServices(TraceSink* trace);

    void SetCurrentPage(PageWindow* window) { current_ = window; }
    PageWindow* currentPage() const { return current_; }

    MessageAnswer ShowMessage(const MessageRequest& request) override;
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
    // Runs `work` on the GUI thread and returns once it has run.
    void OnGui(const std::function<void()>& work);
    QWidget* Control(int controlId) const;
    // Whether a report of the worker (`fromWorker`) comes too late for the current page.
    bool WorkerSilenced(bool fromWorker) const;
    MessageAnswer ShowBox(const MessageRequest& request);

    TraceSink* trace_;
    QPointer<PageWindow> current_;
    SuccessSound sound_;
};

}  // namespace updater::ui::qt
