#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

// The program keeps every path as UTF-8 text and reaches the file system only through these.
// On Windows they take the wide (UTF-16) calls, so that a name is never passed through the ANSI
// code page, where a letter that the code page lacks would turn into another name.

// `utf8` as a path of the file system.
std::filesystem::path Utf8Path(std::string_view utf8);
// `path` as UTF-8 text.
std::string PathUtf8(const std::filesystem::path& path);

// std::fopen of the file named by `utf8`. Opening a directory fails with EISDIR on every
// system.
std::FILE* OpenUtf8File(const std::string& utf8, const char* mode);

// open() of the file named by `utf8` with the C runtime's flags (_open on Windows); -1 with
// errno on failure.
int OpenUtf8Descriptor(const std::string& utf8, int flags, int mode = 0);

}  // namespace updater
