#include <windows.h>

#include <string>

#include "app/app_directory.h"
#include "app/win32/wide_string.h"

namespace updater {

// Through the wide call, converted to UTF-8 once: a folder or program name that the ANSI code
// page cannot spell stays whole, and no byte of a double-byte character is taken for a '\\'.
std::string ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0)
            return {};
        if (length < size) {
            buffer.resize(length);
            return Utf8FromWide(buffer);
        }
        // Cut short: a long path (\\?\ names reach 32767 characters).
        if (size >= 32768)
            return {};
        buffer.resize(size * 2);
    }
}

}  // namespace updater
