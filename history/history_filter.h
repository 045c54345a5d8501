#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// Whether `port` matches `pattern`: the same name, or a pattern whose "*" stands for any run of
// characters ("1-1.*" matches "1-1.3" and "1-1.3.2", "*.4" matches "2-1.4").
bool PortMatches(const std::string& pattern, const std::string& port);

}  // namespace updater::history
