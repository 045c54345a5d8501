#pragma once

#include <CLI/CLI.hpp>

#include "cli/flash_command.h"
#include "cli/history_command.h"
#include "cli/inspect_command.h"
#include "cli/list_command.h"
#include "cli/pack_command.h"

namespace updater::cli {

// What the command line of update_cli says, once parsed.
struct CommandOptions {
    InspectOptions inspect;
    PackOptions pack;
    FlashOptions flash;
    HistoryOptions history;
    ListOptions list;
};

// --version, and the subcommands inspect, pack, flash, history and list with their options,
// bound to `options`.
void AddCommands(CLI::App& app, CommandOptions& options);

}  // namespace updater::cli
