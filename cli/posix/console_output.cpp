#include "cli/console_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace updater::cli {

// Terminals and pipes take the bytes as they are.
void PrepareConsoleOutput() {}

std::size_t OutputColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 100;
}

}  // namespace updater::cli
