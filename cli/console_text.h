#pragma once

#include <cstddef>
#include <string>

namespace updater::cli {

// `text` on one line: line breaks and tabs become blanks; at most `width` characters.
std::string OneLine(const std::string& text, std::size_t width = std::string::npos);

// A remark of `update_cli flash` on standard error: "flash: TEXT".
void SayFlash(const std::string& text);

}  // namespace updater::cli
