#pragma once

#include <string>
#include <string_view>

namespace updater {

// Text that is not UTF-8, as UTF-8, read in the code page that a text file of this system is in
// when it is not UTF-8: the ANSI code page on Windows (as the system's own programs show such a
// file), GBK on Linux (the readmes of these devices come from simplified-Chinese systems).
// A byte that starts no character of that code page becomes U+FFFD, the rest kept.
std::string LocalCodePageToUtf8(std::string_view bytes);

}  // namespace updater
