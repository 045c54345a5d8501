#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "app/utf8_path.h"
#include "app/win32/wide_string.h"

namespace updater {

std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(WideFromUtf8(utf8));
}

std::string PathUtf8(const std::filesystem::path& path) {
    return Utf8FromWide(path.native());
}

namespace {

// The C runtime says EACCES for a directory opened as a file; POSIX systems say EISDIR, and the
// messages of both builds are the same.
void TellDirectory(const std::wstring& wide) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (errno == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        errno = EISDIR;
}

}  // namespace

std::FILE* OpenUtf8File(const std::string& utf8, const char* mode) {
    const std::wstring wide = WideFromUtf8(utf8);
    std::FILE* file = _wfopen(wide.c_str(), WideFromUtf8(mode).c_str());
    if (file == nullptr)
        TellDirectory(wide);
    return file;
}

int OpenUtf8Descriptor(const std::string& utf8, int flags, int mode) {
    const std::wstring wide = WideFromUtf8(utf8);
    const int fd = _wopen(wide.c_str(), flags, mode);
    if (fd < 0)
        TellDirectory(wide);
    return fd;
}

}  // namespace updater
