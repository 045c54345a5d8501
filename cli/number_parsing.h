#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "package/package_header.h"

namespace updater::cli {

// An unsigned 32-bit number in decimal or, with "0x", hexadecimal.
std::optional<std::uint32_t> ParseU32(std::string_view text);

// An unsigned 32-bit number in plain decimal digits (no sign, no "0x").
std::optional<std::uint32_t> ParseDecimalU32(std::string_view text);

// A version tag: four ASCII characters, or "0x" and eight hex digits giving the bytes in file
// order ("0x56312E30" is "V1.0").
std::optional<VersionTag> ParseVersionTag(std::string_view text);

}  // namespace updater::cli
