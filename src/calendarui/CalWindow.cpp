/*
 * Builds the mini calendar's window and the phrase for a day's distance from today. KeylessWindow
 * decides whether the window may take the keyboard; AnchoredWindow places it under an anchor
 * rectangle inside a screen area, and lets the mouse drag it until release snaps it back.
 * CalWindow makes its button strip and a scroll area holding the day view, lays out month views in
 * rows in setMonthGrid, and observes "DaySelectedNotitifcation" to learn of clicked days.
 * editEvent records the viewed month and day, and editEventsIn sizes the day view to the screen's
 * room before reframing the window. updateEvents, screenAreaChanged and createEvent read that
 * viewed state, and hideMessage clears it; clicks find no month until setMonthGrid has filled
 * monthViews_.
 */
#include "CalWindow.h"

#include "CalendarPlacement.h"
#include "EditEventController.h"
#include "foundation/CalendarExtras.h"
#include "foundation/StringsBundle.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace talvor {
namespace {

// kGap is the spacing in pixels between month views and around the day view; kDayViewGap is the
// smaller spacing above the day view.
constexpr int kGap = 6;
constexpr int kDayViewGap = 3;

// Phrases for a bundle without the tables.
std::optional<QString> builtInPhrase(const QString& table, const QString& key) {
    // Keys mirror a bundle's tables: lookUp fills "%d" with the count, so the key "%d" with 1
    // becomes "1". For example, 5 days misses "5" and "ends in 5", then takes "default" and gives
    // "in 5 days".
    static const QHash<QString, QString> future = {
        {QStringLiteral("1"), QStringLiteral("tomorrow")},
        {QStringLiteral("default"), QStringLiteral("in %d days")}};
    static const QHash<QString, QString> past = {
        {QStringLiteral("1"), QStringLiteral("yesterday")},
        {QStringLiteral("default"), QStringLiteral("%d days ago")}};
    // Any table name other than "Future" selects the past phrases.
    const auto& t = table == QLatin1String("Future") ? future : past;
    const auto it = t.find(key);
    return it == t.end() ? std::nullopt : std::optional<QString>(*it);
}

// Every "%d" is replaced, and the format is taken by value, so the caller's string is left
// unchanged.
QString fill(QString format, int32_t n) {
    return format.replace(QLatin1String("%d"), QString::number(n));
}

}  // namespace

// The key and the filled value can differ: keyFormat "ends in %d" with n 3 and value 23 looks up
// "ends in 3", then fills that format with 23.
std::optional<QString> rnumLoc(const StringsBundle& bundle, const QString& keyFormat,
                               const QString& table, int32_t n, int32_t value) {
    const QString key = fill(keyFormat, n);
    std::optional<QString> format = bundle.localizedString(key, table);
    if (!format) {
        return std::nullopt;
    }
    return fill(*format, value);
}

QString relativeString(int32_t days) {
    return relativeString(days, StringsBundle::mainBundle());
}

QString relativeString(int32_t days, const StringsBundle& bundle) {
    // Zero days counts as the future, with n 0.
    const QString table = days >= 0 ? QStringLiteral("Future") : QStringLiteral("Past");
    const int32_t n = days >= 0 ? days : -days;
    // A bundle counts as having the table only when the table has a "default" entry; otherwise
    // every lookup below uses the built-in phrases, never a mix.
    const bool hasTable = bundle.localizedString(QStringLiteral("default"), table).has_value();
    auto lookUp = [&](const QString& keyFormat, int32_t keyNumber) -> std::optional<QString> {
        if (hasTable) {
            return rnumLoc(bundle, keyFormat, table, keyNumber, n);
        }
        const auto phrase = builtInPhrase(table, fill(keyFormat, keyNumber));
        return phrase ? std::optional<QString>(fill(*phrase, n)) : std::nullopt;
    };
    // Lookup order is the exact count, then its last digit, then "default". Built-in: -1 gives
    // "yesterday" and -2 gives "2 days ago".
    if (auto phrase = lookUp(QStringLiteral("%d"), n)) {
        return *phrase;
    }
    // With n % 10, 21 and 31 share the entry for 1.
    if (auto phrase = lookUp(QStringLiteral("ends in %d"), n % 10)) {
        return *phrase;
    }
    // When even "default" is missing, the signed day count is returned as plain digits.
    return lookUp(QStringLiteral("default"), n).value_or(QString::number(days));
}

KeylessWindow::KeylessWindow(QWidget* parent) : CalendarWindow(parent) {
    // By default the window shows without being activated and refuses focus.
    setCanMakeKey(false);
}

void KeylessWindow::setCanMakeKey(bool on) {
    canMakeKey_ = on;
    setAttribute(Qt::WA_ShowWithoutActivating, !on);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !on);
}

AnchoredWindow::AnchoredWindow(QWidget* parent) : KeylessWindow(parent) {}

void AnchoredWindow::setAnchor(const QRectF& item, const QRectF& area, bool animate) {
    // Compared before area_ is overwritten, so that screenAreaChanged runs only for a real change,
    // after the window has been placed.
    const bool areaChanged = area != area_;
    anchor_ = item;
    area_ = area;
    reframeToNewSize(size(), animate);
    if (areaChanged) {
        screenAreaChanged();
    }
}

void AnchoredWindow::reframeToNewSize(QSize size, bool animate) {
    // The placement supplies the origin; setSize then keeps the requested size exactly, whatever
    // rounding toRect applied.
    target_ = CalendarPlacement::anchoredFrame(anchor_, QSizeF(size), area_).toRect();
    target_.setSize(size);
    // target_ is set first, so targetFrame reports the end of the animation while it runs. A
    // hidden window jumps straight there. The animation is parented to the window and deletes
    // itself when stopped.
    if (animate && isVisible()) {
        auto* animation = new QPropertyAnimation(this, "geometry", this);
        animation->setDuration(150);
        animation->setEndValue(target_);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        setGeometry(target_);
    }
}

void AnchoredWindow::mousePressEvent(QMouseEvent* event) {
    // The press point inside the window; move keeps this point under the cursor while dragging.
    dragOffset_ = event->position();
    mouseDownPoint_ = event->globalPosition();
    isDragging_ = false;
    // Only the left button arms a drag; any other button disarms it.
    pressed_ = event->button() == Qt::LeftButton;
    KeylessWindow::mousePressEvent(event);
}

void AnchoredWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        return;
    }
    const QPointF at = event->globalPosition();
    if (!isDragging_) {
        // Each axis has a 15-pixel slack: a move of (10, 10) stays a click, while 16 on either
        // axis starts the drag and emits windowWillDrag once.
        if (std::abs(at.x() - mouseDownPoint_.x()) <= 15.0 &&
            std::abs(at.y() - mouseDownPoint_.y()) <= 15.0) {
            return;
        }
        isDragging_ = true;
        emit windowWillDrag();
    }
    move((at - dragOffset_).toPoint());
}

void AnchoredWindow::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    if (isDragging_) {
        // The window returns to its anchored frame at its current size, undoing the drag.
        isDragging_ = false;
        // Back under the date item: the window is the item's.
        reframeToNewSize(size(), false);
        emit windowDidDrag();
    }
    KeylessWindow::mouseReleaseEvent(event);
}

CalWindow::CalWindow(platform::UserDefaults& defaults, QWidget* parent)
    : AnchoredWindow(parent), defaults_(defaults) {
    setObjectName(QStringLiteral("MinnowCalendarController"));
    // Escape closes the mini calendar, so it takes the keyboard.
    setCanMakeKey(true);
    controlsView_ = new QWidget(this);
    controlsView_->setObjectName(QStringLiteral("controlsView"));
    // Buttons take no focus, so the keyboard stays with the window.
    auto button = [this](const char* name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(controlsView_);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    // layoutControls packs the first three buttons from the left and the rest from the right edge.
    prevButton_ = button("prevButton", QStringLiteral("\u2039"), tr("Previous month"));
    currMonthButton_ = button("currMonthButton", tr("Today"), tr("today"));
    nextButton_ = button("nextButton", QStringLiteral("\u203a"), tr("Next month"));
    cancelButton_ = button("cancelButton", QStringLiteral("\u21bb"), tr("Reload"));
    quickAddButton_ = button("quickAddButton", QStringLiteral("+"), tr("Quick Add"));
    prefsButton_ = button("prefsButton", QStringLiteral("\u2699"), tr("Settings"));
    closeButton_ = button("closeButton", QStringLiteral("\u00d7"), tr("Close"));

    editEventController_ = new EditEventController(defaults_, this);
    dayScroll_ = new QScrollArea(this);
    dayScroll_->setObjectName(QStringLiteral("dayScroll"));
    dayScroll_->setFrameShape(QFrame::NoFrame);
    dayScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The keys stay the window's, as before the rows could scroll.
    dayScroll_->setFocusPolicy(Qt::NoFocus);
    // The scroll area stays hidden until editEventsIn shows a day.
    dayScroll_->setWidget(editEventController_->view());
    // The window's own background shows through, in light and dark alike.
    dayScroll_->viewport()->setAutoFillBackground(false);
    editEventController_->view()->setAutoFillBackground(false);
    dayScroll_->hide();
    connect(editEventController_->newEventButton(), &QToolButton::clicked, this,
            [this] { createEvent(); });

    // The observer fires for every month view's click, including other windows'; editEvent keeps
    // only this window's months.
    daySelected_ = std::make_unique<platform::Observation>(
        platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("DaySelectedNotitifcation"), QVariant(),
            [this](const platform::Notification& n) { editEvent(n); }));
    // Starting width 200, controls strip only; layoutControls needs a width.
    resize(200, kControlsHeight);
    layoutControls();
}

CalWindow::~CalWindow() = default;

void CalWindow::layoutControls() {
    const int w = std::max(width(), 1);
    controlsView_->setGeometry(0, 0, w, kControlsHeight);
    const int s = kControlsHeight - 4;
    int x = 4;
    // The Today button is as wide as its text needs but no narrower than the square s (22 pixels).
    for (QToolButton* b : {prevButton_, currMonthButton_, nextButton_}) {
        const int bw = b == currMonthButton_ ? std::max(s, b->sizeHint().width()) : s;
        b->setGeometry(x, 2, bw, s);
        x += bw;
    }
    int right = w - 4;
    // Right-hand buttons stack leftward from the edge; hidden ones take no space, which is why
    // layoutControls must run again after hiding one.
    for (QToolButton* b : {closeButton_, prefsButton_, quickAddButton_, cancelButton_}) {
        if (b->isHidden()) {
            continue;
        }
        right -= s;
        b->setGeometry(right, 2, s, s);
    }
}

// Number and title sizes reach month views only at the next setMonthGrid; the text size goes to
// the controller at once.
void CalWindow::setNumFontSize(float number, float title, float text) {
    numFontSize_ = number;
    titleFontSize_ = title;
    editEventController_->setFontSize(text);
}

QSize CalWindow::contentSizeWithoutDayView() const {
    return QSize(monthsWidth_, kControlsHeight + monthsHeight_);
}

void CalWindow::setMonthGrid(const Grid<CalMonthPtr>& grid) {
    // Old views are hidden now and deleted later; shadowed_ is cleared because it may point at one
    // of them.
    for (CalMonthView* view : monthViews_) {
        view->deleteLater();
        view->hide();
    }
    monthViews_.clear();
    shadowed_ = nullptr;
    const int x0 = showsWeekNum_ ? 2 : kGap;
    const Calendar aux = CalendarExtras::auxCalendar();
    // Top row first: the grid's last row holds the first months.
    std::vector<std::vector<CalMonthView*>> rows;
    int widest = 0;
    // Rows are read from the grid's last row upward; null cells are skipped and empty rows
    // dropped.
    for (int32_t r = grid.numRows() - 1; r >= 0; --r) {
        std::vector<CalMonthView*> row;
        int rowWidth = 0;
        for (int32_t c = 0; c < grid.numCols(); ++c) {
            const CalMonthPtr& month = grid.objectAtRow(r, c);
            if (!month) {
                continue;
            }
            auto* view = new CalMonthView(this);
            view->setTitleFontSize(titleFontSize_);
            view->setNumberFontSize(numFontSize_);
            view->setShowsWeekNum(showsWeekNum_);
            view->setMonth(month);
            if (aux) {
                view->setAuxCalendar(aux);
            }
            view->highlightEvents();
            // Each view adds its width plus kGap, so a row of two 150-pixel views is 312 wide, and
            // with x0 6 the months take 318, leaving a 6-pixel right margin.
            rowWidth += view->width() + kGap;
            row.push_back(view);
        }
        widest = std::max(widest, rowWidth);
        if (!row.empty()) {
            rows.push_back(std::move(row));
        }
    }
    int y = kControlsHeight + kGap;
    for (const auto& row : rows) {
        int rowHeight = 0;
        // Every view in a row gets the row's tallest height.
        for (CalMonthView* view : row) {
            rowHeight = std::max(rowHeight, view->height());
        }
        int x = x0;
        for (CalMonthView* view : row) {
            view->setGeometry(x, y, view->width(), rowHeight);
            x += view->width() + kGap;
            monthViews_.push_back(view);
        }
        y += rowHeight + kGap;
    }
    monthsWidth_ = x0 + widest;
    // monthsHeight_ includes the top gap and the gap after the last row.
    monthsHeight_ = y - kControlsHeight;
    // The old day view refers to months no longer shown, so it is closed before the window is
    // resized, with animation, to the new grid.
    hideMessage();
    reframeToNewSize(contentSizeWithoutDayView(), true);
    layoutControls();
    updateToday();
    for (CalMonthView* view : monthViews_) {
        view->show();
    }
    updateTodayHighlight();
}

void CalWindow::updateEvents() {
    for (CalMonthView* view : monthViews_) {
        view->updateEvents();
    }
    if (viewedMonth_ && viewedDay_) {
        editEventsIn(viewedMonth_, *viewedDay_, true);
    }
}

void CalWindow::updateToday() {
    for (CalMonthView* view : monthViews_) {
        view->updateToday();
    }
    updateTodayHighlight();
}

void CalWindow::updateTodayHighlight() {
    shadowed_ = nullptr;
    // The shadow is drawn only with three or more month views and only under the one containing
    // today.
    if (monthViews_.size() >= 3) {
        const Date now = platform::Clock::shared().now();
        for (CalMonthView* view : monthViews_) {
            if (view->hasDate(now)) {
                shadowed_ = view;
                break;
            }
        }
    }
    update();
}

void CalWindow::editEvent(const platform::Notification& notification) {
    // The notification carries the month object's address, matched by identity against this
    // window's views.
    const void* sender = notification.object.value<const void*>();
    CalMonthPtr month;
    for (CalMonthView* view : monthViews_) {
        if (view->currMonth().get() == sender) {
            month = view->currMonth();
        }
    }
    if (!month) {
        return;  // another window's month
    }
    const int32_t day = notification.userInfo.value(QStringLiteral("SelectedDay")).toInt();
    const double now = platform::Clock::shared().now().timeIntervalSinceReferenceDate();
    const double interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
    // A double click needs the system double-click time (milliseconds, e.g. 400 becomes 0.4 s),
    // the same month object and the same day. clickTime_ starts at -1e9, so a first click never
    // qualifies.
    const bool doubleClick =
        now - clickTime_ < interval && month == viewedMonth_ && viewedDay_ == day;
    if (doubleClick) {
        if (editEventController_->canCreateEvents() && createEventHandler_) {
            createEventHandler_(month->dateOfDay(day));
        }
    } else {
        clickTime_ = now;
    }
    // The day is shown on every click, double clicks included.
    viewedMonth_ = month;
    viewedDay_ = day;
    editEventsIn(month, day, false);
}

std::optional<QString> CalWindow::daysFromNowCalc(const CalMonth& month, int32_t day) const {
    const int32_t n =
        CalendarExtras::units(month.calendar(), CalendarUnit::Day, month.dateOfDay(day));
    // Today itself gets no phrase.
    if (n == 0) {
        return std::nullopt;
    }
    return relativeString(n);
}

bool CalWindow::isDayViewShown() const {
    // True while the day view is shown within the window, even when the window itself is hidden.
    return editEventController_->view()->isVisibleTo(this);
}

void CalWindow::editEventsIn(const CalMonthPtr& month, int32_t day, bool isRedisplay) {
    QWidget* dayView = editEventController_->view();
    const int contentWidth = contentSizeWithoutDayView().width();
    QStringList aux;
    if (const Calendar auxCalendar = CalendarExtras::auxCalendar()) {
        if (auto text = month->descriptionForDay(day, auxCalendar)) {
            aux << *text;
        }
    }
    if (showsDateCalc_) {
        if (auto text = daysFromNowCalc(*month, day)) {
            aux << *text;
        }
    }
    // A redisplay (the calendars read again, a row deleted) keeps the rows where the user
    // scrolled them; a new day starts at its top.
    QScrollBar* scrollBar = dayScroll_->verticalScrollBar();
    // A new day starts scrolled to the top.
    const int scrolled = isRedisplay ? scrollBar->value() : 0;
    const auto showDay = [&](int width) {
        dayView->resize(width, dayView->height());
        editEventController_->showDate(month->descriptionForDay(day).value_or(QString()), aux,
                                       month->eventsForDay(day), isRedisplay);
    };
    // Example: a content width of 318 gives width 306, and with a 14-pixel scroll bar narrow is
    // 292.
    const int width = contentWidth - 2 * kGap;
    const int narrow = width - dayScroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // monthsHeight_ ends with a kGap, which is swapped for kDayViewGap, so the day view sits 3
    // pixels under the last row.
    const int top = kControlsHeight + monthsHeight_ + kDayViewGap - kGap;
    // A day of more rows than the screen has room for scrolls within the window, which would
    // otherwise run off the screen with its last rows out of reach. The rows then stand beside
    // the scroll bar; a redisplay of such a day starts there, so that they are made once.
    const QRectF area = screenArea();
    // The room is the screen area's height less the day view's top and a bottom gap; it is
    // unlimited when no area is known.
    const int room = area.isEmpty() ? std::numeric_limits<int>::max()
                                    : static_cast<int>(area.height()) - top - kGap;
    // A busy day is known to scroll before its rows are made (a few hundred take a tenth of a
    // second): they are made once, beside the scroll bar.
    const bool startNarrow =
        narrow < width && ((isRedisplay && isDayViewShown() && dayView->width() == narrow) ||
                           EditEventController::leastRowsHeight(month->eventsForDay(day)) > room);
    showDay(startNarrow ? narrow : width);
    int height = dayView->height();
    // The first layout's guess is corrected at most once: a narrow day that fits is laid out again
    // at full width, and a full-width day that overflows is laid out again narrow.
    if (startNarrow && height <= room) {
        showDay(width);
        height = dayView->height();
    } else if (!startNarrow && height > room) {
        showDay(narrow);
        height = dayView->height();
    }
    if (height > room) {
        // An overflowing view is cut to the room, but never below the smaller of its height and
        // 78: room 500 with height 900 gives 500, and room 40 gives 78.
        height = std::max(room, std::min(height, 3 * kControlsHeight));
    }
    dayScroll_->setGeometry(kGap, top, width, height);
    dayScroll_->show();
    // The scroll position is restored after the new geometry is set.
    scrollBar->setValue(scrolled);
    reframeToNewSize(QSize(contentWidth, top + height + kGap), false);
    layoutControls();
    update();
}

void CalWindow::screenAreaChanged() {
    // The rows' room follows the screen's.
    if (isDayViewShown() && viewedMonth_ && viewedDay_) {
        editEventsIn(viewedMonth_, *viewedDay_, true);
    }
}

void CalWindow::hideEvent(QHideEvent* event) {
    editEventController_->close();
    AnchoredWindow::hideEvent(event);
}

void CalWindow::hideMessage() {
    editEventController_->close();
    if (dayScroll_->isVisibleTo(this)) {
        dayScroll_->hide();
        // Reset so the next day shown starts at its top.
        dayScroll_->verticalScrollBar()->setValue(0);
        reframeToNewSize(contentSizeWithoutDayView(), false);
    }
    viewedMonth_.reset();
    viewedDay_.reset();
}

void CalWindow::createEvent() {
    // Without a viewed day, the new event goes on the current moment.
    const Date date = viewedMonth_ && viewedDay_ ? viewedMonth_->dateOfDay(*viewedDay_)
                                                 : platform::Clock::shared().now();
    if (createEventHandler_) {
        createEventHandler_(date);
    }
}

void CalWindow::paintEvent(QPaintEvent* event) {
    CalendarWindow::paintEvent(event);
    if (shadowed_ != nullptr) {
        // The current month stands out with a soft frame.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The shadow reaches 3 pixels beyond the view's sides and 2 beyond its top and bottom, in
        // black at alpha 28.
        const QRectF r = QRectF(shadowed_->geometry()).adjusted(-3, -2, 3, 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 28));
        painter.drawRoundedRect(r, 5, 5);
    }
}

}  // namespace talvor
