/*
 * Runs the "New Event" form and the "Quick Add" window. Both are parentless, stay-on-top dialogs,
 * built once when the shared controller is made. Opening either one fills its calendar popup from
 * the shown back ends, with the user's chosen kind first. Every picker change checks the end
 * against the start: a wrong end is marked in red, and OK is disabled. Submitting shows a progress
 * window and hands the event to the chosen back end. Its asynchronous reply goes to
 * createFinished, which closes the progress window and either alerts, or posts the reload
 * notifications and closes whichever window was used last.
 */
#include "CreateEventController.h"

#include "platform/Clock.h"
#include "platform/ColorContrast.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "widgets/ProgressController.h"
#include "widgets/WindowExtras.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace talvor {
namespace {

// The test's controller; when set, controller() returns it instead of the shared one.
CreateEventController*& replacement() {
    static CreateEventController* controller = nullptr;
    return controller;
}

// Dynamic properties on a picker: whether it is marked now, and whether a MarkFollowsLook filter
// is already on it, so only one is ever installed.
constexpr const char* kMarkedProperty = "talvorMarked";
constexpr const char* kFollowsLookProperty = "talvorMarkFollowsLook";

// The red a wrong end is marked in, one that reads on the field.
QColor markedInk(const QWidget& picker) {
    // The application's palette for this widget, not the widget's own, because mark overrides the
    // widget's Text colour.
    const QPalette look = QApplication::palette(&picker);
    return platform::readableRed(look.color(QPalette::Base), look.color(QPalette::Text));
}

// Declared ahead because the filter below re-marks, and mark installs the filter.
void mark(QWidget* picker, bool wrong);

// Marks a marked picker again when the look changes: the light look's red does not read on
// a dark field (the dark look at sunset with the form open).
class MarkFollowsLook : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange ||
            event->type() == QEvent::ApplicationPaletteChange) {
            // The filter is installed only by mark, on the picker it marks.
            auto* picker = static_cast<QWidget*>(watched);
            // Marking sets the palette, which comes back here: only a new red is set.
            if (picker->property(kMarkedProperty).toBool() &&
                picker->palette().color(QPalette::Text) != markedInk(*picker)) {
                mark(picker, true);
            }
        }
        // Returning false lets the picker handle the palette change itself.
        return false;
    }
};

void mark(QWidget* picker, bool wrong) {
    // Unmarked, the picker takes every colour from the look again: a copy of the text colour
    // would stay dark after a switch to the dark look.
    QPalette p;
    if (wrong) {
        p.setColor(QPalette::Text, markedInk(*picker));
        if (!picker->property(kFollowsLookProperty).toBool()) {
            picker->setProperty(kFollowsLookProperty, true);
            // The filter is parented to the picker, so it is deleted along with it.
            picker->installEventFilter(new MarkFollowsLook(picker));
        }
    }
    // Set before setPalette, whose PaletteChange reaches the filter; the filter then sees the new
    // red already in place and does nothing.
    picker->setProperty(kMarkedProperty, wrong);
    picker->setPalette(p);
}

// The form or the quick-add window, above the calendar windows; never modal (shown, not
// run), with Escape and the default button of a dialog.
QWidget* makeWindow(const QString& name, const QString& title) {
    // No parent, so the controller's destructor deletes it; WA_QuitOnClose off, so closing the
    // last such window does not quit the application.
    auto* w = new QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    w->setObjectName(name);
    w->setWindowTitle(title);
    w->setAttribute(Qt::WA_QuitOnClose, false);
    WindowExtras::useAppProxyIcon(*w);
    return w;
}

Date at(const QDate& day, const QTime& time, const QTimeZone& zone) {
    // The time the pickers show on the wall clock, seconds left out.
    return Date::fromLocal(day, QTime(time.hour(), time.minute()), zone);
}

}  // namespace

CreateEventController::CreateEventController(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    // Both windows exist from the start, so startWithDate and startQuickAdd only fill and show
    // them.
    build();
    buildQuickAdd();
}

CreateEventController::~CreateEventController() {
    // The alert goes first, while its parent window still exists; a QPointer whose widget is
    // already gone gives null, and deleting null does nothing.
    delete alert_.data();
    delete form_.data();
    delete quickAddWindow_.data();
}

CreateEventController& CreateEventController::controller() {
    if (replacement() != nullptr) {
        return *replacement();
    }
    // Made on first use with the standard defaults, and never destroyed.
    static CreateEventController* const made =
        new CreateEventController(platform::UserDefaults::standard());
    return *made;
}

void CreateEventController::setController(CreateEventController* controller) {
    replacement() = controller;
}

void CreateEventController::build() {
    form_ = makeWindow(QStringLiteral("CreateEvent"), tr("New Event"));
    auto* layout = new QFormLayout(form_);
    titleField_ = new QLineEdit(form_);
    titleField_->setObjectName(QStringLiteral("titleField"));
    titleField_->setMinimumWidth(280);
    descriptionField_ = new QLineEdit(form_);
    descriptionField_->setObjectName(QStringLiteral("descriptionField"));
    sourcePopup_ = new QComboBox(form_);
    sourcePopup_->setObjectName(QStringLiteral("sourcePopup"));
    allDayButton_ = new QCheckBox(tr("All-day"), form_);
    allDayButton_->setObjectName(QStringLiteral("allDayButton"));

    // Builds one date and time pair, named like "startDatePicker" and "startTimePicker", and
    // writes the new widgets into the member pointers passed by reference.
    auto picker = [this](QDateEdit*& day, QTimeEdit*& time, const QString& name) {
        day = new QDateEdit(form_);
        day->setObjectName(name + QStringLiteral("DatePicker"));
        day->setCalendarPopup(true);  // the month picker under the day
        day->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        time = new QTimeEdit(form_);
        time->setObjectName(name + QStringLiteral("TimePicker"));
        // Minutes are what the form keeps; some locales' short form still shows seconds.
        time->setDisplayFormat(
            QLocale().timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss")));
        auto* row = new QHBoxLayout;
        row->addWidget(day, 1);
        row->addWidget(time);
        connect(day, &QDateEdit::dateChanged, this, [this] { pickerChanged(); });
        connect(time, &QTimeEdit::timeChanged, this, [this] { pickerChanged(); });
        return row;
    };
    QHBoxLayout* startRow = picker(startDatePicker_, startTimePicker_, QStringLiteral("start"));
    QHBoxLayout* endRow = picker(endDatePicker_, endTimePicker_, QStringLiteral("end"));

    repeatPopup_ = new QComboBox(form_);
    repeatPopup_->setObjectName(QStringLiteral("repeatPopup"));
    // The item order is what recurranceFor maps: None gives -1, and Every Day to Every Year give 0
    // to 3.
    repeatPopup_->addItems(
        {tr("None"), tr("Every Day"), tr("Every Week"), tr("Every Month"), tr("Every Year")});

    reminderTimePopup_ = new QComboBox(form_);
    reminderTimePopup_->setObjectName(QStringLiteral("reminderTimePopup"));
    // Each item carries its lead in minutes; 0 means no reminder, which reminderChanged uses to
    // disable the type popup.
    const std::pair<QString, int> leads[] = {{tr("None"), 0},
                                             {tr("5 minutes before"), 5},
                                             {tr("10 minutes before"), 10},
                                             {tr("15 minutes before"), 15},
                                             {tr("30 minutes before"), 30},
                                             {tr("1 hour before"), 60},
                                             {tr("2 hours before"), 120},
                                             {tr("1 day before"), 1440},
                                             {tr("2 days before"), 2880}};
    for (const auto& [text, minutes] : leads) {
        reminderTimePopup_->addItem(text, minutes);
    }
    reminderTypePopup_ = new QComboBox(form_);
    reminderTypePopup_->setObjectName(QStringLiteral("reminderTypePopup"));
    // The data, 1 or 2, is what reminderTypeChosen hands to the back end.
    reminderTypePopup_->addItem(tr("Pop-up"), 1);
    reminderTypePopup_->addItem(tr("E-mail"), 2);
    auto* reminderRow = new QHBoxLayout;
    reminderRow->addWidget(reminderTimePopup_, 1);
    reminderRow->addWidget(reminderTypePopup_);

    okButton_ = new QPushButton(tr("OK"), form_);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setDefault(true);
    auto* cancelButton = new QPushButton(tr("Cancel"), form_);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QDialogButtonBox(form_);
    buttons->addButton(okButton_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancelButton, QDialogButtonBox::RejectRole);

    layout->addRow(tr("Title:"), titleField_);
    layout->addRow(tr("Notes:"), descriptionField_);
    layout->addRow(tr("Calendar:"), sourcePopup_);
    layout->addRow(QString(), allDayButton_);
    layout->addRow(tr("Starts:"), startRow);
    layout->addRow(tr("Ends:"), endRow);
    layout->addRow(tr("Repeat:"), repeatPopup_);
    layout->addRow(tr("Reminder:"), reminderRow);
    layout->addRow(buttons);

    connect(allDayButton_, &QCheckBox::toggled, this, [this] { allDayCheck(); });
    connect(reminderTimePopup_, &QComboBox::currentIndexChanged, this,
            [this] { reminderChanged(); });
    connect(okButton_, &QPushButton::clicked, this, [this] { submit(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(sourcePopup_, &QComboBox::currentIndexChanged, this, [this] { showReminderType(); });
    // The source popup is still empty here, so no kind is selected and the type popup is hidden
    // until fillSourcePopup runs.
    showReminderType();
    // The reminder time starts at None, so there is no type to pick yet.
    reminderTypePopup_->setEnabled(false);
}

void CreateEventController::buildQuickAdd() {
    quickAddWindow_ = makeWindow(QStringLiteral("QuickAdd"), tr("Quick Add"));
    auto* layout = new QVBoxLayout(quickAddWindow_);
    auto* hint = new QLabel(tr("Add an event from now until an hour later:"), quickAddWindow_);
    quickAddField_ = new QLineEdit(quickAddWindow_);
    quickAddField_->setObjectName(QStringLiteral("quickAddField"));
    quickAddField_->setPlaceholderText(tr("Call Anna"));
    quickAddField_->setMinimumWidth(280);
    quickAddSourcePopup_ = new QComboBox(quickAddWindow_);
    quickAddSourcePopup_->setObjectName(QStringLiteral("quickAddSourcePopup"));
    auto* add = new QPushButton(tr("Add"), quickAddWindow_);
    add->setObjectName(QStringLiteral("quickAddButton"));
    add->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(quickAddSourcePopup_, 1);
    row->addWidget(add);
    layout->addWidget(hint);
    layout->addWidget(quickAddField_);
    layout->addLayout(row);
    // Return reaches the default button; the field's own signal would send twice.
    connect(add, &QPushButton::clicked, this, [this] { submitQuick(); });
}

int CreateEventController::recurranceFor(int repeatIndex) {
    // For example, index 2 (Every Week) gives 1; index 0, or an index from kRepeatItems up, gives
    // -1.
    return repeatIndex >= 1 && repeatIndex < kRepeatItems ? repeatIndex - 1 : -1;
}

int CreateEventController::reminderTypeChosen() const {
    // Any other kind, or no calendar at all, always gets 1 (pop-up), whatever the hidden popup
    // shows.
    return selectedKind(sourcePopup_) == CalendarBackEnds::Kind::Google
               ? reminderTypePopup_->currentData().toInt()
               : 1;
}

void CreateEventController::showReminderType() {
    // Only Google sends reminders by e-mail.
    reminderTypePopup_->setVisible(selectedKind(sourcePopup_) == CalendarBackEnds::Kind::Google);
}

bool CreateEventController::isMarked(const QWidget* picker) {
    return picker->property(kMarkedProperty).toBool();
}

const CreateEventController::Choice* CreateEventController::selectedChoice(
    const QComboBox* popup) const {
    // Each popup has its own list, and the list's order matches the popup's items.
    const auto& list = popup == quickAddSourcePopup_ ? quickSources_ : formSources_;
    const int i = popup->currentIndex();
    // An empty popup has index -1, which gives null.
    return i >= 0 && i < static_cast<int>(list.size()) ? &list[static_cast<size_t>(i)] : nullptr;
}

CalSourcePtr CreateEventController::selectedSource(const QComboBox* popup) const {
    const Choice* choice = selectedChoice(popup);
    return choice ? choice->source : nullptr;
}

std::optional<CalendarBackEnds::Kind> CreateEventController::selectedKind(
    const QComboBox* popup) const {
    const Choice* choice = selectedChoice(popup);
    return choice ? std::optional<CalendarBackEnds::Kind>(choice->kind) : std::nullopt;
}

void CreateEventController::fillSourcePopup(QComboBox* popup) {
    auto& list = popup == quickAddSourcePopup_ ? quickSources_ : formSources_;
    std::vector<Choice> choices;
    auto backEnds = CalendarBackEnds::shown(defaults_);
    const CalendarBackEnds::Kind chosen = CalendarBackEnds::selectedKind(defaults_);
    // Moves the user's selected kind to the front and keeps the order within each group, so index
    // 0 below is a calendar of that kind when it has one.
    std::stable_partition(backEnds.begin(), backEnds.end(),
                          [chosen](const auto& entry) { return entry.first == chosen; });
    for (const auto& [kind, backEnd] : backEnds) {
        for (const CalSourcePtr& source : backEnd->getLocalEventCalendars_Parsed()) {
            // Only calendars that can take new events are offered.
            if (source && source->canCreate()) {
                choices.push_back({kind, source});
            }
        }
    }
    // Google's calendars are told apart from this computer's of the same name.
    const bool mixed = std::any_of(choices.begin(), choices.end(),
                                   [&](const Choice& c) { return c.kind != choices.front().kind; });
    {
        // The reminder's kind follows the calendar once the list is complete.
        const QSignalBlocker block(popup);
        popup->clear();
        list = std::move(choices);
        for (const Choice& c : list) {
            popup->addItem(mixed && c.kind == CalendarBackEnds::Kind::Google
                               ? tr("%1 (Google)").arg(c.source->name())
                               : c.source->name());
        }
        // Always the first calendar, regardless of what was picked the last time the form was
        // open.
        popup->setCurrentIndex(popup->count() > 0 ? 0 : -1);
    }
    // Called by hand because the popup's signals were blocked while it was filled.
    showReminderType();
}

void CreateEventController::startWithDate(std::optional<Date> date, const Calendar& calendar) {
    // A second request only brings the open form forward, and it keeps what the user has typed.
    if (form_->isVisible()) {
        form_->raise();
        form_->activateWindow();
        return;
    }
    // Kept for startDate and endDate, which read the pickers in this calendar's time zone.
    calendar_ = calendar ? calendar : Calendar::current();
    const QTimeZone zone = calendar_.timeZone();
    const QDateTime now = platform::Clock::shared().now().toQDateTime().toTimeZone(zone);
    const QDate day = date ? date->toQDateTime().toTimeZone(zone).date() : now.date();
    // Today's default block never starts in the past: from 08:00 on it is the next whole
    // hour, for an hour.
    QDateTime start(day, QTime(8, 0), zone);
    QDateTime end(day, QTime(12, 0), zone);
    // For example, today at 09:40 gives 10:00 to 11:00, and at 07:30 gives 08:00 to 12:00. At
    // 23:20 the start is 00:00 of the next day, and the pickers show that date.
    if (day == now.date() && now >= start) {
        start = QDateTime(now.date(), QTime(now.time().hour(), 0), zone).addSecs(3600);
        end = start.addSecs(3600);
    }
    titleField_->setText(tr("New event"));
    descriptionField_->clear();
    repeatPopup_->setCurrentIndex(0);
    {
        // One check once all four are set, not one per picker.
        const QSignalBlocker b1(startDatePicker_), b2(endDatePicker_), b3(startTimePicker_),
            b4(endTimePicker_);
        startDatePicker_->setDate(start.date());
        endDatePicker_->setDate(end.date());
        startTimePicker_->setTime(start.time());
        endTimePicker_->setTime(end.time());
    }
    {
        const QSignalBlocker block(allDayButton_);
        // Blocked so the toggle does not run allDayCheck; it runs once, by hand, on the next line.
        allDayButton_->setChecked(false);
    }
    allDayCheck();
    mark(endDatePicker_, false);
    mark(endTimePicker_, false);
    okButton_->setEnabled(true);
    reminderTimePopup_->setCurrentIndex(0);
    reminderTypePopup_->setCurrentIndex(0);
    reminderTypePopup_->setEnabled(false);
    // Filled afresh on each opening, so back ends and calendars added since then appear.
    fillSourcePopup(sourcePopup_);
    // Only one of the two windows is open at a time.
    quickAddWindow_->close();
    form_->adjustSize();
    WindowExtras::makeKeyAndOrderFrontandCenter(*form_);
    titleField_->selectAll();
    titleField_->setFocus();
    // createFinished and showAlert act on this window.
    currWindow_ = form_;
}

void CreateEventController::allDayCheck() {
    const bool allDay = allDayButton_->isChecked();
    startTimePicker_->setVisible(!allDay);
    endTimePicker_->setVisible(!allDay);
    // Turning all-day on or off changes whether the times count.
    pickerChanged();
}

void CreateEventController::reminderChanged() {
    reminderTypePopup_->setEnabled(reminderTimePopup_->currentData().toInt() != 0);
}

void CreateEventController::pickerChanged() {
    const QDate start = startDatePicker_->date();
    const QDate end = endDatePicker_->date();
    // A later start day marks both end pickers, even in an all-day event.
    if (start > end) {
        mark(endDatePicker_, true);
        mark(endTimePicker_, true);
        okButton_->setEnabled(false);
        return;
    }
    mark(endDatePicker_, false);
    mark(endTimePicker_, false);
    okButton_->setEnabled(true);
    // An all-day event, or one whose end is on a later day, needs no time check.
    if (allDayButton_->isChecked() || start < end) {
        return;
    }
    // The instants, not the pickers' minutes: a start the clocks skip moves past the change.
    if (startDate() > endDate()) {
        mark(endTimePicker_, true);
        okButton_->setEnabled(false);
    }
}

Date CreateEventController::startDate() const {
    return at(startDatePicker_->date(), startTimePicker_->time(), calendar_.timeZone());
}

Date CreateEventController::endDate() const {
    return at(endDatePicker_->date(), endTimePicker_->time(), calendar_.timeZone());
}

void CreateEventController::cancel() {
    form_->close();
}

void CreateEventController::submit() {
    if (!okButton_->isEnabled()) {
        return;  // the return key while the end is marked
    }
    okButton_->setFocus();  // ends the editing under way
    // The calendar is read after setFocus, once any editing under way has ended.
    const std::optional<CalendarBackEnds::Kind> kind = selectedKind(sourcePopup_);
    const CalSourcePtr source = selectedSource(sourcePopup_);
    currWindow_ = form_;
    // createFinished closes this progress window on every path, the missing back-end path
    // included.
    ProgressController::controller().startWithTitle(tr("Creating event..."), form_);
    // Null when no calendar is selected or that kind's back end is not installed; the failure then
    // goes through the same alert path as a back end's error.
    CalendarBackEnd* backEnd = kind ? CalendarBackEnds::installed(*kind) : nullptr;
    if (backEnd == nullptr) {
        createFinished(kind, source, false, tr("No calendar can take new events."));
        return;
    }
    // The reply may come after the controller is gone, for example after a test replaced it; it is
    // then dropped.
    QPointer<CreateEventController> self(this);
    backEnd->createNewEventForSource(
        source, titleField_->text(), descriptionField_->text(), allDayButton_->isChecked(),
        startDate(), endDate(), recurranceFor(repeatPopup_->currentIndex()),
        reminderTimePopup_->currentData().toInt(), reminderTypeChosen(),
        [self, kind, source](bool ok, const std::optional<QString>& error) {
            if (self) {
                self->createFinished(kind, source, ok, error);
            }
        });
}

void CreateEventController::startQuickAdd() {
    // An open window keeps its text and its calendar choice; it is only cleared and refilled when
    // it was hidden.
    if (!quickAddWindow_->isVisible()) {
        quickAddField_->clear();
        fillSourcePopup(quickAddSourcePopup_);
    }
    form_->close();
    quickAddWindow_->adjustSize();
    WindowExtras::makeKeyAndOrderFrontandCenter(*quickAddWindow_);
    quickAddField_->setFocus();
    currWindow_ = quickAddWindow_;
}

void CreateEventController::submitQuick() {
    const CalSourcePtr source = selectedSource(quickAddSourcePopup_);
    const QString text = quickAddField_->text().trimmed();
    // Blank text adds nothing and just closes the window.
    if (text.isEmpty()) {
        quickAddWindow_->close();
        return;
    }
    const std::optional<CalendarBackEnds::Kind> kind = selectedKind(quickAddSourcePopup_);
    currWindow_ = quickAddWindow_;
    ProgressController::controller().startWithTitle(tr("Creating event..."), quickAddWindow_);
    CalendarBackEnd* backEnd = kind ? CalendarBackEnds::installed(*kind) : nullptr;
    if (backEnd == nullptr) {
        createFinished(kind, source, false, tr("No calendar can take new events."));
        return;
    }
    QPointer<CreateEventController> self(this);
    backEnd->addQuickEventwithTitle(
        text, source, [self, kind, source](bool ok, const std::optional<QString>& error) {
            if (self) {
                self->createFinished(kind, source, ok, error);
            }
        });
}

void CreateEventController::createFinished(std::optional<CalendarBackEnds::Kind> kind,
                                           const CalSourcePtr& source, bool ok,
                                           const std::optional<QString>& error) {
    ProgressController::controller().close();
    if (!ok) {
        // A failure with no message reads "Unknown", both in the log and in the alert.
        const QString text = error.value_or(tr("Unknown"));
        platform::log(QStringLiteral("calendar: the event was not created: %1").arg(text));
        showAlert(tr("Error Creating Event"), text, false);
        return;
    }
    // This alert closes the window once it is dismissed, and no reload is posted.
    if (source && !source->enabled()) {
        // Made, but in a calendar whose events are not shown: say so rather than seem lost.
        showAlert(tr("Calendar Not Enabled"), tr("%1 not enabled").arg(source->name()), true);
        return;
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    // For the Apple back end the calendars are read again and CalendarsLoaded is posted, ahead of
    // loadCalendarEvents, which every kind posts.
    if (kind == CalendarBackEnds::Kind::Apple) {
        if (CalendarBackEnd* backEnd = CalendarBackEnds::installed(*kind)) {
            backEnd->getLocalEventCalendars_Parsed();
        }
        center.post(QStringLiteral("CalendarsLoaded"));
    }
    center.post(QStringLiteral("loadCalendarEvents"));
    // The window may have been deleted meanwhile, and the QPointer then gives null.
    if (currWindow_) {
        currWindow_->close();
    }
}

void CreateEventController::showAlert(const QString& title, const QString& text, bool closeAfter) {
    // Only one alert at a time; the earlier one is deleted first.
    delete alert_.data();
    // Falls back to the form when the window used last is gone.
    QWidget* on = currWindow_ ? currWindow_.data() : form_.data();
    alert_ = new QMessageBox(closeAfter ? QMessageBox::Information : QMessageBox::Warning, title,
                             title, QMessageBox::Ok, on);
    alert_->setObjectName(QStringLiteral("createEventAlert"));
    alert_->setInformativeText(text);
    // Window-modal and shown with open(), so this returns at once; the finished handler does the
    // rest.
    alert_->setWindowModality(Qt::WindowModal);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> window(on);
    connect(alert_, &QMessageBox::finished, this, [window, closeAfter] {
        // The window is tracked by a QPointer, so it is not touched if it was deleted before the
        // alert was dismissed.
        if (closeAfter && window) {
            window->close();
        }
    });
    alert_->open();
}

}  // namespace talvor
