#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The lines of a text: a line feed, or a carriage return and a line feed, ends a line; a last
// line without a line end counts too. Lines keep every other byte.
std::vector<std::string> SplitTextLines(std::string_view content);

// A readme is a page of text; a file larger than this is not one.
inline constexpr std::size_t kMaxReadmeBytes = 16u << 20;

// The lines of the text file at `path`; nullopt when it does not open, is not a regular file or
// is larger than `maxBytes`.
std::optional<std::vector<std::string>> ReadTextFileLines(const std::string& path,
                                                          std::size_t maxBytes = kMaxReadmeBytes);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// A readme line as UTF-8: unchanged when it is valid UTF-8, otherwise read in the local code
// page (LocalCodePageToUtf8); undecodable bytes, and NUL, become U+FFFD.
std::string ReadmeLineToUtf8(std::string_view line);

// The welcome page's text: three line breaks, then every readme line followed by "\r\n".
std::string BuildWelcomeText(const std::vector<std::string>* readmeLines);

}  // namespace updater
