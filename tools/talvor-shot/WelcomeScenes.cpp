/*
 * Lays every page of the welcome or tutorial window out on one sheet, the light appearance in the
 * top row and the dark one below. pagesSheet switches the application palette for each row and
 * asks a callback for each page. It restores the palette, then sizes all cells to the largest page
 * in points and paints them on a dark fill. Each callback builds a fresh controller, selects the
 * page and grabs its window.
 */
#include "WelcomeScenes.h"

#include "GrabWindow.h"

#include "prefs/BoardingWinController.h"
#include "services/AppleInterfaceStyle.h"

#include <QApplication>
#include <QPainter>

#include <functional>
#include <vector>

namespace talvor::shot {
namespace {

// The pages drawn by `page` in a grid: a column each, a row per appearance.
QImage pagesSheet(int pages, double scale, const std::function<QImage(int page)>& page) {
    // Restored after both rows, so scenes rendered later keep the palette they started with.
    const QPalette kept = QApplication::palette();
    std::vector<std::vector<QImage>> rows;
    for (const AppleInterfaceStyle style :
         {AppleInterfaceStyle::light, AppleInterfaceStyle::dark}) {
        QApplication::setPalette(style.appearance());
        rows.emplace_back();
        for (int i = 0; i < pages; ++i) {
            rows.back().push_back(page(i));
        }
    }
    QApplication::setPalette(kept);
    constexpr int kGap = 12;
    QSize cell;
    for (const auto& row : rows) {
        for (const QImage& image : row) {
            // Cells are measured in points: a page grabbed at scale 2 as 800x600 pixels counts as
            // 400x300.
            cell = cell.expandedTo(image.deviceIndependentSize().toSize());
        }
    }
    // Three pages in 400x300 cells give 3 * 412 + 12 = 1248 by 2 * 312 + 12 = 636 points.
    const QSize size(pages * (cell.width() + kGap) + kGap,
                     static_cast<int>(rows.size()) * (cell.height() + kGap) + kGap);
    // In pixels the sheet is the point size times the scale: at scale 2, 2496x1272. Its pixel
    // ratio lets the painter below work in points.
    QImage sheet((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(scale);
    sheet.fill(QColor(0x3a, 0x3f, 0x4b));
    QPainter p(&sheet);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // Pages smaller than the cell sit at its top-left corner.
            p.drawImage(QPointF(kGap + static_cast<int>(c) * (cell.width() + kGap),
                                kGap + static_cast<int>(r) * (cell.height() + kGap)),
                        rows[r][c]);
        }
    }
    return sheet;
}

}  // namespace

QImage renderWelcomePages(double scale) {
    return pagesSheet(BoardingWinController::kPages, scale, [scale](int page) {
        // No player: a video page shows its picture, as its video does until its first frame.
        auto welcome = BoardingWinController::init({});
        welcome->pageControlDidSelectPageAtIndex(page);
        return grabWindow(*welcome->window(), scale);
    });
}

QImage renderTutorialPages(double scale) {
    return pagesSheet(TutorialWindowController::kPages, scale, [scale](int page) {
        // As above, a fresh tutorial controller for each page, so each grab starts from the
        // opening state.
        auto tutorial = TutorialWindowController::init();
        tutorial->pageControlDidSelectPageAtIndex(page);
        return grabWindow(*tutorial->window(), scale);
    });
}

}  // namespace talvor::shot
