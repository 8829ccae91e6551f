/*
 * Edits and stores count-down events. CountDownForm lays out the fields for one Event, fills them
 * from an event or from the current local time, checks them and builds an Event back.
 * NewCountDownEventWindowController puts the form in a window with Delete, Cancel and Save. Saving
 * checks the form, builds the event under the edited uid or a fresh one, writes it into the loaded
 * events dictionary, closes the window and posts EventsUpdate; deleting removes the uid the same
 * way. openFor keeps a single visible window per stored event by raising the one already open.
 */
#include "CountDownEditor.h"

#include "AlarmsKeys.h"
#include "ReminderController.h"
#include "platform/Clock.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QUuid>
#include <QVBoxLayout>

namespace talvor {
namespace {

// Names the widget and hands it back, so that creating, naming and storing a field fit in one
// expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Now on the shared clock, in the clock's current zone rather than the system's; only a new, empty
// form starts from it.
QDateTime localNow() {
    const platform::Clock& clock = platform::Clock::shared();
    return clock.now().toQDateTime().toTimeZone(clock.currentZone());
}

// findData gives -1 for an unknown tag, and that falls back to the first entry. For example, tag
// 99 gives index -1, which becomes 0, so the box never shows no selection.
void selectTag(QComboBox& box, int32_t tag) {
    const int index = box.findData(tag);
    box.setCurrentIndex(index >= 0 ? index : 0);
}

}  // namespace

// Built once, on the first call. Titles are only marked for translation here and translated as the
// box is filled, with the tag kept as item data. Seconds has tag 0 but sits last, so index 0 (a
// new form) means tag 60.
const std::vector<CountDownForm::Choice>& CountDownForm::resolutions() {
    static const std::vector<Choice> choices = {
        {60, QT_TR_NOOP("Minutes (h:mm:ss)")},
        {61, QT_TR_NOOP("Minutes and seconds")},
        {360, QT_TR_NOOP("Hours (mm:ss)")},
        {361, QT_TR_NOOP("Hours, minutes, seconds")},
        {362, QT_TR_NOOP("Hours, minutes (ss)")},
        {8640, QT_TR_NOOP("Days (h:mm:ss)")},
        {8641, QT_TR_NOOP("Days and hours (total h:mm:ss)")},
        {8642, QT_TR_NOOP("Days, hours, minutes (ss)")},
        {8643, QT_TR_NOOP("Days, hours, minutes, seconds")},
        {60480, QT_TR_NOOP("Weeks (total h:mm:ss)")},
        {60481, QT_TR_NOOP("Weeks and days (total h:mm:ss)")},
        {60482, QT_TR_NOOP("Weeks, days, hours (mm:ss)")},
        {0, QT_TR_NOOP("Seconds")},
    };
    return choices;
}

// Tags 1 to 4 in menu order; a new form selects index 0, which is tag 1.
const std::vector<CountDownForm::Choice>& CountDownForm::displayModes() {
    static const std::vector<Choice> choices = {
        {1, QT_TR_NOOP("At login")},
        {2, QT_TR_NOOP("At wake")},
        {3, QT_TR_NOOP("At login and at wake")},
        {4, QT_TR_NOOP("At login and wake, the last days before")},
    };
    return choices;
}

CountDownForm::CountDownForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CountDownForm"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    grid->addWidget(new QLabel(tr("Title:"), this), row, 0);
    titleField_ = named(new QLineEdit(this), "titleField");
    grid->addWidget(titleField_, row++, 1, 1, 3);

    grid->addWidget(new QLabel(tr("Date:"), this), row, 0);
    datePicker_ = named(new QDateEdit(this), "datePicker");
    datePicker_->setCalendarPopup(true);
    grid->addWidget(datePicker_, row, 1);
    timePicker_textual_ = named(new QTimeEdit(this), "timePicker_textual");
    timePicker_textual_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    grid->addWidget(timePicker_textual_, row++, 2);

    grid->addWidget(new QLabel(tr("Show as:"), this), row, 0);
    popUpResolution_ = named(new QComboBox(this), "popUpResolution");
    for (const Choice& c : resolutions()) {
        popUpResolution_->addItem(tr(c.title), c.tag);
    }
    grid->addWidget(popUpResolution_, row++, 1, 1, 3);

    grid->addWidget(new QLabel(tr("Show window:"), this), row, 0);
    popUpDisplayWindow_ = named(new QComboBox(this), "popUpDisplayWindow");
    for (const Choice& c : displayModes()) {
        popUpDisplayWindow_->addItem(tr(c.title), c.tag);
    }
    grid->addWidget(popUpDisplayWindow_, row++, 1, 1, 3);

    // Whole numbers only; empty text counts as 0.
    const auto digits = [this] {
        // At most five digits, so a field holds no more than 99999 and toInt never overflows.
        return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")),
                                               this);
    };
    grid->addWidget(new QLabel(tr("Days before:"), this), row, 0);
    xDaysField_ = named(new QLineEdit(this), "xDaysField");
    xDaysField_->setValidator(digits());
    xDaysField_->setMaximumWidth(70);
    grid->addWidget(xDaysField_, row, 1);
    auto* hoursLabel = new QLabel(tr("Red in the last hours:"), this);
    grid->addWidget(hoursLabel, row, 2);
    xHoursField_ = named(new QLineEdit(this), "xHoursField");
    xHoursField_->setValidator(digits());
    xHoursField_->setMaximumWidth(70);
    grid->addWidget(xHoursField_, row++, 3);

    playSoundCheck_ = named(new QCheckBox(tr("Play sound"), this), "playSoundCheck");
    grid->addWidget(playSoundCheck_, row, 0);
    // Fading in and repeating system sounds are offered, and "Record" is routed to
    // showRecordingWindow below.
    soundChooser_ =
        new SoundChooser({.recordTitle = QStringLiteral("Record Countdown Timer Sound..."),
                          .fadeIn = true,
                          .repeatSystemSound = true},
                         this);
    grid->addWidget(soundChooser_, row++, 1, 1, 3);
    grid->setColumnStretch(1, 1);

    connect(playSoundCheck_, &QCheckBox::toggled, this, [this] { playSoundCheckChanged(); });
    connect(soundChooser_, &SoundChooser::soundChosen, this,
            [this](const QString& path) { setSoundPath(path); });
    connect(soundChooser_, &SoundChooser::recordAsked, this, [this] { showRecordingWindow(); });
    // The last step, so that a new form already shows the current date and time with every other
    // field empty.
    setEvent(std::nullopt);
}

CountDownForm::~CountDownForm() = default;

// Any preview is stopped and soundPath_ is cleared first, so neither the sound nor the path of the
// event shown before carries over.
void CountDownForm::setEvent(const std::optional<Event>& event) {
    soundChooser_->stopPreview();
    soundPath_.clear();
    if (event) {
        titleField_->setText(event->eventName());
        const QDateTime when =
            event->eventTime().toQDateTime().toTimeZone(platform::Clock::shared().currentZone());
        datePicker_->setDate(when.date());
        timePicker_textual_->setTime(when.time());
        // Records the pickers' own values rather than `when`'s, because eventWithUid compares
        // against what the pickers return.
        shown_ = Shown{datePicker_->date(), timePicker_textual_->time(), event->eventTime()};
        selectTag(*popUpResolution_, event->eventResolution());
        selectTag(*popUpDisplayWindow_, event->eventDisplayMode());
        xDaysField_->setText(QString::number(event->daysBefore()));
        xHoursField_->setText(QString::number(event->hoursBefore()));
        // The check box follows whether the event has a sound. With an empty path, setSoundPath
        // leaves soundPath_ cleared.
        playSoundCheck_->setChecked(!event->soundPath().isEmpty());
        setSoundPath(event->soundPath());
    } else {
        const QDateTime now = localNow();
        shown_.reset();
        titleField_->clear();
        datePicker_->setDate(now.date());
        timePicker_textual_->setTime(now.time());
        popUpResolution_->setCurrentIndex(0);
        popUpDisplayWindow_->setCurrentIndex(0);
        xDaysField_->clear();
        xHoursField_->clear();
        playSoundCheck_->setChecked(false);
        // A new form also drops a fade-in left checked from an earlier event.
        soundChooser_->fadeInCheck()->setChecked(false);
        soundChooser_->showSound(QString());
    }
    // setChecked emits toggled only on a change, so the chooser's active state is set here
    // explicitly in both cases.
    playSoundCheckChanged();
}

// Only the title is checked. The result is newline-ended lines, empty when the form is fine; as a
// side effect, focus moves to the empty title.
QString CountDownForm::problems() {
    QString text;
    if (titleField_->text().trimmed().isEmpty()) {
        text += QStringLiteral("Title must not be empty.\n");
        titleField_->setFocus();
    }
    return text;
}

// Arguments go in Event's order: uid, title, instant, display mode, resolution, days before, hours
// before, sound path. Empty day or hour fields become 0 through toInt.
Event CountDownForm::eventWithUid(const QString& uid) const {
    const QDate day = datePicker_->date();
    const QTime time = timePicker_textual_->time();
    // The hour repeated when the clocks go back reads the same twice, and the zone picks one
    // of the two: the shown event keeps its instant while its day and time are left alone.
    const Date when = shown_ && shown_->day == day && shown_->time == time
                          ? shown_->instant
                          : Date::fromLocal(day, time, platform::Clock::shared().currentZone());
    return Event(uid, titleField_->text(), when, popUpDisplayWindow_->currentData().toInt(),
                 popUpResolution_->currentData().toInt(), xDaysField_->text().toInt(),
                 xHoursField_->text().toInt(), soundPath_);
}

// An empty path keeps soundPath_ as it is, while the chooser shows no sound.
void CountDownForm::setSoundPath(const QString& path) {
    if (!path.isEmpty()) {
        soundPath_ = path;
    }
    soundChooser_->showSound(path);
}

// The sound chooser is usable only while "Play sound" is checked.
void CountDownForm::playSoundCheckChanged() {
    soundChooser_->setActive(playSoundCheck_->isChecked());
}

// The QPointer lets a recording accepted after this form is gone do nothing. Otherwise, accepting
// checks "Play sound" and takes the recorded file's path.
void CountDownForm::showRecordingWindow() {
    Take5ReminderController& reminders = Take5ReminderController::sharedInstance();
    reminders.setAccepted(
        [self = QPointer<CountDownForm>(this)](const QString&, const QString& path) {
            if (self) {
                self->playSoundCheck_->setChecked(true);
                self->setSoundPath(path);
            }
        });
    reminders.runWithAlarm(nullptr);
}

// A fresh random uid, upper-case and without braces.
QString newUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Loads the whole dictionary, inserts the event and saves it all back, so an event with the same
// uid is replaced. It returns what was saved.
EventsDictionary storeEvent(const Event& event) {
    EventsDictionary events = loadEvents();
    events.insert(event.uid(), event);
    saveEvents(events);
    return events;
}

// An unknown uid leaves the dictionary unchanged, but it is still saved.
EventsDictionary removeEvent(const QString& uid) {
    EventsDictionary events = loadEvents();
    events.remove(uid);
    saveEvents(events);
    return events;
}

// A warning sheet on `window`. open() returns at once, and the box deletes itself when closed.
void showCountDownProblems(QWidget* window, const QString& problems) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("CountDown Event"),
                                QStringLiteral("CountDown Event"), QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("CountDownProblems"));
    box->addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    box->setInformativeText(problems);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// WA_DeleteOnClose makes close() free the window. Delete is enabled only for a stored event,
// because a new one has nothing to remove.
NewCountDownEventWindowController::NewCountDownEventWindowController(
    const std::optional<Event>& event)
    : QWidget(nullptr, Qt::Window), eventToEdit_(event) {
    setObjectName(QStringLiteral("NewCountDownEventWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(event ? tr("Edit Event") : tr("New Event"));
    auto* layout = new QVBoxLayout(this);
    form_ = new CountDownForm(this);
    form_->setEvent(event);
    layout->addWidget(form_);
    auto* buttons = new QHBoxLayout;
    deleteButton_ = named(new QPushButton(tr("Delete"), this), "deleteButton");
    deleteButton_->setEnabled(event.has_value());
    buttons->addWidget(deleteButton_);
    buttons->addStretch(1);
    auto* cancel = named(new QPushButton(tr("Cancel"), this), "cancelButton");
    buttons->addWidget(cancel);
    saveButton_ = named(new QPushButton(tr("Save"), this), "saveButton");
    saveButton_->setDefault(true);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);
    connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteEvent(); });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(saveButton_, &QPushButton::clicked, this, [this] { setEvent(); });
    resize(520, 280);
}

// Only visible windows editing the same uid count. A new event (nullopt) always gets its own
// window.
NewCountDownEventWindowController* NewCountDownEventWindowController::openFor(
    const std::optional<Event>& event) {
    // One editor per stored event: two could save over each other.
    if (event) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* open = qobject_cast<NewCountDownEventWindowController*>(w);
            if (open != nullptr && open->eventToEdit_ &&
                open->eventToEdit_->uid() == event->uid() && open->isVisible()) {
                open->raise();
                open->activateWindow();
                return open;
            }
        }
    }
    auto* window = new NewCountDownEventWindowController(event);
    // The window is placed in free space before it is shown, so it opens there rather than where
    // it was first created.
    platform::placeInFreeArea(*window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// On problems, the text is kept in lastAlertText_ and shown, and the window stays open with false
// returned. Otherwise the edited uid is reused, so storeEvent replaces the stored event instead of
// adding a copy.
bool NewCountDownEventWindowController::setEvent() {
    const QString text = form_->problems();
    if (!text.isEmpty()) {
        lastAlertText_ = text;
        showCountDownProblems(this, text);
        return false;
    }
    const Event event = form_->eventWithUid(eventToEdit_ ? eventToEdit_->uid() : newUID());
    storeEvent(event);
    close();
    // A new event too: an open events window or count-down page would not show it otherwise.
    platform::DistributedNotificationCenter::defaultCenter().post(keys::EventsUpdate);
    return true;
}

// Does nothing for a new event. Otherwise the uid is removed, the window closes, and EventsUpdate
// is posted as after a save.
void NewCountDownEventWindowController::deleteEvent() {
    if (!eventToEdit_) {
        return;
    }
    removeEvent(eventToEdit_->uid());
    close();
    platform::DistributedNotificationCenter::defaultCenter().post(keys::EventsUpdate);
}

}  // namespace talvor
