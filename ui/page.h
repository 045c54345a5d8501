#pragma once

#include <memory>
#include <optional>

#include "app/window_services.h"
#include "engine/update_engine.h"
#include "package/package_loader.h"
#include "ui/attempt_log.h"
#include "ui/page_templates.h"
#include "ui/wizard_session.h"

namespace updater::ui {

// The message that moves the progress page's bar to the update's percentage.
inline constexpr int kUpdateProgressMessage = 2025;
// The message that tells the progress page that its worker has ended.
inline constexpr int kWorkerDoneMessage = 2026;
// Whether a window message is one of the pages' own, for the page's OnMessage.
inline bool IsPageMessage(int message) {
    return message == kUpdateProgressMessage || message == kWorkerDoneMessage;
}

// What every page of one program run shares.
struct PageContext {
    WindowServices& services;
    Variant variant = Variant::Update;
    PackagePaths files;            // where the package and its readme are read from
    UpdatePackage& package;        // what the welcome page loads from them
    HidLink& link;                 // to the device
    UpdateSession& session;        // on the package and the link
    WizardCycle& cycle;            // the device cycle from Start on
    AttemptLog* record = nullptr;  // the line's record of each update; null records nothing
};

// The logic of one wizard page, free of any toolkit: the front end builds the page's window
// from Template(), calls OnInitDialog before it shows it, and hands it the page's commands,
// timers and messages on the window thread until the page ends its run through the services.
class Page {
  public:
    explicit Page(PageContext& context) : context_(context) {}
    virtual ~Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    virtual const PageTemplate& Template() const = 0;
    // Runs before the page is first shown; false when the page is not to be shown at all
    // because the process is ending.
    virtual bool OnInitDialog() { return true; }
    // A click on the control `controlId`. Enter is kIdOk; Esc and the close box are kIdCancel.
    virtual void OnCommand(int controlId);
    virtual void OnTimer(int /*timerId*/) {}
    virtual void OnMessage(int /*message*/) {}

    bool ended() const { return ended_; }
    // The status the program ends with once this page's run has ended: a package that cannot
    // be used, a declined update. nullopt: the wizard goes on, or ends as usual.
    std::optional<int> exitStatus() const { return exitStatus_; }
    // Quit was pressed while the page's worker ran: what the worker still reports is not
    // shown any more, since the page already says that it is stopping.
    virtual bool stopping() const { return false; }
    // The page to run once this one's run has ended; null when the wizard is over.
    std::unique_ptr<Page> TakeNext() { return std::move(next_); }

  protected:
    WindowServices& services() { return context_.services; }
    PageContext& context() { return context_; }
    const PageContext& context() const { return context_; }
    void EndRun(PageResult result);
    // The default OK handling, then `next` runs once this page has left the screen.
    void EndAndRun(std::unique_ptr<Page> next);
    // Ends the page's run, and the program with `status` (before the page is shown, the
    // initialisation then returns false).
    void EndProgram(int status);

  private:
    PageContext& context_;
    std::unique_ptr<Page> next_;
    bool ended_ = false;
    std::optional<int> exitStatus_;
};

}  // namespace updater::ui
