/*
 * Computes where a page window goes and moves it there. PagePlace centres the page on the previous
 * page's rectangle, or on the work area for the first page, and then clamps it to the work area.
 * PlacePage reads the window's current frame and finds the work area of the monitor concerned. It
 * then moves the window without resizing it.
 */
#include "ui/win32/page_placement.h"

#include <algorithm>

namespace updater::ui::win32 {

namespace {

// The start of a span of `length` centred on `centre`, kept within [low, high) where it fits.
LONG Centred(LONG length, LONG centre, LONG low, LONG high) {
    // Clamping to high - length first and then to low means that a span longer than the range
    // starts at low. For example, a length of 1200 with centre 500 in [0, 1000) gives start -100,
    // then -200, then 0.
    const LONG start = centre - length / 2;
    return std::max(low, std::min(start, high - length));
}

}  // namespace

RECT PagePlace(SIZE size, const RECT& workArea, const std::optional<RECT>& pageBefore) {
    // Only the centre of the previous page is used, so a page of another size keeps the same
    // centre.
    const RECT& around = pageBefore ? *pageBefore : workArea;
    const LONG centreX = around.left + (around.right - around.left) / 2;
    const LONG centreY = around.top + (around.bottom - around.top) / 2;
    const LONG left = Centred(size.cx, centreX, workArea.left, workArea.right);
    const LONG top = Centred(size.cy, centreY, workArea.top, workArea.bottom);
    return {left, top, left + size.cx, top + size.cy};
}

void PlacePage(HWND window, const std::optional<RECT>& pageBefore) {
    RECT frame;
    if (!GetWindowRect(window, &frame))
        return;
    // If there is no monitor or no monitor info, the system work area is used. If even that fails,
    // the window stays where the dialog manager put it.
    HMONITOR monitor = pageBefore ? MonitorFromRect(&*pageBefore, MONITOR_DEFAULTTOPRIMARY)
                                  : MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    RECT workArea;
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
        workArea = info.rcWork;
    } else if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0)) {
        return;
    }
    const SIZE size{frame.right - frame.left, frame.bottom - frame.top};
    const RECT place = PagePlace(size, workArea, pageBefore);
    SetWindowPos(window, nullptr, place.left, place.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace updater::ui::win32
