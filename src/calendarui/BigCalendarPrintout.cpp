/*
 * Paints the big calendar onto a printed sheet: the picture on top when it is shown, the months
 * below it. `paintSheet` takes a page size in points from `printSize` (or the shown size for 0
 * months), scales it to fit the sheet keeping its proportions, centres it, fills it with the
 * background colour and calls `draw`. For the print, `draw` switches the month grid's counts
 * across and down to the printed number of months. It restores them and rescales the day font
 * afterwards, so the window's own view is left as it was.
 */
#include "BigCalendarPrintout.h"

#include "DragView.h"
#include "myCalProView.h"
#include "ztCalendarController.h"

#include <QPainter>

#include <algorithm>

namespace talvor {

BigCalendarPrintout::BigCalendarPrintout(myCalProView& months, DragView& picture)
    : months_(months), picture_(picture) {}

// The picture counts only when its view is visible and holds an image.
bool BigCalendarPrintout::pictureShown() const {
    return !picture_.isHidden() && !picture_.image().isNull();
}

// Only 1, 3, 6 and 12 months have sizes; any other count gives an empty size.
QSizeF BigCalendarPrintout::printSize(int months, bool withPicture) {
    switch (months) {
        case 1:
            return withPicture ? QSizeF(450, 590) : QSizeF(450, 450);
        case 3:
            return withPicture ? QSizeF(768, 500) : QSizeF(768, 350);
        case 6:
            return withPicture ? QSizeF(715, 750) : QSizeF(715, 704);
        case 12:
            return withPicture ? QSizeF(1024, 968) : QSizeF(1186, 850);
        default:
            return {};
    }
}

void BigCalendarPrintout::draw(QPainter& painter, const QRectF& target, int months) {
    myCalSettings& settings = months_.calSettings();
    // Kept so that the counts can be put back after drawing.
    const ztCalendarController::Counts kept{settings.cntH(), settings.cntV()};
    if (months > 0) {
        const ztCalendarController::Counts counts = ztCalendarController::countsForMonths(months);
        settings.SetCntH(counts.across);
        settings.SetCntV(counts.down);
        months_.scaleDayFontForMonths();
    }
    QRectF monthsArea = target;
    if (pictureShown()) {
        // With a fixed count, the months take the height they have at the target's width, and the
        // picture gets the rest. For 1 month, a 450×590 target leaves 590 − 450 × 450 / 450 = 140.
        // With 0 months, the height is split in the proportion the picture and the months have on
        // screen. Below 0 it is clamped to 0.
        const qreal pictureHeight =
            months > 0
                ? target.height() - printSize(months, false).height() * target.width() /
                                        printSize(months, false).width()
                : picture_.height() * target.height() / (picture_.height() + months_.height());
        const QRectF pictureArea(target.topLeft(),
                                 QSizeF(target.width(), std::max<qreal>(0, pictureHeight)));
        const QImage& picture = picture_.image();
        // The picture keeps its proportions and is centred both ways in its area.
        const QSizeF fitted =
            picture.size().scaled(pictureArea.size().toSize(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(pictureArea.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted),
            picture);
        monthsArea.setTop(pictureArea.bottom());
    }
    months_.drawMonths(painter, monthsArea, false);
    settings.SetCntH(kept.across);
    settings.SetCntV(kept.down);
    months_.scaleDayFontForMonths();
}

QPageLayout::Orientation BigCalendarPrintout::orientation(int months) {
    // Only a one-month print is portrait.
    return months == 1 ? QPageLayout::Portrait : QPageLayout::Landscape;
}

void BigCalendarPrintout::paintSheet(QPainter& painter, const QRectF& sheet, int months,
                                     const QSizeF& shown) {
    // In points, as the sizes and the fonts are given: the page keeps the proportions of the
    // window.
    const QSizeF size = months > 0 ? printSize(months, pictureShown()) : shown;
    // Example: a 540×720 sheet and one month with the picture (450×590) give scale = min(1.2,
    // 1.22) = 1.2. The page becomes 540×708 and is moved down 6 to centre it.
    const qreal scale = std::min(sheet.width() / size.width(), sheet.height() / size.height());
    painter.translate(sheet.center().x() - size.width() * scale / 2,
                      sheet.center().y() - size.height() * scale / 2);
    painter.scale(scale, scale);
    painter.fillRect(QRectF(QPointF(0, 0), size), months_.colors().background);
    draw(painter, QRectF(QPointF(0, 0), size), months);
}

}  // namespace talvor
