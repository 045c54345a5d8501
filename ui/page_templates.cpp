/*
 * Builds the three page layouts (welcome, start and progress) as lists of controls in dialog units
 * and hands each out by const reference. Each layout is made once per process, in a function-local
 * static. The progress layout comes in two forms that differ only in where the bar and the status
 * line sit, and ProgressPageTemplate picks one by variant. Find looks up a control by id in
 * creation order.
 */
#include "ui/page_templates.h"

namespace updater::ui {

namespace {

// The bitmap panel style that all three pages share: a sunken frame, with the image at its real
// size.
constexpr std::uint32_t kBitmapStyle = kSunken | kRealSizeImage;
constexpr const char* kWelcomeGroup = "Welcome to use updata program:";

PageTemplate MakeWelcome() {
    PageTemplate page;
    page.id = kWelcomeTemplate;
    page.width = 267;
    page.height = 191;
    // Controls are listed in creation and tab order. The OK button carries kDefaultButton, so
    // Enter presses Next.
    page.controls = {
        {kIdOk, ControlKind::PushButton, "Next(&N)", {144, 167, 50, 14}, kTabStop | kDefaultButton},
        {kIdCancel, ControlKind::PushButton, "Cancel(&C)", {206, 167, 50, 14}, kTabStop},
        {kIdReadme,
         ControlKind::EditBox,
         "",
         {87, 22, 171, 124},
         kBorder | kTabStop | kMultiline | kReadOnly | kAutoVScroll | kAutoHScroll | kWantReturn},
        {kIdStatic, ControlKind::BitmapPanel, "", {0, 0, 79, 155}, kBitmapStyle},
        {kIdStatic, ControlKind::GroupBox, kWelcomeGroup, {81, 8, 182, 147}, 0},
    };
    return page;
}

PageTemplate MakeStart() {
    PageTemplate page;
    page.id = kStartTemplate;
    page.width = 334;
    page.height = 191;
    page.controls = {
        {kIdOk,
         ControlKind::PushButton,
         "Start(&S)",
         {220, 165, 50, 14},
         kTabStop | kDefaultButton},
        {kIdCancel, ControlKind::PushButton, "Cancel(&C)", {280, 165, 50, 14}, kTabStop},
        {kIdStatic, ControlKind::BitmapPanel, "", {0, 0, 79, 155}, kBitmapStyle},
        {kIdStatic, ControlKind::GroupBox, kWelcomeGroup, {81, 8, 249, 147}, 0},
        {kIdStatic,
         ControlKind::StaticText,
         "Please connect USB cable to device first",
         {86, 109, 234, 8},
         kGroupStart},
        {kIdContinuous,
         ControlKind::CheckBox,
         "Continuous upgrade mode (suitable for multiple devices ):",
         {85, 130, 240, 10},
         kTabStop},
    };
    return page;
}

// Only the bar and the status line depend on the variant: for Direct the bar is at y 79 rather
// than 89, and the status line is at y 56 with height 16 rather than 65 with 17.
PageTemplate MakeProgress(Variant variant) {
    const bool direct = variant == Variant::Direct;
    PageTemplate page;
    page.id = kProgressTemplate;
    page.width = 267;
    page.height = 191;
    // This page has no OK button, so Other device is the one that carries the default style.
    page.controls = {
        {kIdOtherDevice,
         ControlKind::PushButton,
         "Other device",
         {7, 167, 50, 14},
         kTabStop | kDefaultButton},
        {kIdCancel, ControlKind::PushButton, "Quit(&C)", {206, 167, 50, 14}, kTabStop},
        {kIdStatic, ControlKind::BitmapPanel, "", {0, 0, 78, 154}, kBitmapStyle},
        {kIdProgressBar, ControlKind::ProgressBar, "Progress1",
         direct ? DialogRect{84, 79, 175, 14} : DialogRect{85, 89, 175, 14}, kBorder},
        {kIdStatus, ControlKind::StaticText, "Progress:",
         direct ? DialogRect{84, 56, 176, 16} : DialogRect{84, 65, 176, 17}, kGroupStart},
        {kIdTopLine, ControlKind::StaticText, "", {79, 7, 181, 8}, kGroupStart},
        // Three lines below the bar, as wide as it: the whole continuous-mode hint fits.
        {kIdHint, ControlKind::StaticText, "", {84, 106, 176, 24}, kGroupStart},
    };
    return page;
}

}  // namespace

// Returns the first control with the id, or null when none has it. kIdStatic never matches,
// because several controls share -1.
const ControlTemplate* PageTemplate::Find(int controlId) const {
    for (const auto& control : controls) {
        if (control.id == controlId && controlId != kIdStatic)
            return &control;
    }
    return nullptr;
}

const PageTemplate& WelcomePageTemplate() {
    // A function-local static, so it is built on the first call only, and C++11 makes that first
    // build thread-safe.
    static const PageTemplate kPage = MakeWelcome();
    return kPage;
}

const PageTemplate& StartPageTemplate() {
    static const PageTemplate kPage = MakeStart();
    return kPage;
}

const PageTemplate& ProgressPageTemplate(Variant variant) {
    // Both forms are built on the first call, whichever variant that call asks for.
    static const PageTemplate kUpdate = MakeProgress(Variant::Update);
    static const PageTemplate kDirect = MakeProgress(Variant::Direct);
    return variant == Variant::Direct ? kDirect : kUpdate;
}

}  // namespace updater::ui
