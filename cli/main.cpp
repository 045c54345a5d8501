#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/program_name.h"
#include "cli/command_line.h"
#include "cli/console_output.h"
#include "cli/standard_output.h"

int main(int argc, char** argv) {
    using namespace updater::cli;
    GuardStandardStreams();
    PrepareConsoleOutput();
    // Message boxes name the updater program whose behaviour this front end reproduces.
    updater::SetProgramName("update");

    CLI::App app{"Command-line front end of the device updater", "update_cli"};
    CommandOptions options;
    AddCommands(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return FinishStandardOutput("update_cli", app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return FinishStandardOutput("update_cli", app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return FinishStandardOutput("update_cli", app.exit(e));
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    if (app.got_subcommand("inspect"))
        return FinishStandardOutput("inspect", RunInspect(options.inspect));
    if (app.got_subcommand("pack"))
        return FinishStandardOutput("pack", RunPack(options.pack));
    // A flash run judges its standard output where it ends, which may be on another way out.
    if (app.got_subcommand("flash"))
        return RunFlash(options.flash);
    return 2;
}
