/*
 * Tests the wizard's first two pages, with no comment lines of their own. The welcome page loads
 * the package and readme, then hands over to the start page on Next. A package that is too short
 * ends the process with status 1 before the page shows. Cancel on either page ends the wizard with
 * no next page. The start page reads the continuous box as clicked, shows a no-device box per
 * variant on each press, and with a device present hands over to a progress page.
 */
#include <gtest/gtest.h>

#include "app/program_name.h"
#include "device/hid_link.h"
#include "ui/progress_page.h"
#include "ui/start_page.h"
#include "ui/tests/page_fixture.h"
#include "ui/welcome_page.h"

namespace updater::testing {
namespace {

using ui::StartDlg;
using ui::WelcomeDlg;

class WelcomeStartPageTest : public WizardStartTest {};

TEST_F(WelcomeStartPageTest, WelcomeShowsTheReadmeAndNextRunsTheStartPage) {
    // The readme is written with LF line breaks, and the check below expects the shown text to
    // carry CRLF.
    context_.files = {dir_.File(kPackageFileName), dir_.Write("readme.txt", "Line 1\nLine 2")};
    WelcomeDlg welcome(context_);
    // On failure, the boxes' texts are printed to show why the page refused to show.
    ASSERT_TRUE(welcome.OnInitDialog()) << ::testing::PrintToString(pageServices_.messageTexts());
    const auto text = pageServices_.welcomeText();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Line 1\r\nLine 2"), std::string::npos) << *text;

    welcome.OnCommand(ui::kIdOk);
    EXPECT_TRUE(welcome.ended());
    EXPECT_NE(dynamic_cast<StartDlg*>(welcome.TakeNext().get()), nullptr);
}

TEST_F(WelcomeStartPageTest, ABadPackageEndsTheProcessBeforeTheWelcomePageShows) {
    context_.files = {dir_.Write(kPackageFileName, "too short"), {}};
    WelcomeDlg welcome(context_);
    EXPECT_FALSE(welcome.OnInitDialog());
    EXPECT_EQ(welcome.exitStatus(), 1);
    EXPECT_FALSE(pageServices_.messages().empty());
}

TEST_F(WelcomeStartPageTest, CancelOnEitherPageEndsTheWizard) {
    WelcomeDlg welcome(context_);
    StartDlg start(context_);
    // Neither page is initialised first, so Cancel must end each page without OnInitDialog having
    // run.
    for (ui::Page* page : {static_cast<ui::Page*>(&welcome), static_cast<ui::Page*>(&start)}) {
        page->OnCommand(ui::kIdCancel);
        EXPECT_TRUE(page->ended());
        EXPECT_EQ(page->TakeNext(), nullptr);
    }
}

TEST_F(WelcomeStartPageTest, ContinuousModeFollowsTheCheckBoxsStateAtStart) {
    struct Case {
        std::vector<bool> clicks;  // the box's state after each click
        bool continuous;
    };
    PlugDevice();
    // Only the box's state after the last click counts: no clicks or {true, false} give false, and
    // {true} or {true, false, true} give true.
    for (const Case& c : {Case{{}, false}, Case{{true}, true}, Case{{true, false}, false},
                          Case{{true, false, true}, true}}) {
        StartDlg start(context_);
        for (bool checked : c.clicks) {
            pageServices_.SetChecked(ui::kIdContinuous, checked);
            start.OnCommand(ui::kIdContinuous);
        }
        start.OnCommand(ui::kIdOk);
        ASSERT_TRUE(start.ended());
        EXPECT_EQ(session_.continuous, c.continuous) << c.clicks.size() << " clicks";
        ASSERT_NE(cycle_.get(), nullptr);
        // pageServices_ outlives each case, so the box is unchecked again, or the next case would
        // start checked.
        pageServices_.SetChecked(ui::kIdContinuous, false);
    }
}

TEST_F(WelcomeStartPageTest, StartWithoutADeviceShowsEachProgramsBoxEveryTime) {
    struct Case {
        Variant variant;
        std::string text, caption;
        MessageOwner owner;
        unsigned language;
    };
    // The Update variant's box has no owner, the caption "Alarm" and a longer text; the Direct
    // variant's box is owned by the page and captioned with the program's name.
    const Case cases[] = {
        {Variant::Update,
         "No device, please connect usb cable to device ! \t\t\nNote: When connecting a "
         "computer USB, you must ensure that the device is turned off. \t\t",
         "Alarm", MessageOwner::None, 1033},
        {Variant::Direct, "No device, please connect usb cable to device !", ProgramName(),
         MessageOwner::Page, 0},
    };
    for (const Case& c : cases) {
        // Each variant must count only its own boxes.
        pageServices_.Clear();
        context_.variant = c.variant;
        StartDlg start(context_);
        // OK is pressed twice to show that each press brings a box again and the page stays open.
        start.OnCommand(ui::kIdOk);
        start.OnCommand(ui::kIdOk);
        EXPECT_FALSE(start.ended());
        const auto boxes = pageServices_.messages();
        ASSERT_EQ(boxes.size(), 2u);
        for (const auto& box : boxes) {
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.caption, c.caption);
            EXPECT_EQ(box.owner, c.owner);
            EXPECT_EQ(box.language, c.language);
            EXPECT_EQ(box.icon, MessageIcon::None);
            EXPECT_EQ(box.buttons, MessageButtons::Ok);
            EXPECT_FALSE(box.systemModal);
        }
    }
}

TEST_F(WelcomeStartPageTest, StartWithADeviceLeavesItOpenForTheProgressPage) {
    PlugDevice();
    StartDlg start(context_);
    start.OnCommand(ui::kIdOk);
    EXPECT_TRUE(start.ended());
    EXPECT_TRUE(pageServices_.messages().empty());
    EXPECT_TRUE(link_.devicePresent());
    EXPECT_NE(dynamic_cast<ui::ProgressDlg*>(start.TakeNext().get()), nullptr);
}

}  // namespace
}  // namespace updater::testing
