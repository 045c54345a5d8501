#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater::history {

// Milliseconds since 1970 (UTC) as "2026-03-01T08:15:00.250Z".
std::string FormatUtcMs(std::int64_t ms);
// The same to the second, with a blank for the "T" and no zone: for a table on a terminal.
std::string FormatUtcSeconds(std::int64_t ms);

// A UTC time as --since and --until take it: "2026-03-01", "2026-03-01T08:15",
// "2026-03-01T08:15:00", "2026-03-01T08:15:00.250", each with an optional "Z", a blank allowed
// for the "T". nullopt for anything else, or for a day that does not exist.
std::optional<std::int64_t> ParseUtc(std::string_view text);

// The system's time now, in milliseconds since 1970 (UTC).
std::int64_t UtcNowMs();

}  // namespace updater::history
