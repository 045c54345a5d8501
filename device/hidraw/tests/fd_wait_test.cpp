/*
 * Checks WaitForFd case by case on a fresh pipe. Each case puts data in, leaves it empty, closes
 * one end, or closes the watched descriptor. It may also raise the stop signal, and then it
 * compares the FdReadiness returned. Pipe owns both ends, so a case can close one early and the
 * destructor will not close it a second time.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "device/hidraw/fd_wait.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

// Both ends of a pipe, closed with the object unless a case closed them already.
struct Pipe {
    Pipe() {
        if (pipe(fds) != 0)
            fds[0] = fds[1] = -1;
    }
    ~Pipe() {
        for (int& fd : fds)
            Close(fd);
    }
    // The slot is set to -1 after closing, so the destructor skips an end a case already closed.
    static void Close(int& fd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    int fds[2];
};

TEST(WaitForFd, TellsWhatEndedTheWaitWithTheStopSignalFirst) {
    enum class Setup { DataWaiting, Nothing, WriterClosed, ReaderClosed, Closed };
    struct Case {
        const char* what;
        Setup setup;
        bool waitToWrite;
        bool stopRaised;
        FdReadiness expected;
    };
    const Case cases[] = {
        {"data waiting", Setup::DataWaiting, false, false, FdReadiness::Ready},
        {"room to write", Setup::Nothing, true, false, FdReadiness::Ready},
        {"nothing by the deadline", Setup::Nothing, false, false, FdReadiness::TimedOut},
        {"stop raised while data waits", Setup::DataWaiting, false, true, FdReadiness::Stopped},
        {"stop raised while there is room", Setup::Nothing, true, true, FdReadiness::Stopped},
        {"the writer hung up", Setup::WriterClosed, false, false, FdReadiness::HungUp},
        {"the reader went away", Setup::ReaderClosed, true, false, FdReadiness::HungUp},
        {"not an open descriptor", Setup::Closed, false, false, FdReadiness::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made first, so that its descriptor cannot take the number of one the case closes.
        StopSignal stop;
        Pipe pipe;
        ASSERT_GE(pipe.fds[0], 0);
        // Write cases watch the write end for room, and read cases watch the read end for data.
        const int fd = c.waitToWrite ? pipe.fds[1] : pipe.fds[0];
        switch (c.setup) {
            case Setup::DataWaiting:
                ASSERT_EQ(write(pipe.fds[1], "x", 1), 1);
                break;
            case Setup::Nothing:
                break;
            case Setup::WriterClosed:
                Pipe::Close(pipe.fds[1]);
                break;
            case Setup::ReaderClosed:
                Pipe::Close(pipe.fds[0]);
                break;
            // poll marks a closed descriptor number as invalid, and the case expects Failed for
            // that.
            case Setup::Closed:
                Pipe::Close(pipe.fds[0]);  // `fd` keeps the number
                break;
        }
        // The stop is raised while the descriptor is already ready, so these cases show that the
        // stop outranks readiness.
        if (c.stopRaised)
            stop.Raise();
        // Only the time-out case waits out its deadline, and that one has already passed.
        const auto deadline = c.expected == FdReadiness::TimedOut
                                  ? std::chrono::steady_clock::now()
                                  : std::chrono::steady_clock::now() + 10s;
        const short events = c.waitToWrite ? POLLOUT : POLLIN;
        // Every case but the time-out one is ready at once, so the 10s deadline is never waited
        // out.
        EXPECT_EQ(WaitForFd(fd, events, deadline, stop), c.expected);
    }
}

}  // namespace
}  // namespace updater
