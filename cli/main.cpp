/*
 * Entry point of update_cli. It prepares console output and sets the program name. Then it parses
 * the command line into CommandOptions, hands the options of the subcommand that was given to its
 * Run function, and maps the result to an exit status.
 */
#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/program_name.h"
#include "cli/command_line.h"
#include "cli/console_output.h"
#include "cli/exit_status.h"

int main(int argc, char** argv) {
    using namespace updater::cli;
    PrepareConsoleOutput();
    // Message boxes name the updater program whose behaviour this front end reproduces.
    updater::SetProgramName("update");

    CLI::App app{"Command-line front end of the device updater", "update_cli"};
    CommandOptions options;
    AddCommands(app, options);
    try {
        // Help and version requests end through app.exit with its own code. Any other parse error
        // is printed by app.exit, but the exit status is that of a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return ExitStatus(CommandEnd::UsageError);
    }
    // Stays a usage error when none of the subcommands checked below was given.
    CommandEnd end = CommandEnd::UsageError;
    if (app.got_subcommand("inspect")) {
        end = RunInspect(options.inspect);
    } else if (app.got_subcommand("pack")) {
        end = RunPack(options.pack);
    } else if (app.got_subcommand("flash")) {
        end = RunFlash(options.flash);
    }
    return ExitStatus(end);
}
