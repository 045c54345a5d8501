#pragma once

#include <windows.h>

#include <optional>

namespace updater::ui::win32 {

// Where a page of `size` (its whole window) goes on the screen: the first page centred on the
// work area (the screen less the taskbar), each later one centred where the page before it
// was, so that it takes that page's place; either way kept inside the work area, its top-left
// corner first when the page is larger.
RECT PagePlace(SIZE size, const RECT& workArea, const std::optional<RECT>& pageBefore);

// Moves the page's window `window` to its place, on the work area of the monitor that holds the
// page before (the primary one for the first page).
void PlacePage(HWND window, const std::optional<RECT>& pageBefore);

}  // namespace updater::ui::win32
