#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "cli/console_output.h"

namespace updater::cli {

namespace {

// The console's code pages as the program found them; 0 where there is no console.
struct CodePages {
    UINT input = 0;
    UINT output = 0;
};

CodePages& FoundCodePages() {
    static CodePages found;
    return found;
}

// Puts the console's code pages back as they were found. The console outlives the program and
// is the user's: whatever runs in it next reads and writes in its own code page.
void RestoreCodePages() {
    const CodePages& found = FoundCodePages();
    if (found.input != 0 && GetConsoleCP() != found.input)
        SetConsoleCP(found.input);
    if (found.output != 0 && GetConsoleOutputCP() != found.output)
        SetConsoleOutputCP(found.output);
}

// Called for a console event that no later handler took (the stop handlers take Ctrl-C once a
// run has begun, and the run then ends through exit): the system's own handler ends the process
// next, without the exit handlers.
BOOL WINAPI RestoreOnConsoleEvent(DWORD) {
    RestoreCodePages();
    return FALSE;
}

}  // namespace

// The program writes UTF-8 bytes (wide-character output of the C runtime drops whatever is not
// ASCII in the C locale). A console shows them as UTF-8 once its output code page says so, and
// gets its code pages back on every way out; pipes and files get the same bytes as on Linux,
// line ends included.
void PrepareConsoleOutput() {
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
                         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    if (console) {
        FoundCodePages() = {GetConsoleCP(), GetConsoleOutputCP()};
        std::atexit(RestoreCodePages);
        SetConsoleCtrlHandler(RestoreOnConsoleEvent, TRUE);
        SetConsoleOutputCP(CP_UTF8);
    }
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::size_t OutputColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0)
            return static_cast<std::size_t>(columns);
    }
    return 100;
}

}  // namespace updater::cli
