/*
 * Rebuilds the program's arguments as UTF-8 from the process's wide command line, so names the
 * ANSI code page cannot spell survive.
 */
#include <windows.h>

#include <shellapi.h>

#include "app/command_arguments.h"
#include "app/win32/wide_string.h"

namespace updater {

std::vector<std::string> CommandArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the wide split fails, the narrow argv from the runtime is copied unchanged.
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8FromWide(wide[i]));
    // The array from CommandLineToArgvW is one local allocation and is freed only after every
    // element has been converted.
    LocalFree(wide);
    return arguments;
}

}  // namespace updater
