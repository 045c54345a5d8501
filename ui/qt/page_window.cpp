/*
 * Turns a page template into a Qt dialog and relays events to its page. Buttons and check boxes
 * send their id to OnCommand, timers send their id to OnTimer, and Esc or the close box send
 * Cancel. RunLoop runs a nested event loop until EndRun marks the window ended, stops its timers,
 * hides it and quits the loop. After that, no tick, Esc or close reaches the page. The window
 * keeps only a reference, so the page must outlive it.
 */
#include "ui/qt/page_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "ui/qt/page_look.h"

namespace updater::ui::qt {

PageWindow::PageWindow(Page& page) : QDialog(nullptr), page_(page) {
    // A window of its own in the taskbar, with a close box but no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    Build(page.Template());
}

PageWindow::~PageWindow() {
    StopAllTimers();
}

void PageWindow::Build(const PageTemplate& page) {
    setWindowTitle(QString::fromStdString(page.title));
    setFont(PageFont());
    const DialogUnits units(font());
    // Welcome is 267 units wide; with baseX 7 that is (1869 + 2) / 4 = 467 pixels.
    setFixedSize(units.X(page.width), units.Y(page.height));
    for (const auto& control : page.controls) {
        QWidget* widget = MakeControl(control);
        // The bitmap panel is only moved, because adjustSize already sized it to its picture; the
        // template's width and height are not applied.
        if (control.kind == ControlKind::BitmapPanel) {
            widget->move(units.X(control.rect.x), units.Y(control.rect.y));
        } else {
            widget->setGeometry(units.ToPixels(control.rect));
        }
        if (control.kind == ControlKind::GroupBox) {
            // The group box is created after the controls it frames, so without this it would sit
            // above them.
            widget->lower();  // a frame behind the controls it surrounds
        }
        // Only controls with kTabStop take focus; all the others take none.
        widget->setFocusPolicy((control.style & kTabStop) != 0 ? Qt::StrongFocus : Qt::NoFocus);
        // Controls with id -1 are not kept, since several share that id.
        if (control.id != kIdStatic)
            controls_.insert(control.id, widget);
    }
}

QWidget* PageWindow::MakeControl(const ControlTemplate& control) {
    const QString text = QString::fromStdString(control.text);
    switch (control.kind) {
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, this);
            button->setDefault((control.style & kDefaultButton) != 0);
            // The id is captured by value, so each button reports its own id.
            connect(button, &QPushButton::clicked, this,
                    [this, id = control.id] { page_.OnCommand(id); });
            return button;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(text, this);
            // Clicked fires after the box has toggled, so the page sees the new state.
            connect(box, &QCheckBox::clicked, this,
                    [this, id = control.id] { page_.OnCommand(id); });
            return box;
        }
        case ControlKind::EditBox: {
            // The template's style bits are not read here: the box is always read-only, with no
            // wrap and no scroll bars, and Tab moves focus out of it.
            auto* edit = new QPlainTextEdit(this);
            edit->setReadOnly(true);
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setTabChangesFocus(true);
            return edit;
        }
        case ControlKind::BitmapPanel: {
            auto* panel = new QLabel(this);
            panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            panel->setLineWidth(1);
            panel->setPixmap(PageBitmap());
            panel->adjustSize();  // the picture at its real size
            return panel;
        }
        case ControlKind::GroupBox:
            return new QGroupBox(text, this);
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(this);
            bar->setTextVisible(false);
            bar->setRange(0, 100);
            bar->setValue(0);
            return bar;
        }
        // Static text, and any kind not handled above, becomes the left-aligned label below.
        case ControlKind::StaticText:
            break;
    }
    auto* label = new QLabel(text, this);
    // Plain text, so the label never renders its text as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

void PageWindow::StartTimer(int timerId, std::uint32_t periodMs) {
    // operator[] inserts a null entry on the first call. Each id gets one timer, which is reused,
    // and a second start restarts its period.
    QTimer*& timer = timers_[timerId];
    if (timer == nullptr) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, timerId] {
            // Drops ticks already queued when EndRun ran.
            if (!ended_)
                page_.OnTimer(timerId);
        });
    }
    timer->start(static_cast<int>(periodMs));
}

void PageWindow::StopTimer(int timerId) {
    if (QTimer* timer = timers_.value(timerId))
        timer->stop();
}

void PageWindow::StopAllTimers() {
    for (QTimer* timer : std::as_const(timers_))
        timer->stop();
}

void PageWindow::RunLoop() {
    // If EndRun came first, for example during OnInitDialog, the loop is not entered, since
    // nothing would quit it.
    if (!ended_)
        loop_.exec();
}

void PageWindow::EndRun() {
    ended_ = true;
    StopAllTimers();
    hide();
    loop_.quit();
}

void PageWindow::reject() {
    if (!ended_)
        page_.OnCommand(kIdCancel);
}

void PageWindow::closeEvent(QCloseEvent* event) {
    // The window itself never closes here; the page decides what Cancel does.
    event->ignore();
    if (!ended_)
        page_.OnCommand(kIdCancel);
}

}  // namespace updater::ui::qt
