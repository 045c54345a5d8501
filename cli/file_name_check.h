#pragma once

#include <string>

namespace updater::cli {

// The check of every option that names a file: an empty name is a usage error, never taken for
// "none" or for the default file.
inline std::string NamesAFile(const std::string& text) {
    return text.empty() ? "expected a file name, not \"\"" : std::string();
}

}  // namespace updater::cli
