#include "app/app_directory.h"

#include <mutex>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#endif

namespace updater {

std::string ExecutablePath() {
#ifdef _WIN32
    char buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return std::string(buffer, length);
#else
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
#endif
}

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
