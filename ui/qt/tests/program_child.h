#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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
// `--program`, then update or update_direct, the package's directory, "yes" or "no" for the
// questions, and the number of devices to update (more than 1: continuous mode). The user
// presses Next and Start, and Quit once the last device's update has ended. The run's time
// is virtual, so the waits of the update take no real time. What the user sees goes to
// standard output, one JSON object a line: {"page": id} and {"box": text} and
// {"status": final status text}. Returns the program's exit status.
int RunProgramChild(int argc, char** argv);

// The lines of a child run, as written by RunProgramChild.
struct ChildRun {
    int exitCode = -1;
    bool finished = false;
    std::vector<nlohmann::json> lines;
    std::vector<nlohmann::json> trace;  // the UPDATE_TRACE events
    QString errors;                     // its standard error

    std::vector<int> Pages() const;
    QStringList Boxes() const;
    QStringList Statuses() const;
};

// Runs this test program as the wizard program (see RunProgramChild) with the package
// directory `directory` and UPDATE_DEVICE=`device`; the trace goes into `directory`.
ChildRun RunChild(const QString& program, const QString& directory, const QString& answer,
                  int devices, const QString& device);

}  // namespace updater::ui::qt::scripted
