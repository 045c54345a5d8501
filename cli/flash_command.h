#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace updater::cli {

struct FlashOptions {
    std::string package;
    std::string sha256;
    bool direct = false;
    bool yes = false;
    bool no = false;
    bool wait = false;
    bool continuous = false;
    bool all = false;     // every device at once, one session per USB port
    std::string count;    // devices; empty: no limit (with --emulate: every emulated device)
    std::string retries;  // empty: the default
    bool emulate = false;
    std::string emulateVersion;
    std::string emulateChip;
    std::string emulateResetMs;
    std::string emulateDevices;  // empty: one
    std::vector<std::string> emulateFaults;
    bool virtualTime = false;
    std::string tick;
    std::string dumpFlash;
    bool json = false;
    std::string trace;
    std::vector<std::string> ports;  // --all: only these ports, names or "*" patterns
    std::string emulateSerial;       // the emulated devices' serial prefix; empty: the default
    // The line's record.
    std::string history;  // empty: the default store
    bool noHistory = false;
    std::string station;  // empty: the host name
    std::string operatorName;
    std::string historySync;               // the shared record's URL
    std::vector<std::string> trustedKeys;  // --trusted-key: public keys or their files
};

// A device whose update failed is tried again this often while it stays connected, unless
// --retries says otherwise.
inline constexpr std::uint32_t kDefaultRetries = 2;

void AddFlashCommand(CLI::App& app, FlashOptions& options);
CommandEnd RunFlash(const FlashOptions& options);

}  // namespace updater::cli
