#pragma once

#include <string>

#include "app/window_services.h"
#include "trace/trace_sink.h"

namespace updater {

// The trace events of what an update shows: the same lines from every front end. With a
// `port`, the event says which device's update it belongs to.
void TraceMessage(TraceSink& trace, const MessageRequest& request, MessageAnswer answer,
                  const std::string& port = {});
void TraceStatus(TraceSink& trace, const std::string& text, const std::string& port = {});
void TraceBar(TraceSink& trace, int position, const std::string& port = {});
void TraceSound(TraceSink& trace, const std::string& port = {});
// The text of the welcome page, and each page as it comes on the screen (by its template).
void TraceWelcomeText(TraceSink& trace, const std::string& text);
void TracePage(TraceSink& trace, int templateId);

}  // namespace updater
