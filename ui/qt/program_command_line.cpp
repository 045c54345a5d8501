/*
 * Parses the wizard's command line in two steps. AnswerInformationOptions scans argv for -h,
 * --help or --version, prints the answer to stdout and gives status 0. PackageArgument then takes
 * Qt's argument list and yields an empty string when no package is named, the package path when
 * one is, or nullopt after a usage message on stderr.
 */
#include "ui/qt/program_command_line.h"

#include <cstdio>
#include <string_view>

#include "app/program_name.h"

namespace updater::ui::qt {

namespace {

const char* CommandName(Variant variant) {
    return variant == Variant::Direct ? "update_direct" : "update";
}

void PrintHelp(Variant variant) {
    const char* name = CommandName(variant);
    // The only part of the help text that differs between variants.
    const char* what = variant == Variant::Direct
                           ? "at once, telling each failed device step in a message box as well"
                           : "once a handshake has found the device answering steadily";
    std::printf(
        "Usage: %s [PACKAGE]\n"
        "\n"
        "Updates the program, sound and map areas of the USB device 0416:B501 from an update\n"
        "package, in a wizard of three pages, %s.\n"
        "\n"
        "The package is ORVOUpdate.Bin beside the program when there is one, else PACKAGE, else\n"
        "the file chosen in a file chooser. The first page shows the readme.txt beside it.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "  --version      show the version and exit\n"
        "\n"
        "Environment:\n"
        "  UPDATE_DEVICE=emulator  update the built-in emulated device instead of a real one\n"
        "                          (emulator-same-version: one that has the package's version)\n"
        "  UPDATE_TRACE=FILE       write every report, status, message box and page to FILE as\n"
        "                          JSON lines\n"
        "  UPDATE_TICK=N           with the emulated device: its waits in virtual time from\n"
        "                          tick N (refused with the system's device)\n"
        "\n"
        "Exit status: 0 when the wizard was left, 1 when the package could not be loaded or the\n"
        "update was declined, 2 on a usage error.\n",
        name, what);
}

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, char** argv, Variant variant) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Arguments after -- are not options, so "-- --help" names a package called --help.
        if (argument == "--")
            break;
        // The first information option wins, so "--version --help" prints the version.
        if (argument == "-h" || argument == "--help") {
            PrintHelp(variant);
            return 0;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", CommandName(variant), ProgramVersion());
            return 0;
        }
    }
    return std::nullopt;
}

std::optional<QString> PackageArgument(const QStringList& arguments, Variant variant) {
    QStringList files;
    bool options = true;
    // mid(1) skips the program name.
    for (const QString& argument : arguments.mid(1)) {
        if (options && argument == QStringLiteral("--")) {
            options = false;
        } else if (options && argument.startsWith('-') && argument.size() > 1) {
            std::fprintf(stderr, "%s: unknown option %s\nTry '%s --help'.\n", CommandName(variant),
                         qPrintable(argument), CommandName(variant));
            return std::nullopt;
        } else {
            files << argument;
        }
    }
    // "a b" is refused, while "-- a" gives a.
    if (files.size() > 1) {
        std::fprintf(stderr, "%s: one package at most\nTry '%s --help'.\n", CommandName(variant),
                     CommandName(variant));
        return std::nullopt;
    }
    // An empty string means no package was named, which is distinct from nullopt, meaning a usage
    // error.
    return files.isEmpty() ? QString() : files.first();
}

}  // namespace updater::ui::qt
