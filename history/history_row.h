#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/update_outcome.h"

namespace updater::history {

// The process that wrote a row, told apart from a later process that got the same pid by the
// moment it started.
struct ProcessIdentity {
    std::string host;
    std::int64_t pid = 0;
    std::string startToken;  // the process's start time, as the platform gives it

    bool operator==(const ProcessIdentity&) const = default;
};

// What the row's attempt came to: the outcome's kind while the row is complete, "running" from
// its first command to its end, "interrupted" once its process has gone without completing it.
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kInterrupted = "interrupted";

// One attempt to update one device: written as "running" before the first command reaches the
// device, completed with its outcome when the attempt ends.
struct HistoryRow {
    std::int64_t id = 0;
    std::string station;  // the host name, or --station
    std::string operatorName;
    std::string program;  // update, update_direct or update_cli
    std::string programVersion;
    std::string variant;  // "handshake" or "direct"
    bool emulated = false;
    std::string port;
    std::string serial;
    std::string deviceVersion;            // from the identify reply
    std::optional<std::uint16_t> chipId;  // from the identify reply
    std::string packageName;
    std::string packageSha256;
    std::string packageVersion;
    std::string signerKeyId;     // of the package's verified signature; "" when none was checked
    std::int64_t startedMs = 0;  // UTC, milliseconds since 1970
    std::optional<std::int64_t> durationMs;
    std::string result = std::string(kRunning);  // an outcome kind name, kRunning or kInterrupted
    std::string failedStep;                      // UpdateStepName, "" for none
    std::string text;                            // what the user was shown
    std::uint32_t attempt = 1;                   // of this device: 2 and on are retries
    std::uint32_t deviceNumber = 1;              // in a continuous run
    ProcessIdentity process;

    bool operator==(const HistoryRow&) const = default;
};

// Whether `name` is something a row's result can be: an outcome kind's name, "running" or
// "interrupted".
bool IsResultName(std::string_view name);

// The row's "running" status as seen from here: a row whose process is gone was interrupted.
enum class ProcessState { Alive, Gone, Unknown };

}  // namespace updater::history
