#pragma once

#include <QPageLayout>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace talvor {

class DragView;
class myCalProView;

// What the big calendar prints: its picture above the months, fitted and centred on the page.
class BigCalendarPrintout {
  public:
    // Both must outlive the printout.
    BigCalendarPrintout(myCalProView& months, DragView& picture);

    // The page size in points for a number of months (0: as shown now), with or without the
    // picture.
    static QSizeF printSize(int months, bool withPicture);
    // The sheet's orientation for a print of `months`.
    static QPageLayout::Orientation orientation(int months);
    // Paints `months` (0: as shown, `shown` the size of what is shown) onto a sheet of paper
    // (`sheet`, in points), fitted to it both ways and centred.
    void paintSheet(QPainter& painter, const QRectF& sheet, int months, const QSizeF& shown);
    // Draws what a print of `months` holds into `target` of the painter.
    void draw(QPainter& painter, const QRectF& target, int months);

  private:
    bool pictureShown() const;

    myCalProView& months_;
    DragView& picture_;
};

}  // namespace talvor
