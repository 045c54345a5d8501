#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "package/readme_text.h"

namespace updater {

// The line the welcome page shows in place of a readme too large to be one (short enough for the
// page's box, which does not wrap).
inline constexpr const char* kReadmeTooLargeLine = "The readme is too large to show.";

// The readme lines the welcome page shows for the file at `path`: its lines; the line above
// alone when the file is larger than `maxBytes`; nullopt when there is nothing to show (no
// file, not a regular file, or it cannot be read).
std::optional<std::vector<std::string>> ReadmeLinesToShow(const std::string& path,
                                                          std::size_t maxBytes = kMaxReadmeBytes);

}  // namespace updater
