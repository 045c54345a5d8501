#pragma once

#include <string>

#include "device/hid_link.h"
#include "trace/trace_sink.h"

namespace updater {

// A link observer that writes every report, open and close of the link to `trace`: the
// "report" events with the direction and the bytes in hex, "open" with the devices kept, and
// "close". With a `port`, every event carries it as "port".
LinkObserver LinkTraceObserver(TraceSink& trace, const std::string& port = {});

// The last Close of a link that `trace` observes, at the end of a run: a stopped run's links
// are halted and tell their observers nothing more, so their "close" is written here; otherwise
// the observer writes it.
void CloseTracedLink(HidLink& link, TraceSink& trace, const std::string& port = {});

}  // namespace updater
