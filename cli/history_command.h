#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "cli/exit_status.h"

namespace updater::cli {

// `update_cli history`: the line's record, listed, filtered, summarised, exported or sent.
struct HistoryOptions {
    std::string history;  // the store; empty: the default one
    std::string since;
    std::string until;
    std::string station;
    std::string port;
    std::string serial;
    std::string outcome;
    std::string packageSha256;
    std::string limit;
    bool summary = false;
    bool json = false;
    bool csv = false;
    std::string from;  // the shared record to read instead of the store
    std::string sync;  // the shared record to send the unsent rows to
};

void AddHistoryCommand(CLI::App& app, HistoryOptions& options);
CommandEnd RunHistory(const HistoryOptions& options);

}  // namespace updater::cli
