/*
 * Supplies the look of the Qt pages: a fontconfig alias for the page font, the font itself, the
 * conversion from dialog units to pixels, and the bitmap on the left of each page.
 */
#include "ui/qt/page_look.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <cstdlib>

#include "ui/resources/page_picture.h"

namespace updater::ui::qt {

namespace {
constexpr int kDotsPerInch = 96;
constexpr const char* kAliasFile = "fonts/page-font.conf";
}  // namespace

void InstallPageFontAlias(const QString& programDirectory) {
    // A FONTCONFIG_FILE the user has already set is kept.
    if (std::getenv("FONTCONFIG_FILE") != nullptr)
        return;
    const QDir program(programDirectory);
    // The file beside the program is tried first, then the installed data directory; the first one
    // that exists is used.
    for (const QString& file :
         {program.filePath(kAliasFile),
          program.filePath(QStringLiteral(UPDATER_INSTALLED_DATA "/") + kAliasFile)}) {
        if (QFileInfo::exists(file)) {
            setenv("FONTCONFIG_FILE", QFile::encodeName(file).constData(), 1);
            return;
        }
    }
}

QFont PageFont() {
    QFont font(QString::fromUtf8(kPageFontFace));
    // Converts points to pixels, rounded: 10 × 96 = 960, plus 36 is 996, and 996 / 72 = 13.
    font.setPixelSize((kPageFontPoints * kDotsPerInch + 36) / 72);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Takes the average advance of the 52 letters and rounds its half up. For example, an advance
    // of 364 gives 14, so baseX_ is 7, and then X(50) = (350 + 2) / 4 = 88.
    baseX_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    baseY_ = metrics.height();
}

int DialogUnits::X(int units) const {
    return (units * baseX_ + 2) / 4;
}

int DialogUnits::Y(int units) const {
    // Rounds to the nearest pixel. With baseY_ 16, Y(14) = (224 + 4) / 8 = 28.
    return (units * baseY_ + 4) / 8;
}

QRect DialogUnits::ToPixels(const DialogRect& rect) const {
    return QRect(X(rect.x), Y(rect.y), X(rect.width), Y(rect.height));
}

QPixmap PageBitmap() {
    const Picture picture = PagePicture();
    const QImage image(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                       QImage::Format_RGB888);
    // copy() gives the pixmap its own pixels, because the QImage only wraps picture's buffer, and
    // that buffer goes away when the function returns.
    return QPixmap::fromImage(image.copy());
}

}  // namespace updater::ui::qt
