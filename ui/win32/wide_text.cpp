/*
 * Thin wrappers that hand each conversion to the app's wide-string helpers.
 */
#include "ui/win32/wide_text.h"

#include "app/win32/wide_string.h"

namespace updater::ui::win32 {

std::wstring Wide(std::string_view utf8) {
    return WideFromUtf8(utf8);
}

std::string Utf8(std::wstring_view wide) {
    return Utf8FromWide(wide);
}

}  // namespace updater::ui::win32
