/*
 * Builds the whole update_cli command line on one CLI11 app: the version flag and five
 * subcommands, each bound to its own part of CommandOptions.
 */
#include "cli/command_line.h"

#include <string>

#include "app/program_name.h"

namespace updater::cli {

void AddCommands(CLI::App& app, CommandOptions& options) {
    // Exactly one subcommand per run; none or two is a parse error.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("update_cli ") + ProgramVersion());
    AddInspectCommand(app, options.inspect);
    AddPackCommand(app, options.pack);
    AddFlashCommand(app, options.flash);
    AddHistoryCommand(app, options.history);
    AddListCommand(app, options.list);
}

}  // namespace updater::cli
