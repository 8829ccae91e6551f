/*
 * Builds the alarm-creation pane: a title box, a "When" box with three radio-led lines and a
 * "Sound and voice" box, laid out by a PaneTable whose rows come from makeRows and whose hand-made
 * widgets are placed between the build calls in loadView. The widgets are read into an AlarmForm
 * by form() and written from one by setAlarm. Every change signal ends in manageDescriptionLabel,
 * which rebuilds the sentence and the passed note from form(). Set checks the form, saves the
 * alarm through SavedAlarms, refills the title list, tells the delegate and shows a CustomAlert;
 * Remove deletes by the typed title. Methods that touch widgets return early while root_ is unset,
 * and filling_ silences follow-up work while setAlarm writes the controls.
 */
#include "AlarmSetController.h"

#include "alarms/AlarmMenuController.h"
#include "alarms/AlarmsKeys.h"
#include "alarms/ReminderController.h"
#include "alarms/SavedAlarms.h"
#include "alarms/TextSpeaker.h"
#include "alarms/UsersNotificationManager.h"
#include "foundation/FoundationKeys.h"
#include "foundation/Plural.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Clock.h"
#include "platform/ColorContrast.h"
#include "platform/Log.h"
#include "platform/OpenDialogs.h"
#include "platform/WindowPlacement.h"
#include "services/AudioStorageController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QValidator>

namespace talvor {
namespace {

// The number field: digits only; empty text and 0 are not (yet) a number.
class NumberValidator : public QValidator {
  public:
    using QValidator::QValidator;
    // Only ASCII digits pass: isDigit also accepts digits of other scripts, but their code points
    // lie above '9', so the second test rejects them. A text of digits only is Acceptable when
    // isValidNumberText agrees and Intermediate otherwise, so the user can go on typing.
    State validate(QString& input, int&) const override {
        for (const QChar c : input) {
            if (!c.isDigit() || c.unicode() > '9') {
                return Invalid;
            }
        }
        return AlarmForm::isValidNumberText(input) ? Acceptable : Intermediate;
    }
};

// Monday first; index i here, in kDayNames and in AlarmForm::days all mean the same day, which
// form() and setAlarm rely on.
constexpr const char* kDayTitles[AlarmForm::kDays] = {
    QT_TRANSLATE_NOOP("talvor::AlarmSetController", "Mon"),
    QT_TRANSLATE_NOOP("talvor::AlarmSetController", "Tue"),
    QT_TRANSLATE_NOOP("talvor::AlarmSetController", "Wed"),
    QT_TRANSLATE_NOOP("talvor::AlarmSetController", "Thu"),
    QT_TRANSLATE_NOOP("talvor::AlarmSetController", "Fri"),
    QT_TRANSLATE_NOOP("talvor::AlarmSetController", "Sat"),
    QT_TRANSLATE_NOOP("talvor::AlarmSetController", "Sun")};

// Object names of the day checks; dayCheck(i) finds a check by these, and buildWhenBox uses the
// last one as the point where its build stops.
constexpr const char* kDayNames[AlarmForm::kDays] = {"monCheck", "tueCheck", "wedCheck", "thuCheck",
                                                     "friCheck", "satCheck", "sunCheck"};

// Sets the object name and hands the same pointer back, so a widget can be made and named in one
// expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The one source of the current time for filling the form, the passed note and makeAlarm.
Date now() {
    return platform::Clock::shared().now();
}

// The locale's short time form, hours and minutes only (some locales add the seconds).
QString shortTimeFormat() {
    // The pattern removes a ':' or '.' followed by one or two 's', so a format like "h:mm:ss AP"
    // becomes "h:mm AP" and "HH.mm.ss" becomes "HH.mm".
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return format;
}

}  // namespace

// WA_DeleteOnClose means that closing the alert, by OK, Escape or a later showConfirmation, also
// destroys it.
CustomAlert::CustomAlert() {
    setObjectName(QStringLiteral("CustomAlert"));
    setWindowTitle(tr("Alarm"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { btnOkClicked(); });
    layout->addWidget(ok, 0, Qt::AlignRight);
}

// Call before showing, so the window is sized to the wrapped text it will display.
void CustomAlert::setMessage(const QString& text) {
    message_->setText(text);
    // A fixed size would cut the lines the notes add; the wrapped text decides the height.
    adjustSize();
}

void CustomAlert::btnOkClicked() {
    close();
}

// Only a bare Escape closes; other keys, including Escape with a modifier held, go to the base
// handler.
void CustomAlert::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// delegate2_ takes a copy of delegate and itemPane_ takes it by move; members start in their
// declaration order, so this holds only while delegate2_ comes before itemPane_. table_ calls
// makeRows here, whose lambdas capture this for later clicks. alarmsArray_ gets a first list here,
// and reloadTitles replaces it when the view loads.
AlarmSetController::AlarmSetController(QString nibName, PaneDelegate delegate)
    : PreferencePane(QStringLiteral("AlarmSetController"), std::move(nibName),
                     QStringLiteral("Create Alarm")),
      delegate2_(delegate),
      timeFormat_(shortTimeFormat()),
      itemPane_(QStringLiteral("alarmSetup"), std::move(delegate)),
      table_(staticMetaObject.className(), makeRows(), {}) {
    alarmsArray_ = SavedAlarms::load();
}

AlarmSetController::~AlarmSetController() {
    if (customAlert_) {
        customAlert_->close();
    }
}

// The build calls in loadView name row ids in this same order, so moving a row here moves its
// control into another box or line. Remove comes first, then the "When" rows, then the sound,
// voice and button rows.
std::vector<PaneRow> AlarmSetController::makeRows() {
    using K = PaneRow::Kind;
    // The form is stored only by Set, into the saved alarms: the rows store nothing, and the
    // pane follows their changes itself, made by a click or by filling the form in.
    std::vector<PaneRow> rows = {
        {.id = QStringLiteral("removeAlarmButton"),
         .kind = K::Button,
         .label = QT_TR_NOOP("Remove"),
         .section = QT_TR_NOOP("Alarm"),
         .action = [this] { removeAlarmButtonPushed(); },
         // Until a saved alarm is chosen.
         .startsOff = true},
    };
    for (PaneRow& row : whenRows()) {
        rows.push_back(std::move(row));
    }
    // Each snooze entry keeps its minutes as data: form() reads currentData().toInt(), and
    // setAlarm finds the entry with findData.
    std::vector<PaneRow::Item> snoozes;
    snoozes.reserve(std::size(kSnoozeMinutes));
    for (int minutes : kSnoozeMinutes) {
        snoozes.push_back(
            {.value = minutes, .text = Plural::counted(minutes, QStringLiteral("minute"))});
    }
    const char* how = QT_TR_NOOP("Sound and voice");
    std::vector<PaneRow> tail = {
        {.id = QStringLiteral("playSoundCheck"),
         .kind = K::Check,
         .label = QT_TR_NOOP("Play sound"),
         .section = how},
        {.id = QStringLiteral("speakNameCheck"),
         .kind = K::Check,
         .label = QT_TR_NOOP("Speak title"),
         .section = how},
        // After the pane's own "Snooze:".
        {.id = QStringLiteral("snoozeTimePopUp"),
         .kind = K::Menu,
         .section = how,
         .items = std::move(snoozes),
         .sameLine = true},
        {.id = QStringLiteral("manageReminders"),
         .kind = K::Button,
         .label = QT_TR_NOOP("Record Message..."),
         .action = [this] { manageReminders(); }},
        {.id = QStringLiteral("cancelButton"),
         .kind = K::Button,
         .label = QT_TR_NOOP("New"),
         .action = [this] { cancelButtonPushed(); }},
        {.id = QStringLiteral("setButton"),
         .kind = K::Button,
         .label = QT_TR_NOOP("Set"),
         .action = [this] { setButtonPushed(); }},
    };
    for (PaneRow& row : tail) {
        rows.push_back(std::move(row));
    }
    return rows;
}

// The "In" field starts a line of its own and the unit menu joins it. Every check but Repeat
// starts disabled; alarmTimeRadioChanged sets the real enabled states once a radio is chosen.
std::vector<PaneRow> AlarmSetController::whenRows() const {
    using K = PaneRow::Kind;
    const char* when = QT_TR_NOOP("When");
    // Each line follows its own radio; only the new alarm's "In" line is on at first.
    const auto check = [when](const char* id, const char* label, bool sameLine, bool off) {
        return PaneRow{.id = QLatin1String(id),
                       .kind = K::Check,
                       .label = label,
                       .section = when,
                       .sameLine = sameLine,
                       .startsOff = off};
    };
    std::vector<PaneRow> rows = {
        {.id = QStringLiteral("inTimeField"), .kind = K::Text, .section = when},
        {.id = QStringLiteral("inTimeTypePopUp"),
         .kind = K::Choice,
         .section = when,
         .choices = {QT_TR_NOOP("minutes"), QT_TR_NOOP("hours")},
         .sameLine = true},
        check("repeatCheck", QT_TR_NOOP("Repeat"), true, false),
        check("everyDayCheck", QT_TR_NOOP("Every day"), true, true),
        check("foreverCheck", QT_TR_NOOP("Every week"), true, true),
    };
    // Monday (i == 0) gets sameLine false, so the seven days start a new line below the weekday
    // controls and the rest follow on that line.
    for (int i = 0; i < AlarmForm::kDays; ++i) {
        rows.push_back(check(kDayNames[i], kDayTitles[i], i > 0, true));
    }
    return rows;
}

QPushButton* AlarmSetController::setButton() const {
    return qobject_cast<QPushButton*>(table_.control(QStringLiteral("setButton")));
}

QPushButton* AlarmSetController::soundButton() const {
    return soundChooser_ ? soundChooser_->soundButton() : nullptr;
}

QCheckBox* AlarmSetController::shouldFadeInCheck() const {
    return soundChooser_ ? soundChooser_->fadeInCheck() : nullptr;
}

SoundFileWell* AlarmSetController::soundWell() const {
    return soundChooser_ ? soundChooser_->well() : nullptr;
}

QRadioButton* AlarmSetController::timeRadio(int row) const {
    return alarmTimeRadio_ ? qobject_cast<QRadioButton*>(alarmTimeRadio_->button(row)) : nullptr;
}

// The order matters: signals are connected only once every control exists, and root_ is set before
// setAlarm, which does nothing without it. setAlarm then fills the form from the alarm handed to
// showWithAlarm before the view loaded, or from AlarmForm::fromAlarm with none. Because the
// signals are already live by then, setAlarm relies on filling_.
std::unique_ptr<QWidget> AlarmSetController::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    QWidget* v = view.get();
    auto* layout = new QVBoxLayout(v);
    layout->setContentsMargins(24, 20, 24, 20);
    itemPane_.buildInto(*v, *layout);

    buildTitleBox(v, layout);
    buildWhenBox(v, layout);
    buildHowBox(v, layout);
    buildFoot(v, layout);
    connectControls();
    root_ = v;
    reloadTitles();
    setAlarm(editingOne_.get());
    showAfterQuit();
    view->resize(480, 620);
    return view;
}

// index must lie in 0 to kDays - 1; nothing checks it here.
QCheckBox* AlarmSetController::dayCheck(int index) const {
    return control<QCheckBox>(kDayNames[index]);
}

// Three columns: label, title box and Remove. NoInsert keeps typed titles out of the list, which
// holds only the saved alarms that reloadTitles puts there. The stretch call assumes the section's
// layout is a QGridLayout.
void AlarmSetController::buildTitleBox(QWidget* v, QVBoxLayout* layout) {
    // The alarm's title: typed, or one of the saved alarms.
    const char* box = QT_TR_NOOP("Alarm");
    table_.setColumns(box, 3);
    table_.placeOwn(*v, *layout, box, *new QLabel(tr("Title:"), v));
    titleBox_ = named(new QComboBox(v), "titleBox");
    titleBox_->setEditable(true);
    titleBox_->setInsertPolicy(QComboBox::NoInsert);
    titleBox_->setMinimumWidth(200);
    table_.placeOwn(*v, *layout, box, *titleBox_);
    table_.build(*v, *layout, QStringLiteral("removeAlarmButton"));
    // The title takes the width the label and Remove leave.
    static_cast<QGridLayout*>(table_.section(*v, *layout, box)->layout())->setColumnStretch(1, 1);
}

// Two columns: a radio, then its line. The radio ids 0, 1 and 2 are the AlarmForm row values, read
// by form(), written by setAlarm and tested by alarmTimeRadioChanged.
void AlarmSetController::buildWhenBox(QWidget* v, QVBoxLayout* layout) {
    // When it rings: three kinds, one line each, headed by its radio.
    const char* box = QT_TR_NOOP("When");
    table_.setColumns(box, 2);
    alarmTimeRadio_ = new QButtonGroup(v);
    alarmTimeRadio_->setObjectName(QStringLiteral("alarmTimeRadio"));
    const char* rowTitles[] = {QT_TR_NOOP("In"), QT_TR_NOOP("At"), QT_TR_NOOP("At")};
    const char* rowNames[] = {"inTimeRadio", "atDateRadio", "onWeekdaysRadio"};
    const auto radio = [&](int r) {
        auto* button = named(new QRadioButton(tr(rowTitles[r]), v), rowNames[r]);
        alarmTimeRadio_->addButton(button, r);
        table_.placeOwn(*v, *layout, box, *button);
    };
    radio(0);
    table_.build(*v, *layout, QStringLiteral("repeatCheck"));
    // The field exists only after the build above; the validator is parented to it, so it is freed
    // with the field.
    inTimeField()->setValidator(new NumberValidator(inTimeField()));
    inTimeField()->setMaximumWidth(80);

    radio(1);
    atDatePicker_ = named(new QDateEdit(v), "atDatePicker");
    atDatePicker_->setCalendarPopup(true);
    atDatePicker_->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    table_.placeOwn(*v, *layout, box, *atDatePicker_);
    atTimePicker_ = named(new QTimeEdit(v), "atTimePicker");
    // true puts the time picker on the date picker's line.
    table_.placeOwn(*v, *layout, box, *atTimePicker_, true);
    table_.build(*v, *layout, QStringLiteral("everyDayCheck"));

    radio(2);
    atAlarmTimePicker_ = named(new QTimeEdit(v), "atAlarmTimePicker");
    table_.placeOwn(*v, *layout, box, *atAlarmTimePicker_);
    table_.placeOwn(*v, *layout, box, *new QLabel(tr("on"), v), true);
    table_.build(*v, *layout, QStringLiteral("foreverCheck"));
    // The days go under the weekday line, not under its radio.
    table_.skipCell(*v, *layout, box);
    table_.build(*v, *layout, QLatin1String(kDayNames[AlarmForm::kDays - 1]));
    // Hours and minutes, in the user's 12- or 24-hour form.
    for (QTimeEdit* t : {atTimePicker_.data(), atAlarmTimePicker_.data()}) {
        t->setDisplayFormat(timeFormat_);
    }
}

// The voice menu is filled on each aboutToShow rather than here, so the list reflects the voices
// present when it opens. The skipped cell leaves the first column empty, so "Snooze:" and its menu
// sit in the second column.
void AlarmSetController::buildHowBox(QWidget* v, QVBoxLayout* layout) {
    // How it rings: each switch beside what it rings with.
    const char* box = QT_TR_NOOP("Sound and voice");
    table_.setColumns(box, 2);
    table_.build(*v, *layout, QStringLiteral("playSoundCheck"));
    soundChooser_ = new SoundChooser(
        {.fadeIn = true, .addFile = true, .well = true, .repeatSystemSound = true}, v);
    table_.placeOwn(*v, *layout, box, *soundChooser_);
    table_.build(*v, *layout, QStringLiteral("speakNameCheck"));
    voiceButton_ = named(new QPushButton(tr("Select Voice"), v), "voiceNamePopUp");
    voiceMenu_ = new QMenu(voiceButton_);
    voiceButton_->setMenu(voiceMenu_);
    connect(voiceMenu_, &QMenu::aboutToShow, this, [this] { fillVoiceMenu(); });
    table_.placeOwn(*v, *layout, box, *voiceButton_);
    table_.skipCell(*v, *layout, box);
    table_.placeOwn(*v, *layout, box, *new QLabel(tr("Snooze:"), v));
    table_.build(*v, *layout, QStringLiteral("snoozeTimePopUp"));
}

// The passed note and the unreadable-alarms warning start hidden; manageDescriptionLabel and
// showSavedAlarmsReadable show them. The after-quit label's visibility is set by showAfterQuit.
// Both warnings get the same pair of colours.
void AlarmSetController::buildFoot(QWidget* v, QVBoxLayout* layout) {
    descriptionLabel_ = named(new QLabel(v), "descriptionLabel");
    descriptionLabel_->setWordWrap(true);
    layout->addWidget(descriptionLabel_);
    passedNoteLabel_ = named(new QLabel(v), "passedNoteLabel");
    passedNoteLabel_->setWordWrap(true);
    passedNoteLabel_->hide();
    layout->addWidget(passedNoteLabel_);
    afterQuitLabel_ = named(new QLabel(v), "afterQuitLabel");
    afterQuitLabel_->setWordWrap(true);
    // A warning's red, lighter where the dark look's window would swallow the usual one.
    platform::ReadableInk::apply(*afterQuitLabel_, platform::ReadableInk::Surface::Window,
                                 QColor(0xb0, 0x00, 0x20), {QColor(0xff, 0x8a, 0x80)});
    layout->addWidget(afterQuitLabel_);
    savedUnreadableLabel_ = named(new QLabel(v), "savedAlarmsUnreadable");
    savedUnreadableLabel_->setWordWrap(true);
    savedUnreadableLabel_->setText(
        tr("Your saved alarms in Talvor's settings cannot be read (a newer Talvor may have "
           "written them): alarms set here still ring, but none is added to them or removed "
           "from them. They are left as they are, with a copy under \u201c%1\u201d.")
            .arg(SavedAlarms::kUnreadableBackupKey));
    platform::ReadableInk::apply(*savedUnreadableLabel_, platform::ReadableInk::Surface::Window,
                                 QColor(0xb0, 0x00, 0x20), {QColor(0xff, 0x8a, 0x80)});
    savedUnreadableLabel_->hide();
    layout->addWidget(savedUnreadableLabel_);

    // Record on the left, New and Set on the right.
    table_.build(*v, *layout);
    // The Set row exists only after the build above; as default button it takes Enter.
    setButton()->setDefault(true);
    layout->addStretch(1);
    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *v, [this] { delegate2_.open(PaneLinks::changeLogPage(), viewIfLoaded()); },
        [this] { helpBtnClicked(); });
    layout->addLayout(links.layout);
}

// A typed title that differs from the chosen saved alarm disables Remove, since Remove deletes by
// the box's current text; while setAlarm is filling, filling_ leaves Remove alone. activated fires
// only on a user's choice from the list, not on a change of index made by code.
void AlarmSetController::connectControls() {
    // Every change keeps the sentence in step.
    const auto describe = [this] { manageDescriptionLabel(); };
    connect(titleBox_, &QComboBox::editTextChanged, this, [this] {
        if (!filling_ && removeAlarmButton()) {
            removeAlarmButton()->setEnabled(false);
        }
        manageDescriptionLabel();
    });
    connect(titleBox_, &QComboBox::activated, this,
            [this](int index) { comboBoxSelectionDidChange(index); });
    connect(alarmTimeRadio_, &QButtonGroup::idClicked, this, [this] { alarmTimeRadioChanged(); });
    connect(inTimeField(), &QLineEdit::textChanged, this, describe);
    connect(inTimeTypePopUp(), &QComboBox::currentIndexChanged, this, describe);
    connect(repeatCheck(), &QCheckBox::toggled, this, describe);
    connect(atDatePicker_, &QDateEdit::dateChanged, this, describe);
    connect(atTimePicker_, &QTimeEdit::timeChanged, this, describe);
    connect(everyDayCheck(), &QCheckBox::toggled, this, describe);
    connect(atAlarmTimePicker_, &QTimeEdit::timeChanged, this, describe);
    for (int i = 0; i < AlarmForm::kDays; ++i) {
        connect(dayCheck(i), &QCheckBox::toggled, this, [this] { actDaysCheckBoxSelected(); });
    }
    connect(foreverCheck(), &QCheckBox::toggled, this, describe);
    connect(playSoundCheck(), &QCheckBox::toggled, this, [this] { playSoundCheckChanged(); });
    connect(soundChooser_->fadeInCheck(), &QCheckBox::toggled, this, describe);
    connect(soundChooser_, &SoundChooser::soundChosen, this,
            [this](const QString& path) { soundChosen(path); });
    connect(soundChooser_, &SoundChooser::recordAsked, this, [this] { manageReminders(); });
    connect(soundChooser_, &SoundChooser::wellClicked, this, [this] { soundWellClicked(); });
    connect(speakNameCheck(), &QCheckBox::toggled, this, [this] { speakNameCheckChanged(); });
}

// Each time the pane is shown, the after-quit notice and the readability of the saved alarms are
// checked again.
void AlarmSetController::viewDidShow() {
    showAfterQuit();
    showSavedAlarmsReadable(SavedAlarms::read().has_value());
    manageDescriptionLabel();  // an "At" time may have passed meanwhile
}

void AlarmSetController::showAfterQuit() {
    if (!afterQuitLabel_) {
        return;
    }
    // A notice text means alarms go silent after quitting; without one the label is hidden.
    const std::optional<QString> silent = UsersNotificationManager::alarmsStaySilentAfterQuit();
    afterQuitLabel_->setText(silent.value_or(QString()));
    afterQuitLabel_->setVisible(silent.has_value());
}

void AlarmSetController::showSavedAlarmsReadable(bool readable) {
    if (savedUnreadableLabel_) {
        savedUnreadableLabel_->setVisible(!readable);
    }
}

// Saved alarms that cannot be read show the warning and leave an empty list, so
// comboBoxSelectionDidChange then ignores every index. alarmsArray_ is refreshed even before the
// view exists.
void AlarmSetController::reloadTitles() {
    std::optional<AlarmList> saved = SavedAlarms::read();
    showSavedAlarmsReadable(saved.has_value());
    alarmsArray_ = std::move(saved).value_or(AlarmList{});
    if (!titleBox_) {
        return;
    }
    // Without the blocker, clear() and setEditText would emit editTextChanged and disable Remove.
    // The typed text is kept: with "Tea" typed, the list is refilled, no item is chosen (index -1)
    // and "Tea" is put back.
    const QSignalBlocker block(titleBox_);
    const QString text = titleBox_->currentText();
    titleBox_->clear();
    for (const auto& a : alarmsArray_) {
        titleBox_->addItem(a->title());
    }
    titleBox_->setCurrentIndex(-1);
    titleBox_->setEditText(text);
}

// Without a view the form comes from the alarm being edited. With a view every control is read; a
// checkedId of -1 (no radio chosen) becomes row 0, and index 1 of the unit menu means hours.
AlarmForm AlarmSetController::form() const {
    AlarmForm f;
    if (!root_) {
        return AlarmForm::fromAlarm(editingOne_.get(), now());
    }
    f.title = titleBox_->currentText();
    f.row = std::max(0, alarmTimeRadio_->checkedId());
    f.inTimeText = inTimeField()->text();
    f.hours = inTimeTypePopUp()->currentIndex() == 1;
    f.repeat = repeatCheck()->isChecked();
    f.atDate = atDatePicker_->date();
    f.atTime = atTimePicker_->time();
    f.everyDay = everyDayCheck()->isChecked();
    f.weekdayTime = atAlarmTimePicker_->time();
    for (std::size_t i = 0; i < f.days.size(); ++i) {
        f.days[i] = dayCheck(static_cast<int>(i))->isChecked();
    }
    f.keepForever = foreverCheck()->isChecked();
    f.snoozeMinutes = snoozeTimePopUp()->currentData().toInt();
    f.playSound = playSoundCheck()->isChecked();
    f.soundPath = soundPath_;
    f.fadeIn = soundChooser_->fadeInCheck()->isChecked();
    f.speak = speakNameCheck()->isChecked();
    f.voiceName = voiceName_;
    return f;
}

// A null alarm means a new one, whose title can be typed. setEditable(true) makes sure lineEdit()
// exists before it is used. The window is brought forward only when already visible.
void AlarmSetController::showWithAlarm(const std::shared_ptr<Alarm>& alarm) {
    editingOne_ = alarm;
    if (titleBox_) {
        // The title names the alarm being edited: only a new one takes a typed title.
        titleBox_->setEditable(true);
        titleBox_->lineEdit()->setReadOnly(alarm != nullptr);
    }
    setAlarm(alarm.get());
    if (root_ && root_->window()->isVisible()) {
        root_->window()->raise();
        root_->window()->activateWindow();
    }
}

// With filling_ set, each control's change signal leaves the sentence and Remove alone until the
// end. A radio checked by code emits no idClicked, so the enabled states are set by the explicit
// calls after filling_ is cleared. An alarm whose snooze minutes are not in the menu falls back to
// the entry holding 5; with no such entry findData gives -1 and no entry is chosen. Remove always
// ends disabled; comboBoxSelectionDidChange turns it back on.
void AlarmSetController::setAlarm(const Alarm* alarm) {
    if (!root_) {
        return;
    }
    filling_ = true;
    const AlarmForm f = AlarmForm::fromAlarm(alarm, now());
    titleBox_->setEditText(f.title);
    alarmTimeRadio_->button(static_cast<int>(f.row))->setChecked(true);
    inTimeField()->setText(f.inTimeText);
    inTimeTypePopUp()->setCurrentIndex(f.hours ? 1 : 0);
    repeatCheck()->setChecked(f.repeat);
    atDatePicker_->setDate(f.atDate);
    atTimePicker_->setTime(f.atTime);
    everyDayCheck()->setChecked(f.everyDay);
    atAlarmTimePicker_->setTime(f.weekdayTime);
    for (std::size_t i = 0; i < f.days.size(); ++i) {
        dayCheck(static_cast<int>(i))->setChecked(f.days[i]);
    }
    foreverCheck()->setChecked(f.keepForever);
    const int snooze = snoozeTimePopUp()->findData(static_cast<int>(f.snoozeMinutes));
    snoozeTimePopUp()->setCurrentIndex(snooze >= 0 ? snooze : snoozeTimePopUp()->findData(5));
    setSoundPath(f.soundPath);
    playSoundCheck()->setChecked(f.playSound);
    soundChooser_->fadeInCheck()->setChecked(f.fadeIn);
    setVoiceName(f.voiceName);
    speakNameCheck()->setChecked(f.speak);
    removeAlarmButton()->setEnabled(false);
    filling_ = false;
    alarmTimeRadioChanged();
    playSoundCheckChanged();
    speakNameCheckChanged();
    manageDescriptionLabel();
}

// Skipped before the view is built and while setAlarm is filling. The passed note is worked out
// from the current time on every call.
void AlarmSetController::manageDescriptionLabel() {
    if (descriptionLabel_ && !filling_) {
        const AlarmForm f = form();
        descriptionLabel_->setText(f.sentence(timeFormat_, AlarmMenuController::unheardNote()));
        const std::optional<QString> passed = f.passedNote(now(), timeFormat_);
        passedNoteLabel_->setText(passed.value_or(QString()));
        passedNoteLabel_->setVisible(passed.has_value());
    }
}

// Each radio enables only its own line; with no radio chosen (-1) all three lines are disabled.
// "Every week" also needs at least one day ticked. For example, choosing "At" (id 1) enables the
// date, the time and "Every day", and disables the "In" and weekday lines.
void AlarmSetController::alarmTimeRadioChanged() {
    if (!root_) {
        return;
    }
    const int row = alarmTimeRadio_->checkedId();
    for (QWidget* w :
         {static_cast<QWidget*>(inTimeField()), static_cast<QWidget*>(inTimeTypePopUp()),
          static_cast<QWidget*>(repeatCheck())}) {
        w->setEnabled(row == 0);
    }
    for (QWidget* w : {static_cast<QWidget*>(atDatePicker_), static_cast<QWidget*>(atTimePicker_),
                       static_cast<QWidget*>(everyDayCheck())}) {
        w->setEnabled(row == 1);
    }
    atAlarmTimePicker_->setEnabled(row == 2);
    for (int i = 0; i < AlarmForm::kDays; ++i) {
        dayCheck(i)->setEnabled(row == 2);
    }
    foreverCheck()->setEnabled(row == 2 && form().anyDay());
    manageDescriptionLabel();
}

// Unticking the last day disables "Every week" but leaves its tick as it was.
void AlarmSetController::actDaysCheckBoxSelected() {
    if (foreverCheck() && alarmTimeRadio_) {
        foreverCheck()->setEnabled(alarmTimeRadio_->checkedId() == 2 && form().anyDay());
    }
    manageDescriptionLabel();
}

// The sound chooser is active only while "Play sound" is ticked.
void AlarmSetController::playSoundCheckChanged() {
    if (!root_) {
        return;
    }
    soundChooser_->setActive(playSoundCheck()->isChecked());
    manageDescriptionLabel();
}

void AlarmSetController::speakNameCheckChanged() {
    if (!root_) {
        return;
    }
    voiceButton_->setEnabled(speakNameCheck()->isChecked());
    manageDescriptionLabel();
}

// The path is kept even without a view, so form() and setAlarm still carry it; the chooser shows
// it only once built.
void AlarmSetController::setSoundPath(const QString& path) {
    soundPath_ = path;
    if (!root_) {
        return;
    }
    soundChooser_->showSound(path);
    manageDescriptionLabel();
}

// An empty name puts the placeholder text back on the button.
void AlarmSetController::setVoiceName(const QString& name) {
    voiceName_ = name;
    if (voiceButton_) {
        voiceButton_->setText(name.isEmpty() ? tr("Select Voice") : name);
    }
    manageDescriptionLabel();
}

// The menu is rebuilt on each opening. The TextSpeaker is made on the first opening and kept.
// Picking a voice stores it and speaks the current title with it as a sample, or a fixed phrase
// when no title is typed.
void AlarmSetController::fillVoiceMenu() {
    if (!voiceMenu_) {
        return;
    }
    voiceMenu_->clear();
    if (!textSpeaker_) {
        textSpeaker_ = std::make_unique<TextSpeaker>();
    }
    const QStringList names = textSpeaker_->voiceNames();
    if (names.isEmpty()) {
        voiceMenu_->addAction(tr("No voices installed"))->setEnabled(false);
    }
    for (const QString& name : names) {
        voiceMenu_->addAction(name, this, [this, name] {
            setVoiceName(name);
            const QString title = titleBox_ ? titleBox_->currentText() : QString();
            textSpeaker_->speakText(title.isEmpty() ? QStringLiteral("Name alarm please!") : title,
                                    textSpeaker_->indexOfVoice(name));
        });
    }
}

// Choosing a sound ticks "Play sound"; that tick activates the chooser through
// playSoundCheckChanged.
void AlarmSetController::soundChosen(const QString& path) {
    setSoundPath(path);
    if (playSoundCheck() && !playSoundCheck()->isChecked()) {
        playSoundCheck()->setChecked(true);
    }
}

// The callback holds a QPointer, so a message accepted after the pane is gone does nothing. The
// tick comes before the path, so the chooser is already active when it shows the new sound.
void AlarmSetController::manageReminders() {
    ReminderController& reminders = ReminderController::sharedInstance();
    // The message chosen with OK becomes the alarm's sound.
    reminders.setAccepted(
        [self = QPointer<AlarmSetController>(this)](const QString&, const QString& path) {
            if (self && self->playSoundCheck()) {
                self->playSoundCheck()->setChecked(true);
                self->setSoundPath(path);
            }
        });
    reminders.runWithAlarm(nullptr);
}

void AlarmSetController::soundWellClicked() {
    // The user's sounds: taking one out there takes it out of the library.
    delegate2_.open(
        QUrl::fromLocalFile(AudioStorageController::sharedController().keptSoundsFolder()),
        viewIfLoaded());
}

void AlarmSetController::helpBtnClicked() {
    delegate2_.openManual(Manual::Section::CreateAlarm, viewIfLoaded());
}

// An index of -1, or one past the list after a refill, is ignored. setAlarm leaves editingOne_
// unchanged; Set then replaces a saved alarm by its title.
void AlarmSetController::comboBoxSelectionDidChange(int index) {
    if (index < 0 || index >= static_cast<int>(alarmsArray_.size())) {
        return;
    }
    setAlarm(alarmsArray_[static_cast<std::size_t>(index)].get());
    removeAlarmButton()->setEnabled(true);
}

// Nothing happens when the title is empty or SavedAlarms removes nothing. After a removal the form
// shows the first remaining alarm, or the form for none when the list is empty. The delegate's
// menu update runs only when set.
void AlarmSetController::removeAlarmButtonPushed() {
    const QString title = titleBox_ ? titleBox_->currentText() : QString();
    if (title.isEmpty() || !SavedAlarms::remove(title)) {
        return;
    }
    reloadTitles();
    setAlarm(alarmsArray_.empty() ? nullptr : alarmsArray_.front().get());
    removeAlarmButton()->setEnabled(false);
    if (delegate2_.UpdateMenu) {
        delegate2_.UpdateMenu(3);
    }
}

// Returns nullptr and shows the problems when the form is not complete; otherwise it returns the
// alarm just set. delegate_ is a different member from delegate2_, the pane delegate used for
// links and the manual.
std::shared_ptr<Alarm> AlarmSetController::setButtonPushed() {
    const AlarmForm f = form();
    const QStringList problems = f.problems();
    if (!problems.isEmpty()) {
        showProblems(problems);
        return nullptr;
    }
    auto alarm = f.makeAlarm(now(), editingOne_.get());
    // Replaces the saved alarm of its title, or joins the list.
    SavedAlarms::updateAlarmList(*alarm, true);
    reloadTitles();
    if (delegate_ != nullptr) {
        delegate_->acceptedAlarm(*this, alarm);
    }
    // The form now edits the alarm just set: a second Set changes it rather than adding a
    // twin; New starts another.
    editingOne_ = alarm;
    titleBox_->lineEdit()->setReadOnly(true);
    showConfirmation(*alarm);
    return alarm;
}

// The lines are joined with no separator, so each must end with its own break. Focus goes to the
// field named by the first problem's prefix; lines must not be empty, since front() is read.
// lastAlertText_ keeps the joined text after the alert is gone.
void AlarmSetController::showProblems(const QStringList& lines) {
    lastAlertText_ = lines.join(QString());
    if (lines.front().startsWith(QLatin1String("Title")) && titleBox_) {
        titleBox_->setFocus();
    } else if (lines.front().startsWith(QLatin1String("Alarm time")) && inTimeField()) {
        inTimeField()->setFocus();
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zephyrel"),
                                  tr("The alarm cannot be set yet."), QMessageBox::NoButton, root_);
    alert->setObjectName(QStringLiteral("alarmProblems"));
    alert->addButton(tr("Continue"), QMessageBox::AcceptRole);
    alert->setInformativeText(lastAlertText_.trimmed());
    platform::openDialog(alert);
}

// An earlier confirmation is closed, which also destroys it, before the new one is made. The
// passed note and the after-quit notice are added to the message when present, and the pane's own
// after-quit label is refreshed as well.
void AlarmSetController::showConfirmation(const Alarm& alarm) {
    if (customAlert_) {
        customAlert_->close();
    }
    customAlert_ = new CustomAlert();
    // Said as things stand now: a sound device may have gone since the form last changed.
    QString message =
        tr("Alarm '%1' is set: %2")
            .arg(alarm.title(), form().sentence(timeFormat_, AlarmMenuController::unheardNote()));
    if (const std::optional<QString> passed = form().passedNote(now(), timeFormat_)) {
        message += QLatin1Char(' ') + *passed;
    }
    // Told as it is set: the quit's notice would come too late to keep Talvor open.
    showAfterQuit();
    if (const std::optional<QString> silent =
            UsersNotificationManager::alarmsStaySilentAfterQuit()) {
        message += QStringLiteral("\n\n") + *silent;
    }
    customAlert_->setMessage(message);
    platform::placeInFreeArea(*customAlert_);
    customAlert_->show();
    customAlert_->raise();
    customAlert_->activateWindow();
}

}  // namespace talvor
