/*
 * Holds the pack subcommand's raw option strings. AddPackCommand binds them, and RunPack parses
 * them, one entry per area in program, sound, map order.
 */
#pragma once

#include <CLI/CLI.hpp>

#include <array>
#include <optional>
#include <string>

#include "cli/exit_status.h"

namespace updater::cli {

struct PackAreaOptions {
    std::string file;
    std::string address;
    std::string version;
};

struct PackOptions {
    std::array<PackAreaOptions, 3> areas;  // program, sound, map
    std::string mapEncodeLength;
    std::string keyFile;
    bool zeroKey = false;
    std::string output;
};

void AddPackCommand(CLI::App& app, PackOptions& options);
CommandEnd RunPack(const PackOptions& options);

}  // namespace updater::cli
