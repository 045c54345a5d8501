#include <gtest/gtest.h>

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
        const bool shown = page.OnInitDialog();
        if (shown)
            script_(page);
        --depth_;
        if (const auto status = page.exitStatus())
            return status;
        if (!shown)
            return 1;
        EXPECT_TRUE(page.ended());
        return std::nullopt;
    }

    std::vector<int> pages;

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
            EXPECT_TRUE(progress->engine().outcome().updated());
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
    EXPECT_EQ(ui::RunWizard(runner, std::make_unique<ui::WelcomeDlg>(context_)), 0);
    EXPECT_EQ(updated, kDevices);
    EXPECT_EQ(runner.pages, (std::vector<int>{103, 105, 104, 104, 104, 104}));
}

// A package that cannot be used, and a declined update of a device that has the package's
// version, end the wizard with status 1 once the page concerned has ended, its worker with it.
TEST_F(WizardTest, APagesExitStatusEndsTheWizard) {
    emu::DeviceConfig sameVersion;
    sameVersion.version = {'P', '1', '0', '0', 'S', 'S', '2', '0', '0', 'C', 'M', '3', '0', '0'};
    PlugDevice(sameVersion);
    ScriptedRunner runner([&](ui::Page& page) {
        if (auto* progress = dynamic_cast<ui::ProgressDlg*>(&page)) {
            progress->engine().Join();  // the recording services answer No
            page.OnMessage(ui::kWorkerDoneMessage);
            return;
        }
        page.OnCommand(ui::kIdOk);
    });
    EXPECT_EQ(ui::RunWizard(runner, std::make_unique<ui::WelcomeDlg>(context_)), 1);
    EXPECT_EQ(runner.pages, (std::vector<int>{103, 105, 104}));
    EXPECT_EQ(pageServices_.messageTexts(), std::vector<std::string>{kSameVersionQuestion});

    ScriptedRunner unusable([](ui::Page& page) { page.OnCommand(ui::kIdOk); });
    context_.files = {dir_.Write(kPackageFileName, "too short"), {}};
    EXPECT_EQ(ui::RunWizard(unusable, std::make_unique<ui::WelcomeDlg>(context_)), 1);
    EXPECT_EQ(unusable.pages, std::vector<int>{103});
}

}  // namespace
}  // namespace updater::testing
