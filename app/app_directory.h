#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace updater {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The full file name of the running executable, or an empty string when the system cannot
// tell it.
std::string ExecutablePath();

// Everything of `fullName` up to and including its last `separator`; empty without one.
std::string DirectoryPart(std::string_view fullName, char separator = kPathSeparator);

// The executable's directory with its trailing separator, cached once it is known. While the
// cache is empty every call asks the system again.
class AppDirectory {
  public:
    using PathSource = std::function<std::string()>;
    explicit AppDirectory(PathSource source) : source_(std::move(source)) {}

    std::string Get();

  private:
    PathSource source_;
    std::string cached_;
};

// The process-wide helper over ExecutablePath(). Its only user is the package loader.
std::string GetAppDirectory();

}  // namespace updater
