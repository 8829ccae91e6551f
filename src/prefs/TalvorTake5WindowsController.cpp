/*
 * Builds the Take 5 pane: the time-menu switch from a PaneTable, the enable box, three
 * slider-and-field pairs for how often, how long and how many times, and a sound box with two
 * radios over one SoundChooser. Everything reads and writes the shared TalvorTakeABreakSettings,
 * and each change is written at once. filling_ marks the times the pane fills controls itself:
 * showStoredValues and showValue set it, and the text handlers return while it is on. The Field
 * tag maps each number to its slider, field, formatter, unit label and setter, so all three
 * numbers go through the same handlers.
 */
#include "TalvorTake5WindowsController.h"

#include "BreakFormatters.h"
#include "alarms/ReminderController.h"
#include "alarms/TalvorTakeABreakSettings.h"
#include "foundation/Plural.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/OpenDialogs.h"
#include "services/AudioStorageController.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace talvor {
namespace {

// Sets the object name and returns the widget, so a control can be created, named and stored in
// one expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The time menu's group of the "Take 5..." item.
constexpr qint32 kTake5MenuGroup = 4;

const QString kShowTake5 = QStringLiteral("showTake5");

// A single row: the time-menu switch bound to TalvorTimeSettings::showTake5, in the menu group of
// the "Take 5..." item.
std::vector<PaneRow> take5Rows() {
    return {timeMenuSwitch(kShowTake5,
                           QT_TRANSLATE_NOOP("talvor::TalvorTake5WindowsController",
                                             "Show \"Take 5\" in the time menu"),
                           &TalvorTimeSettings::showTake5, kTake5MenuGroup)};
}

}  // namespace

// Table host: no first two callbacks, calls rebuild the menu through the delegate's UpdateMenu,
// and a reload reloads the table.
TalvorTake5WindowsController::TalvorTake5WindowsController(QString nibName, PaneDelegate delegate)
    : PreferencePane(QStringLiteral("TalvorTake5WindowsController"), std::move(nibName),
                     QStringLiteral("Take 5")),
      delegate_(std::move(delegate)),
      settings_(TalvorTakeABreakSettings::sharedInstance()),
      table_(
          staticMetaObject.className(), take5Rows(),
          {{}, {}, PaneTableHost::menuRebuilds(delegate_.UpdateMenu), [this] { table_.load(); }}) {}

QCheckBox* TalvorTake5WindowsController::showTake5() const {
    return qobject_cast<QCheckBox*>(table_.control(kShowTake5));
}

TalvorTake5WindowsController::~TalvorTake5WindowsController() = default;

// Every Field value returns inside the switch; the final nullptr covers only a value outside the
// enum.
QSlider* TalvorTake5WindowsController::slider(Field tag) const {
    switch (tag) {
        case Frequency:
            return breakFreqSlider_;
        case Duration:
            return breakDurationSlider_;
        case Repeat:
            return breakRepeatSlider_;
    }
    return nullptr;
}

QLineEdit* TalvorTake5WindowsController::textField(Field tag) const {
    switch (tag) {
        case Frequency:
            return textBreakFreq_;
        case Duration:
            return textBreakDuration_;
        case Repeat:
            return textBreakRepeat_;
    }
    return nullptr;
}

std::unique_ptr<QWidget> TalvorTake5WindowsController::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(QStringLiteral("TalvorTake5WindowsController"));
    QWidget* v = view.get();
    auto* layout = new QVBoxLayout(v);
    layout->setContentsMargins(24, 16, 24, 16);

    buildSwitches(v, layout);
    buildNumbersBox(v, layout);
    buildSoundBox(v, layout);
    layout->addStretch(1);
    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *v, [this] { delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded()); },
        [this] { helpBtnClicked(); });
    layout->addLayout(links.layout);

    // Stored values are shown before connectControls, so filling the controls triggers no handler
    // and writes nothing.
    showStoredValues();
    connectControls();
    view->resize(480, 520);
    return view;
}

void TalvorTake5WindowsController::buildSwitches(QWidget* v, QVBoxLayout* layout) {
    auto* intro = new QLabel(tr("Take 5 reminds you to take a short break from the screen: "
                                "every so many minutes a break window counts the break down."),
                             v);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    table_.build(*v, *layout);
    isBreakEnabled_ = named(new QCheckBox(tr("Enable breaks"), v), "IsBreakEnabled");
    layout->addWidget(isBreakEnabled_);
}

void TalvorTake5WindowsController::buildNumbersBox(QWidget* v, QVBoxLayout* layout) {
    auto* numbersBox = new QGroupBox(tr("Breaks"), v);
    auto* grid = new QGridLayout(numbersBox);
    struct RowSpec {
        Field tag;
        const char* title;
        const char* slider;
        const char* field;
        int minimum;
        int maximum;
    };
    // Slider ranges: every 5–300, for 2–60, repeat 2–30. A slider clamps any value set on it to
    // its range.
    const RowSpec rows[] = {
        {Frequency, QT_TR_NOOP("Break every:"), "breakFreqSlider", "textBreakFreq", 5, 300},
        {Duration, QT_TR_NOOP("Break for:"), "breakDurationSlider", "textBreakDuration", 2, 60},
        {Repeat, QT_TR_NOOP("Repeat:"), "breakRepeatSlider", "textBreakRepeat", 2, 30},
    };
    for (int i = 0; i < 3; ++i) {
        const RowSpec& r = rows[i];
        grid->addWidget(new QLabel(tr(r.title), numbersBox), i, 0);
        auto* s = named(new QSlider(Qt::Horizontal, numbersBox), r.slider);
        s->setRange(r.minimum, r.maximum);
        grid->addWidget(s, i, 1);
        auto* f = named(new QLineEdit(numbersBox), r.field);
        f->setMaximumWidth(60);
        // The tag is kept on the field as a property, stored as an int.
        f->setProperty("tag", static_cast<int>(r.tag));
        // Each field gets its own formatter, parented to the field and installed as its validator;
        // showValue and controlTextDidChange later reach it by casting the validator back.
        BreakNumberFormatter* formatter = nullptr;
        switch (r.tag) {
            case Frequency:
                formatter = new BreakEveryFormatter(f);
                breakFreqSlider_ = s;
                textBreakFreq_ = f;
                break;
            case Duration:
                formatter = new BreakDurationFormatter(f);
                breakDurationSlider_ = s;
                textBreakDuration_ = f;
                break;
            case Repeat:
                formatter = new BreakRepeatFormatter(f);
                breakRepeatSlider_ = s;
                textBreakRepeat_ = f;
                break;
        }
        f->setValidator(formatter);
        grid->addWidget(f, i, 2);
    }
    // Only the frequency row has a fixed "minutes" label; the other two rows get labels that
    // showUnit rewrites with the singular or plural form.
    grid->addWidget(new QLabel(tr("minutes"), numbersBox), 0, 3);
    textBreakDurationLbl_ = named(new QLabel(numbersBox), "textBreakDurationLbl");
    grid->addWidget(textBreakDurationLbl_, 1, 3);
    textBreakRepeatLbl_ = named(new QLabel(numbersBox), "textBreakRepeatLbl");
    grid->addWidget(textBreakRepeatLbl_, 2, 3);
    grid->setColumnStretch(1, 1);
    layout->addWidget(numbersBox);
}

void TalvorTake5WindowsController::buildSoundBox(QWidget* v, QVBoxLayout* layout) {
    auto* soundBox = new QGroupBox(tr("Sounds"), v);
    auto* sound = new QGridLayout(soundBox);
    breakEvery_ = named(new QRadioButton(tr("Break Every Sound"), soundBox), "breakEvery");
    breakDuration_ = named(new QRadioButton(tr("Break Duration Sound"), soundBox), "breakDuration");
    auto* radios = new QButtonGroup(soundBox);
    radios->addButton(breakEvery_);
    radios->addButton(breakDuration_);
    // Starts on BreakEvery, matching showStoredValues, which shows settings_.soundPath.
    breakEvery_->setChecked(true);
    auto* radioRow = new QHBoxLayout;
    radioRow->addWidget(breakEvery_);
    radioRow->addWidget(breakDuration_);
    radioRow->addStretch(1);
    sound->addLayout(radioRow, 0, 0, 1, 2);
    soundChooser_ = new SoundChooser(
        {.recordTitle = QStringLiteral("Record Break Every/Duration Sound..."),
         .addFile = true,
         .well = true,
         .builtInPath = TalvorTakeABreakSettings::defaultSoundPath(),
         // The built-in sound can be heard too: it is what a break plays.
         .fileOf = [](const QString& path) { return TalvorTakeABreakSettings::soundFile(path); }},
        soundBox);
    // The record button is parented to the chooser and placed in the chooser's own row.
    recordButton_ = named(new QPushButton(tr("Record..."), soundChooser_), "recordButton");
    soundChooser_->addToRow(recordButton_);
    sound->addWidget(soundChooser_, 1, 0, 1, 2);
    layout->addWidget(soundBox);
}

void TalvorTake5WindowsController::showStoredValues() {
    // The stored values, shown without writing anything back.
    filling_ = true;
    settings_.loadPrefs();
    isBreakEnabled_->setChecked(settings_.enableTakeABreak());
    showValue(Frequency, settings_.takeABreakFrequency());
    showValue(Duration, settings_.takeABreakDuration());
    showValue(Repeat, settings_.takeABreakRepeat());
    // With breaks off, the sliders and fields load their values but stay disabled.
    setControlsEnabled(settings_.enableTakeABreak());
    showSound(settings_.soundPath());
    table_.load();
    filling_ = false;
}

void TalvorTake5WindowsController::connectControls() {
    connect(isBreakEnabled_, &QCheckBox::toggled, this, [this] { breakEnabledChanged(); });
    connect(breakFreqSlider_, &QSlider::valueChanged, this, [this](int x) { changeBreakFreq(x); });
    connect(breakDurationSlider_, &QSlider::valueChanged, this,
            [this](int x) { changeBeakDuration(x); });
    connect(breakRepeatSlider_, &QSlider::valueChanged, this,
            [this](int x) { changeBeakRepeat(x); });
    for (Field tag : {Frequency, Duration, Repeat}) {
        QLineEdit* f = textField(tag);
        connect(f, &QLineEdit::textEdited, this, [this, tag] { controlTextDidChange(tag); });
        // A number left below the minimum goes back to the slider's value.
        connect(f, &QLineEdit::editingFinished, this, [this, tag] {
            if (!filling_) {
                showValue(tag, slider(tag)->value());
            }
        });
    }
    // toggled fires both when the button is checked and when it is unchecked, so this one
    // connection covers both radios of the exclusive group.
    connect(breakEvery_, &QRadioButton::toggled, this, [this](bool on) {
        soundOption(on ? SoundOption::BreakEvery : SoundOption::BreakDuration);
    });
    connect(soundChooser_, &SoundChooser::soundChosen, this,
            [this](const QString& path) { setSoundPath(path); });
    // The chooser's record request and the separate record button both lead to manageReminders.
    connect(soundChooser_, &SoundChooser::recordAsked, this, [this] { manageReminders(); });
    connect(soundChooser_, &SoundChooser::wellClicked, this, [this] { soundWellClicked(); });
    connect(recordButton_, &QPushButton::clicked, this, [this] { manageReminders(); });
}

void TalvorTake5WindowsController::setControlsEnabled(bool on) {
    for (Field tag : {Frequency, Duration, Repeat}) {
        slider(tag)->setEnabled(on);
        textField(tag)->setEnabled(on);
    }
}

// Frequency has no unit label to update.
void TalvorTake5WindowsController::showUnit(Field tag, int value) {
    if (tag == Duration) {
        textBreakDurationLbl_->setText(Plural::form(value, QStringLiteral("minute")));
    } else if (tag == Repeat) {
        textBreakRepeatLbl_->setText(Plural::form(value, QStringLiteral("time")));
    }
}

// The slider's signals are blocked so setValue does not call back into the change handlers and
// store the value. filling_ is saved and restored, so a call made inside showStoredValues leaves
// it on. The fallback is the slider's value after clamping: showValue(Frequency, 400) shows 400 in
// the field but gives the formatter 300.
void TalvorTake5WindowsController::showValue(Field tag, int value) {
    const bool wasFilling = std::exchange(filling_, true);
    {
        const QSignalBlocker block(slider(tag));
        slider(tag)->setValue(value);
    }
    textField(tag)->setText(QString::number(value));
    if (auto* formatter = dynamic_cast<const BreakNumberFormatter*>(textField(tag)->validator())) {
        formatter->setFallback(slider(tag)->value());
    }
    showUnit(tag, value);
    filling_ = wasFilling;
}

// Every change is written at once, one key at a time.
void TalvorTake5WindowsController::storeValue(Field tag, int value) {
    switch (tag) {
        case Frequency:
            settings_.setTakeABreakFrequency(value);
            break;
        case Duration:
            settings_.setTakeABreakDuration(value);
            break;
        case Repeat:
            settings_.setTakeABreakRepeat(value);
            break;
    }
    settings_.writePrefs();
}

// Slider handler: shows the number, its unit and the fallback, then stores it; the repeat and
// duration handlers below do the same.
void TalvorTake5WindowsController::changeBreakFreq(int value) {
    showValue(Frequency, value);
    storeValue(Frequency, value);
}

void TalvorTake5WindowsController::changeBeakDuration(int value) {
    showValue(Duration, value);
    storeValue(Duration, value);
}

void TalvorTake5WindowsController::changeBeakRepeat(int value) {
    showValue(Repeat, value);
    storeValue(Repeat, value);
}

// Only acceptable text does anything, so partial input waits for more. The slider follows with its
// signals blocked, so the value is stored once, here, and the typed number becomes the fallback.
void TalvorTake5WindowsController::controlTextDidChange(Field tag) {
    QLineEdit* field = textField(tag);
    if (filling_ || field == nullptr || !field->hasAcceptableInput()) {
        return;
    }
    const int value = field->text().toInt();
    {
        const QSignalBlocker block(slider(tag));
        slider(tag)->setValue(value);
    }
    if (auto* formatter = dynamic_cast<const BreakNumberFormatter*>(field->validator())) {
        formatter->setFallback(value);
    }
    showUnit(tag, value);
    storeValue(tag, value);
}

// Applies the box's current state to the table row; nothing happens when the row has no check box.
void TalvorTake5WindowsController::showTake5Changed() {
    if (const QCheckBox* box = showTake5()) {
        table_.apply(kShowTake5, box->isChecked());
    }
}

// The setting is written before the delegate hears of it. Turning breaks on goes through
// enableTake5; turning them off only disables the controls and calls disableTake5.
void TalvorTake5WindowsController::breakEnabledChanged() {
    const bool on = isBreakEnabled_->isChecked();
    settings_.setEnableTakeABreak(on);
    settings_.writePrefs();
    if (on) {
        enableTake5();
    } else {
        setControlsEnabled(false);
        delegate_.call(delegate_.disableTake5);
    }
}

// Prefs are reloaded before the controls are enabled and the delegate is told.
void TalvorTake5WindowsController::enableTake5() {
    settings_.loadPrefs();
    setControlsEnabled(true);
    delegate_.call(delegate_.enableTake5);
}

// Before the radios exist, or with BreakEvery checked, the answer is BreakEvery.
TalvorTake5WindowsController::SoundOption TalvorTake5WindowsController::currentSoundOption() const {
    return breakDuration_ && breakDuration_->isChecked() ? SoundOption::BreakDuration
                                                         : SoundOption::BreakEvery;
}

// Any preview playing is stopped before the other stored sound is shown.
void TalvorTake5WindowsController::soundOption(SoundOption option) {
    if (soundChooser_) {
        soundChooser_->stopPreview();
    }
    showSound(option == SoundOption::BreakEvery ? settings_.soundPath()
                                                : settings_.durationSoundPath());
}

void TalvorTake5WindowsController::showSound(const QString& path) {
    if (soundChooser_) {
        soundChooser_->showSound(path);
    }
}

// An empty path stores nothing but is still passed to the chooser to show. A non-empty path goes
// to whichever sound the radios currently choose.
void TalvorTake5WindowsController::setSoundPath(const QString& path) {
    if (!path.isEmpty()) {
        if (currentSoundOption() == SoundOption::BreakEvery) {
            settings_.setSoundPath(path);
        } else {
            settings_.setDurationSoundPath(path);
        }
        settings_.writePrefs();
    }
    showSound(path);
}

// The guarded pointer ignores an accepted message once the pane is gone; only the path of the
// accepted message is used.
void TalvorTake5WindowsController::manageReminders() {
    Take5ReminderController& reminders = Take5ReminderController::sharedInstance();
    // The message chosen with OK becomes the sound the radios choose.
    reminders.setAccepted(
        [self = QPointer<TalvorTake5WindowsController>(this)](const QString&, const QString& path) {
            if (self) {
                self->setSoundPath(path);
            }
        });
    reminders.runWithAlarm(nullptr);
}

// Opens the folder of kept sounds through the delegate, with the view as parent.
void TalvorTake5WindowsController::soundWellClicked() {
    // The user's sounds: taking one out there takes it out of the library.
    delegate_.open(
        QUrl::fromLocalFile(AudioStorageController::sharedController().keptSoundsFolder()),
        viewIfLoaded());
}

// Opens the Take 5 section of the manual.
void TalvorTake5WindowsController::helpBtnClicked() {
    delegate_.openManual(Manual::Section::Take5, viewIfLoaded());
}

}  // namespace talvor
