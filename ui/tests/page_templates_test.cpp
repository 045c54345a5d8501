/*
 * Checks the page templates. Each control's rectangle must fit inside its page, and no id other
 * than kIdStatic may repeat on a page. The two programs' progress pages must match control for
 * control, in id and position, except for the bar and the status, whose rectangles are pinned
 * exactly.
 */
#include <gtest/gtest.h>

#include <set>

#include "ui/page_templates.h"

namespace updater::ui {
namespace {

// Every control lies on its page, and no two addressed controls share an id.
TEST(PageTemplatesTest, ControlsLieOnTheirPageWithDistinctIds) {
    for (const PageTemplate* page :
         {&WelcomePageTemplate(), &StartPageTemplate(), &ProgressPageTemplate(Variant::Update),
          &ProgressPageTemplate(Variant::Direct)}) {
        std::set<int> ids;
        for (const auto& control : page->controls) {
            EXPECT_LE(control.rect.x + control.rect.width, page->width) << page->id;
            EXPECT_LE(control.rect.y + control.rect.height, page->height) << page->id;
            // Any number of controls may share kIdStatic, so it is left out of the uniqueness
            // check.
            if (control.id != kIdStatic) {
                // insert returns false for an id that is already in the set.
                EXPECT_TRUE(ids.insert(control.id).second) << page->id << " " << control.id;
            }
        }
    }
}

TEST(PageTemplatesTest, ProgressPageOfEachProgramDiffersInBarAndStatusOnly) {
    const auto& update = ProgressPageTemplate(Variant::Update);
    const auto& direct = ProgressPageTemplate(Variant::Direct);
    // The controls are compared index by index, so both lists must also be in the same order.
    ASSERT_EQ(update.controls.size(), direct.controls.size());
    for (std::size_t i = 0; i < update.controls.size(); ++i) {
        const auto& u = update.controls[i];
        const auto& d = direct.controls[i];
        EXPECT_EQ(u.id, d.id);
        if (u.id != kIdProgressBar && u.id != kIdStatus) {
            EXPECT_EQ(u.rect, d.rect) << u.id;
        }
    }
    EXPECT_EQ(direct.Find(kIdProgressBar)->rect, (DialogRect{84, 79, 175, 14}));
    EXPECT_EQ(direct.Find(kIdStatus)->rect, (DialogRect{84, 56, 176, 16}));
    EXPECT_EQ(update.Find(kIdProgressBar)->rect, (DialogRect{85, 89, 175, 14}));
    EXPECT_EQ(update.Find(kIdStatus)->rect, (DialogRect{84, 65, 176, 17}));
}

}  // namespace
}  // namespace updater::ui
