// The to-do menu icon follows the look it is drawn in.
#include "calendarui/TodoSettings.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>

#include <gtest/gtest.h>

namespace talvor {
namespace {

// The glyph's colour: its most opaque pixel.
QColor inkOf(const QIcon& icon) {
    const QImage image = icon.pixmap(32, 32).toImage();
    QColor ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (!ink.isValid() || c.alpha() > ink.alpha()) {
                ink = c;
            }
        }
    }
    return ink;
}

TEST(calendaruiTodoIcon, TheGlyphIsDrawnInTheTextColourOfTheLookAtHand) {
    const QPalette before = QApplication::palette();
    const QIcon icon = TodoSettings::icon(2);
    QPalette light = before;
    light.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(light);
    EXPECT_LT(inkOf(icon).lightness(), 60);

    // Made before the switch, as the menu's icon is: it reads on the dark look's menus.
    QPalette dark = before;
    dark.setColor(QPalette::WindowText, QColor(232, 232, 232));
    QApplication::setPalette(dark);
    EXPECT_GT(inkOf(icon).lightness(), 200);
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace talvor
