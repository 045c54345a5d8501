#include "trace/window_trace.h"

namespace updater {

namespace {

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
    return "ok";
}

}  // namespace

void TraceMessage(TraceSink& trace, const MessageRequest& request, MessageAnswer answer) {
    trace.Emit("message", {{"text", request.text},
                           {"caption", request.caption},
                           {"buttons", ButtonsName(request.buttons)},
                           {"answer", AnswerName(answer)}});
}

void TraceStatus(TraceSink& trace, const std::string& text) {
    trace.Emit("status", {{"text", text}});
}

void TraceBar(TraceSink& trace, int position) {
    trace.Emit("bar", {{"pos", position}});
}

void TraceSound(TraceSink& trace) {
    trace.Emit("sound");
}

void TraceWelcomeText(TraceSink& trace, const std::string& text) {
    trace.Emit("welcome", {{"text", text}});
}

void TracePage(TraceSink& trace, int templateId) {
    trace.Emit("page", {{"id", templateId}});
}

}  // namespace updater
