/*
 * Draws one month as a grid: a title, a row of weekday names, then one row of day cells per week,
 * with week numbers in a left margin when they are shown. `setMonth` stores the month and
 * `rebuildMatrix` makes one cell per grid slot, sizes the widget from the number font and borders
 * today. `updateEvents` then puts each day's event marks on its cell. Cells are kept row by row.
 * Their index i is drawn at row i / 7 + 1, column i % 7 of `cellRect`, whose row 0 is the weekday
 * names. A click on a day of the month posts a day-selected notification; the tip for the day
 * under the pointer is built only when asked for.
 */
#include "CalMonthView.h"

#include "SystemFont.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace talvor {
namespace {

// The space between the title and the weekday row.
constexpr double kTitleGap = 3.0;

}  // namespace

CalMonthView::CalMonthView(QWidget* parent) : ColoredView(parent) {
    setAttribute(Qt::WA_Hover);
}

void CalMonthView::setMonth(CalMonthPtr month) {
    currMonth_ = std::move(month);
    rebuildMatrix();
}

// Example: a 20-wide margin, 24×18 cells and a 15-high title put row 1, column 2 at x = 20 + 2 ×
// 24 = 68, y = 15 + 3 + 18 = 36.
QRectF CalMonthView::cellRect(int row, int col) const {
    return QRectF(margin_ + col * cellSize_.width(),
                  titleHeight_ + kTitleGap + row * cellSize_.height(), cellSize_.width(),
                  cellSize_.height());
}

void CalMonthView::rebuildMatrix() {
    // Cleared first, so a null month leaves no cells or week numbers for painting and lookups.
    cells_.clear();
    weekNums_.clear();
    if (!currMonth_) {
        return;
    }
    const QFont numberFont = systemFont(numberFontSize_);
    // Measured once from a fixed sample text, so every cell gets the same size whatever its own
    // number.
    CalFieldCell prototype(QStringLiteral("33 "));
    prototype.setFont(numberFont);
    cellSize_ = prototype.cellSize();

    header_ = currMonth_->weekDays(true);
    for (int32_t r = 0; r < currMonth_->numRows(); ++r) {
        for (int32_t c = 0; c < currMonth_->numCols(); ++c) {
            bool inMonth = false;
            // Days of the neighbouring months are kept, but disabled and without a target. Their
            // numbers repeat this month's, so lookups by day skip them.
            const int32_t day = currMonth_->dateForRow(r, c, &inMonth);
            Cell cell{day, inMonth, CalFieldCell(QString::number(day))};
            cell.cell.setFont(numberFont);
            cell.cell.setEnabled(inMonth);
            cell.cell.setHasTarget(inMonth);
            cells_.push_back(std::move(cell));
        }
        if (showsWeekNum_) {
            weekNums_.push_back(currMonth_->weekNumForRow(r));
        }
    }
    margin_ = 0;
    if (showsWeekNum_) {
        CalFieldCell weekPrototype(QStringLiteral("88"));
        weekPrototype.setFont(numberFont);
        // The margin is the width of a two-character sample cell plus 1; it is 0 without week
        // numbers.
        margin_ = weekPrototype.cellSize().width() + 1.0;
    }
    setLeftMargin(static_cast<float>(margin_));
    title_ = QStringLiteral("%1 %2").arg(currMonth_->name()).arg(currMonth_->year());
    titleHeight_ = QFontMetricsF(systemFont(titleFontSize_, true)).height();
    // One row more than the weeks, for the weekday names; the width takes seven columns. Example:
    // 6 weeks of 18-high cells under a 15-high title give 7 × 18 + 3 + 15 = 144.
    const double matrixHeight = (currMonth_->numRows() + 1) * cellSize_.height();
    size_ = QSize(static_cast<int>(std::ceil(margin_ + 7 * cellSize_.width())),
                  static_cast<int>(std::ceil(matrixHeight + kTitleGap + titleHeight_)));
    resize(size_);
    updateGeometry();
    updateToday();
    update();
}

CalMonthView::Cell* CalMonthView::cellForDay(int32_t day) {
    // Reuses the const search, so both overloads find the same cell.
    return const_cast<Cell*>(std::as_const(*this).cellForDay(day));
}

const CalMonthView::Cell* CalMonthView::cellForDay(int32_t day) const {
    for (const Cell& cell : cells_) {
        // Only cells of the month match, so the next month's 1 is never taken for this month's 1.
        if (cell.inMonth && cell.day == day) {
            return &cell;
        }
    }
    return nullptr;
}

void CalMonthView::updateEvents() {
    unhighlightAllEvents();
    highlightEvents();
}

void CalMonthView::updateToday() {
    // All borders are cleared first. Only today's cell is then bordered, and none when no cell of
    // the month matches it.
    for (Cell& cell : cells_) {
        cell.cell.setBordered(false);
    }
    if (currMonth_) {
        if (Cell* today = cellForDay(currMonth_->dayOfToday())) {
            today->cell.setBordered(true);
        }
    }
    update();
}

bool CalMonthView::hasDate(Date date) const {
    // `dayOfDate` answers −1 for a date outside the month.
    return currMonth_ && currMonth_->dayOfDate(date) != -1;
}

std::vector<const CalEventDay*> CalMonthView::eventsInOrder(int32_t day) const {
    const std::vector<CalEventDay>* list = currMonth_ ? currMonth_->eventsForDay(day) : nullptr;
    std::vector<const CalEventDay*> events;
    if (list == nullptr) {
        return events;
    }
    events.reserve(list->size());
    for (const CalEventDay& e : *list) {
        events.push_back(&e);
    }
    // A stable sort, so events that `compareBySource` finds equal keep the month's order.
    std::stable_sort(events.begin(), events.end(), [](const CalEventDay* a, const CalEventDay* b) {
        return a->compareBySource(*b) < 0;
    });
    return events;
}

void CalMonthView::highlightEvents() {
    if (!currMonth_) {
        return;
    }
    for (int32_t day : currMonth_->allEventDays()) {
        Cell* cell = cellForDay(day);
        // Days with no cell in this month are skipped.
        if (cell == nullptr) {
            continue;
        }
        std::vector<DayEventMark> marks;
        for (const CalEventDay* e : eventsInOrder(day)) {
            marks.push_back(e->mark());
        }
        cell->cell.setRepresentedEvents(std::move(marks));
    }
    update();
}

void CalMonthView::unhighlightAllEvents() {
    for (Cell& cell : cells_) {
        cell.cell.setRepresentedEvents({});
    }
    update();
}

void CalMonthView::setAuxCalendar(const Calendar& calendar) {
    // Earlier border lines are removed first, so with no month, or a calendar with no first days,
    // none are left.
    removeBorderLines();
    if (!currMonth_) {
        return;
    }
    const auto firstDays = currMonth_->firstDaysOfCalendar(calendar);
    if (!firstDays) {
        return;
    }
    for (int32_t day : *firstDays) {
        int32_t row = 0;
        int32_t col = 0;
        currMonth_->cellForDate(day, &row, &col);
        // Row + 1 skips the weekday row. The line runs up the cell's left edge.
        const QRectF frame = cellRect(row + 1, col);
        addBorderPoint(frame.bottomLeft(), frame.topLeft(), row != currMonth_->numRows() - 1,
                       row != 0);
    }
}

QString CalMonthView::toolTipForDay(int32_t day) const {
    // Made when asked for: a month of thousands of events has most of its cost in the tips.
    if (cellForDay(day) == nullptr) {
        return {};
    }
    QStringList tips;
    for (const CalEventDay* e : eventsInOrder(day)) {
        // Events whose mark has a gadget are left out of the tip.
        if (!e->mark().hasGadget) {
            tips << e->toolTip();
        }
    }
    return tips.join(QLatin1Char('\n'));
}

std::optional<QRectF> CalMonthView::frameOfDay(int32_t day) const {
    for (size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i].inMonth && cells_[i].day == day) {
            return cellRect(static_cast<int>(i / 7) + 1, static_cast<int>(i % 7));
        }
    }
    return std::nullopt;
}

const CalFieldCell* CalMonthView::cellOfDay(int32_t day) const {
    const Cell* cell = cellForDay(day);
    return cell != nullptr ? &cell->cell : nullptr;
}

std::vector<int32_t> CalMonthView::weekNumbers() const {
    return weekNums_;
}

std::optional<int32_t> CalMonthView::dayAt(QPointF point) const {
    for (size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i].inMonth &&
            cellRect(static_cast<int>(i / 7) + 1, static_cast<int>(i % 7)).contains(point)) {
            return cells_[i].day;
        }
    }
    return std::nullopt;
}

void CalMonthView::editDate(int row, int col) {
    bool inMonth = false;
    // Row − 1, as the month's rows start below the weekday row of `cellRect`.
    const int32_t day = currMonth_->dateForRow(row - 1, col, &inMonth);
    if (!inMonth) {
        return;
    }
    // The month is the sender, and the day number goes under "SelectedDay".
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("DaySelectedNotitifcation"),
                                                       platform::senderObject(currMonth_.get()),
                                                       {{QStringLiteral("SelectedDay"), day}});
}

void CalMonthView::mouseReleaseEvent(QMouseEvent* event) {
    // Any release inside a cell ends here, even on a day of another month, where `editDate` does
    // nothing. Other buttons, a null month and clicks outside the cells go on to the base class.
    if (event->button() == Qt::LeftButton && currMonth_) {
        for (size_t i = 0; i < cells_.size(); ++i) {
            const int row = static_cast<int>(i / 7) + 1;
            const int col = static_cast<int>(i % 7);
            if (cellRect(row, col).contains(event->position())) {
                editDate(row, col);
                return;
            }
        }
    }
    ColoredView::mouseReleaseEvent(event);
}

bool CalMonthView::event(QEvent* e) {
    // Tool tips are always handled here. An empty tip hides any tip shown. Otherwise the tip is
    // bound to the day's frame, so it goes when the pointer leaves the day; `frameOfDay` is found,
    // since a tip is made only for a day with a cell.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const std::optional<int32_t> day = dayAt(help->pos());
        const QString tip = day ? toolTipForDay(*day) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this, frameOfDay(*day)->toRect());
        }
        return true;
    }
    return ColoredView::event(e);
}

void CalMonthView::paintEvent(QPaintEvent* event) {
    ColoredView::paintEvent(event);
    if (!currMonth_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double matrixWidth = 7 * cellSize_.width();
    // The month's own light surface in either look: its title, weekdays and week numbers
    // are inked as its days are, never in the palette's colours, which may be the dark look's.
    painter.setFont(systemFont(titleFontSize_, true));
    painter.setPen(QColor(Qt::black));
    painter.drawText(QRectF(margin_, 0, matrixWidth, titleHeight_), Qt::AlignCenter, title_);

    painter.setFont(systemFont(numberFontSize_, true));
    // Stops early if the month gives fewer than seven names.
    for (int c = 0; c < 7 && c < header_.size(); ++c) {
        painter.drawText(cellRect(0, c), Qt::AlignCenter, header_[c]);
    }
    for (size_t i = 0; i < cells_.size(); ++i) {
        cells_[i].cell.drawWithFrame(
            painter, cellRect(static_cast<int>(i / 7) + 1, static_cast<int>(i % 7)));
    }
    if (showsWeekNum_) {
        // Week numbers are 2 points smaller than the day numbers but never below 1, in
        // half-transparent black, and end 3 before the margin's edge.
        painter.setFont(systemFont(std::max(1.0f, numberFontSize_ - 2.0f)));
        painter.setPen(QColor(0, 0, 0, 128));
        for (size_t r = 0; r < weekNums_.size(); ++r) {
            const QRectF row = cellRect(static_cast<int>(r) + 1, 0);
            painter.drawText(QRectF(0, row.top(), margin_ - 3.0, row.height()),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(weekNums_[r]));
        }
    }
}

}  // namespace talvor
