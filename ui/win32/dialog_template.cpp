/*
 * Serialises a page template into the in-memory extended dialog template that
 * DialogBoxIndirectParamW and CreateDialogIndirectParamW read. TemplateWriter collects 16-bit
 * words and packs them into 32-bit units at the end, so the buffer starts DWORD-aligned.
 * DialogTemplate writes the header, the page font and then one item per control, in the page's
 * order. ControlStyle maps the page's own style bits to window and control styles, and the item
 * writer and the tests both use it.
 */
#include "ui/win32/dialog_template.h"

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <string>

#include "ui/win32/wide_text.h"

namespace updater::ui::win32 {

namespace {

// The predefined window classes, by their ordinals in a dialog template.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr BYTE kDefaultCharset = 1;

// Writes a dialog template word by word.
class TemplateWriter {
  public:
    void Word(WORD value) { words_.push_back(value); }
    void Dword(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    // Writes the text as UTF-16 code units followed by a terminating zero word, which is how the
    // template stores strings.
    void Text(const std::string& utf8) {
        for (wchar_t c : Wide(utf8))
            Word(static_cast<WORD>(c));
        Word(0);
    }
    // A leading 0xFFFF word tells the dialog manager that a number follows in place of a string: a
    // predefined class here, or a resource for the bitmap panel.
    void Ordinal(WORD ordinal) {
        Word(0xFFFF);
        Word(ordinal);
    }
    // Alignment is measured from the start of the buffer, so an even word count means the next
    // word is on a DWORD boundary. For example, after 3 words one zero word is added.
    void AlignDword() {
        if (words_.size() % 2 != 0)
            Word(0);
    }
    // Pads to an even count so that every word lands in a 32-bit unit. For example, 7 words become
    // 8, which are copied unchanged as 4 units.
    std::vector<std::uint32_t> Finish() {
        AlignDword();
        std::vector<std::uint32_t> out(words_.size() / 2);
        std::memcpy(out.data(), words_.data(), words_.size() * sizeof(WORD));
        return out;
    }

  private:
    std::vector<WORD> words_;
};

// Each item must start on a DWORD boundary. The fields then follow the extended item layout: help
// id, extended style, style, position and size in dialog units, a 32-bit id, the class, the title
// and the creation-data size.
void WriteControl(TemplateWriter& out, const ControlTemplate& control) {
    out.AlignDword();
    out.Dword(0);  // help id
    out.Dword(0);  // extended style
    out.Dword(ControlStyle(control));
    // The rectangle is stored in 16-bit fields, so only the low 16 bits of each value are kept.
    out.Word(static_cast<WORD>(control.rect.x));
    out.Word(static_cast<WORD>(control.rect.y));
    out.Word(static_cast<WORD>(control.rect.width));
    out.Word(static_cast<WORD>(control.rect.height));
    out.Dword(static_cast<DWORD>(control.id));
    switch (control.kind) {
        case ControlKind::PushButton:
        case ControlKind::GroupBox:
        case ControlKind::CheckBox:
            out.Ordinal(kButtonClass);
            break;
        case ControlKind::EditBox:
            out.Ordinal(kEditClass);
            break;
        case ControlKind::BitmapPanel:
        case ControlKind::StaticText:
            out.Ordinal(kStaticClass);
            break;
        // The progress bar has no predefined ordinal, so its class goes in by name. The class must
        // be registered before a dialog holding it is made.
        case ControlKind::ProgressBar:
            out.Text("msctls_progress32");
            break;
    }
    // For an SS_BITMAP static, an ordinal title names the bitmap resource to load, not text.
    if (control.kind == ControlKind::BitmapPanel) {
        out.Ordinal(static_cast<WORD>(kPageBitmap));
    } else {
        out.Text(control.text);
    }
    // A zero size means no creation data follows the item.
    out.Word(0);  // no creation data
}

}  // namespace

std::uint32_t PageStyle() {
    return WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
}

// Starts every control as a visible child, then adds the shared tab, group and border bits. After
// that it adds the bits of the control's kind. Bits that do not apply to a kind are ignored: for
// example, kMultiline on a push button adds nothing.
std::uint32_t ControlStyle(const ControlTemplate& control) {
    DWORD style = WS_CHILD | WS_VISIBLE;
    const std::uint32_t bits = control.style;
    if ((bits & kTabStop) != 0)
        style |= WS_TABSTOP;
    if ((bits & kGroupStart) != 0)
        style |= WS_GROUP;
    if ((bits & kBorder) != 0)
        style |= WS_BORDER;
    switch (control.kind) {
        case ControlKind::PushButton:
            // Only a button flagged kDefaultButton becomes the default button. All others are
            // plain push buttons.
            style |= (bits & kDefaultButton) != 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            break;
        case ControlKind::CheckBox:
            style |= BS_AUTOCHECKBOX;
            break;
        case ControlKind::GroupBox:
            style |= BS_GROUPBOX;
            break;
        case ControlKind::EditBox:
            if ((bits & kMultiline) != 0)
                style |= ES_MULTILINE;
            if ((bits & kReadOnly) != 0)
                style |= ES_READONLY;
            if ((bits & kAutoVScroll) != 0)
                style |= ES_AUTOVSCROLL;
            if ((bits & kAutoHScroll) != 0)
                style |= ES_AUTOHSCROLL;
            if ((bits & kWantReturn) != 0)
                style |= ES_WANTRETURN;
            break;
        case ControlKind::BitmapPanel:
            style |= SS_BITMAP;
            if ((bits & kRealSizeImage) != 0)
                style |= SS_REALSIZEIMAGE;
            if ((bits & kSunken) != 0)
                style |= SS_SUNKEN;
            break;
        case ControlKind::StaticText:
            style |= SS_LEFT;
            break;
        case ControlKind::ProgressBar:
            break;
    }
    return style;
}

// The header comes first: version 1 and the 0xFFFF signature mark the extended layout. Then come
// the help id, extended style, style, item count, frame rectangle, menu, class and title.
std::vector<std::uint32_t> DialogTemplate(const PageTemplate& page) {
    TemplateWriter out;
    out.Word(1);       // version
    out.Word(0xFFFF);  // an extended template
    out.Dword(0);      // help id
    out.Dword(WS_EX_APPWINDOW);
    out.Dword(PageStyle());
    // This count must equal the number of items written below, because the dialog manager reads
    // exactly this many.
    out.Word(static_cast<WORD>(page.controls.size()));
    out.Word(0);  // x
    out.Word(0);  // y
    out.Word(static_cast<WORD>(page.width));
    out.Word(static_cast<WORD>(page.height));
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(page.title);
    // These font fields are present because PageStyle includes DS_SETFONT. The dialog manager
    // reads them only when that style is set.
    out.Word(static_cast<WORD>(page.fontPoints));
    out.Word(0);                                        // weight: normal
    out.Word(static_cast<WORD>(kDefaultCharset << 8));  // not italic, then the character set
    out.Text(page.fontFace);
    for (const auto& control : page.controls)
        WriteControl(out, control);
    return out.Finish();
}

}  // namespace updater::ui::win32
