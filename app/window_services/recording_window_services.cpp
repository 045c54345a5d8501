#include "app/window_services/recording_window_services.h"

namespace updater {

MessageAnswer RecordingWindowServices::ShowMessage(const MessageRequest& request) {
    Answerer answerer;
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(request);
        answerer = answerer_;
    }
    if (answerer) {
        return answerer(request);
    }
    return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

void RecordingWindowServices::SetWelcomeText(const std::string& text) {
    std::lock_guard lock(mutex_);
    welcomeText_ = text;
}

void RecordingWindowServices::EndProcess(int status) {
    std::lock_guard lock(mutex_);
    if (!endStatus_) {
        endStatus_ = status;
    }
}

std::vector<MessageRequest> RecordingWindowServices::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordingWindowServices::messageTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& m : messages_)
        texts.push_back(m.text);
    return texts;
}

std::optional<std::string> RecordingWindowServices::welcomeText() const {
    std::lock_guard lock(mutex_);
    return welcomeText_;
}

std::optional<int> RecordingWindowServices::endStatus() const {
    std::lock_guard lock(mutex_);
    return endStatus_;
}

}  // namespace updater
