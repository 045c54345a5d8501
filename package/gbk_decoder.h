#pragma once

#include <string>
#include <string_view>

namespace updater {

// GBK bytes as UTF-8; a byte that does not start a valid GBK character becomes U+FFFD.
std::string DecodeGbk(std::string_view bytes);

}  // namespace updater
