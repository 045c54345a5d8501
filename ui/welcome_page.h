#pragma once

#include "ui/page.h"

namespace updater::ui {

// The first page: its initialisation loads the package (refused unless signed, once a trusted
// key is configured) and shows the readme; Next runs the start page.
class WelcomeDlg final : public Page {
  public:
    using Page::Page;
    const PageTemplate& Template() const override { return WelcomePageTemplate(); }
    bool OnInitDialog() override;
    void OnCommand(int controlId) override;
};

}  // namespace updater::ui
