/*
 * Keeps the program's name behind a mutex. The name is computed lazily from the executable path
 * unless a front end set it first.
 */
#include "app/program_name.h"

#include <mutex>

#include "app/app_directory.h"

namespace updater {

namespace {
std::mutex nameMutex;
std::string programName;
}  // namespace

const char* ProgramVersion() {
    return UPDATER_VERSION;
}

std::string BaseNameWithoutExtension(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // dot != 0 keeps ".hidden" whole. Only the last dot counts, so "my.tool.exe" gives "my.tool".
    if (dot != std::string_view::npos && dot != 0) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

std::string ProgramName() {
    std::lock_guard lock(nameMutex);
    // Empty means not yet known. An empty ExecutablePath leaves it empty, so a later call asks
    // again.
    if (programName.empty()) {
        programName = BaseNameWithoutExtension(ExecutablePath());
    }
    return programName;
}

void SetProgramName(std::string name) {
    std::lock_guard lock(nameMutex);
    programName = std::move(name);
}

}  // namespace updater
