/*
 * Draws a grid of months, with the settings' columns and rows, starting at an offset from the
 * current date. Each month gets its picture or a background fill and an optional frame. The user
 * can step the current day, which is then highlighted. Day navigation moves curDayDate_ and
 * oCurDate_ together, while clicks clear the highlight flag. updateStyle hands the long-name
 * choice, the day-number place and the highlighted day to the shared month painting. drawMonths
 * walks oCurDate_ through each month it draws and puts it back at the end, so drawCalRect reads
 * the month being drawn from oCurDate_.
 */
#include "myCalProView.h"

#include "CalendarApplication.h"
#include "foundation/PreferenceDomain.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace talvor {
namespace {

// The day number's place for its 1-9 location (left, centre, right by threes at the top,
// middle, bottom); any other: centre bottom.
int dayNumberFlags(int location) {
    switch (location) {
        case 1:
            return Qt::AlignLeft | Qt::AlignTop;
        case 2:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case 3:
            return Qt::AlignLeft | Qt::AlignBottom;
        case 4:
            return Qt::AlignHCenter | Qt::AlignTop;
        case 5:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case 7:
            return Qt::AlignRight | Qt::AlignTop;
        case 8:
            return Qt::AlignRight | Qt::AlignVCenter;
        case 9:
            return Qt::AlignRight | Qt::AlignBottom;
        default:
            return Qt::AlignHCenter | Qt::AlignBottom;
    }
}

}  // namespace

myCalProView::myCalProView(QWidget* parent) : MonthViewBase(Qt::ClickFocus, parent) {
    // The navigated day starts at whatever date the base view already shows.
    curDayDate_ = oCurDate_;
    LoadDayFont();
    initColors();
}

myCalProView::~myCalProView() = default;

void myCalProView::Today() {
    // Unlike prevDay and nextDay, Today clears the highlight flag, so the day is not boxed.
    curDayDate_ = today();
    oCurDate_ = curDayDate_;
    dayRectFlag_ = false;
    update();
}

void myCalProView::prevDay() {
    dayRectFlag_ = true;
    // Resets the last click point, so stepping by day replaces a click-based selection.
    selection_.p = QPointF(0, 0);
    curDayDate_ = curDayDate_.addDays(-1);
    oCurDate_ = curDayDate_;
    update();
}

void myCalProView::nextDay() {
    dayRectFlag_ = true;
    selection_.p = QPointF(0, 0);
    curDayDate_ = curDayDate_.addDays(1);
    oCurDate_ = curDayDate_;
    update();
}

// Colours ------------------------------------------------------------------------------

void myCalProView::initOwnColors() {
    colors_.border = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
    // Location 0 has no case in dayNumberFlags, so day numbers start at centre bottom.
    dayNoLocation_ = 0;
}

void myCalProView::setCalColorBG(const QColor& c) {
    colors_.background = c;
    update();
}
void myCalProView::setCalColorBorder(const QColor& c) {
    colors_.border = c;
    update();
}
void myCalProView::setCalColorRow(const QColor& c) {
    colors_.grid = c;
    update();
}
void myCalProView::setCalColorDay(const QColor& c) {
    // One colour serves weekdays and weekends alike, and today is reset to red. setCalColorWeekend
    // or setCalColorToday must come after this call to change those two.
    colors_.days = c;
    colors_.weekend = c;
    colors_.today = Qt::red;
    update();
}
void myCalProView::setCalColorDayOfWeek(const QColor& c) {
    colors_.dayOfWeek = c;
    update();
}
void myCalProView::setCalColorMonth(const QColor& c) {
    colors_.month = c;
    update();
}
void myCalProView::setCalColorToday(const QColor& c) {
    colors_.today = c;
    update();
}
void myCalProView::setCalColorSelectedDay(const QColor& c) {
    colors_.selectedDay = c;
    update();
}
void myCalProView::setCalColorWeekend(const QColor& c) {
    colors_.weekend = c;
    update();
}
void myCalProView::setCalDayNoLocation(int location) {
    dayNoLocation_ = location;
    update();
}
void myCalProView::setLongMonthNames(bool on) {
    longMonthNames_ = on;
    update();
}

// Fonts --------------------------------------------------------------------------------

void myCalProView::setCalDayFont(const QFont& font) {
    fonts_.day = font;
    // A font sized in pixels reports a point size of -1. The max below then keeps the week-number
    // size at 1 point.
    fonts_.daySize = static_cast<float>(font.pointSizeF());
    fonts_.dayInUse = font;
    fonts_.weekNo = font;
    // Week numbers use three quarters of the day size, e.g. a 12 pt day font gives 9 pt, and never
    // less than 1 pt.
    fonts_.weekNo.setPointSizeF(std::max(1.0, 0.75 * fonts_.daySize));
    update();
}

void myCalProView::LoadDayFont() {
    // When no day font is stored, the current fonts stay as they are.
    if (auto font = MonthFonts::loadDayFont()) {
        fonts_.day = *font;
        scaleDayFontForMonths();
    }
}

void myCalProView::scaleDayFontForMonths() {
    // setDay is given the number of months shown, e.g. 3 across by 4 down gives 12.
    fonts_.setDay(fonts_.day, calSettings_->cntH() * calSettings_->cntV());
    update();
}

// Clicks -------------------------------------------------------------------------------

void myCalProView::SetLastClick(const QPointF& point) {
    // Any click ends the navigated-day highlight before the base class records the point.
    dayRectFlag_ = false;
    MonthViewBase::SetLastClick(point);
}

void myCalProView::mousePressEvent(QMouseEvent* event) {
    dayRectFlag_ = false;
    if (event->button() == Qt::LeftButton) {
        // Only the left button records a click; every button still goes on to the QWidget handler.
        SetLastClick(event->position());
    }
    QWidget::mousePressEvent(event);
}

void myCalProView::mouseDoubleClickEvent(QMouseEvent* event) {
    dayRectFlag_ = false;
    // A double-click can open the calendar and still send the action afterwards.
    if (doubleClickOpensCalendar_) {
        CalendarApplication::launchOrSay(window());
    }
    if (action_) {
        action_(*this);
    }
    QWidget::mouseDoubleClickEvent(event);
}

void myCalProView::mouseReleaseEvent(QMouseEvent* event) {
    dayRectFlag_ = false;
    if (action_) {
        action_(*this);
    }
    QWidget::mouseReleaseEvent(event);
}

// Drawing ------------------------------------------------------------------------------

QImage myCalProView::infoBadge(int side) {
    return MonthGridPainter::infoBadge(side);
}

QImage myCalProView::birthdayBadge(int side) {
    return MonthGridPainter::birthdayBadge(side);
}

void myCalProView::updateStyle(MonthStyle& style) {
    style.longMonthNames = longMonthNames_;
    style.dayNumberFlags = dayNumberFlags(dayNoLocation_);
    // A day is highlighted only after prevDay or nextDay set the flag.
    style.navigatedDay = dayRectFlag_ ? std::optional<QDate>(curDayDate_) : std::nullopt;
}

void myCalProView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawMonths(painter, rect(), true);
    if (hasFocus()) {
        // A 2-pixel pen on a rect inset by 1 keeps the whole focus ring inside the widget; the red
        // drag frame below uses a 4-pixel pen inset by 2 for the same reason.
        painter.setPen(QPen(colors_.border, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    if (dragging_) {
        painter.setPen(QPen(Qt::red, 4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
}

void myCalProView::drawMonths(QPainter& painter, const QRectF& target, bool toScreen) {
    // Hit regions and drawn months are rebuilt on every draw, so they describe only what was last
    // painted.
    regionList_.clear();
    drawnMonths_.clear();
    ensureColors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const myCalSettings& settings = *calSettings_;
    const QDate kept = oCurDate_;
    // The first month is the current month moved by the offset, set to day 1. For example, March
    // with an offset of -1 starts at 1 February.
    QDate month = oCurDate_.addMonths(settings.startMonthOffset());
    month = QDate(month.year(), month.month(), 1);
    selection_.month = month.month();
    selection_.year = month.year();
    // The selection is reset to the first month as a whole, with no day, day of year or week.
    selection_.day = -1;
    selection_.dayOfYear = -1;
    selection_.week = -1;
    oCurDate_ = month;

    // A count below 1 is treated as 1, so the cell sizes never divide by zero.
    const int across = std::max(1, settings.cntH());
    const int down = std::max(1, settings.cntV());
    const qreal cellW = target.width() / across;
    const qreal cellH = target.height() / down;
    const qreal margin = settings.margin();
    const qreal marginC = settings.marginC();
    const QRectF first(target.left(), target.top(), cellW, cellH);
    // With a single row the in-use day font goes back to the loaded size before fitting; with
    // several rows the size from the last fit is kept.
    if (down == 1) {
        fonts_.dayInUse = fonts_.day;
        fonts_.dayInUse.setPointSizeF(fonts_.daySize);
    }
    // The font is fitted once, on the first cell; every cell has the same size, so the fit holds
    // for all.
    preCalFontSize(first.adjusted(marginC, marginC, -marginC, -marginC));

    for (int row = 0; row < down; ++row) {
        for (int column = 0; column < across; ++column) {
            const QRectF cell(target.left() + column * cellW, target.top() + row * cellH, cellW,
                              cellH);
            // Each month's picture is loaded before bgImage() is read, so every cell shows its own
            // month.
            calSettings_->LoadMonthImage(oCurDate_.month());
            const QImage image = settings.bgImage();
            if (image.isNull()) {
                painter.fillRect(cell.adjusted(margin, margin, -margin, -margin),
                                 colors_.background);
            }
            const QRectF inner = cell.adjusted(marginC, marginC, -marginC, -marginC);
            drawCalRect(painter, inner, settings.drawWindowTitle() & myCalSettings::kMonthTitle,
                        image, toScreen);
            if (settings.iDrawFrame() > 0) {
                // Integer halving keeps the outward growth on whole points: a width of 3 gives
                // half = 1.
                const int halfWidth = settings.iDrawFrame() / 2;  // whole points
                const qreal half = halfWidth;
                painter.setPen(QPen(colors_.grid, settings.iDrawFrame()));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(inner.adjusted(-half, -half, half, half));
            }
            // Months advance in row order, left to right, then top to bottom.
            oCurDate_ = oCurDate_.addMonths(1);
        }
    }
    // Restores the date the view stands on, undoing the per-cell stepping above.
    oCurDate_ = kept;
    painter.restore();
}

void myCalProView::drawCalRect(QPainter& painter, const QRectF& r, bool showTitle,
                               const QImage& image, bool toScreen) {
    // oCurDate_ holds the month of the cell being drawn, because drawMonths sets it before each
    // call.
    this->painter().drawCalRect(painter, r, oCurDate_, showTitle, image, toScreen, today());
}

}  // namespace talvor
