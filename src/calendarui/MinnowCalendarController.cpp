/*
 * Drives the calendar window that opens from a status item. It owns the CalWindow and wires its
 * buttons, and it keeps the month grid, day view, status day number, reload button and quick-add
 * button in step with settings, the clock and the calendar back ends. Construction runs
 * awakeFromNib, which sets defaults, subscribed sources and the first grid, and then
 * windowDidLoad, which adds observers and starts the back ends. Work travels through
 * NotificationCenter posts: loadCalendarEvents posts merge into one queued reload that asks every
 * shown month to load, and EventsLoaded posts merge through a zero-interval timer into
 * refreshEvents. Navigation changes currOffset_, and updateMonths rebuilds the grid through
 * per-calendar MonthIndex objects cached in monthIndexes_.
 */
#include "MinnowCalendarController.h"

#include "CalendarApplication.h"
#include "EditEventController.h"
#include "MinnowStatusView.h"
#include "MonthGrid.h"
#include "calendar/AppleCal.h"
#include "calendar/CalSource.h"
#include "calendar/CalendarBackEnd.h"
#include "calendar/GCalender.h"
#include "calendar/GoogleAuth.h"
#include "calendar/MonthIndex.h"
#include "foundation/CalendarExtras.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <unicode/calendar.h>

#include <algorithm>

namespace talvor {

using Shared = SharedController<MinnowCalendarController>;

namespace {

// This MonthCenters value means "start the grid at the year's first month" rather than giving an
// offset from the current month; see gridStart.
constexpr int32_t kYearAligned = -100;
// Many methods post this name, and every post leads to reloadCalendarEvents, which merges the
// posts that arrive before it runs.
const QString kLoadCalendarEvents = QStringLiteral("loadCalendarEvents");

}  // namespace

MinnowCalendarController::MinnowCalendarController(platform::Clock& clock,
                                                   platform::UserDefaults& defaults,
                                                   platform::Screens& screens)
    : clock_(clock), defaults_(defaults), screens_(screens) {
    // The controller owns the window. releaseWindow destroys it, and afterwards most methods find
    // window_ empty and do nothing.
    window_ = std::make_unique<CalWindow>(defaults_);
    window_->setCloseHandler([this] { closeWindow(); });
    // The settings window it opens takes the keyboard from it.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // An application-wide filter sees every object's events; eventFilter uses this for Escape
        // and for the delayed sign-in alert.
        app->installEventFilter(this);
    }
    connect(window_->prevButton(), &QToolButton::clicked, this, [this] { prevMonth(); });
    connect(window_->nextButton(), &QToolButton::clicked, this, [this] { nextMonth(); });
    connect(window_->currMonthButton(), &QToolButton::clicked, this, [this] { currMonth(); });
    connect(window_->cancelButton(), &QToolButton::clicked, this, [this] { reloadOrCancel(); });
    connect(window_->quickAddButton(), &QToolButton::clicked, this, [this] { quickAdd(); });
    connect(window_->editEventController()->appleButton(), &QToolButton::clicked, this,
            [this] { showApple(); });
    connect(window_->editEventController()->googleButton(), &QToolButton::clicked, this,
            [this] { showGoogle(); });
    connect(window_->prefsButton(), &QToolButton::clicked, this, [this] { showPrefs(); });
    connect(window_->closeButton(), &QToolButton::clicked, this, [this] { closeWindow(); });
    // These stay hidden until setQuickAddHandler or setCreateEventHandler installs a handler.
    window_->quickAddButton()->hide();
    window_->editEventController()->newEventButton()->hide();

    minuteTimer_ = new QTimer(this);
    // Once a minute, checkDate refreshes the events and notices when the day has changed.
    minuteTimer_->setInterval(60 * 1000);
    connect(minuteTimer_, &QTimer::timeout, this, [this] { checkDate(); });
    connect(&clock_, &platform::Clock::timeJumped, this, [this] { checkDate(); });
    connect(&clock_, &platform::Clock::zoneChanged, this,
            [this] { QTimer::singleShot(200, this, [this] { timeZoneChanged(); }); });
    loadedTimer_ = new QTimer(this);
    loadedTimer_->setSingleShot(true);
    // A zero-interval single shot: several EventsLoaded posts in one turn of the loop restart the
    // timer and give a single eventsLoaded.
    loadedTimer_->setInterval(0);
    connect(loadedTimer_, &QTimer::timeout, this, [this] { eventsLoaded(); });

    // awakeFromNib registers defaults and builds the first grid; windowDidLoad then adds its
    // observers before startBackEnd posts, so those posts are heard.
    awakeFromNib();
    windowDidLoad();
}

MinnowCalendarController::MinnowCalendarController()
    : MinnowCalendarController(platform::Clock::shared(), platform::UserDefaults::standard(),
                               platform::Screens::shared()) {}

MinnowCalendarController::~MinnowCalendarController() = default;

MinnowCalendarController& MinnowCalendarController::sharedInstance() {
    return Shared::get();
}

MinnowCalendarController* MinnowCalendarController::sharedInstanceIfMade() {
    return Shared::ifMade();
}

void MinnowCalendarController::setSharedInstance(MinnowCalendarController* controller) {
    Shared::replace(controller);
}

bool MinnowCalendarController::googleSelected() const {
    return CalendarBackEnds::selectedKind(defaults_) == CalendarBackEnds::Kind::Google;
}

void MinnowCalendarController::awakeFromNib() {
    EditEventController* dayView = window_->editEventController();
    // Exactly one of the two open-calendar buttons shows, chosen by back end; reloadCalendarEvents
    // repeats this after settings change.
    dayView->googleButton()->setVisible(googleSelected());
    dayView->appleButton()->setVisible(!googleSelected());

    // The current calendar's first weekday (1 = Sunday).
    UErrorCode status = U_ZERO_ERROR;
    const int32_t firstWeekday =
        Calendar::current().icuCalendar(clock_.now())->getFirstDayOfWeek(status);
    // These are the fallback values: a 1x1 grid, 11, 12 and 11-point fonts, and the locale's first
    // weekday. A 12-month grid starts at the year's first month; a 3-month grid starts one month
    // before the shown one.
    defaults_.registerDefaults({
        {QStringLiteral("TtNumRows"), 1},
        {QStringLiteral("TtNumCols"), 1},
        {QStringLiteral("NumberFontSize"), 11},
        {QStringLiteral("TitleFontSize"), 12},
        {QStringLiteral("TextFontSize"), 11},
        {QStringLiteral("FirstDayOfWeek"), firstWeekday},
        {QStringLiteral("MonthCenters"),
         QVariantMap{{QStringLiteral("12"), kYearAligned}, {QStringLiteral("3"), -1}}},
    });
    // Each subscribed source is found or made by its token key; a value that isn't a list is
    // passed on as nullopt.
    sourcePrefs_ = defaults_.dictionaryForKey(QStringLiteral("SubscribedEvents"));
    for (auto it = sourcePrefs_.cbegin(); it != sourcePrefs_.cend(); ++it) {
        if (auto source = CalSource::findOrCreateSourceWithToken(it.key())) {
            source->updateFromPrefEncoding(it.value().canConvert<QVariantList>()
                                               ? std::optional<QVariantList>(it.value().toList())
                                               : std::nullopt);
        }
    }
    // The index cache is emptied so the grid built below makes its months afresh.
    monthIndexes_.clear();
    // This is the reference day that checkDate compares against.
    updatedDate_ = clock_.now();
    updateCurrMonthButton();
    updateQuickAddButton();
    minuteTimer_->start();
    updateMonths();
}

void MinnowCalendarController::windowDidLoad() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer tokens are kept in observations_ so releaseWindow can clear them before it
    // destroys the window.
    observations_.push_back(center.addObserver(kLoadCalendarEvents, QVariant(),
                                               [this](const auto&) { reloadCalendarEvents(); }));
    observations_.push_back(
        center.addObserver(QStringLiteral("PrefsChanged"), QVariant(),
                           [this](const platform::Notification& n) { updateMonths(n); }));
    // A load redraws the events only, once for a burst of loads, and leaves the day view
    // open.
    observations_.push_back(center.addObserver(QStringLiteral("EventsLoaded"), QVariant(),
                                               [this](const auto&) { loadedTimer_->start(); }));
    // A change in the calendar list changes whether events can be created and whether the reload
    // button shows.
    observations_.push_back(
        center.addObserver(QStringLiteral("CalendarsLoaded"), QVariant(), [this](const auto&) {
            updateQuickAddButton();
            updateReloadButton();
        }));
    // Heard of in a background load: said now, or when the window shows next.
    observations_.push_back(
        center.addObserver(kSignInLostNotification, QVariant(), [this](const auto&) {
            // The flag is set first: if the window is hidden now, eventFilter says it the next
            // time the window shows.
            signInLostUnsaid_ = true;
            saySignInLost();
            updateQuickAddButton();
        }));
    startBackEnd();
}

void MinnowCalendarController::startBackEnd() {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (googleSelected()) {
        // The keyring is asked on the next turn of the loop, not while the window is made.
        QTimer::singleShot(0, this, [this] { startGoogle(); });
    }
    // This computer's calendars are shown beside Google's.
    AppleCal& apple = AppleCal::sharedInterface();
    // If access was already granted, the calendar list loads and events are requested at once,
    // with no dialog.
    if (apple.checkEventStoreAccessForCalendar()) {
        apple.getLocalEventCalendars_Parsed();
        center.post(QStringLiteral("CalendarsLoaded"));
        center.post(kLoadCalendarEvents);
        return;
    }
    // The answer may come after the controller is gone, so every use of the controller inside goes
    // through this QPointer.
    QPointer<MinnowCalendarController> self(this);
    // Asked over the calendar, whose months wait for the answer.
    apple.requestCalendarAccess(
        [self](bool granted, const std::optional<QString>& text) {
            if (!self) {
                return;
            }
            if (granted) {
                AppleCal::sharedInterface().getLocalEventCalendars_Parsed();
                platform::NotificationCenter::defaultCenter().post(
                    QStringLiteral("CalendarsLoaded"));
                platform::NotificationCenter::defaultCenter().post(kLoadCalendarEvents);
            } else {
                // The alert is queued to a later turn of the event loop instead of being shown
                // inside the callback.
                QMetaObject::invokeMethod(
                    self.data(), [self, text] { self->showAccessAlert(text.value_or(QString())); },
                    Qt::QueuedConnection);
            }
        },
        window_.get());
}

void MinnowCalendarController::startGoogle() {
    GCalender* google = GCalender::installed();
    // This runs from a deferred timer, so the back end may have been switched away in the
    // meantime.
    if (!googleSelected() || google == nullptr) {
        return;
    }
    // Authorisation is tried only when there is no service yet; a failed set-up ends here with no
    // alert.
    if (!google->hasService() && !google->setUpAuthorizationService()) {
        updateQuickAddButton();  // signed out: the quick add offers to sign in
        return;
    }
    QPointer<MinnowCalendarController> self(this);
    google->loadPersonalSources(
        [self](const std::optional<std::vector<CalSourcePtr>>& sources, const QString& message) {
            if (!self) {
                return;
            }
            // A failed listing shows its message and updates the reload button for the stopped
            // load.
            if (!sources) {
                self->showAlert(message);
                self->updateReloadButton();
                return;
            }
            platform::NotificationCenter::defaultCenter().post(QStringLiteral("CalendarsLoaded"));
            platform::NotificationCenter::defaultCenter().post(kLoadCalendarEvents);
        });
}

bool MinnowCalendarController::googleSignedOut() const {
    if (!googleSelected()) {
        return false;
    }
    const GCalender* google = GCalender::installed();
    // Google chosen but not installed also counts as signed out.
    return google == nullptr || !google->hasService();
}

void MinnowCalendarController::showAlert(const QString& text, const QString& informative,
                                         bool offerSettings) {
    // The text is remembered even when there is no window to show the alert in.
    lastAlertText_ = text;
    if (!window_) {
        return;
    }
    // Only one alert is kept: the previous one closes, and deletes itself through
    // WA_DeleteOnClose, before the new one opens.
    if (alert_ != nullptr) {
        alert_->close();
    }
    alert_ = new QMessageBox(QMessageBox::Critical, QString(), text, QMessageBox::NoButton,
                             window_.get());
    alert_->setObjectName(QStringLiteral("minnowAlert"));
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->setInformativeText(informative);
    QPushButton* settings =
        offerSettings ? alert_->addButton(tr("Open Settings"), QMessageBox::AcceptRole) : nullptr;
    alert_->addButton(tr("OK"), QMessageBox::RejectRole);
    if (settings != nullptr) {
        connect(alert_, &QMessageBox::buttonClicked, this,
                [this, settings](QAbstractButton* clicked) {
                    if (clicked == settings) {
                        showPrefs();
                    }
                });
    }
    // alert_ is cleared when the box is deleted after closing, so it never points at a deleted
    // box.
    connect(alert_, &QObject::destroyed, this, [this] { alert_ = nullptr; });
    // open() shows the box window-modal and returns at once, unlike exec().
    alert_->open();
}

void MinnowCalendarController::updateReloadButton() {
    if (!window_) {
        return;
    }
    QToolButton* button = window_->cancelButton();
    // The visibility before the change is compared at the end, so controls are laid out again only
    // when it flips.
    const bool wasVisible = !button->isHidden();
    GCalender* google = googleSelected() ? GCalender::installed() : nullptr;
    // While Google is loading, the button becomes a cancel cross.
    if (google != nullptr && google->isLoading()) {
        button->setText(QStringLiteral("\u2715"));
        button->setToolTip(tr("Cancel"));
        button->setEnabled(true);
        button->show();
    } else if (google == nullptr || google->personalCalendarsLoaded()) {
        const auto& calendars = google ? google->personalCalendars() : std::vector<CalSourcePtr>();
        const bool any = google == nullptr ||
                         std::any_of(calendars.begin(), calendars.end(),
                                     [](const CalSourcePtr& c) { return c && c->enabled(); });
        button->setText(QStringLiteral("\u21bb"));
        button->setToolTip(tr("Reload"));
        button->setEnabled(true);
        button->setVisible(any);
    }
    // Before Google has listed the calendars the button stays as it is.
    if (wasVisible != !button->isHidden()) {
        window_->layoutControls();
    }
}

void MinnowCalendarController::reloadOrCancel() {
    GCalender* google = googleSelected() ? GCalender::installed() : nullptr;
    if (google != nullptr && google->isLoading()) {
        // A click during a load cancels it; any other click posts a reload.
        google->cancelLoads();
        updateReloadButton();
        return;
    }
    platform::NotificationCenter::defaultCenter().post(kLoadCalendarEvents);
}

void MinnowCalendarController::showAccessAlert(const QString& text) {
    lastAlertText_ = text;
    platform::log(QStringLiteral("calendar: %1").arg(text));
    if (alert_ != nullptr) {
        alert_->close();
    }
    alert_ = new QMessageBox(QMessageBox::Critical, QString(), text, QMessageBox::NoButton,
                             window_.get());
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* open = alert_->addButton(tr("Ask Again"), QMessageBox::AcceptRole);
    alert_->addButton(tr("OK"), QMessageBox::RejectRole);
    // There is no system setting to send the user to: the button asks the question again.
    connect(alert_, &QMessageBox::buttonClicked, this, [this, open](QAbstractButton* clicked) {
        if (clicked == open) {
            // The store's recorded answer is reset so that startBackEnd's request asks the user
            // again.
            AppleCal::sharedInterface().eventStore().resetAuthorization();
            startBackEnd();
        }
    });
    connect(alert_, &QObject::destroyed, this, [this] { alert_ = nullptr; });
    alert_->open();
}

QWidget* MinnowCalendarController::window() const {
    return window_.get();
}

bool MinnowCalendarController::isWindowVisible() const {
    return window_ && window_->isVisible();
}

void MinnowCalendarController::calculateWindowFrame() {
    if (!window_) {
        return;
    }
    // The window is anchored to the status item's rectangle when a delegate gives one, otherwise
    // at the mouse, within that screen's free area.
    const QRectF anchor = delegate_ != nullptr ? delegate_->dateStatusItemRect() : QRectF();
    const QRectF area =
        screens_.freeArea(anchor.isEmpty() ? screens_.mouseLocation() : anchor.center());
    window_->setAnchor(anchor, area, false);
}

void MinnowCalendarController::closeWindow() {
    // With a delegate, closing is left entirely to it; otherwise the window just hides.
    if (delegate_ != nullptr) {
        delegate_->closeMinnowCalendar();
    } else if (window_) {
        window_->hide();
    }
}

void MinnowCalendarController::saySignInLost() {
    // Signed in again meanwhile, or Google no longer shown: nothing to say any more.
    if (signInLostUnsaid_ && !googleSignedOut()) {
        signInLostUnsaid_ = false;
    }
    // If the message is still owed but the window is hidden, it waits for eventFilter's Show
    // handling.
    if (!signInLostUnsaid_ || !isWindowVisible()) {
        return;
    }
    // The flag is cleared before the alert shows, so the alert appears only once.
    signInLostUnsaid_ = false;
    showAlert(tr("Google Calendar's events can no longer be loaded."),
              tr("Google no longer accepts Talvor's sign-in (its access was removed, or the "
                 "password changed). Sign in to Google again on %1.")
                  .arg(googleTabPlace()),
              true);
}

bool MinnowCalendarController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched == window_.get() && signInLostUnsaid_) {
        // After the window is on screen, not while it is being shown.
        QTimer::singleShot(0, this, [this] { saySignInLost(); });
        // The Show event is still passed on to the window.
        return false;
    }
    // Only key presses aimed at widgets are considered, and only while the calendar window is
    // visible.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !isWindowVisible()) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    const auto* target = static_cast<const QWidget*>(watched);
    // Reaching a window means that no control in it took the key; dialogs, popups and modal
    // windows have a use of their own for it.
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !target->isWindow() ||
        target == window_.get() || qobject_cast<const QDialog*>(target) != nullptr ||
        QApplication::activePopupWidget() != nullptr ||
        QApplication::activeModalWidget() != nullptr) {
        return false;
    }
    // The Escape is consumed, so the other window never receives it.
    closeWindow();
    return true;
}

void MinnowCalendarController::releaseWindow() {
    // The observers are removed before the window is destroyed; the alert is closed first because
    // it is parented to the window.
    observations_.clear();
    if (alert_ != nullptr) {
        alert_->close();
    }
    window_.reset();
}

void MinnowCalendarController::setQuickAddHandler(std::function<void()> handler) {
    quickAddHandler_ = std::move(handler);
    if (window_) {
        // The button shows only while a handler is set; an empty function hides it.
        window_->quickAddButton()->setVisible(static_cast<bool>(quickAddHandler_));
        window_->update();
    }
}

void MinnowCalendarController::setCreateEventHandler(std::function<void(Date)> handler) {
    if (window_) {
        // Without a window, the handler is dropped.
        window_->editEventController()->newEventButton()->setVisible(static_cast<bool>(handler));
        window_->setCreateEventHandler(std::move(handler));
    }
}

Calendar MinnowCalendarController::userCalendar() const {
    const Calendar user = CalendarExtras::userCalendar();
    // A null user calendar falls back to the current calendar.
    return user ? user : Calendar::current();
}

MonthIndex& MinnowCalendarController::indexFor(const Calendar& calendar) {
    // This is a linear lookup by calendar equality. Each distinct calendar gets one MonthIndex,
    // made on first use and kept until monthIndexes_ is cleared or updateCurrentCalendar erases
    // it.
    for (auto& [cal, index] : monthIndexes_) {
        if (cal == calendar) {
            return *index;
        }
    }
    monthIndexes_.emplace_back(calendar, std::make_unique<MonthIndex>(calendar));
    return *monthIndexes_.back().second;
}

std::vector<CalMonthPtr> MinnowCalendarController::monthsForCalendar(const Calendar& calendar,
                                                                     int32_t num, int32_t offset,
                                                                     bool yearAlign) {
    const Calendar cal = calendar ? calendar : userCalendar();
    MonthIndex& index = indexFor(cal);
    int32_t align = 0;
    // Year alignment shifts the start back by the current month number minus one. In month 5 with
    // offset 0, align is 4 and currStart_ is -4, so the grid starts in month 1.
    if (yearAlign) {
        align = CalendarExtras::components(cal, clock_.now()).month.value_or(1) - 1;
    }
    currStart_ = offset - align;
    // currStart_ and currEnd_ hold the shown half-open range, which refreshEvents reuses;
    // monthsInRange is given the last index, hence the -1.
    currEnd_ = currStart_ + num;
    return index.monthsInRange(currStart_, currEnd_ - 1);
}

std::pair<int32_t, int32_t> MinnowCalendarController::gridShape() const {
    // Settings written by hand could ask for anything: 1-12 each way.
    auto side = [this](const char* key) {
        // A value of 0 becomes 1, and 20 becomes 12.
        return static_cast<int32_t>(
            std::clamp<qint64>(defaults_.integerForKey(QLatin1String(key)), 1, 12));
    };
    return {side("TtNumRows"), side("TtNumCols")};
}

std::pair<int32_t, bool> MinnowCalendarController::gridStart(int32_t count) const {
    const QVariantMap centers = defaults_.dictionaryForKey(QStringLiteral("MonthCenters"));
    // The setting is looked up by month count as a string key; a count with no entry gives 0, so
    // the grid starts at currOffset_. With count 3 and its registered -1, offset 0 starts one
    // month back.
    const int32_t center = centers.value(QString::number(count), 0).toInt();
    if (center == kYearAligned) {
        // A year-aligned grid moves whole months from the year's start by currOffset_.
        return {currOffset_, true};
    }
    return {center + currOffset_, false};
}

void MinnowCalendarController::updateMonths(const std::optional<platform::Notification>& n) {
    if (!window_) {
        return;
    }
    // An edited event needs only the events redrawn, not a new grid.
    if (n && n->userInfo.contains(QStringLiteral("EventChanged"))) {
        refreshEvents();
        updateReloadButton();
        return;
    }
    updateCurrentCalendar();
    updateStatusDay();
    const std::optional<int32_t> first = chosenFirstWeekday(defaults_);
    // A changed first weekday is set globally, and every cached month then recomputes its week
    // layout.
    if (first && *first != CalMonth::firstWeekDay()) {
        CalMonth::setFirstWeekDay(*first);
        for (auto& [cal, index] : monthIndexes_) {
            index->makeMonthsPerform([](CalMonth& m) { m.resetFirstWeekDay(); });
        }
    }
    window_->setShowsWeekNum(defaults_.boolForKey(QStringLiteral("ShowWeekNumbers")));
    window_->setShowsDateCalc(defaults_.boolForKey(QStringLiteral("ShowDateCalulations")));
    const auto [rows, cols] = gridShape();
    Grid<CalMonthPtr> grid(rows, cols);
    const auto [offset, yearAlign] = gridStart(rows * cols);
    // monthsForCalendar also records currStart_ and currEnd_ for later refreshes.
    grid.fillWithArray(monthsForCalendar(userCalendar(), rows * cols, offset, yearAlign), true,
                       false);
    window_->setNumFontSize(
        static_cast<float>(defaults_.integerForKey(QStringLiteral("NumberFontSize"))),
        static_cast<float>(defaults_.integerForKey(QStringLiteral("TitleFontSize"))),
        static_cast<float>(defaults_.integerForKey(QStringLiteral("TextFontSize"))));
    window_->setMonthGrid(grid);
}

void MinnowCalendarController::refreshEvents() {
    // The call is made for its effect on the index; the returned months aren't used.
    indexFor(userCalendar()).monthsInRange(currStart_, currEnd_ - 1);
    if (window_) {
        window_->updateEvents();
    }
    updateStatusDay();
    updateQuickAddButton();
}

void MinnowCalendarController::eventsLoaded() {
    refreshEvents();
    updateReloadButton();
}

void MinnowCalendarController::reloadCalendarEvents() {
    // Requests that come before the reload runs (the set-up posts several, a calendar load
    // one per batch) are one reload: each reads every calendar file's events.
    if (reloadQueued_) {
        return;
    }
    // The flag is cleared at the start of the queued run, so a post made during the run queues
    // another reload.
    reloadQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            reloadQueued_ = false;
            if (!window_) {
                return;
            }
            EditEventController* dayView = window_->editEventController();
            dayView->googleButton()->setVisible(googleSelected());
            dayView->appleButton()->setVisible(!googleSelected());
            const auto [rows, cols] = gridShape();
            const auto [offset, yearAlign] = gridStart(rows * cols);
            const auto months = monthsForCalendar(userCalendar(), rows * cols, offset, yearAlign);
            bool loading = false;
            for (const CalMonthPtr& month : months) {
                // loadMonth is on the left of ||, so every month is asked even after one reports
                // that it is loading.
                loading = CalendarBackEnds::loadMonth(month, defaults_) || loading;
            }
            // While some load is still running, the refresh is skipped and the button switches to
            // cancel.
            if (loading) {
                updateReloadButton();
                return;
            }
            refreshEvents();
            updateReloadButton();
        },
        Qt::QueuedConnection);
}

void MinnowCalendarController::checkDate() {
    const Calendar cal = userCalendar();
    const Date now = clock_.now();
    const DateComponents before = CalendarExtras::components(cal, updatedDate_);
    const DateComponents today = CalendarExtras::components(cal, now);
    // Events are refreshed every minute, whether or not the day changed.
    refreshEvents();
    if (before.year == today.year && before.month == today.month && before.day == today.day) {
        return;
    }
    updateStatusDay();
    updatedDate_ = now;
    if (window_) {
        window_->updateToday();
    }
    // A new month or year moves each index's current month and rebuilds the grid.
    if (before.year != today.year || before.month != today.month) {
        for (auto& [c, index] : monthIndexes_) {
            index->updateCurrentMonth();
        }
        updateMonths();
    }
}

void MinnowCalendarController::updateCurrentCalendar() {
    const Calendar old = CalendarExtras::userCalendar();
    const QString custom = defaults_.stringForKey(QStringLiteral("CustomCalendar"));
    const QString secondary = defaults_.stringForKey(QStringLiteral("SecondaryCalendar"));
    CalendarExtras::setUserCalendarIdentifier(custom.isEmpty() ? std::nullopt
                                                               : std::optional<QString>(custom));
    CalendarExtras::setAuxCalendarIdentifier(
        secondary.isEmpty() ? std::nullopt : std::optional<QString>(secondary));
    const Calendar now = CalendarExtras::userCalendar();
    // When the identifier changes, only the old calendar's index is dropped; a switch from a null
    // calendar has nothing to drop.
    if (old && now && old.calendarIdentifier() != now.calendarIdentifier()) {
        monthIndexes_.erase(std::remove_if(monthIndexes_.begin(), monthIndexes_.end(),
                                           [&](const auto& entry) { return entry.first == old; }),
                            monthIndexes_.end());
    }
}

void MinnowCalendarController::updateStatusDay() {
    if (statusView_ != nullptr) {
        // The status item shows the day number, or 0 when the calendar gives none.
        statusView_->setStringValue(QString::number(
            CalendarExtras::components(userCalendar(), clock_.now()).day.value_or(0)));
    }
}

void MinnowCalendarController::timeZoneChanged() {
    updateStatusDay();
    // A month's bounds are instants of the zone it was made in: the months are made again in
    // the new one, and their events asked for again (an event near the month's end may now lie
    // on another day, or in another month).
    rebuildMonths();
    if (window_) {
        window_->updateToday();
    }
    platform::NotificationCenter::defaultCenter().post(kLoadCalendarEvents);
}

void MinnowCalendarController::rebuildMonths() {
    monthIndexes_.clear();
    updateMonths();
}

void MinnowCalendarController::nextMonth() {
    // Stepping a month clears the offset the "Back" state would return to.
    lastOffset_ = 0;
    ++currOffset_;
    updateCurrMonthButton();
    updateMonths();
}

void MinnowCalendarController::prevMonth() {
    lastOffset_ = 0;
    --currOffset_;
    updateCurrMonthButton();
    updateMonths();
}

void MinnowCalendarController::currMonth() {
    // The button toggles. Away from now, it jumps to now and remembers the offset; at now, it
    // returns there. Offset 3 becomes 0 with lastOffset_ 3, the button says Back, and a second
    // press restores 3.
    if (currOffset_ != 0) {
        lastOffset_ = currOffset_;
        currOffset_ = 0;
    } else {
        currOffset_ = lastOffset_;
        lastOffset_ = 0;
    }
    updateCurrMonthButton();
    updateMonths();
}

void MinnowCalendarController::updateCurrMonthButton() {
    if (window_) {
        QToolButton* button = window_->currMonthButton();
        if (currOffset_ != 0) {
            button->setText(tr("Today"));
            button->setToolTip(tr("today"));
            button->setEnabled(true);
        } else if (lastOffset_ != 0) {
            button->setText(tr("Back"));
            button->setToolTip(tr("Back"));
            button->setEnabled(true);
        } else {
            button->setText(tr("Today"));
            button->setToolTip(tr("today"));
            button->setEnabled(false);
        }
    }
    // Every call posts a reload, since the shown range may have changed.
    platform::NotificationCenter::defaultCenter().post(kLoadCalendarEvents);
}

void MinnowCalendarController::updateQuickAddButton() {
    QPointer<MinnowCalendarController> self(this);
    // The check is queued and guarded: it runs after the current event, and not at all once the
    // controller or its window is gone.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->window_) {
                // Signed out of Google, the quick add offers to sign in.
                const bool can = self->window_->editEventController()->canCreateEvents() ||
                                 self->googleSignedOut();
                self->window_->quickAddButton()->setEnabled(can);
                self->window_->editEventController()->updateCreateEventButton();
            }
        },
        Qt::QueuedConnection);
}

void MinnowCalendarController::showApple() {
    if (openCalendarApplication()) {
        return;
    }
    // When the application can't be opened, the reason and advice come from CalendarApplication.
    const CalendarApplication::NotOpened why = CalendarApplication::whyNotOpened();
    showAlert(why.text, why.advice);
}

QUrl MinnowCalendarController::googleCalendarUrl(const platform::UserDefaults& defaults) {
    static const QString kHost = QStringLiteral("https://calendar.google.com");
    const QStringList parts =
        defaults.stringForKey(QStringLiteral("Username")).split(QLatin1Char('@'));
    // AccountType 2 with a single @ and a non-empty domain other than gmail.com gives the
    // hosted-domain page, with the domain percent-encoded. Anything else gives the plain calendar
    // page.
    if (defaults.integerForKey(QStringLiteral("AccountType")) == 2 && parts.size() == 2 &&
        !parts[1].isEmpty() &&
        parts[1].compare(QLatin1String("gmail.com"), Qt::CaseInsensitive) != 0) {
        return QUrl(kHost + QStringLiteral("/calendar/hosted/%1")
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(parts[1]))));
    }
    return QUrl(kHost + QStringLiteral("/calendar"));
}

void MinnowCalendarController::showGoogle() {
    const QUrl page = googleCalendarUrl(defaults_);
    const auto sayNotOpened = [this, page] {
        showAlert(tr("Google Calendar could not be opened: no web browser started."),
                  tr("Install a web browser or choose a default one in your desktop's "
                     "settings, or open %1 in a browser.")
                      .arg(page.toString()));
    };
    // The desktop's opener can start and only then find no browser.
    googleNotOpened_ = platform::openWatched(page, {}, sayNotOpened).notOpenedLater;
}

void MinnowCalendarController::showPrefs() {
    if (delegate_ != nullptr) {
        // Without a delegate, nothing happens.
        delegate_->showMenubarCalendarPrefs();
    }
}

void MinnowCalendarController::quickAdd() {
    // While signed out, the button, which updateQuickAddButton keeps enabled, shows a sign-in
    // alert with a settings button instead of running the handler.
    if (googleSignedOut()) {
        showAlert(tr("Please login to google"),
                  tr("Sign in to Google on %1 to add events to your Google calendars.")
                      .arg(googleTabPlace()),
                  true);
        return;
    }
    if (quickAddHandler_) {
        quickAddHandler_();
    }
}

}  // namespace talvor
