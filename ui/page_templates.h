#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/update_engine.h"
#include "ui/resource_ids.h"

namespace updater::ui {

// Control ids of the pages. Ids 1 and 2 are the OK and Cancel commands; -1 is a static
// control that the program never addresses.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdStatic = -1;
inline constexpr int kIdReadme = 1000;
inline constexpr int kIdProgressBar = 1003;
inline constexpr int kIdStatus = 1005;
inline constexpr int kIdTopLine = 1011;
inline constexpr int kIdOtherDevice = 1012;
inline constexpr int kIdContinuous = 1013;
inline constexpr int kIdHint = 1014;

inline constexpr int kWelcomeTemplate = 103;
inline constexpr int kProgressTemplate = 104;
inline constexpr int kStartTemplate = 105;
inline constexpr int kPageBitmap = UPDATER_PAGE_BITMAP;
inline constexpr int kPageBitmapWidth = 136;
inline constexpr int kPageBitmapHeight = 250;

inline constexpr const char* kPageTitle = "Updata tools V1.2";
// "宋体", the Song typeface of simplified Chinese systems.
inline constexpr const char* kPageFontFace = "\xE5\xAE\x8B\xE4\xBD\x93";
inline constexpr int kPageFontPoints = 10;

enum class ControlKind {
    PushButton,
    EditBox,
    BitmapPanel,  // a static control showing the page bitmap at its real size
    GroupBox,
    StaticText,  // left-aligned
    CheckBox,    // toggles itself when clicked
    ProgressBar,
};

// Control styles beyond the kind's own, as bits.
inline constexpr std::uint32_t kTabStop = 1u << 0;
inline constexpr std::uint32_t kDefaultButton = 1u << 1;
inline constexpr std::uint32_t kBorder = 1u << 2;
inline constexpr std::uint32_t kMultiline = 1u << 3;
inline constexpr std::uint32_t kReadOnly = 1u << 4;
inline constexpr std::uint32_t kAutoVScroll = 1u << 5;
inline constexpr std::uint32_t kAutoHScroll = 1u << 6;  // lines do not wrap
inline constexpr std::uint32_t kWantReturn = 1u << 7;
inline constexpr std::uint32_t kGroupStart = 1u << 8;
inline constexpr std::uint32_t kSunken = 1u << 9;
inline constexpr std::uint32_t kRealSizeImage = 1u << 10;

// A rectangle in dialog units of the page font.
struct DialogRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DialogRect&) const = default;
};

struct ControlTemplate {
    int id = kIdStatic;
    ControlKind kind = ControlKind::StaticText;
    std::string text;
    DialogRect rect;
    std::uint32_t style = 0;
};

// A page as the dialog manager builds it: frame, font and the controls in creation and tab
// order. Every page is a visible pop-up with a title bar and a close box but no minimise or
// maximise box, and has a taskbar entry of its own.
struct PageTemplate {
    int id = 0;
    int width = 0, height = 0;  // dialog units
    std::string title = kPageTitle;
    std::string fontFace = kPageFontFace;
    int fontPoints = kPageFontPoints;
    std::vector<ControlTemplate> controls;

    const ControlTemplate* Find(int controlId) const;
};

const PageTemplate& WelcomePageTemplate();
const PageTemplate& StartPageTemplate();
// update_direct's progress page has its bar and status line elsewhere.
const PageTemplate& ProgressPageTemplate(Variant variant);

}  // namespace updater::ui
