#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "history/history_row.h"

namespace updater::ui::qt::scripted {

// How a scripted user answers a question with Yes and No; every other box gets OK.
enum class Answer { Yes, No };

// Answers every message box of the application as soon as it shows, and reports each box's
// text to `seen`.
class BoxAnswerer final : public QObject {
  public:
    BoxAnswerer(Answer answer, std::function<void(const QString& text, bool question)> seen);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Answer answer_;
    std::function<void(const QString&, bool)> seen_;
};

// The test program run as the wizard program itself, with a scripted user: it takes
// `--program`, then update or update_direct, the directory that stands for the program's own,
// "yes" or "no" for the questions, the number of devices to update (more than 1: continuous
// mode), the file to pick in the file chooser (empty: Cancel), and then the program's own
// command line. The user picks that file, presses Next and Start, and Quit once the last
// device's update has ended. The run's time is virtual, so the waits of the update take no
// real time. What the user sees goes to standard output, one JSON object a line:
// {"chooser": title}, {"page": id}, {"readme": the welcome text}, {"box": text} and
// {"status": final status text}. Returns the program's exit status.
int RunProgramChild(int argc, char** argv);

// What a child run starts with beyond its package directory.
struct ChildStart {
    QString choose;         // the file that the user picks if the file chooser shows
    QStringList arguments;  // the program's command line
    // No display to show a window on: the X11 platform without a DISPLAY, where making the
    // application fails.
    bool withoutDisplay = false;
    QString tracePath;  // UPDATE_TRACE; empty: trace.jsonl in the package directory
    QString tick;       // UPDATE_TICK; empty: not set
};

// The lines of a child run, as written by RunProgramChild.
struct ChildRun {
    int exitCode = -1;
    bool finished = false;
    std::vector<nlohmann::json> lines;
    std::vector<nlohmann::json> trace;  // the UPDATE_TRACE events
    QString output;                     // its standard output, whole
    QString errors;                     // its standard error

    std::vector<int> Pages() const;
    QStringList Boxes() const;
    QStringList Statuses() const;
    // The values of the lines that hold `key` as text.
    QStringList Texts(const char* key) const;
};

// Runs this test program as the wizard program (see RunProgramChild) with `directory` as its
// own directory and UPDATE_DEVICE=`device`; the trace goes into `directory`, the line's record
// into `directory`/state/device-updater/history.db (XDG_STATE_HOME).
ChildRun RunChild(const QString& program, const QString& directory, const QString& answer,
                  int devices, const QString& device, const ChildStart& start = {});

// The rows of the line's record that a child run in `directory` left, in the order they were
// begun.
std::vector<history::HistoryRow> ChildRows(const QString& directory);

}  // namespace updater::ui::qt::scripted
