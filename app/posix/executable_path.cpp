/*
 * Finds the running executable by reading the /proc/self/exe link. Any error gives an empty
 * string, meaning unknown.
 */
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app_directory.h"

namespace updater {

std::string ExecutablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

}  // namespace updater
