#include "ui/qt/page_look.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdlib>

namespace updater::ui::qt {

namespace {
constexpr int kDotsPerInch = 96;
constexpr const char* kAliasFile = "fonts/page-font.conf";
}  // namespace

void InstallPageFontAlias(const QString& programDirectory) {
    if (std::getenv("FONTCONFIG_FILE") != nullptr)
        return;
    const QDir program(programDirectory);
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
    font.setPixelSize((kPageFontPoints * kDotsPerInch + 36) / 72);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    baseY_ = metrics.height();
}

int DialogUnits::X(int units) const {
    return (units * baseX_ + 2) / 4;
}

int DialogUnits::Y(int units) const {
    return (units * baseY_ + 4) / 8;
}

QRect DialogUnits::ToPixels(const DialogRect& rect) const {
    return QRect(X(rect.x), Y(rect.y), X(rect.width), Y(rect.height));
}

QPixmap PageBitmap() {
    QPixmap pixmap(kPageBitmapWidth, kPageBitmapHeight);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kPageBitmapHeight);
    sky.setColorAt(0, QColor(22, 74, 140));
    sky.setColorAt(1, QColor(120, 180, 230));
    painter.fillRect(pixmap.rect(), sky);
    // A chip on a board, with an arrow that writes into it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 110, 60));
    painter.drawRoundedRect(QRectF(18, 150, 100, 70), 6, 6);
    painter.setBrush(QColor(40, 40, 40));
    painter.drawRect(QRectF(43, 165, 50, 40));
    painter.setPen(QPen(QColor(210, 210, 210), 2));
    for (int pin = 0; pin < 5; ++pin) {
        const qreal y = 169 + pin * 8;
        painter.drawLine(QPointF(37, y), QPointF(43, y));
        painter.drawLine(QPointF(93, y), QPointF(99, y));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 200, 40));
    QPainterPath arrow;
    arrow.moveTo(58, 40);
    arrow.lineTo(78, 40);
    arrow.lineTo(78, 100);
    arrow.lineTo(96, 100);
    arrow.lineTo(68, 138);
    arrow.lineTo(40, 100);
    arrow.lineTo(58, 100);
    arrow.closeSubpath();
    painter.drawPath(arrow);
    return pixmap;
}

}  // namespace updater::ui::qt
