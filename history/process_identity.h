#pragma once

#include <string>

#include "history/history_row.h"

namespace updater::history {

// This process: its host name, pid and start time.
ProcessIdentity CurrentProcess();

// Whether the process that wrote a row still runs: Unknown for a process of another host.
ProcessState CheckProcess(const ProcessIdentity& process);

// The host name, the default station name; "unknown" when the system gives none.
std::string HostName();

}  // namespace updater::history
