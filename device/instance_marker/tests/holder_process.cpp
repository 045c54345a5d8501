/*
 * Starts the marker-holder program as a child process with a pipe on each of its standard input
 * and output, and talks to it through them. Report reads the one line the child prints after its
 * Create. Release closes the child's input so its read loop ends and it exits, while Kill sends
 * SIGKILL first. Both then reap the child through Wait, which clears pid_, so later calls and the
 * destructor do nothing more to that process.
 */
#include "device/instance_marker/tests/holder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace updater::testing {

namespace {

constexpr int kReplyBoundMs = 10'000;

void CloseIfOpen(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

HolderProcess::HolderProcess(const std::string& markerName) {
    int input[2];
    int output[2];
    // Both pipes are close-on-exec, so the child gets only the two ends placed on its standard
    // input and output; the copies dup2 makes do not carry the flag.
    if (pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);

    std::string program = MARKER_HOLDER_PATH;
    std::string name = markerName;
    std::vector<char*> argv = {program.data(), name.data(), nullptr};
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the child's ends are closed, so the child's exit gives end-of-file on
    // fromChild_, and closing toChild_ gives end-of-file to the child.
    close(input[0]);
    close(output[1]);
    toChild_ = input[1];
    fromChild_ = output[0];
    // The descriptors are moved into members before this check so that both failure paths close
    // them the same way through CloseIfOpen.
    if (spawned != 0) {
        pid_ = -1;
        CloseIfOpen(toChild_);
        CloseIfOpen(fromChild_);
        throw std::runtime_error("cannot start " + program);
    }
}

HolderProcess::~HolderProcess() {
    Kill();
    CloseIfOpen(fromChild_);
}

std::string HolderProcess::Report() {
    std::string line;
    // Reads one byte at a time until a newline, and each byte may wait up to kReplyBoundMs. A
    // timeout, a poll error, end-of-file or a failed read yields an empty string.
    while (line.empty() || line.back() != '\n') {
        pollfd ready{fromChild_, POLLIN, 0};
        const int polled = poll(&ready, 1, kReplyBoundMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return {};
        char c = 0;
        if (read(fromChild_, &c, 1) != 1)
            return {};
        line += c;
    }
    line.pop_back();
    return line;
}

void HolderProcess::Release() {
    CloseIfOpen(toChild_);
    Wait();
}

void HolderProcess::Kill() {
    if (pid_ > 0)
        kill(pid_, SIGKILL);
    CloseIfOpen(toChild_);
    Wait();
}

void HolderProcess::Wait() {
    if (pid_ <= 0)
        return;
    // waitpid is retried only when a signal interrupts it; the exit status is discarded.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace updater::testing
