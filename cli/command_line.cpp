#include "cli/command_line.h"

namespace updater::cli {

void AddCommands(CLI::App& app, CommandOptions& options) {
    app.require_subcommand(1);
    AddInspectCommand(app, options.inspect);
    AddPackCommand(app, options.pack);
    AddFlashCommand(app, options.flash);
}

}  // namespace updater::cli
