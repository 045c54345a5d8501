#pragma once

#include <QDialog>
#include <QEventLoop>
#include <QMap>
#include <QTimer>

#include "ui/page.h"

namespace updater::ui::qt {

// The window of one page, built from its template: a top-level window with a taskbar entry
// of its own, its controls by id, and its timers. It hands the page its commands and timers.
class PageWindow final : public QDialog {
    Q_OBJECT

  public:
    explicit PageWindow(Page& page);
    ~PageWindow() override;

    Page& page() { return page_; }
    QWidget* Control(int controlId) const { return controls_.value(controlId); }

    void StartTimer(int timerId, std::uint32_t periodMs);
    void StopTimer(int timerId);
    void StopAllTimers();

    // Runs the page's event loop until EndRun.
    void RunLoop();
    void EndRun();
    bool runEnded() const { return ended_; }

  protected:
    void reject() override;  // Esc
    void closeEvent(QCloseEvent* event) override;

  private:
    void Build(const PageTemplate& page);
    QWidget* MakeControl(const ControlTemplate& control);

    Page& page_;
    QMap<int, QWidget*> controls_;
    QMap<int, QTimer*> timers_;
    QEventLoop loop_;
    bool ended_ = false;
};

}  // namespace updater::ui::qt
