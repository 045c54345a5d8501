#pragma once

#include <cstdint>
#include <vector>

#include "ui/page_templates.h"

namespace updater::ui::win32 {

// `page` as an extended dialog template (DLGTEMPLATEEX and its items) in memory, as the dialog
// manager reads it from a resource: the page frame, the page font, the title and every control
// with its class, styles and rectangle in dialog units. The bitmap panel names bitmap
// resource kPageBitmap. The words are aligned as the dialog manager expects them, relative to
// the start of the returned buffer (which DWORD-aligns it).
std::vector<std::uint32_t> DialogTemplate(const PageTemplate& page);

// The window styles of one control of a page, and of the page itself.
std::uint32_t ControlStyle(const ControlTemplate& control);
std::uint32_t PageStyle();

}  // namespace updater::ui::win32
