#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_arguments.h"
#include "app/program_name.h"
#include "cli/command_line.h"
#include "cli/console_output.h"
#include "cli/exit_status.h"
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
        // UTF-8 on every system, so that every path names the very file the user named.
        std::vector<std::string> arguments = updater::CommandArguments(argc, argv);
        std::vector<char*> pointers = updater::ArgumentPointers(arguments);
        app.parse(static_cast<int>(arguments.size()), pointers.data());
    } catch (const CLI::CallForHelp& e) {
        app.exit(e);
        return ExitStatus(FinishStandardOutput("update_cli", CommandEnd::Succeeded));
    } catch (const CLI::CallForAllHelp& e) {
        app.exit(e);
        return ExitStatus(FinishStandardOutput("update_cli", CommandEnd::Succeeded));
    } catch (const CLI::CallForVersion& e) {
        app.exit(e);
        return ExitStatus(FinishStandardOutput("update_cli", CommandEnd::Succeeded));
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return ExitStatus(CommandEnd::UsageError);
    }
    CommandEnd end = CommandEnd::UsageError;
    if (app.got_subcommand("inspect")) {
        end = FinishStandardOutput("inspect", RunInspect(options.inspect));
    } else if (app.got_subcommand("pack")) {
        end = FinishStandardOutput("pack", RunPack(options.pack));
    } else if (app.got_subcommand("flash")) {
        // A flash run judges its standard output where it ends, which may be on another way out.
        end = RunFlash(options.flash);
    } else if (app.got_subcommand("history")) {
        end = FinishStandardOutput("history", RunHistory(options.history));
    } else if (app.got_subcommand("list")) {
        end = FinishStandardOutput("list", RunList(options.list));
    }
    return ExitStatus(end);
}
