/*
 * Builds and runs the big calendar window. It assembles the window from helper parts (placement,
 * picture well, moon, settings menu, events list, buttons), and each part gets lambdas that call
 * back into this controller. Construction follows a fixed order, because later parts and layOut
 * use the window, the month view and the menu made before them. Settings and notifications come in
 * through updateCalendarPrefs, updateCalPrefs and reloadList. The event filter on the window and
 * the month view handles keys, resizes, background drags and modifier clicks. releaseWindow tears
 * the parts down before the window, and most public calls then check for a released part and do
 * nothing.
 */
#include "ztCalendarController.h"

#include "BigCalendarButtons.h"
#include "BigCalendarFonts.h"
#include "BigCalendarMoon.h"
#include "BigCalendarPicture.h"
#include "BigCalendarPlacement.h"
#include "BigCalendarPrintout.h"
#include "CalendarApplication.h"
#include "CalendarUiKeys.h"
#include "CalendarWindow.h"
#include "DragView.h"
#include "HUDWindow.h"
#include "MAAttachedWindow.h"
#include "MonthGrid.h"
#include "TalvorCustomWindow.h"
#include "calendar/TalvorCalPrefsSettings.h"
#include "foundation/TalvorDateSettings.h"
#include "platform/Clock.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Printing.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace talvor {
namespace {

using Shared = SharedController<ztCalendarController>;

}  // namespace

ztCalendarController::ztCalendarController(platform::Clock& clock, platform::UserDefaults& defaults,
                                           platform::Screens& screens)
    : clock_(clock), defaults_(defaults), screens_(screens) {
    // The window comes first: every part below is built on *window_.
    window_ = std::make_unique<CalendarWindow>();
    window_->setObjectName(QStringLiteral("ztCalendarController"));
    window_->setWindowTitle(tr("Calendar"));
    // Each time the window is shown, the calendar-window settings are read again.
    window_->setShowHandler([this] { updateCalendarPrefs(); });
    // Keys, resizes, background drags and show/hide of the window all pass through eventFilter.
    window_->installEventFilter(this);
    // eventFilter uses placement_ without a check for every window event, so it is set up right
    // after the filter is installed.
    placement_.emplace(*window_, defaults_, screens_);
    // Creates calView_, picture_ and splitter_, which the moon, layOut and the steps below rely
    // on.
    buildMonths();
    moon_ = std::make_unique<BigCalendarMoon>(*window_, clock_, screens_);
    // Each menu action runs back through this controller, so the menu needs no other access to the
    // month view or picture.
    menu_ = std::make_unique<BigCalendarMenu>(
        *window_,
        BigCalendarMenu::Actions{
            [this](int months) { return printJob(months); },
            [this](const QString& path) { return addPhoto(path); },
            [this](FontOption option) { return calendarFont(option); },
            [this](FontOption option, const QFont& font) { applyCalendarFont(option, font); },
            [this](const QString& position) { placement_->frame().positionWindow(position); }});
    // The lists add items to the settings menu, so they must follow menu_; their callback lays the
    // months out again when the part changes size.
    lists_ = std::make_unique<BigCalendarLists>(*window_, *menu_->menu(), clock_, defaults_,
                                                [this] { relayout(); });
    // The buttons also add to the menu and call back into the navigation, zoom and close methods.
    buttons_.emplace(*window_, *menu_->menu(),
                     BigCalendarButtons::Actions{[this] { actClose(); }, [this] { prevMonth(); },
                                                 [this] { today(); }, [this] { nextMonth(); },
                                                 [this](bool on) { zoomCalendar(on); },
                                                 [this] { settingsBtnAction(); }});
    // layOut places the moon, buttons, splitter and lists part, so it must run only after all of
    // them exist.
    layOut();

    // Replaces the default single-month layout with the stored month count.
    layout_ = BigCalendarLayout(TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar);
    calView_->calSettings().SetGridLines(2, 0);
    calView_->LoadDayFont();
    BigCalendarFonts(*calView_).applyStored();
    // The well starts hidden; showCalBGImg shows the chosen picture later.
    picture_->well().hide();
    observeNotifications();
    // A click beside the days (a title, the weekday names) keeps the day picked before.
    calView_->setAction([this](myCalProView& view) {
        if (view.GetDayClicked() >= 1) {
            selectDay(view.dateValue().date());
        }
    });
    // Sizes the window for the stored count; this uses picture_ and lists_ for the extra height.
    showMonthsOfChoice();
    applyFirstWeekdayAndWeeks();
    applyMonthGridSettings();
    // Applies the stored choice to hide the events part at start.
    if (TalvorDateSettings::sharedInstance().hideToDoEventSection) {
        hideShowTaskEvents();
    }
}

void ztCalendarController::buildMonths() {
    // The view is a Qt child of the window, so the window deletes it; calView_ is only a plain
    // pointer, and releaseWindow clears it.
    calView_ = new myCalProView(window_.get());
    calView_->setObjectName(QStringLiteral("myCalProView"));
    calView_->setClock(&clock_);
    calView_->setAcceptDrops(false);  // pictures go to the picture well
    // The view never shrinks below one month cell.
    calView_->setMinimumSize(monthCell());
    // The filter relays out on the view's resizes and catches Ctrl and Alt clicks on it.
    calView_->installEventFilter(this);
    // The picture reports its old and new heights, so makePictureRoom can grow or shrink the
    // window by the difference.
    picture_.emplace(*window_, defaults_,
                     [this](int before, int height) { makePictureRoom(before, height); });
    splitter_ = new QSplitter(Qt::Vertical, window_.get());
    splitter_->addWidget(&picture_->well());
    splitter_->addWidget(calView_);
    // Neither the picture nor the months can be dragged down to nothing.
    splitter_->setChildrenCollapsible(false);
    // After a splitter drag, the picture keeps its new size and the months are fitted to the
    // height left.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        picture_->keepSize();
        relayout();
    });
}

// Rows run top to bottom. The splitter's stretch of 1 gives it all the extra height, so the title
// row, the lists part and the bottom row keep their natural heights.
void ztCalendarController::layOut() {
    auto* bottomRow = new QHBoxLayout;
    bottomRow->addWidget(moon_->picture(), 0, Qt::AlignTop);
    bottomRow->addWidget(moon_->text(), 1);
    bottomRow->addWidget(buttons_->settingsButton(), 0, Qt::AlignBottom);
    bottomRow->addWidget(buttons_->sizeGrip(), 0, Qt::AlignBottom | Qt::AlignRight);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(8, 2, 8, 4);
    layout->setSpacing(4);
    layout->addLayout(buttons_->titleRow());
    layout->addWidget(splitter_, 1);
    layout->addWidget(lists_->part());
    layout->addLayout(bottomRow);
}

// Every observation is kept in observations_. The lambdas capture this, so they run for as long as
// those observations are kept.
void ztCalendarController::observeNotifications() {
    // The to-do pane's "TodoPreferencesChanged" carries the hiding of the lower part.
    for (const QString& name : {QStringLiteral("TalvorUpdateCalNotification"),
                                QStringLiteral("TalvorMenuBarDatePrefsChangeNotification"),
                                QStringLiteral("TodoPreferencesChanged")}) {
        observations_.push_back(
            platform::DistributedNotificationCenter::defaultCenter().addObserver(
                name, QVariant(), [this](const platform::Notification&) { updateCalPrefs(); }));
    }
    // The calendar pane's first weekday and second calendar show while the window is open.
    observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("PrefsChanged"), QVariant(), [this](const platform::Notification&) {
            applyFirstWeekdayAndWeeks();
            calView_->update();
        }));
    observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("EventsLoaded"), QVariant(), [this](const platform::Notification&) {
            // lists_ is checked because it is gone after releaseWindow.
            if (lists_) {
                lists_->eventsLoaded();
            }
        }));
    // Posted when the calendars are to be read again (another back end or calendar chosen,
    // the calendars changed on disk).
    observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("loadCalendarEvents"), QVariant(),
        [this](const platform::Notification&) { reloadList(); }));
}

// Delegates to the main constructor with the shared clock, defaults and screens.
ztCalendarController::ztCalendarController()
    : ztCalendarController(platform::Clock::shared(), platform::UserDefaults::standard(),
                           platform::Screens::shared()) {}

ztCalendarController::~ztCalendarController() {
    // The pieces go before the window, whose last events (it hides as it goes) reach this.
    releaseWindow();
}

ztCalendarController& ztCalendarController::sharedInstance() {
    return Shared::get();
}

void ztCalendarController::setSharedInstance(ztCalendarController* controller) {
    Shared::replace(controller);
}

// The moon of the day shows only with a menu extra, so it is refreshed as soon as one is set.
void ztCalendarController::setMenuExtra(ztCalendarMenuExtra* menuExtra) {
    menuExtra_ = menuExtra;
    updateMoon();
}

QWidget* ztCalendarController::window() const {
    return window_.get();
}

bool ztCalendarController::isWindowVisible() const {
    // window_ is null after releaseWindow.
    return window_ && window_->isVisible();
}

void ztCalendarController::belowView(const QRectF& anchor) {
    if (window_) {
        placement_->belowView(anchor);
    }
}

void ztCalendarController::belowView(const QWidget& view) {
    // The widget's top-left corner in screen coordinates plus its size gives the anchor frame on
    // screen.
    belowView(QRectF(view.mapToGlobal(QPoint(0, 0)), view.size()));
}

// Settings -----------------------------------------------------------------------------

void ztCalendarController::relayout() {
    // Skipped while the events part animates the window's size, and before the month view exists.
    if (calView_ != nullptr && !isAnimatingSize()) {
        layout_.fitToView(*calView_);
    }
}

void ztCalendarController::applyFirstWeekdayAndWeeks() {
    MonthGridFeed::applyWeekLayout(calView_->calSettings(), defaults_);
}

void ztCalendarController::updateCalendarPrefs() {
    if (!window_) {
        return;
    }
    TalvorCalPrefsSettings& prefs = TalvorCalPrefsSettings::sharedInstance();
    // choose returns true only when the stored month count differs from the one shown. If the
    // count is unchanged, choose returns false, the window keeps its size, and relayout at the end
    // fits the months.
    const bool newChoice = layout_.choose(prefs.ShowNoOfCalendar);
    if (newChoice) {
        showMonthsOfChoice();
    }
    placement_->setLayer(prefs.CalendarWinLayer);
    calView_->setCalColorBorder(prefs.CalendarWinBordarGolor);
    calView_->setCalColorDayOfWeek(prefs.CalendarWinDayOfWeekGolor);
    calView_->setCalColorMonth(prefs.CalendarWinMonthColor);
    calView_->setCalColorDay(prefs.CalendarWinDayGolor);
    calView_->setCalColorRow(prefs.CalendarWinRowGolor);
    calView_->setCalColorBG(prefs.CalendarWinBGolor);
    calView_->setCalDayNoLocation(prefs.CalDayNoLocation);
    placement_->setMovableByBackground(prefs.movableAndResizable());
    buttons_->sizeGrip()->setVisible(prefs.movableAndResizable());
    picture_->setScaling(prefs.imageScaling());
    // A nonzero ShortLongMonthName means long month names.
    calView_->setLongMonthNames(prefs.ShortLongMonthName != 0);
    // A CalendarDoubleClickApp of 0 lets a double-click open the calendar application.
    calView_->setDoubleClickOpensCalendar(prefs.CalendarDoubleClickApp == 0);
    BigCalendarFonts(*calView_).applyStored();
    applyFirstWeekdayAndWeeks();
    applyMonthGridSettings();
    // Moves the view back to today's month after the settings change.
    calView_->Today();
    updateMoon();
    // A new choice sized the window for its months; its resize lays them out.
    if (!newChoice) {
        relayout();
    }
    // The list is read again last, once the view shows its new settings.
    reloadList();
}

void ztCalendarController::applyMonthGridSettings() {
    if (calView_ == nullptr) {
        return;
    }
    // Today's date in the clock's current zone, so a picture address with date fields follows the
    // local day.
    monthGridFeed_.apply(calView_->calSettings(), defaults_,
                         clock_.now().toQDateTime().toTimeZone(clock_.currentZone()).date());
    calView_->update();
}

void ztCalendarController::showMonthsOfChoice() {
    // Example: with no picture shown and the events part hidden, the extra height beside the
    // months is BigCalendarMoon::kSide + 40.
    const Counts counts = layout_.showChoice(*calView_);
    // Room for the moon's lines beside a single month too.
    window_->resize(BigCalendarLayout::windowSize(
        counts, BigCalendarMoon::kSide + 40 + picture_->shownHeight() + bottomPartRoom()));
}

void ztCalendarController::updateCalPrefs() {
    // calView_ is null after releaseWindow, and these notifications can still arrive then.
    if (calView_ == nullptr) {
        return;
    }
    lists_->datePrefsChanged();
    applyFirstWeekdayAndWeeks();
    calView_->update();
}

void ztCalendarController::settingsBtnAction() {
    if (menuExtra_ != nullptr) {
        menuExtra_->showMenubarCalendarPrefs();
    }
}

// Navigation ---------------------------------------------------------------------------

void ztCalendarController::today() {
    calView_->Today();
    // The events list follows the day the view moved to.
    selectDay(calView_->oCurDate());
}
void ztCalendarController::prevMonth() {
    // Month steps move the view only; the listed day stays as it was.
    calView_->prevMonth();
}
void ztCalendarController::nextMonth() {
    calView_->nextMonth();
}
void ztCalendarController::prevDay() {
    calView_->prevDay();
    selectDay(calView_->oCurDate());
}
void ztCalendarController::nextDay() {
    calView_->nextDay();
    selectDay(calView_->oCurDate());
}

// Example: Ctrl+Right calls nextMonth; Right alone calls nextDay and selects that day. C and Home
// go to today whatever the modifiers. Any other key returns false, so it is not consumed.
bool ztCalendarController::handleCalendarKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool month = modifiers & Qt::ControlModifier;
    switch (key) {
        case Qt::Key_Right:
            month ? nextMonth() : nextDay();
            return true;
        case Qt::Key_Left:
            month ? prevMonth() : prevDay();
            return true;
        case Qt::Key_C:
        case Qt::Key_Home:
            today();
            return true;
        default:
            return false;
    }
}

bool ztCalendarController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        // A key press returns here, so keys never reach the drag and show/hide checks below; false
        // lets the key go on to the window.
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            return handleCalendarKey(key->key(), key->modifiers());
        }
        if (event->type() == QEvent::Resize) {
            // The background picture is drawn for one size, so it is redrawn on every window
            // resize.
            paintPanel();
        }
        // When the placement takes the event as a background drag, it is consumed, and the Hide
        // and Show checks below do not run for it.
        if (placement_->dragByBackground(*event)) {
            return true;
        }
        if (event->type() == QEvent::Hide) {
            // Closes the moon window together with the window it points from.
            closeAttachedWindow();
        }
        if (event->type() == QEvent::Show && lists_) {
            lists_->windowShown();
        }
    } else if (watched == calView_) {
        if (event->type() == QEvent::Resize) {
            // Fits the months to the view's new size.
            relayout();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->modifiers() & Qt::ControlModifier) {
                // The view resolves dateValue from the last click point, so the point is set
                // before the clicked day is read.
                calView_->SetLastClick(mouse->position());
                toggleMoonWindow(calView_->dateValue().date(), mouse->globalPosition());
            } else if (mouse->modifiers() & Qt::AltModifier) {
                // The calendar application opens at the day clicked.
                calView_->SetLastClick(mouse->position());
                CalendarApplication::launchOrSay(window_.get(), calView_->dateValue().date());
            }
        }
    }
    // The base filter returns false, so even a Ctrl or Alt click still reaches the view.
    return QObject::eventFilter(watched, event);
}

void ztCalendarController::zoomCalendar(bool on) {
    // Does nothing when the zoom state already matches, so the kept frame and months are never
    // overwritten.
    if (!window_ || on == isZoomed()) {
        return;
    }
    if (on) {
        // The months are kept before the zoom enlarges the view; on the way out, the frame is
        // restored first and then the kept months.
        layout_.keepShown(*calView_);
        placement_->zoomIn();
    } else {
        placement_->zoomOut();
        layout_.restoreKept(*calView_);
    }
    buttons_->showZoomed(on);
    // The window has a new size, so the panel is repainted and the months are fitted.
    paintPanel();
    relayout();
}

void ztCalendarController::actClose() {
    if (window_) {
        // The window is only hidden, not released; its Hide event closes the moon window.
        window_->hide();
    }
}

// The moon -----------------------------------------------------------------------------

void ztCalendarController::toggleMoonWindow(const QDate& day, const QPointF& globalPoint) {
    if (moon_) {
        moon_->toggleWindow(menuExtra_, day, globalPoint);
    }
}

void ztCalendarController::closeAttachedWindow() {
    if (moon_) {
        moon_->closeWindow();
    }
}

// Pictures -----------------------------------------------------------------------------

void ztCalendarController::showCalBGImg() {
    if (!window_) {
        return;
    }
    paintPanel();
    picture_->showChosen();
}

void ztCalendarController::setCalendarPicture(const QImage& picture) {
    picture_->show(picture);
}

void ztCalendarController::makePictureRoom(int before, int height) {
    // Read before the resize, so the calendar keeps its height in the splitter.
    const int calendarHeight = calView_->height();
    window_->resize(window_->width(),
                    std::max(window_->minimumHeight(), window_->height() - before + height));
    if (height > 0) {
        // With no height the picture is hidden, so the splitter sizes are left alone.
        splitter_->setSizes({height, calendarHeight});
    }
    paintPanel();
}

void ztCalendarController::paintPanel() {
    // The background is drawn for the window's current size and title, so each size change calls
    // this again.
    window_->setBackgroundPicture(
        HUDWindow::sizedHUDBackground(window_->size(), window_->windowTitle()));
}

bool ztCalendarController::addPhoto(const QString& path) {
    // False once the picture part is released.
    return picture_ && picture_->add(path);
}

void ztCalendarController::deletePhoto() {
    if (picture_) {
        picture_->remove();
    }
}

// Fonts --------------------------------------------------------------------------------

QFont ztCalendarController::calendarFont(FontOption option) const {
    // A BigCalendarFonts helper is built on the view for each call.
    return BigCalendarFonts(*calView_).font(option);
}

void ztCalendarController::applyCalendarFont(FontOption option, const QFont& font) {
    BigCalendarFonts(*calView_).apply(option, font);
}

// Dialogs ------------------------------------------------------------------------------

void ztCalendarController::printWithDialog(int months) {
    if (menu_) {
        menu_->printWithDialog(months);
    }
}

void ztCalendarController::choosePhoto() {
    if (menu_) {
        menu_->choosePhoto();
    }
}

void ztCalendarController::chooseFont(FontOption option) {
    if (menu_) {
        menu_->chooseFont(option);
    }
}

// Printing -----------------------------------------------------------------------------

QSizeF ztCalendarController::printSize(int months, bool withPicture) {
    return BigCalendarPrintout::printSize(months, withPicture);
}

void ztCalendarController::drawPrintout(QPainter& painter, const QRectF& target, int months) {
    BigCalendarPrintout(*calView_, picture_->well()).draw(painter, target, months);
}

// The painter lambda runs later, at print time, and paints the window as it is then.
platform::PrintJob ztCalendarController::printJob(int months) {
    // Painted when it prints: as shown then, the window without the events part, which is
    // not printed.
    return {myCalSettings::printJobTitle(), BigCalendarPrintout::orientation(months),
            [this, months](QPainter& painter, const QRectF& sheet) {
                BigCalendarPrintout(*calView_, picture_->well())
                    .paintSheet(painter, sheet, months,
                                QSizeF(window_->size() - QSize(0, bottomPartRoom())));
            }};
}

bool ztCalendarController::printCalendar(const QString& pdf, int months) {
    const platform::PrintModule& module = platform::printModule();
    // False when the platform has no printing module; otherwise the result of the PDF print.
    return module.printing != nullptr && module.printing->printToPdf(pdf, printJob(months));
}

// The events / to-do part --------------------------------------------------------------

int ztCalendarController::bottomPartRoom() const {
    // 0 after releaseWindow, and when no lists part exists.
    return lists_ && window_ ? lists_->room() : 0;
}

void ztCalendarController::hideShowTaskEvents() {
    if (lists_) {
        lists_->hideShowTaskEvents();
    }
}

void ztCalendarController::hideShowMiniCalendar() {
    if (splitter_ == nullptr) {
        return;
    }
    // The events part is shown first, so the months and the part are never both hidden.
    if (isBottomHidden()) {
        hideShowTaskEvents();
    }
    // Toggles the months and picture: a hidden splitter is shown, a shown one is hidden.
    splitter_->setVisible(splitter_->isHidden());
}

void ztCalendarController::setListMode(ListMode mode) {
    if (lists_) {
        lists_->setShowsTodos(mode == ListMode::Todos);
    }
}

QDate ztCalendarController::selectedDay() const {
    // Without the lists part, falls back to today in the clock's current zone.
    return lists_ ? lists_->selectedDay()
                  : clock_.now().toQDateTime().toTimeZone(clock_.currentZone()).date();
}

void ztCalendarController::selectDay(const QDate& day) {
    if (lists_) {
        lists_->selectDay(day);
    }
}

void ztCalendarController::reloadList() {
    if (lists_) {
        lists_->reloadList();
    }
}

QStringList ztCalendarController::listedItems() const {
    return lists_ ? lists_->listedItems() : QStringList();
}

void ztCalendarController::applyTodoSettings() {
    if (lists_) {
        lists_->applyTodoSettings();
    }
}

void ztCalendarController::archiveFinishedTodos() {
    if (lists_) {
        lists_->archiveFinishedTodos();
    }
}

// Moon of the day ----------------------------------------------------------------------

void ztCalendarController::updateMoon() {
    if (moon_) {
        moon_->showToday(menuExtra_);
    }
}

void ztCalendarController::releaseWindow() {
    // Closes the moon window while the moon part still exists.
    closeAttachedWindow();
    // The view and splitter are the window's children and go with it; their pointers are cleared
    // first so that calls during the window's last events find them null.
    calView_ = nullptr;
    picture_.reset();
    splitter_ = nullptr;
    moon_.reset();
    placement_.reset();
    buttons_.reset();
    lists_.reset();
    menu_.reset();
    // The window goes last, because each part above holds a reference to it.
    window_.reset();
}

}  // namespace talvor
