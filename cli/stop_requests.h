#pragma once

#include <optional>

#include "device/stop_signal.h"

namespace updater::cli {

// Ctrl-C, SIGTERM and SIGHUP end a run: the handler halts the link at once, so the report in
// flight fails and nothing more reaches the device, records the status to end with and raises
// StopRequested(). A closed output (SIGPIPE) is ignored: it never stops an update.
void InstallStopHandlers();

// 128 + the signal's number once a stop came (130 for Ctrl-C); nullopt before.
std::optional<int> StopStatus();

// Raised once a stop came; it stays raised.
StopSignal& StopRequested();

}  // namespace updater::cli
