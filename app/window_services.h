#pragma once

#include <cstdint>
#include <string>

namespace updater {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Exclamation };
// Whose window owns a message box: the page on whose behalf it is shown, or none.
enum class MessageOwner { Page, None };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::Exclamation;
    MessageOwner owner = MessageOwner::Page;
    bool systemModal = false;
    // Language of the box's buttons; 0 is the system's.
    unsigned language = 0;
};

inline constexpr int kCompletionTimer = 1;  // 500 ms, started by the update worker
inline constexpr int kPollTimer = 2;        // 200 ms, continuous mode
inline constexpr std::uint32_t kCompletionTimerMs = 500;
inline constexpr std::uint32_t kPollTimerMs = 200;

// How a page's run ends: the OK and the Cancel command.
enum class PageResult { Ok, Cancel };

// The usual box of the updater: OK button, exclamation icon, the program's name as caption.
MessageRequest StandardMessage(std::string text);

// What the updater's logic asks of the window system. The front ends implement it; tests use
// a recording fake. Texts are UTF-8.
class WindowServices {
  public:
    virtual ~WindowServices() = default;

    // Shows a modal message box and returns the answer.
    virtual MessageAnswer ShowMessage(const MessageRequest& request) = 0;

    // Sets the whole text of the welcome page's text box (line breaks are "\r\n").
    virtual void SetWelcomeText(const std::string& text) = 0;

    // The progress page's status line; returns once the page shows the text.
    virtual void SetStatusText(const std::string& text) = 0;
    // Moves the progress page's bar; returns once the bar has moved.
    virtual void SetBarPosition(int position) = 0;
    // Posts the progress message: when the page handles it, it moves its bar to the
    // percentage the update holds at that moment.
    virtual void PostProgress() = 0;
    // Posts `message` to the current page, whose OnMessage handles it on the window thread after
    // what was queued before it. A front end without pages ignores it.
    virtual void PostPageMessage(int /*message*/) {}
    // The progress page's timers: kCompletionTimer and kPollTimer.
    virtual void StartTimer(int id, std::uint32_t periodMs) = 0;
    virtual void StopTimer(int id) = 0;
    // Plays the success sound without waiting for it; no audio device is no error.
    virtual void PlaySuccessSound() = 0;

    // The current page's own window, asked for by the page logic on the window thread. A front
    // end without pages (update_cli) ignores them.
    //
    // Ends the current page's run: the page leaves the screen at once.
    virtual void EndPage(PageResult) {}
    virtual void ShowControl(int /*controlId*/, bool /*visible*/) {}
    virtual void EnableControl(int /*controlId*/, bool /*enabled*/) {}
    virtual void FocusControl(int /*controlId*/) {}
    virtual void SetControlText(int /*controlId*/, const std::string& /*text*/) {}
    virtual void SetBarRange(int /*low*/, int /*high*/) {}
    // Whether a check box is checked.
    virtual bool IsChecked(int /*controlId*/) { return false; }
};

}  // namespace updater
