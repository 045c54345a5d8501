/*
 * Makes the test program stand in for the wizard program with a scripted user, and lets tests run
 * it as a child and read back what happened. RunProgramChild reads the script's arguments into a
 * Script, sets a virtual clock and registers InstallScriptedUser. Once the application exists,
 * that installs event filters which react to each window's Show event by emitting a JSON line and
 * pressing buttons from a zero-delay timer. RunChild starts the child with a prepared environment,
 * waits for it, and parses its JSON output and trace file into a ChildRun. ChildRows reads the
 * history database that the child left.
 */
#include "ui/qt/tests/program_child.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/clock/virtual_clock.h"
#include "history/history_query.h"
#include "history/history_store.h"
#include "history/process_identity.h"
#include "ui/progress_page.h"
#include "ui/qt/page_window.h"
#include "ui/qt/updater_program.h"

namespace updater::ui::qt::scripted {

namespace {

// Does nothing for a null widget or one that is not a button, since qobject_cast gives null for
// either.
void Click(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->click();
}

void EmitLine(const nlohmann::json& line) {
    // Each object is written as one line and flushed at once, so the parent reads whole lines in
    // the order they happened.
    const std::string text = line.dump() + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// The scripted user of a child run.
struct Script {
    Answer answer = Answer::Yes;
    int devices = 1;
    QString choose;
    VirtualClock* clock = nullptr;
    int progressPages = 0;
};
// Set by RunProgramChild to a local of its own, which lives until the wizard program returns. The
// filters and timers read it during that time.
Script* currentScript = nullptr;

// Presses Next and Start, and on each progress page waits for the update's end: it reports
// the final status, then presses Quit on the last page, or lets the virtual time run on
// otherwise so that the emulated devices change places and the page hands over.
class PageDriver final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* window = qobject_cast<PageWindow*>(watched))
                Drive(window);
            else if (auto* chooser = qobject_cast<QFileDialog*>(watched))
                Choose(chooser);
        }
        return false;
    }

  private:
    static void Choose(QFileDialog* chooser) {
        EmitLine({{"chooser", chooser->windowTitle().toStdString()}});
        QPointer<QFileDialog> guard(chooser);
        // The answer waits for a zero-delay timer so that it comes after the Show event. The guard
        // drops it if the dialog was deleted in between.
        QTimer::singleShot(0, chooser, [guard] {
            if (!guard)
                return;
            if (currentScript->choose.isEmpty()) {
                guard->reject();
            } else {
                guard->selectFile(currentScript->choose);
                static_cast<QDialog*>(guard.data())->accept();  // what Open does
            }
        });
    }

    static void Drive(PageWindow* window) {
        const int id = window->page().Template().id;
        EmitLine({{"page", id}});
        if (id == kWelcomeTemplate) {
            const auto* readme = qobject_cast<QPlainTextEdit*>(window->Control(kIdReadme));
            EmitLine({{"readme", readme->toPlainText().toStdString()}});
            // The box does not wrap: what a line needs beyond the box's width is cut off.
            const QFontMetrics metrics(readme->font());
            // Room is the viewport width less the document margin on both sides. Example: a
            // viewport of 400 and a margin of 4 give 392, so a widest line of 410 pixels emits
            // readmeCut 18.
            const int room = readme->viewport()->width() -
                             2 * static_cast<int>(readme->document()->documentMargin());
            int widest = 0;
            for (const QString& line : readme->toPlainText().split('\n'))
                widest = std::max(widest, metrics.horizontalAdvance(line));
            EmitLine({{"readmeCut", std::max(0, widest - room)}});
            // Clicked from a timer so that the click comes after the Show event has been handled.
            QTimer::singleShot(0, window, [window] { Click(window->Control(kIdOk)); });
        } else if (id == kStartTemplate) {
            QTimer::singleShot(0, window, [window] {
                // More than one device turns on continuous mode before Next is pressed.
                if (currentScript->devices > 1)
                    Click(window->Control(kIdContinuous));
                Click(window->Control(kIdOk));
            });
        } else if (id == kProgressTemplate) {
            // Counts progress pages over the whole run. Example: with 3 devices, the first two
            // pages advance the clock and the third presses Quit; a device count of 0 from atoi
            // makes the first page the last.
            const bool last = ++currentScript->progressPages >= currentScript->devices;
            // Parented to the window, so the timer is destroyed with the window.
            auto* timer = new QTimer(window);
            QObject::connect(
                timer, &QTimer::timeout, window, [window, timer, last, reported = false]() mutable {
                    auto* page = dynamic_cast<ProgressDlg*>(&window->page());
                    // The timer stops itself once the page's run has ended or the page is not a
                    // progress page.
                    if (window->runEnded() || page == nullptr) {
                        timer->stop();
                        return;
                    }
                    if (!page->engine().workerDone())
                        return;
                    if (!reported) {
                        reported = true;
                        auto* status = qobject_cast<QLabel*>(window->Control(kIdStatus));
                        EmitLine({{"status", status->text().toStdString()}});
                    }
                    if (last) {
                        timer->stop();
                        Click(window->Control(kIdCancel));
                    } else {
                        // Each tick advances the virtual clock by 50, so the page's polling sees
                        // the devices change without real waiting.
                        currentScript->clock->Advance(50);
                    }
                });
            timer->start(20);
        }
    }
};

void InstallScriptedUser() {
    QCoreApplication* application = QCoreApplication::instance();
    auto* driver = new PageDriver(application);
    application->installEventFilter(driver);
    auto* answerer = new BoxAnswerer(currentScript->answer, [](const QString& text, bool question) {
        EmitLine({{"box", text.toStdString()}, {"question", question}});
    });
    answerer->setParent(application);
    application->installEventFilter(answerer);
}

}  // namespace

BoxAnswerer::BoxAnswerer(Answer answer, std::function<void(const QString&, bool)> seen)
    : answer_(answer), seen_(std::move(seen)) {}

bool BoxAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show)
        return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box == nullptr)
        return false;
    const bool question = box->button(QMessageBox::Yes) != nullptr;
    if (seen_)
        seen_(box->text(), question);
    QPointer<QMessageBox> guard(box);
    // A box with a Yes button counts as a question and gets the scripted answer; any other box
    // gets OK.
    const auto button = !question                ? QMessageBox::Ok
                        : answer_ == Answer::Yes ? QMessageBox::Yes
                                                 : QMessageBox::No;
    QTimer::singleShot(0, box, [guard, button] {
        if (guard)
            Click(guard->button(button));
    });
    return false;
}

int RunProgramChild(int argc, char** argv) {
    // argv[0], --program, the program, the directory, the answer, the device count and the file to
    // choose come to 7 arguments before the program's own.
    constexpr int kScriptArguments = 7;
    if (argc < kScriptArguments)
        return 2;
    const std::string_view program = argv[2];
    const std::string directory = std::string(argv[3]) + "/";
    Script script;
    // Any answer other than "no" means Yes.
    script.answer = std::string_view(argv[4]) == "no" ? Answer::No : Answer::Yes;
    script.devices = std::atoi(argv[5]);
    script.choose = QString::fromLocal8Bit(argv[6]);
    VirtualClock clock(100000);
    // The scoped clock stays in force for the whole program run, since both live until
    // RunProgramChild returns.
    ScopedClock scope(clock);
    script.clock = &clock;
    currentScript = &script;
    // qAddPreRoutine runs InstallScriptedUser when the application object is constructed, so the
    // filters are in place before any window shows.
    qAddPreRoutine(InstallScriptedUser);

    // The program's own command line: its name, then what follows the script's arguments.
    std::vector<char*> programArgv{argv[0]};
    programArgv.insert(programArgv.end(), argv + kScriptArguments, argv + argc);
    int programArgc = static_cast<int>(programArgv.size());
    // The null terminator is pushed after the count is taken, so argc leaves it out as a C main
    // expects.
    programArgv.push_back(nullptr);
    return RunUpdaterProgram(programArgc, programArgv.data(),
                             program == "update_direct" ? Variant::Direct : Variant::Update,
                             directory);
}

std::vector<int> ChildRun::Pages() const {
    std::vector<int> pages;
    for (const auto& line : lines) {
        if (line.contains("page"))
            pages.push_back(line["page"].get<int>());
    }
    return pages;
}

QStringList ChildRun::Boxes() const {
    return Texts("box");
}

QStringList ChildRun::Statuses() const {
    return Texts("status");
}

QStringList ChildRun::Texts(const char* key) const {
    QStringList texts;
    for (const auto& line : lines) {
        if (line.contains(key))
            texts << QString::fromStdString(line[key].get<std::string>());
    }
    return texts;
}

ChildRun RunChild(const QString& program, const QString& directory, const QString& answer,
                  int devices, const QString& device, const ChildStart& start) {
    const QString tracePath =
        start.tracePath.isEmpty() ? directory + QStringLiteral("/trace.jsonl") : start.tracePath;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // UPDATE_DEVICE, UPDATE_TRACE and XDG_STATE_HOME point the child at its device and keep its
    // trace and history under the test's directory. The offscreen platform lets it make windows
    // without a display.
    environment.insert(QStringLiteral("UPDATE_DEVICE"), device);
    environment.insert(QStringLiteral("UPDATE_TRACE"), tracePath);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), directory + QStringLiteral("/state"));
    // An UPDATE_TICK inherited from the test's own environment is removed, so only start.tick can
    // set it.
    environment.remove(QStringLiteral("UPDATE_TICK"));
    if (!start.tick.isEmpty())
        environment.insert(QStringLiteral("UPDATE_TICK"), start.tick);
    if (start.withoutDisplay) {
        // The xcb platform without DISPLAY or WAYLAND_DISPLAY leaves the child no display to
        // connect to.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(),
                  QStringList{QStringLiteral("--program"), program, directory, answer,
                              QString::number(devices), start.choose} +
                      start.arguments);
    ChildRun run;
    // Two minutes at most. A child that has not finished by then is killed and reaped, and
    // finished stays false.
    run.finished = process.waitForFinished(120000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    // exitCode stays -1 after a crash or a kill.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QByteArray output = process.readAllStandardOutput();
    run.output = QString::fromLocal8Bit(output);
    // Only lines that start with a brace are parsed. Parsing without exceptions leaves a discarded
    // value for a broken line instead of throwing.
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith('{'))
            run.lines.push_back(nlohmann::json::parse(line.toStdString(), nullptr, false));
    }
    QFile trace(tracePath);
    if (trace.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : trace.readAll().split('\n')) {
            if (line.startsWith('{'))
                run.trace.push_back(nlohmann::json::parse(line.toStdString(), nullptr, false));
        }
    }
    return run;
}

std::vector<history::HistoryRow> ChildRows(const QString& directory) {
    const std::filesystem::path path =
        std::filesystem::path(QFile::encodeName(directory).toStdString()) / "state" /
        "device-updater" / "history.db";
    auto store = history::HistoryStore::Open(path, history::HistoryStore::Access::Read);
    // Failing to open the store or to list its rows gives an empty list.
    if (!store)
        return {};
    auto rows = history::ListRows(*store.value(), {}, history::CheckProcess);
    if (!rows)
        return {};
    std::sort(rows.value().begin(), rows.value().end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows.value();
}

}  // namespace updater::ui::qt::scripted
