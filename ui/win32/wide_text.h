#pragma once

#include <string>
#include <string_view>

namespace updater::ui::win32 {

// The program's texts are UTF-8; the window system's wide calls take UTF-16.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace updater::ui::win32
