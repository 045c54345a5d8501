#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "cli/standard_output.h"

namespace updater::cli {

void GuardStandardStreams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        // The lowest free number is this one. Opened the other way round, it takes no write
        // (no read for standard input), as the closed descriptor did not.
        const int held = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY));
        if (held != fd && held >= 0)
            close(held);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

namespace {

// Before any other static object of the program is made: some of them open descriptors (the
// link's stop signals are eventfds), and one that took the number of a closed standard output
// would get the program's text written into it.
__attribute__((constructor(101))) void GuardStandardStreamsAtLoad() {
    GuardStandardStreams();
}

}  // namespace

std::string StandardOutputFault(int error) {
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) == O_RDONLY)
        return "it is closed";  // see GuardStandardStreams
    pollfd output{STDOUT_FILENO, 0, 0};
    if (poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0)
        return "its reader has gone";
    return error != 0 ? std::strerror(error) : "a write failed";
}

}  // namespace updater::cli
