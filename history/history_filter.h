#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/port_pattern.h"

namespace updater::history {

// Which rows `update_cli history` looks at. Empty fields take no part.
struct HistoryFilter {
    std::optional<std::int64_t> sinceMs;  // rows that started at or after this (UTC ms)
    std::optional<std::int64_t> untilMs;  // rows that started before this
    std::string station;
    std::string port;  // a port name, or a pattern with "*" ("1-1.*")
    std::string serial;
    std::string outcome;  // an outcome kind's name, "running" or "interrupted"
    std::string packageSha256;
    std::optional<std::uint32_t> limit;  // the newest N rows

    // Whether the result filter asks about running rows, which only a look at their processes
    // tells apart from interrupted ones.
    bool asksForProcessCheck() const;
};

}  // namespace updater::history
