#pragma once

#include <string>
#include <string_view>

namespace updater {

// UTF-8 and the UTF-16 of the system's wide calls. A sequence that is not valid in its encoding
// becomes U+FFFD, so a text is never cut short.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace updater
