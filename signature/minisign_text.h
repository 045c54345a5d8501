#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace updater::signature {

// The lines of a minisign text file, split at "\n" with a "\r" before it dropped. Empty lines
// at the end (a final line break) are not lines.
std::vector<std::string_view> TextLines(std::string_view text);

// The bytes of a standard base64 text (with padding) of exactly `size` bytes; nullopt for
// anything else, stray characters included.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text, std::size_t size);

}  // namespace updater::signature
