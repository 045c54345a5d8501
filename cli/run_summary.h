#pragma once

#include <map>
#include <string>

#include "cli/port_board.h"
#include "engine/device_cycle.h"
#include "trace/trace_sink.h"

namespace updater::cli {

// The summary that ends a continuous run, or a run on every port (`ports`: each port's line):
// a "summary" event in the trace and, without --json, lines on standard output.
void PrintSummary(TraceSink& trace, bool json, const DeviceCount& count,
                  const std::map<std::string, PortLine>* ports = nullptr);

}  // namespace updater::cli
