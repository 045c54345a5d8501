#include <gtest/gtest.h>

#include "app/update_app.h"
#include "ui/progress_page.h"
#include "ui/start_page.h"
#include "ui/tests/page_fixture.h"
#include "ui/welcome_page.h"
#include "ui/wizard.h"

namespace updater::testing {
namespace {

// Runs each page as a user would: Next, continuous mode and Start, then for each progress
// page the update, the removal of its device and the next device, until `devices` have been
// updated; Quit on the last page.
class ScriptedRunner : public ui::PageRunner {
  public:
    explicit ScriptedRunner(std::function<void(ui::Page&)> script) : script_(std::move(script)) {}

    std::optional<int> RunPage(ui::Page& page) override {
        EXPECT_EQ(depth_, 0) << "a page ran inside another";
        ++depth_;
        pages.push_back(page.Template().id);
        if (page.OnInitDialog())
            script_(page);
        --depth_;
        if (endStatus)
            return endStatus;
        EXPECT_TRUE(page.ended());
        return std::nullopt;
    }

    std::vector<int> pages;
    std::optional<int> endStatus;

  private:
    std::function<void(ui::Page&)> script_;
    int depth_ = 0;
};

class WizardTest : public WizardStartTest {};

TEST_F(WizardTest, ContinuousRunShowsOnePageAfterAnotherWithoutNesting) {
    constexpr int kDevices = 4;
    int updated = 0;
    PlugDevice();
    ScriptedRunner runner([&](ui::Page& page) {
        if (dynamic_cast<ui::StartDlg*>(&page) != nullptr) {
            pageServices_.SetChecked(ui::kIdContinuous, true);
            page.OnCommand(ui::kIdContinuous);
            page.OnCommand(ui::kIdOk);
        } else if (auto* progress = dynamic_cast<ui::ProgressDlg*>(&page)) {
            progress->engine().Join();
            EXPECT_EQ(progress->engine().m_bSucceeded.load(), 1);
            ExpectUpdated(*bus_->device(static_cast<std::size_t>(updated)));
            ++updated;
            Tick(page, kCompletionTimer);
            if (updated == kDevices) {
                page.OnCommand(ui::kIdCancel);
                return;
            }
            bus_->Unplug(bus_->slotCount() - 1, clock_.NowMs());
            PlugDevice({}, {}, clock_.NowMs() + 1000);
            while (!page.ended())
                Tick(page, kPollTimer);
        } else {
            page.OnCommand(ui::kIdOk);
        }
    });
    bool ended = false;
    const auto status = ui::RunWizard(runner, std::make_unique<ui::WelcomeDlg>(context_),
                                      [&](int) { ended = true; });
    EXPECT_FALSE(status);
    EXPECT_FALSE(ended);
    EXPECT_EQ(updated, kDevices);
    EXPECT_EQ(runner.pages, (std::vector<int>{103, 105, 104, 104, 104, 104}));
}

TEST_F(WizardTest, AnEndRequestedWhileAPageRunsEndsTheProcessWithThatPageAlive) {
    ui::Page* running = nullptr;
    ScriptedRunner runner([&](ui::Page& page) {
        running = &page;
        if (page.Template().id == ui::kStartTemplate) {
            runner.endStatus = 1;
            return;
        }
        page.OnCommand(ui::kIdOk);
    });
    std::optional<int> endedWith;
    const auto status =
        ui::RunWizard(runner, std::make_unique<ui::WelcomeDlg>(context_), [&](int s) {
            endedWith = s;
            // Still the page that ran.
            EXPECT_EQ(running->Template().id, ui::kStartTemplate);
        });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(endedWith, 1);
    EXPECT_EQ(runner.pages, (std::vector<int>{103, 105}));
}

}  // namespace
}  // namespace updater::testing
