/*
 * Tests DialogTemplate by building each page with the real dialog manager. Each page is created
 * modeless with a procedure that handles nothing, so only the template shapes the windows. The
 * tests check the frame's title, styles, font and client size, and then walk the child windows in
 * order. Each child is compared with its control template for id, class, style bits, text and
 * pixel rectangle. A derived fixture renders the progress page's hint in the control's own font
 * and checks that it fits and lies between the bar and the Cancel button.
 */
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/page_messages.h"
#include "ui/page_templates.h"
#include "ui/win32/dialog_template.h"
#include "ui/win32/wide_text.h"

namespace updater::ui::win32 {
namespace {

// Returning TRUE for WM_INITDIALOG lets the dialog manager give the focus as usual. Every other
// message goes to default handling.
INT_PTR CALLBACK QuietProcedure(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The dialog manager builds each page from the bytes of DialogTemplate: a wrong alignment, class,
// style or text shows up in the windows it makes.
class PageDialogTemplateTest : public ::testing::TestWithParam<const PageTemplate*> {
  protected:
    // Registers the progress bar class once for the suite. Otherwise the dialog manager could not
    // make the msctls_progress32 child, and creation of the progress pages would fail.
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
    }
    void SetUp() override {
        // Each test gets a freshly built template and its own dialog window, which TearDown
        // destroys.
        bytes_ = DialogTemplate(*GetParam());
        dialog_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<LPCDLGTEMPLATEW>(bytes_.data()),
                                             nullptr, &QuietProcedure, 0);
        // A null window means the template was rejected. The last error is printed to help tell
        // why.
        ASSERT_NE(dialog_, nullptr) << GetLastError();
    }
    void TearDown() override {
        if (dialog_ != nullptr)
            DestroyWindow(dialog_);
    }

    static std::string Text(HWND window) {
        wchar_t text[256] = {};
        // Texts longer than 255 characters come back truncated.
        GetWindowTextW(window, text, 256);
        return Utf8(text);
    }
    static std::string ClassOf(HWND window) {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        return Utf8(name);
    }
    // The control's rectangle in the dialog's client area, in pixels.
    RECT PlacedRect(HWND control) const {
        RECT rect;
        GetWindowRect(control, &rect);
        // Converting the two corner points from screen coordinates gives the rectangle relative to
        // the dialog's client area.
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    std::vector<std::uint32_t> bytes_;
    HWND dialog_ = nullptr;
};

TEST_P(PageDialogTemplateTest, PageFrameHasTitleFontAndStyle) {
    const PageTemplate& page = *GetParam();
    EXPECT_EQ(Text(dialog_), "Updata tools V1.2");
    const auto style = static_cast<DWORD>(GetWindowLongW(dialog_, GWL_STYLE));
    // PageStyle sets no minimise or maximise box, so neither may appear on the frame.
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU), WS_POPUP | WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
    // This extended style comes from the header of DialogTemplate.
    EXPECT_NE(GetWindowLongW(dialog_, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0)), sizeof(font),
               &font);
    // The font read back from the dialog shows that the DS_SETFONT fields were parsed at the right
    // offsets.
    EXPECT_EQ(Utf8(font.lfFaceName), page.fontFace);

    RECT size{0, 0, page.width, page.height};
    // Converts the page size from dialog units to pixels using the dialog's font. The client area
    // must match exactly.
    MapDialogRect(dialog_, &size);
    RECT client;
    GetClientRect(dialog_, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
}

TEST_P(PageDialogTemplateTest, EveryControlIsMadeInOrderWithItsClassTextStyleAndPlace) {
    const PageTemplate& page = *GetParam();
    // Children are walked in creation order, which must follow the order of page.controls.
    HWND control = GetWindow(dialog_, GW_CHILD);
    for (const ControlTemplate& expected : page.controls) {
        ASSERT_NE(control, nullptr) << "control " << expected.id << " of page " << page.id;
        // Only the low 16 bits of the ids are compared.
        EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(control)), static_cast<WORD>(expected.id));
        const std::string className = ClassOf(control);
        switch (expected.kind) {
            case ControlKind::PushButton:
            case ControlKind::GroupBox:
            case ControlKind::CheckBox:
                EXPECT_EQ(className, "Button");
                break;
            case ControlKind::EditBox:
                EXPECT_EQ(className, "Edit");
                break;
            case ControlKind::BitmapPanel:
            case ControlKind::StaticText:
                EXPECT_EQ(className, "Static");
                break;
            case ControlKind::ProgressBar:
                EXPECT_EQ(className, "msctls_progress32");
                break;
        }
        const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
        // Every bit ControlStyle sets, apart from visible and border, must be present. Extra bits
        // added by the window itself are allowed.
        const DWORD wanted = ControlStyle(expected) & ~static_cast<DWORD>(WS_VISIBLE | WS_BORDER);
        EXPECT_EQ(style & wanted, wanted) << "control " << expected.id << " of page " << page.id;
        // The border is accepted either as WS_BORDER or as an edge extended style.
        if ((expected.style & kBorder) != 0 && expected.kind != ControlKind::ProgressBar) {
            // An edit box turns its border into an edge; a themed bar draws its own.
            const auto extended = static_cast<DWORD>(GetWindowLongW(control, GWL_EXSTYLE));
            EXPECT_TRUE((style & WS_BORDER) != 0 ||
                        (extended & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) != 0)
                << "control " << expected.id << " of page " << page.id;
        }

        // Only the loaded bitmap's size is checked for the panel, not the control's rectangle.
        if (expected.kind == ControlKind::BitmapPanel) {
            // Bitmap 130 of the program, at its real size.
            auto* bitmap =
                reinterpret_cast<HBITMAP>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
            ASSERT_NE(bitmap, nullptr);
            BITMAP info{};
            GetObjectW(bitmap, sizeof(info), &info);
            EXPECT_EQ(info.bmWidth, kPageBitmapWidth);
            EXPECT_EQ(info.bmHeight, kPageBitmapHeight);
        } else {
            // Only the progress bar's text is left unchecked.
            if (expected.kind != ControlKind::ProgressBar) {
                EXPECT_EQ(Text(control), expected.text);
            }
            // The dialog manager turns the position and the size into pixels one by one.
            RECT units{expected.rect.x, expected.rect.y, expected.rect.width, expected.rect.height};
            MapDialogRect(dialog_, &units);
            const RECT placed = PlacedRect(control);
            EXPECT_EQ(placed.left, units.left) << "control " << expected.id;
            EXPECT_EQ(placed.top, units.top) << "control " << expected.id;
            EXPECT_EQ(placed.right - placed.left, units.right) << "control " << expected.id;
            EXPECT_EQ(placed.bottom - placed.top, units.bottom) << "control " << expected.id;
        }
        // The next sibling is the next control in creation order.
        control = GetWindow(control, GW_HWNDNEXT);
    }
    // A leftover child means the window made more controls than the template lists.
    EXPECT_EQ(control, nullptr) << "more controls than the template of page " << page.id;
}

// The continuous-mode hint of the progress page, as the dialog manager builds the page: the
// whole text fits its control in the page font, word-wrapped as the static control draws it, and
// the control lies below the bar, clear of the buttons.
class ProgressHintTest : public PageDialogTemplateTest {};

// Sets the hint's text and measures it with DT_CALCRECT. The width is fixed to the control's
// client width, so the wrapped height comes back in needed.bottom.
TEST_P(ProgressHintTest, TheWholeHintFitsItsControl) {
    HWND hint = GetDlgItem(dialog_, kIdHint);
    ASSERT_NE(hint, nullptr);
    SetWindowTextW(hint, Wide(msg::kNextDeviceHint).c_str());
    RECT client;
    GetClientRect(hint, &client);
    HDC dc = GetDC(hint);
    // The control's own font must be selected into the device context for the measure to match the
    // drawing. The old object is restored before the context is released.
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hint, WM_GETFONT, 0, 0)));
    RECT needed = {0, 0, client.right, 0};
    const std::wstring text = Wide(msg::kNextDeviceHint);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
              DT_CALCRECT | DT_WORDBREAK | DT_LEFT | DT_NOPREFIX);
    SelectObject(dc, before);
    ReleaseDC(hint, dc);
    // A single word wider than the control shows up here, because word breaking cannot split it.
    EXPECT_LE(needed.right, client.right);
    EXPECT_LE(needed.bottom, client.bottom)
        << "the hint needs " << needed.bottom << " pixels, its control has " << client.bottom;

    const RECT place = PlacedRect(hint);
    // The hint must lie entirely below the progress bar and above the Cancel button.
    EXPECT_GE(place.top, PlacedRect(GetDlgItem(dialog_, kIdProgressBar)).bottom);
    EXPECT_LE(place.bottom, PlacedRect(GetDlgItem(dialog_, kIdCancel)).top);
}

// Only the two progress page variants hold the hint. Each variant is named by which template it
// is.
INSTANTIATE_TEST_SUITE_P(ProgressPages, ProgressHintTest,
                         ::testing::Values(&ProgressPageTemplate(Variant::Update),
                                           &ProgressPageTemplate(Variant::Direct)),
                         [](const ::testing::TestParamInfo<const PageTemplate*>& param) {
                             return std::string(
                                 param.param == &ProgressPageTemplate(Variant::Direct) ? "Direct"
                                                                                       : "Update");
                         });

// The welcome, start and both progress templates are built. The Direct suffix keeps the names of
// the two progress templates apart.
INSTANTIATE_TEST_SUITE_P(Pages, PageDialogTemplateTest,
                         ::testing::Values(&WelcomePageTemplate(), &StartPageTemplate(),
                                           &ProgressPageTemplate(Variant::Update),
                                           &ProgressPageTemplate(Variant::Direct)),
                         [](const ::testing::TestParamInfo<const PageTemplate*>& param) {
                             const PageTemplate& page = *param.param;
                             return "Template" + std::to_string(page.id) +
                                    (&page == &ProgressPageTemplate(Variant::Direct) ? "Direct"
                                                                                     : "");
                         });

}  // namespace
}  // namespace updater::ui::win32
