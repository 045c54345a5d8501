/*
 * Derives the executable's directory from a path source and caches it once found. GetAppDirectory
 * keeps one process-wide instance over ExecutablePath and serialises calls with a mutex, because
 * Get writes its cache without a lock.
 */
#include "app/app_directory.h"

#include <mutex>
#include <system_error>

namespace updater {

std::string DirectoryPart(std::string_view fullName, char separator) {
    const auto last = fullName.rfind(separator);
    if (last == std::string_view::npos) {
        return {};
    }
    return std::string(fullName.substr(0, last + 1));
}

std::string AppDirectory::Get() {
    if (cached_.empty()) {
        cached_ = DirectoryPart(source_());
    }
    return cached_;
}

std::string GetAppDirectory() {
    static std::mutex mutex;
    static AppDirectory directory(&ExecutablePath);
    std::lock_guard lock(mutex);
    return directory.Get();
}

}  // namespace updater
