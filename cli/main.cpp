#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/program_name.h"
#include "cli/console_output.h"
#include "cli/flash_command.h"
#include "cli/inspect_command.h"
#include "cli/pack_command.h"

int main(int argc, char** argv) {
    using namespace updater::cli;
    PrepareConsoleOutput();
    // Message boxes name the updater program whose behaviour this front end reproduces.
    updater::SetProgramName("update");

    CLI::App app{"Command-line front end of the device updater", "update_cli"};
    app.require_subcommand(1);
    InspectOptions inspect;
    PackOptions pack;
    FlashOptions flash;
    AddInspectCommand(app, inspect);
    AddPackCommand(app, pack);
    AddFlashCommand(app, flash);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    if (app.got_subcommand("inspect"))
        return RunInspect(inspect);
    if (app.got_subcommand("pack"))
        return RunPack(pack);
    if (app.got_subcommand("flash"))
        return RunFlash(flash);
    return 2;
}
