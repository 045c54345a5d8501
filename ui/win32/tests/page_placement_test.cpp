#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ui/page.h"
#include "ui/page_templates.h"
#include "ui/win32/page_placement.h"
#include "ui/win32/win32_page_runner.h"
#include "ui/win32/win32_window_services.h"
#include "ui/wizard.h"
#include "ui/wizard_session.h"

namespace updater::ui::win32 {
namespace {

constexpr int kLookTimer = 1;

// A page that notes where its window is once it is on the screen, lets `move` act on it (as a
// user dragging it), and ends, naming the next page of `chain`.
class PlacedPage final : public Page {
  public:
    PlacedPage(PageContext& context, Win32WindowServices& services,
               std::vector<const PageTemplate*> chain, std::vector<RECT>& places,
               std::function<void(HWND)> move)
        : Page(context),
          services_(services),
          chain_(std::move(chain)),
          places_(places),
          move_(std::move(move)) {}

    const PageTemplate& Template() const override { return *chain_.front(); }
    bool OnInitDialog() override {
        services().StartTimer(kLookTimer, 10);
        return true;
    }
    void OnTimer(int) override {
        services().StopTimer(kLookTimer);
        HWND window = services_.currentPage()->window();
        RECT place;
        GetWindowRect(window, &place);
        places_.push_back(place);
        if (move_)
            move_(window);
        std::vector<const PageTemplate*> rest(chain_.begin() + 1, chain_.end());
        if (rest.empty()) {
            EndRun(PageResult::Ok);
        } else {
            EndAndRun(std::make_unique<PlacedPage>(context(), services_, std::move(rest), places_,
                                                   move_));
        }
    }

  private:
    Win32WindowServices& services_;
    std::vector<const PageTemplate*> chain_;
    std::vector<RECT>& places_;
    std::function<void(HWND)> move_;
};

POINT Centre(const RECT& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

RECT WorkArea() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// The pages of a wizard run, one after another: the welcome page (267 units wide), the start
// page (334) and the progress page (267). `move` acts on each page's window while it shows.
std::vector<RECT> RunPages(const std::function<void(HWND)>& move = {}) {
    Win32WindowServices services(nullptr);
    WizardSession wizard;
    PageContext context{services,    Variant::Update, {},          wizard.package,
                        wizard.link, wizard.session,  wizard.cycle};
    std::vector<RECT> places;
    Win32PageRunner runner(services);
    const std::vector<const PageTemplate*> chain = {&WelcomePageTemplate(), &StartPageTemplate(),
                                                    &ProgressPageTemplate(Variant::Update)};
    RunWizard(runner, std::make_unique<PlacedPage>(context, services, chain, places, move));
    return places;
}

// Each page comes up centred on the work area of the screen, the next one where the one before
// was: a page of another size keeps the centre.
TEST(PagePlacementTest, EveryPageIsCentredOnTheWorkArea) {
    const std::vector<RECT> places = RunPages();
    ASSERT_EQ(places.size(), 3u);
    const POINT area = Centre(WorkArea());
    for (std::size_t i = 0; i < places.size(); ++i) {
        const POINT centre = Centre(places[i]);
        EXPECT_NEAR(centre.x, area.x, 1) << "page " << i;
        EXPECT_NEAR(centre.y, area.y, 1) << "page " << i;
    }
    // The start page is wider than the welcome page.
    EXPECT_GT(places[1].right - places[1].left, places[0].right - places[0].left);
}

// A page that the user moved hands its place on to the next page (which still fits the screen
// there).
TEST(PagePlacementTest, TheNextPageTakesThePlaceOfAMovedOne) {
    int moves = 0;
    const std::vector<RECT> places = RunPages([&moves](HWND window) {
        if (moves++ == 0)
            SetWindowPos(window, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    });
    ASSERT_EQ(places.size(), 3u);
    const POINT moved = {200 + (places[0].right - places[0].left) / 2,
                         150 + (places[0].bottom - places[0].top) / 2};
    for (std::size_t i = 1; i < places.size(); ++i) {
        const POINT centre = Centre(places[i]);
        EXPECT_NEAR(centre.x, moved.x, 1) << "page " << i;
        EXPECT_NEAR(centre.y, moved.y, 1) << "page " << i;
    }
}

// Where a page goes, whatever the screen: centred, and kept inside the work area.
TEST(PagePlaceTest, CentredAndKeptInsideTheWorkArea) {
    const RECT area{0, 0, 1000, 700};
    struct Case {
        const char* name;
        SIZE size;
        std::optional<RECT> before;
        RECT place;
    };
    const Case cases[] = {
        {"first page", {400, 300}, std::nullopt, {300, 200, 700, 500}},
        {"after a page of another size",
         {600, 300},
         RECT{300, 200, 700, 500},
         {200, 200, 800, 500}},
        {"after a page near the left edge", {600, 300}, RECT{0, 0, 400, 300}, {0, 0, 600, 300}},
        {"after a page near the bottom right",
         {600, 300},
         RECT{600, 400, 1000, 700},
         {400, 400, 1000, 700}},
        {"larger than the work area", {1200, 800}, std::nullopt, {0, 0, 1200, 800}},
    };
    const RECT offset{100, 50, 1100, 750};  // a work area that does not start at 0
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT place = PagePlace(c.size, area, c.before);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.right, c.place.right);
        EXPECT_EQ(place.bottom, c.place.bottom);
    }
    const RECT shifted = PagePlace({400, 300}, offset, std::nullopt);
    EXPECT_EQ(shifted.left, 400);
    EXPECT_EQ(shifted.top, 250);
}

}  // namespace
}  // namespace updater::ui::win32
