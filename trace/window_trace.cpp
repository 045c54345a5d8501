/*
 * Builds the trace events for what an update shows: message boxes with their buttons and answer,
 * status text, bar positions and sounds, each tagged with a port when one is given, and the
 * welcome text and page template ids, which never carry one.
 */
#include "trace/window_trace.h"

namespace updater {

namespace {

// Any value other than YesNo is written as "ok".
const char* ButtonsName(MessageButtons buttons) {
    return buttons == MessageButtons::YesNo ? "yesno" : "ok";
}

const char* AnswerName(MessageAnswer answer) {
    switch (answer) {
        case MessageAnswer::Yes:
            return "yes";
        case MessageAnswer::No:
            return "no";
        case MessageAnswer::Ok:
            break;
    }
    // Ok, and any value outside the listed cases, ends up here as "ok".
    return "ok";
}

// An empty port leaves the "port" field out entirely instead of writing an empty one.
nlohmann::json Tagged(nlohmann::json fields, const std::string& port) {
    if (!port.empty())
        fields["port"] = port;
    return fields;
}

}  // namespace

void TraceMessage(TraceSink& trace, const MessageRequest& request, MessageAnswer answer,
                  const std::string& port) {
    trace.Emit("message", Tagged({{"text", request.text},
                                  {"caption", request.caption},
                                  {"buttons", ButtonsName(request.buttons)},
                                  {"answer", AnswerName(answer)}},
                                 port));
}

void TraceStatus(TraceSink& trace, const std::string& text, const std::string& port) {
    trace.Emit("status", Tagged({{"text", text}}, port));
}

void TraceBar(TraceSink& trace, int position, const std::string& port) {
    trace.Emit("bar", Tagged({{"pos", position}}, port));
}

void TraceSound(TraceSink& trace, const std::string& port) {
    trace.Emit("sound", Tagged(nlohmann::json::object(), port));
}

void TraceWelcomeText(TraceSink& trace, const std::string& text) {
    trace.Emit("welcome", {{"text", text}});
}

void TracePage(TraceSink& trace, int templateId) {
    trace.Emit("page", {{"id", templateId}});
}

}  // namespace updater
