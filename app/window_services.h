#pragma once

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

    // Ends the process with `status`. A real front end does not return; a fake records the
    // request and returns, and the caller then returns at once without further work.
    virtual void EndProcess(int status) = 0;
};

}  // namespace updater
