#include "app/utf8_path.h"

#include <fcntl.h>

namespace updater {

// File names are bytes here, and UTF-8 by convention: the text is the name.
std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(utf8);
}

std::string PathUtf8(const std::filesystem::path& path) {
    return path.string();
}

std::FILE* OpenUtf8File(const std::string& utf8, const char* mode) {
    return std::fopen(utf8.c_str(), mode);
}

int OpenUtf8Descriptor(const std::string& utf8, int flags, int mode) {
    return open(utf8.c_str(), flags, mode);
}

}  // namespace updater
