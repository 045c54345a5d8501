/*
 * Finds where the history database lives on POSIX systems: XDG_STATE_HOME, else the home
 * directory's .local/state, each taken only when absolute, with device-updater/history.db
 * appended.
 */
#include "history/default_location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace updater::history {

namespace {

// An absolute path from the environment; XDG's rule: a relative one counts as unset.
std::optional<std::filesystem::path> AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> HomeDirectory() {
    if (auto home = AbsoluteFromEnvironment("HOME"))
        return home;
    // When HOME is unset or relative, the password entry of the real user ID supplies the home
    // directory, but only if it is absolute.
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> DefaultHistoryPath() {
    std::optional<std::filesystem::path> state = AbsoluteFromEnvironment("XDG_STATE_HOME");
    if (!state) {
        const auto home = HomeDirectory();
        // With no home anywhere there is no path at all rather than a relative one.
        if (!home)
            return std::nullopt;
        state = *home / ".local" / "state";
    }
    return *state / "device-updater" / "history.db";
}

}  // namespace updater::history
