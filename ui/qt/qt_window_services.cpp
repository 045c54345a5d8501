/*
 * Carries out the window services for the Qt pages by forwarding each request to the PageWindow in
 * current_, which QPointer sets to null if that window is destroyed. Widget work goes through
 * OnGui: it runs directly on the GUI thread, and from any other thread it blocks until the GUI
 * thread has run it. Progress, page messages and the sound are queued and return at once. Status
 * and bar reports from a worker are dropped once the page is stopping. An optional trace sink
 * records messages, welcome text, status, bar and sound.
 */
#include "ui/qt/qt_window_services.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>
#include <chrono>
#include <thread>

#include "trace/window_trace.h"
#include "ui/page.h"

namespace updater::ui::qt {

QtWindowServices::QtWindowServices(TraceSink* trace) : trace_(trace) {}

void QtWindowServices::OnGui(const std::function<void()>& work) {
    // thread() is the thread this object lives in, taken as the GUI thread. A blocking queued call
    // to one's own thread would deadlock, so the work runs directly there.
    if (QThread::currentThread() == thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
    }
}

QWidget* QtWindowServices::Control(int controlId) const {
    // Null when no page is current. Every caller casts and checks the result, so a missing control
    // makes the call do nothing.
    return current_ ? current_->Control(controlId) : nullptr;
}

MessageAnswer QtWindowServices::ShowMessage(const MessageRequest& request) {
    MessageAnswer answer = MessageAnswer::Ok;
    OnGui([&] { answer = ShowBox(request); });
    // The trace is written on the caller's thread after the box has closed, so it holds the answer
    // that was given.
    if (trace_ != nullptr)
        TraceMessage(*trace_, request, answer);
    return answer;
}

MessageAnswer QtWindowServices::ShowBox(const MessageRequest& request) {
    // A box is parented to the page only when the page asked to own it, a page is current and the
    // box is not system modal. Example: an owner of Page with no current page gives owned false,
    // so the box falls to the application-modal branch below.
    const bool owned = request.owner == MessageOwner::Page && current_ && !request.systemModal;
    QMessageBox box(
        request.icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
        QString::fromStdString(request.caption), QString::fromStdString(request.text),
        request.buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                 : QMessageBox::Ok,
        owned ? current_.data() : nullptr);
    // Plain text keeps the request's text from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    int result = 0;
    if (request.systemModal) {
        // As close to a system-modal box as Qt comes.
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        result = box.exec();
    } else if (owned || request.owner == MessageOwner::Page) {
        // Owned by the page, which it disables while it shows.
        box.setWindowModality(owned ? Qt::WindowModal : Qt::ApplicationModal);
        result = box.exec();
    } else {
        // No owner: the page stays usable while the box shows.
        box.setWindowModality(Qt::NonModal);
        // A local loop that waits for finished, instead of exec(), still blocks this call until
        // the box is answered, while the non-modal page keeps taking input.
        QEventLoop loop;
        connect(&box, &QMessageBox::finished, &loop, [&](int r) {
            result = r;
            loop.quit();
        });
        box.show();
        loop.exec();
    }
    if (result == QMessageBox::Yes)
        return MessageAnswer::Yes;
    if (result == QMessageBox::No)
        return MessageAnswer::No;
    return MessageAnswer::Ok;
}

void QtWindowServices::SetWelcomeText(const std::string& text) {
    if (trace_ != nullptr)
        TraceWelcomeText(*trace_, text);
    OnGui([&] {
        if (auto* edit = qobject_cast<QPlainTextEdit*>(Control(kIdReadme))) {
            QString plain = QString::fromStdString(text);
            // Windows line ends become single newlines before the text goes into the edit.
            plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            edit->setPlainText(plain);
        }
    });
}

bool QtWindowServices::WorkerSilenced(bool fromWorker) const {
    // A worker may have asked just before Quit and be waiting for this thread: its report
    // arrives after the page has said that it stops, and is dropped.
    return fromWorker && current_ && current_->page().stopping();
}

void QtWindowServices::SetStatusText(const std::string& text) {
    // Measured before OnGui, because inside OnGui the work always runs on the GUI thread and could
    // no longer tell who called.
    const bool fromWorker = QThread::currentThread() != thread();
    OnGui([&] {
        if (WorkerSilenced(fromWorker))
            return;
        if (trace_ != nullptr)
            TraceStatus(*trace_, text);
        if (auto* label = qobject_cast<QLabel*>(Control(kIdStatus)))
            label->setText(QString::fromStdString(text));
    });
}

void QtWindowServices::SetBarPosition(int position) {
    const bool fromWorker = QThread::currentThread() != thread();
    OnGui([&] {
        if (WorkerSilenced(fromWorker))
            return;
        if (trace_ != nullptr)
            TraceBar(*trace_, position);
        if (auto* bar = qobject_cast<QProgressBar*>(Control(kIdProgressBar)))
            bar->setValue(position);
    });
}

void QtWindowServices::PostProgress() {
    PostPageMessage(kUpdateProgressMessage);
}

void QtWindowServices::PostPageMessage(int message) {
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (current_ && !current_->runEnded())
                current_->page().OnMessage(message);
        },
        Qt::QueuedConnection);
}

void QtWindowServices::StartTimer(int id, std::uint32_t periodMs) {
    OnGui([&] {
        if (current_)
            current_->StartTimer(id, periodMs);
    });
}

void QtWindowServices::StopTimer(int id) {
    OnGui([&] {
        if (current_)
            current_->StopTimer(id);
    });
}

void QtWindowServices::PlaySuccessSound() {
    if (trace_ != nullptr)
        TraceSound(*trace_);
    // Queued, so a caller on the worker thread does not wait for the sound to start.
    QMetaObject::invokeMethod(
        this, [this] { sound_.Play(); }, Qt::QueuedConnection);
}

// The result is not used here: ending only ends the current window's run.
void QtWindowServices::EndPage(PageResult) {
    OnGui([&] {
        if (current_)
            current_->EndRun();
    });
}

void QtWindowServices::ShowControl(int controlId, bool visible) {
    OnGui([&] {
        if (QWidget* control = Control(controlId))
            control->setVisible(visible);
    });
}

void QtWindowServices::EnableControl(int controlId, bool enabled) {
    OnGui([&] {
        if (QWidget* control = Control(controlId))
            control->setEnabled(enabled);
    });
}

void QtWindowServices::FocusControl(int controlId) {
    OnGui([&] {
        if (QWidget* control = Control(controlId))
            control->setFocus(Qt::OtherFocusReason);
    });
}

void QtWindowServices::SetControlText(int controlId, const std::string& text) {
    OnGui([&] {
        if (auto* label = qobject_cast<QLabel*>(Control(controlId)))
            label->setText(QString::fromStdString(text));
    });
}

void QtWindowServices::SetBarRange(int low, int high) {
    OnGui([&] {
        if (auto* bar = qobject_cast<QProgressBar*>(Control(kIdProgressBar)))
            bar->setRange(low, high);
    });
}

bool QtWindowServices::IsChecked(int controlId) {
    // Stays false when no page is current or the control is not a check box.
    bool checked = false;
    OnGui([&] {
        if (auto* box = qobject_cast<QCheckBox*>(Control(controlId)))
            checked = box->isChecked();
    });
    return checked;
}

}  // namespace updater::ui::qt
