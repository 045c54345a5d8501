#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace updater::testing {

// update_cli running as a child process: standard input from the null device (so no question
// is ever asked on a terminal), standard output and standard error read through pipes. The
// destructor kills a child that is still running.
class CliProcess {
  public:
    enum class Input { Null, Terminal };
    // Where standard output goes: the pipe read here, or (POSIX only) the full device /dev/full
    // or nowhere (closed).
    enum class Output { Pipe, Full, Closed };
    // With Input::Terminal (POSIX only), standard input is a pseudo-terminal.
    explicit CliProcess(const std::vector<std::string>& arguments, Input input = Input::Null,
                        Output output = Output::Pipe);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // The next line of standard output, without its line feed; nullopt at the end of the
    // output or when none came within `timeout`.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

    // Waits until standard error holds `text` `count` times; false when it did not within
    // `timeout`.
    bool WaitForError(const std::string& text, std::chrono::milliseconds timeout,
                      std::size_t count = 1);

#ifndef _WIN32
    void Signal(int signal);
    // Types `text` on the input terminal (Input::Terminal).
    void Type(const std::string& text);
#endif

    // Closes the reading end of standard output, as `| head -1` does once it has its line.
    void CloseOutput();

    // Reads the rest of the output and waits for the exit: the exit status, 128 + N for a
    // child ended by signal N, nullopt when it was still running after `timeout` (it is then
    // killed).
    std::optional<int> Wait(std::chrono::milliseconds timeout);

    const std::string& out() const {
        return out_;
    }
    const std::string& err() const {
        return err_;
    }

  private:
    using Deadline = std::chrono::steady_clock::time_point;
    // Moves what the pipes hold into out_ and err_, waiting until `deadline` at most for
    // something to arrive. False once both pipes are closed or the deadline has passed.
    bool Pump(Deadline deadline);
    // Whether standard output can still bring more.
    bool outputOpen() const;
    void Kill();

#ifdef _WIN32
    void* process_ = nullptr;  // HANDLEs
    void* outPipe_ = nullptr;
    void* errPipe_ = nullptr;
#else
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int terminalFd_ = -1;  // the controlling side of the input terminal
#endif
    std::string out_;
    std::string err_;
    std::size_t lineStart_ = 0;  // where ReadLine goes on in out_
    std::optional<int> status_;
};

// Points the state folders of the children (XDG_STATE_HOME, %LOCALAPPDATA%) at a temporary
// folder of this test process, once: no update_cli a test starts writes the user's history.
// Returns that folder.
const std::string& ChildStateFolder();
// Sets an environment variable of this process, for the children it starts from now on.
void SetChildEnvironment(const std::string& name, const std::string& value);

struct CliResult {
    std::optional<int> status;  // nullopt: still running after the time-out, then killed
    std::string out;
    std::string err;
};

// Runs update_cli with `arguments` to its end. The time-out only keeps a hang from blocking
// the tests; a run in virtual time ends long before it.
CliResult RunCli(const std::vector<std::string>& arguments,
                 std::chrono::milliseconds timeout = std::chrono::minutes(2));

}  // namespace updater::testing
