#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace updater::cli {

struct FlashOptions {
    std::string package;
    bool direct = false;
    bool yes = false;
    bool no = false;
    bool wait = false;
    bool continuous = false;
    std::uint32_t count = 0;  // 0: no limit
    bool emulate = false;
    std::string emulateVersion;
    std::string emulateChip;
    std::string emulateResetMs;
    std::uint32_t emulateDevices = 1;
    std::vector<std::string> emulateFaults;
    bool virtualTime = false;
    std::string tick;
    std::string dumpFlash;
    bool json = false;
    std::string trace;
};

void AddFlashCommand(CLI::App& app, FlashOptions& options);
int RunFlash(const FlashOptions& options);

}  // namespace updater::cli
