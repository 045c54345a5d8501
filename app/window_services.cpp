/*
 * Builds the updater's usual message box request: only text and caption are set, and buttons,
 * icon, owner and language keep MessageRequest's defaults.
 */
#include "app/window_services.h"

#include <utility>

#include "app/program_name.h"

namespace updater {

MessageRequest StandardMessage(std::string text) {
    MessageRequest request;
    request.text = std::move(text);
    request.caption = ProgramName();
    return request;
}

}  // namespace updater
