#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace updater::cli {

// `update_cli list`: every connected device, with what its identify reply says.
struct ListOptions {
    bool json = false;
    bool emulate = false;
    std::string emulateDevices;  // empty: one
    std::string emulateVersion;
    std::string emulateChip;
    std::string emulateSerial;
    std::vector<std::string> emulateFaults;
};

void AddListCommand(CLI::App& app, ListOptions& options);
CommandEnd RunList(const ListOptions& options);

}  // namespace updater::cli
