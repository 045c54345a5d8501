#pragma once

#include "ui/page.h"

namespace updater::ui {

// Asks for the device and for continuous mode; Start runs the progress page once a device is
// connected.
class StartDlg final : public Page {
  public:
    using Page::Page;
    const PageTemplate& Template() const override { return StartPageTemplate(); }
    void OnCommand(int controlId) override;

  private:
    void OnStart();
};

}  // namespace updater::ui
