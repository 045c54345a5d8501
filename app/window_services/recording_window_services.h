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
    void SetStatusText(const std::string& text) override;
    void SetBarPosition(int position) override;
    void PostProgress() override;
    void PostPageMessage(int message) override;
    void StartTimer(int id, std::uint32_t periodMs) override;
    void StopTimer(int id) override;
    void PlaySuccessSound() override;
    void EndPage(PageResult result) override;
    void ShowControl(int controlId, bool visible) override;
    void EnableControl(int controlId, bool enabled) override;
    void FocusControl(int controlId) override;
    void SetControlText(int controlId, const std::string& text) override;
    void SetBarRange(int low, int high) override;
    bool IsChecked(int controlId) override;

    // The state a check box reports from now on.
    void SetChecked(int controlId, bool checked);

    // What the page showed and did, in order.
    struct Event {
        enum Kind {
            Message,
            Status,
            Bar,
            Progress,
            TimerStarted,
            TimerStopped,
            Sound,
            PageMessage,
            PageEnded,
            ControlShown,
            ControlHidden,
            ControlEnabled,
            ControlDisabled,
            ControlFocused,
            ControlText,
            BarRange,
        } kind;
        std::string text;  // message, status or control text
        int value = 0;     // bar position (also for Progress: the percentage read), timer id,
                           // page message, control id, PageResult, bar range's high end
    };
    std::vector<Event> events() const;
    std::vector<std::string> statusTexts() const;
    // Bar positions, both the direct ones and those the progress message showed.
    std::vector<int> barPositions() const;

    // Forgets everything recorded so far.
    void Clear();

    // Where the page reads the percentage when it handles the progress message.
    void SetPercentSource(std::function<int()> source);

    std::vector<MessageRequest> messages() const;
    std::vector<std::string> messageTexts() const;
    std::optional<std::string> welcomeText() const;

  private:
    mutable std::mutex mutex_;
    Answerer answerer_;
    std::vector<MessageRequest> messages_;
    std::optional<std::string> welcomeText_;
    std::vector<Event> events_;
    std::function<int()> percentSource_;
    std::vector<int> checked_;
};

}  // namespace updater
