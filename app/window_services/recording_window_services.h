#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/window_services.h"

namespace updater {

// Window services without a window system: they record what the updater asks for and answer
// message boxes with a chosen answer. Tests drive the updater's logic with them, and
// update_cli uses them to learn what the updater would show.
class RecordingWindowServices : public WindowServices {
  public:
    using Answerer = std::function<MessageAnswer(const MessageRequest&)>;

    RecordingWindowServices() = default;
    explicit RecordingWindowServices(Answerer answerer) : answerer_(std::move(answerer)) {}

    MessageAnswer ShowMessage(const MessageRequest& request) override;
    void SetWelcomeText(const std::string& text) override;
    void EndProcess(int status) override;

    std::vector<MessageRequest> messages() const;
    std::vector<std::string> messageTexts() const;
    std::optional<std::string> welcomeText() const;
    // The status of the first request to end the process.
    std::optional<int> endStatus() const;

  private:
    mutable std::mutex mutex_;
    Answerer answerer_;
    std::vector<MessageRequest> messages_;
    std::optional<std::string> welcomeText_;
    std::optional<int> endStatus_;
};

}  // namespace updater
