#include <windows.h>

#include "cli/terminal_width.h"

namespace updater::cli {

// The visible part of the console's buffer: what a line must fit without wrapping.
std::optional<std::size_t> TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return std::nullopt;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns <= 0)
        return std::nullopt;
    return static_cast<std::size_t>(columns);
}

}  // namespace updater::cli
