/*
 * Options of `update_cli inspect`, kept as raw texts that the parser's checks validate and
 * RunInspect parses.
 */
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace updater::cli {

// `update_cli inspect FILE [--tick N] [--json]`.
struct InspectOptions {
    std::string file;
    std::string tick;
    bool json = false;
    std::vector<std::string> trustedKeys;
};

void AddInspectCommand(CLI::App& app, InspectOptions& options);
CommandEnd RunInspect(const InspectOptions& options);

}  // namespace updater::cli
