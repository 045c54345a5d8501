#pragma once

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

#include "ui/page_templates.h"

namespace updater::ui::qt {

// Points the page font's family at a Song-style CJK font: loads the fontconfig alias file
// that lies beside the program, or in the program's data directory when it is installed,
// unless the user gave a configuration of their own. Call before the QApplication exists.
void InstallPageFontAlias(const QString& programDirectory);

// The pages' font, "宋体" at 10 points, in pixels as at 96 dots per inch.
QFont PageFont();

// Dialog units of `font` turned into pixels, as the dialog manager does: a horizontal unit is
// a quarter of the average character width, a vertical one an eighth of the character height.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    QRect ToPixels(const DialogRect& rect) const;
    int X(int units) const;
    int Y(int units) const;

  private:
    int baseX_;
    int baseY_;
};

// Bitmap 130: the picture on the left of every page.
QPixmap PageBitmap();

}  // namespace updater::ui::qt
