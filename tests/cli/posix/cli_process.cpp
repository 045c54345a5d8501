/*
 * Runs update_cli as a child process on POSIX and collects its standard output and error. The
 * constructor forks and execs the binary with both streams on pipes, and stdin on /dev/null or a
 * fresh pseudo-terminal. Pump reads whichever pipe is ready. Wait pumps until both pipes close or
 * the deadline passes, then reaps the child. status_ holds the exit code, 128 plus the signal
 * number, or -1 after Kill, and Signal, Wait and the destructor each check it before acting on the
 * pid.
 */
#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace updater::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative timeout makes poll wait forever; once the deadline has passed,
// poll only checks and returns.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Reads what `fd` holds into `text`; false at the end of the stream.
bool Drain(int fd, std::string& text) {
    std::array<char, 65536> buffer;
    // Takes up to 64 KiB per call; 0 (end of stream) and -1 (error) both count as the end.
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0)
        return false;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

}  // namespace

void SetChildEnvironment(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

CliProcess::CliProcess(const std::vector<std::string>& arguments, Input input, Output output) {
    ChildStateFolder();
    std::string terminal;
    if (input == Input::Terminal) {
        // O_NOCTTY keeps the test process from taking this terminal as its controlling one, and
        // O_CLOEXEC keeps the master side out of the child.
        terminalFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminalFd_ < 0 || grantpt(terminalFd_) != 0 || unlockpt(terminalFd_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        terminal = ptsname(terminalFd_);
    }
    int out[2];
    int err[2];
    // O_CLOEXEC closes the original pipe ends at exec; the dup2 copies on 0, 1 and 2 do not carry
    // the flag, so only they survive in the child.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {UPDATE_CLI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers point into the strings of argv, so argv must not change between here and execv.
    for (auto& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child opens the pseudo-terminal's slave side by name, so typed text reaches its
        // stdin; without a terminal, stdin reads as empty.
        const int in = terminal.empty() ? open("/dev/null", O_RDONLY)
                                        : open(terminal.c_str(), O_RDWR | O_NOCTTY);
        dup2(in, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // /dev/full makes every write to stdout fail with "no space", while Closed leaves no
        // stdout at all; both replace the pipe set just above.
        if (output == Output::Full) {
            const int full = open("/dev/full", O_WRONLY);
            dup2(full, STDOUT_FILENO);
        } else if (output == Output::Closed) {
            close(STDOUT_FILENO);
        }
        execv(pointers[0], pointers.data());
        // Reached only when exec fails; _exit skips the parent's atexit handlers and stream
        // flushes copied into the child.
        _exit(127);
    }
    // The parent drops its write ends so that reads see end of stream once the child and its
    // copies are gone.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (output != Output::Pipe)
        CloseOutput();
}

CliProcess::~CliProcess() {
    // A child that was never reaped is killed and waited for here, so none outlives the object.
    if (!status_)
        Kill();
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
    if (terminalFd_ >= 0)
        close(terminalFd_);
}

bool CliProcess::Pump(Deadline deadline) {
    // poll ignores entries with a negative fd, so a closed pipe simply stays unreported.
    std::array<pollfd, 2> fds{{{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}}};
    if (outFd_ < 0 && errFd_ < 0)
        return false;
    const int ready = poll(fds.data(), fds.size(), MillisecondsUntil(deadline));
    // An interrupted or failed poll keeps the loop going; a timeout ends it only once the deadline
    // has really passed.
    if (ready <= 0)
        return ready < 0 || Clock::now() < deadline;
    auto service = [](pollfd& entry, int& fd, std::string& text) {
        // A hang-up with nothing left to read makes Drain return false, which closes that pipe for
        // good.
        if (fd >= 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Drain(fd, text)) {
            close(fd);
            fd = -1;
        }
    };
    service(fds[0], outFd_, out_);
    service(fds[1], errFd_, err_);
    return outFd_ >= 0 || errFd_ >= 0;
}

bool CliProcess::outputOpen() const {
    return outFd_ >= 0;
}

void CliProcess::CloseOutput() {
    if (outFd_ >= 0)
        close(outFd_);
    outFd_ = -1;
}

void CliProcess::Signal(int signal) {
    // No signal goes out once the child is reaped, since its pid may then belong to another
    // process.
    if (!status_)
        kill(pid_, signal);
}

void CliProcess::Type(const std::string& text) {
    if (terminalFd_ >= 0 && write(terminalFd_, text.data(), text.size()) < 0)
        throw std::runtime_error("cannot type on the terminal");
}

std::optional<int> CliProcess::Wait(std::chrono::milliseconds timeout) {
    const Deadline deadline = Clock::now() + timeout;
    // Output is drained first so that the child never blocks on a full pipe while the parent waits
    // for it to exit.
    while (Pump(deadline)) {
    }
    while (!status_) {
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // Example: a child ended by SIGKILL (9) gives 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        if (Clock::now() >= deadline) {
            Kill();
            return std::nullopt;
        }
        // Both pipes are closed, so the child is about to end; look again shortly.
        poll(nullptr, 0, 5);
    }
    return status_;
}

void CliProcess::Kill() {
    // The blocking waitpid reaps the child, and -1 marks the run as killed rather than exited.
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    status_ = -1;
}

}  // namespace updater::testing
