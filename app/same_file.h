#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "app/utf8_path.h"

namespace updater {

// Whether `a` and `b` name the same existing file: the same file under another name or through
// a link counts too.
inline bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(Utf8Path(a), Utf8Path(b), error) && !error;
}

}  // namespace updater
