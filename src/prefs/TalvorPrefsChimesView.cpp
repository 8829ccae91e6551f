/*
 * Builds the chimes preferences pane and keeps it in step with the preference domain. The table
 * holds the speak-hour and play-chimes checks, the strike radios, the volume slider and the
 * quiet-hours pop-ups; the voice pop-up and the four sound pop-ups are added by hand between its
 * two build calls. LoadChimeOptions shows what is stored with signals blocked, and the table's
 * store step runs storeChimes. storeChimes writes every value, then a ChimeStates string packed
 * from the controls, and posts it. A single test sound is kept at a time: it is stopped before
 * another plays and when the pane is destroyed.
 */
#include "TalvorPrefsChimesView.h"

#include "alarms/AlarmsKeys.h"
#include "foundation/PreferenceDomain.h"
#include "platform/Clock.h"
#include "platform/Menu.h"
#include "platform/OpenDialogs.h"
#include "platform/SoundPlayer.h"
#include "platform/UserDefaults.h"
#include "services/SoundChooser.h"
#include "services/SoundKeys.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace talvor {
namespace {

// Index of "Choose a File…" in every sound pop-up; fillSoundMenu puts "No Sound" at 0, so a file
// of the user's own goes in at 2.
constexpr int kChooseFileItem = 1;

// Row ids, by which the table's controls are found again; kChimeOnlyOnce also names the radio row
// that holds the button group.
const QString kSpeakHour = QStringLiteral("SpeakHour");
const QString kPlayChimes = QStringLiteral("PlayChimes");
const QString kChimeOnlyOnce = QStringLiteral("ChimeOnlyOnce");
const QString kVolume = QStringLiteral("Volume");
const QString kQuietStart = QStringLiteral("QuietStart");
const QString kQuietEnd = QStringLiteral("QuietEnd");

// The packed flags as stored; a missing key is parsed from an empty string.
ChimeStates storedStates() {
    return ChimeStates::parse(
        PreferenceDomain::store().stringValue(keys::ChimeStates).value_or(QString()));
}

// Read from the domain; written by the pane's store step with every other control.
PaneBinding readOnly(std::function<QVariant()> read) {
    // The binding's write part is left empty.
    return {std::move(read), {}};
}

// Every hour of a quiet-hours pop-up after its first items.
std::vector<PaneRow::Item> quietHours(std::vector<PaneRow::Item> first) {
    // Adds hours 1 to 23 with value hour × 100; for example, 7 gives value 700 shown as "07:00".
    // Midnight comes from the caller's first items, so each list supplies its own.
    for (int hour = 1; hour < 24; ++hour) {
        first.push_back({.value = hour * 100,
                         .text = QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0'))});
    }
    return first;
}

// The four chimes in the order the loops below visit them.
const TalvorPrefsChimesView::Chime kChimes[] = {
    TalvorPrefsChimesView::Chime::Hour, TalvorPrefsChimesView::Chime::Quarter,
    TalvorPrefsChimesView::Chime::Half, TalvorPrefsChimesView::Chime::ThreeQuarter};

// Items added without data ("No Sound", a not yet answered "Choose a File…", the group headers)
// give an empty path, which the pane treats as no sound.
QString pathOfItem(const QComboBox& menu, int index) {
    return index < 0 ? QString() : menu.itemData(index).toString();
}

QString selectedPath(const QComboBox* menu) {
    return menu == nullptr ? QString() : pathOfItem(*menu, menu->currentIndex());
}

// 0 for a missing pop-up, which reads as "no quiet hours".
int selectedTag(const QComboBox* menu) {
    return menu == nullptr ? 0 : menu->currentData().toInt();
}

// The default file chooser. It starts in the home folder when no path was stored, and hands back
// nullopt on cancel or an empty selection, after the dialog finishes.
void chooseWithDialog(const QString& startPath,
                      std::function<void(std::optional<QString>)> chosen) {
    auto* chooser = new QFileDialog(
        nullptr, QCoreApplication::translate("Chimes", "Select Sound (AIFF, MP3, WAV)"),
        startPath.isEmpty() ? QDir::homePath() : startPath,
        QStringLiteral("Sounds (*.aif *.aiff *.mp3 *.wav *.ogg *.oga *.flac *.m4a)"));
    chooser->setFileMode(QFileDialog::ExistingFile);
    platform::openDialog(chooser, [chooser, chosen = std::move(chosen)](int result) {
        const QStringList files =
            result == QDialog::Accepted ? chooser->selectedFiles() : QStringList();
        chosen(files.isEmpty() || files.front().isEmpty() ? std::nullopt
                                                          : std::optional(files.front()));
    });
}

// Headers of the sound groups come over disabled, so that they cannot be chosen.
void appendMenu(QComboBox& combo, const platform::Menu& menu) {
    // With a model that is not a QStandardItemModel, items still come over but their disabled
    // state is not copied.
    auto* model = qobject_cast<QStandardItemModel*>(combo.model());
    for (const auto& item : menu.itemArray()) {
        if (item->isSeparatorItem()) {
            // Separators are appended at the current end, keeping their place among the items.
            combo.insertSeparator(combo.count());
            continue;
        }
        // The represented object becomes the item's data, which selectedPath reads as the sound's
        // path.
        combo.addItem(item->title(), item->representedObject());
        if (!item->isEnabled() && model != nullptr) {
            model->item(combo.count() - 1)->setEnabled(false);
        }
    }
}

}  // namespace

// The table gets the rows plus three callbacks: its store step runs storeChimes, its posts go to
// the delegate, and its calls go to perform. Services left empty are filled with shared defaults,
// so later code calls them without checks.
TalvorPrefsChimesView::TalvorPrefsChimesView(QString nibName, PaneDelegate delegate,
                                             ChimesPaneServices services)
    : PreferencePane(QStringLiteral("TalvorPrefsChimesView"), std::move(nibName),
                     QStringLiteral("Chimes")),
      delegate_(std::move(delegate)),
      services_(std::move(services)),
      table_(staticMetaObject.className(), makeRows(),
             {[this] { storeChimes(); },
              [this](const QString& name) { delegate_.postDistributed(name); },
              [this](const PaneCall& call) { perform(call); },
              {}}) {
    if (services_.sounds == nullptr) {
        services_.sounds = &platform::SoundSystem::shared();
    }
    if (services_.speech == nullptr) {
        services_.speech = &platform::SpeechSynthesizer::shared();
    }
    if (!services_.chooseSoundFile) {
        services_.chooseSoundFile = chooseWithDialog;
    }
    if (!services_.currentHour) {
        // The hour in the clock's current zone, spoken in the voice test phrase.
        services_.currentHour = [] {
            const platform::Clock& clock = platform::Clock::shared();
            return clock.now().toQDateTime().toTimeZone(clock.currentZone()).time().hour();
        };
    }
}

// Stops the test sound and any speech still running, since their callbacks and output belong to
// this pane.
TalvorPrefsChimesView::~TalvorPrefsChimesView() {
    stopTestSound();
    if (speechTime_ != nullptr) {
        speechTime_->stopSpeaking();
    }
}

// Every row writes through the table's store step; "announced" rows also post the timer-options
// notification.
std::vector<PaneRow> TalvorPrefsChimesView::makeRows() {
    using K = PaneRow::Kind;
    constexpr PaneRow::Place form = PaneRow::Place::Form;
    // Every control stores all of them, so that the packed flags agree with the sounds.
    const PaneEffects stored = {.store = true, .call = PaneCall{PaneRequest::LoadTimerOptions{}}};
    const PaneEffects announced = {.store = true,
                                   .post = keys::LoadTimerOptionsNotification,
                                   .call = PaneCall{PaneRequest::LoadTimerOptions{}}};
    // A quiet-hours binding reads its key like a plain preference row, but writes nothing itself.
    const auto quiet = [](const QString& key) {
        return readOnly(PaneBinding::preferenceKey(key).read);
    };
    return {
        {.id = kSpeakHour,
         .kind = K::Check,
         .label = QT_TR_NOOP("Speak the hour"),
         .binding = readOnly([] { return QVariant(storedStates().bSpeakHour != 0); }),
         .effects = stored,
         .place = form},
        // Every chime sound, the quarters' too, plays only while this is on; the spoken hour
        // does not ask it.
        {.id = kPlayChimes,
         .kind = K::Check,
         .label = QT_TR_NOOP("Play chimes"),
         .binding = readOnly([] { return QVariant(storedStates().bPlayChimes != 0); }),
         .effects = stored,
         .action = [this] { followPlayChimes(); },
         .place = form,
         .sameLine = true},
        // A stored number that is neither column checks no button.
        {.id = kChimeOnlyOnce,
         .kind = K::Radio,
         .label = QT_TR_NOOP("Strikes:"),
         .binding = readOnly([] { return QVariant(int(storedStates().bChimeOnlyOnce)); }),
         .effects = announced,
         .items = {{.label = QT_TR_NOOP("Count the hours"),
                    .value = 0,
                    .id = QStringLiteral("ChimeOnlyOnce0")},
                   {.label = QT_TR_NOOP("Strike once"),
                    .value = 1,
                    .id = QStringLiteral("ChimeOnlyOnce1")}},
         .place = form,
         .enabledWhen = [this] { return playsChimes(); }},
        {.id = kVolume,
         .kind = K::Slider,
         .label = QT_TR_NOOP("Volume:"),
         .binding = readOnly(PaneBinding::preferenceKey(keys::ChimeVolume).read),
         .defaultValue = 255,
         .effects = stored,
         .action = [this] { previewVolume(); },
         .place = form,
         .range = {0, 255}},
        // A start of 0 means no quiet hours, so a start at midnight is stored as 2400, which
        // the chimes read as "from midnight". An end of 0 is already "until midnight": the
        // end list offers it as 00:00.
        {.id = kQuietStart,
         .kind = K::Menu,
         .label = QT_TR_NOOP("Quiet hours:"),
         .binding = quiet(keys::QuietStart),
         .defaultValue = 0,
         .effects = announced,
         .items = quietHours({{.label = QT_TR_NOOP("None"), .value = 0},
                              {.value = 2400, .text = QStringLiteral("00:00")}}),
         .action =
             [this] {
                 // The end pop-up is usable only while a start is set; a start of 0 is "None".
                 if (QComboBox* end = QuietEnd()) {
                     end->setEnabled(selectedTag(QuietStart()) != 0);
                 }
             },
         .place = form},
        {.id = kQuietEnd,
         .kind = K::Menu,
         .label = QT_TR_NOOP("to"),
         .binding = quiet(keys::QuietEnd),
         .defaultValue = 0,
         .effects = announced,
         .items = quietHours({{.value = 0, .text = QStringLiteral("00:00")}}),
         .place = form,
         .sameLine = true},
    };
}

// Only the LoadTimerOptions request is handled; any other request does nothing here.
void TalvorPrefsChimesView::perform(const PaneCall& call) {
    if (std::holds_alternative<PaneRequest::LoadTimerOptions>(call)) {
        delegate_.call(delegate_.LoadTimerOptions);
    }
}

// Reads what the table shows, not what is stored, so the enabling follows the box before the store
// step runs.
bool TalvorPrefsChimesView::playsChimes() const {
    return table_.shown(kPlayChimes).toBool();
}

// Enables or disables all four sound pop-ups together with "Play chimes".
void TalvorPrefsChimesView::followPlayChimes() {
    for (Chime chime : kChimes) {
        if (QComboBox* menu = soundMenu(chime)) {
            menu->setEnabled(playsChimes());
        }
    }
}

QCheckBox* TalvorPrefsChimesView::SpeakHour() const {
    return qobject_cast<QCheckBox*>(table_.control(kSpeakHour));
}

QCheckBox* TalvorPrefsChimesView::PlayChimes() const {
    return qobject_cast<QCheckBox*>(table_.control(kPlayChimes));
}

QButtonGroup* TalvorPrefsChimesView::ChimeOnlyOnce() const {
    // The radio row's control is a container widget, and the button group is found as its child.
    QWidget* group = table_.control(kChimeOnlyOnce);
    return group != nullptr ? group->findChild<QButtonGroup*>() : nullptr;
}

QComboBox* TalvorPrefsChimesView::QuietStart() const {
    return qobject_cast<QComboBox*>(table_.control(kQuietStart));
}

QComboBox* TalvorPrefsChimesView::QuietEnd() const {
    return qobject_cast<QComboBox*>(table_.control(kQuietEnd));
}

QSlider* TalvorPrefsChimesView::Volume() const {
    return qobject_cast<QSlider*>(table_.control(kVolume));
}

// Maps each chime to its path key; the key after the switch is used for a value outside the four.
QString TalvorPrefsChimesView::soundKey(Chime chime) {
    switch (chime) {
        case Chime::Hour:
            return keys::CustomChimeSoundPath;
        case Chime::Quarter:
            return keys::ChimeQuarterSoundPath;
        case Chime::Half:
            return keys::ChimeHalfSoundPath;
        case Chime::ThreeQuarter:
            return keys::Chime3QuarterSoundPath;
    }
    return keys::CustomSoundPath;
}

// Divides by 256: 255 gives 99.6, shown as "Using volume 100%"; 128 gives "50%".
QString TalvorPrefsChimesView::volumeToolTip(int value) {
    return QString::asprintf("Using volume %3.0f%%", value * 100.0 / 256.0);
}

QString TalvorPrefsChimesView::voiceToolTip(const platform::Voice& voice) {
    QString gender;
    // Builds a tooltip of the form "Name (Gender: …, Age: …)" from the voice's shown gender.
    switch (platform::displayGender(voice)) {
        case platform::Voice::Gender::Neuter:
            gender = QStringLiteral("Neuter");
            break;
        case platform::Voice::Gender::Male:
            gender = QStringLiteral("Male ");
            break;
        case platform::Voice::Gender::Female:
            gender = QStringLiteral("Female ");
            break;
    }
    return QStringLiteral("%1 (Gender: %2, Age: %3)")
        .arg(platform::displayName(voice), gender, voice.age);
}

// Packs the shown controls. A chime's flag is 1 exactly when its pop-up shows a path, and
// checkedId's -1 (no button checked) is clamped to 0.
ChimeStates TalvorPrefsChimesView::statesFromControls() const {
    ChimeStates s;
    const QCheckBox* speak = SpeakHour();
    const QCheckBox* strike = PlayChimes();
    const QButtonGroup* columns = ChimeOnlyOnce();
    s.bSpeakHour = speak && speak->isChecked() ? 1 : 0;
    s.bPlayChimes = strike && strike->isChecked() ? 1 : 0;
    s.bChimeOnlyOnce = columns ? std::max(0, columns->checkedId()) : 0;
    const auto on = [this](Chime c) { return selectedPath(soundMenu(c)).isEmpty() ? 0 : 1; };
    s.bChimeHour = on(Chime::Hour);
    s.bChimeQuarter = on(Chime::Quarter);
    s.bChimeHalf = on(Chime::Half);
    s.bChime3Quarter = on(Chime::ThreeQuarter);
    return s;
}

// Writes everything, then asks the delegate to reload the timer options.
void TalvorPrefsChimesView::SaveChimerOptions() {
    storeChimes();
    delegate_.call(delegate_.LoadTimerOptions);
}

// The order matters: the sound keys are written before the flags are packed, so the two agree, and
// the domain is synchronized before the notification carries the states string.
void TalvorPrefsChimesView::storeChimes() {
    platform::PreferenceStore& domain = PreferenceDomain::store();
    // With no speech engine there is no voice to choose: keep the stored one.
    if (voiceMenu_ && voiceMenu_->currentIndex() >= 0) {
        domain.setValue(keys::chimeVoice, voiceMenu_->currentData().toString());
    }
    if (const QSlider* volume = Volume()) {
        domain.setValue(keys::ChimeVolume, qint64(volume->value()));
    }
    // Quiet hours are written only when both pop-ups exist. The end pop-up's enabling is refreshed
    // here as well, since a start of 0 disables it.
    if (QComboBox* start = QuietStart(); start && QuietEnd()) {
        domain.setValue(keys::QuietStart, qint64(selectedTag(start)));
        domain.setValue(keys::QuietEnd, qint64(selectedTag(QuietEnd())));
        QuietEnd()->setEnabled(selectedTag(start) != 0);
    }
    // An empty path removes the key, so a later load shows "No Sound".
    for (Chime chime : {Chime::Hour, Chime::Quarter, Chime::ThreeQuarter, Chime::Half}) {
        const QString path = selectedPath(soundMenu(chime));
        if (path.isEmpty()) {
            domain.removeValue(soundKey(chime));
        } else {
            domain.setValue(soundKey(chime), path);
        }
    }
    const QString states = statesFromControls().format();
    domain.setValue(keys::ChimeStates, states);
    domain.synchronize();
    delegate_.postDistributed(keys::LoadTimerOptionsNotification, states);
}

// Choice order: the stored voice, then the engine's default, then item 1 (item 0 when the menu
// holds one voice, since min(1, 1 - 1) = 0).
void TalvorPrefsChimesView::selectVoice() {
    if (!voiceMenu_ || voiceMenu_->count() == 0) {
        return;  // no voice: the menu keeps what it says of that
    }
    const QString fallback = services_.speech->defaultVoice();
    const QString voice =
        PreferenceDomain::store().stringValue(keys::chimeVoice).value_or(fallback);
    int index = voiceMenu_->findData(voice);
    if (index < 0) {
        index = voiceMenu_->findData(fallback);
    }
    if (index < 0) {
        index = std::min(1, voiceMenu_->count() - 1);
    }
    voiceMenu_->setCurrentIndex(index);
    // The tooltip comes from the item's tooltip role, which fillVoices filled.
    voiceMenu_->setToolTip(voiceMenu_->itemData(index, Qt::ToolTipRole).toString());
}

// Shows a chime's stored path. A missing or empty path shows item 0. The index shown is recorded
// in shownSound_, so a cancelled chooser can return to it.
void TalvorPrefsChimesView::loadSoundMenu(Chime chime) {
    QComboBox* menu = soundMenu(chime);
    if (menu == nullptr) {
        return;
    }
    const std::optional<QString> path = PreferenceDomain::store().stringValue(soundKey(chime));
    if (!path || path->isEmpty()) {
        menu->setCurrentIndex(0);
        shownSound_[static_cast<int>(chime)] = 0;
        return;
    }
    // On a later load findData finds the item inserted before, so a user's file is not added
    // twice.
    int index = menu->findData(*path);
    if (index < 0) {
        // A file of the user's own: it gets an item of its own, so it stays chosen.
        index = kChooseFileItem + 1;
        menu->insertItem(index, QFileInfo(*path).fileName(), *path);
    }
    menu->setCurrentIndex(index);
    shownSound_[static_cast<int>(chime)] = index;
}

// Two fixed items, then the sound library's menu through appendMenu.
void TalvorPrefsChimesView::fillSoundMenu(QComboBox& menu) const {
    menu.addItem(tr("No Sound"));
    menu.addItem(tr("Choose a File…"));
    auto sounds = std::make_shared<platform::Menu>();
    TalvorLoadPopUpSounds::TalvorLoadSoundInPopUp(sounds.get(), services_.folders);
    appendMenu(menu, *sounds);
}

// Each pop-up is rebuilt and reselected with its signals blocked, so the rebuild reaches no
// handler connected to it.
void TalvorPrefsChimesView::reloadSoundMenus() {
    for (Chime chime : kChimes) {
        if (QComboBox* menu = soundMenu(chime)) {
            const QSignalBlocker block(menu);
            menu->clear();
            fillSoundMenu(*menu);
            loadSoundMenu(chime);
        }
    }
    showUnreadableSounds();  // a library sound copied in again meanwhile is heard again
}

// The chime's index picks its phrase from the list; an index outside the four gives an empty
// phrase.
QString TalvorPrefsChimesView::unplayable(Chime chime, const QString& path) const {
    return tr("\u201c%1\u201d (%2) cannot be played: the chime is a beep until the file can "
              "be read again or another sound is chosen.")
        .arg(QFileInfo(path).fileName(),
             QStringList{tr("the hour"), tr("quarter past"), tr("half past"), tr("quarter to")}
                 .value(static_cast<int>(chime)));
}

// Does nothing before loadView has made the label. A chime passed in is listed even when its file
// exists and can be read.
void TalvorPrefsChimesView::showUnreadableSounds(std::optional<Chime> undecodable) {
    if (!soundProblem_) {
        return;
    }
    // A chosen file gone since (moved, deleted, its disk unmounted) is said at the pane's
    // opening, not only once its chime beeps; and every chime's, not only the last one tried.
    QStringList lines;
    for (Chime chime : kChimes) {
        const std::optional<QString> path = PreferenceDomain::store().stringValue(soundKey(chime));
        if (!path || path->isEmpty()) {
            continue;
        }
        const QFileInfo file(*path);
        if (chime == undecodable || !file.isFile() || !file.isReadable()) {
            lines << unplayable(chime, *path);
        }
    }
    // An empty list hides the label.
    soundProblem_->setText(lines.join(QLatin1Char('\n')));
    soundProblem_->setVisible(!lines.isEmpty());
}

// Synchronizes before reading. The steps run in order: the voice, the table's rows, the sounds,
// then the enabling, which depends on the values just shown.
void TalvorPrefsChimesView::LoadChimeOptions() {
    platform::PreferenceStore& domain = PreferenceDomain::store();
    domain.synchronize();
    // Loading shows what is stored and never writes.
    const QSignalBlocker blockVoice(voiceMenu_.data());
    selectVoice();
    table_.load();
    for (Chime chime : {Chime::Hour, Chime::Half, Chime::Quarter, Chime::ThreeQuarter}) {
        const QSignalBlocker block(soundMenu(chime));
        loadSoundMenu(chime);
    }
    showUnreadableSounds();
    // Must run after table_.load, because it reads the check's shown value.
    followPlayChimes();
    if (QComboBox* end = QuietEnd()) {
        end->setEnabled(selectedTag(QuietStart()) != 0);
    }
    // The tooltip is set only when the stored volume is non-zero.
    if (QSlider* volume = Volume(); volume && domain.integerValue(keys::ChimeVolume)) {
        volume->setToolTip(volumeToolTip(volume->value()));
    }
}

// The finish callback is cleared before stopping, so stopping cannot reach it; that callback
// treats an unfinished play as an undecodable file.
void TalvorPrefsChimesView::stopTestSound() {
    if (myTestSound_) {
        myTestSound_->didFinishPlaying = nullptr;
        myTestSound_->stop();
        myTestSound_.reset();
    }
}

// Item 0 removes the path and saves, "Choose a File…" asks for a file first, and any other item
// plays and saves.
void TalvorPrefsChimesView::menuPlaySoundSelected(Chime chime) {
    stopTestSound();
    QComboBox* menu = soundMenu(chime);
    if (menu == nullptr) {
        return;
    }
    if (menu->currentIndex() <= 0) {
        shownSound_[static_cast<int>(chime)] = 0;
        // The full store, so that the packed flags agree with the removed path.
        PreferenceDomain::store().removeValue(soundKey(chime));
        SaveChimerOptions();
        return;
    }
    if (menu->currentIndex() == kChooseFileItem) {
        // The pop-up is held by QPointer because it may be gone when the chooser answers.
        GetSoundFile(chime, [this, chime, menu = QPointer<QComboBox>(menu)](bool chosen) {
            if (menu == nullptr) {
                return;
            }
            // A cancelled chooser leaves the sound as it was.
            if (!chosen && selectedPath(menu).isEmpty()) {
                menu->setCurrentIndex(shownSound_[static_cast<int>(chime)]);
                return;
            }
            playSelectedSound(chime);
        });
        return;
    }
    playSelectedSound(chime);
}

// Plays first, then saves, so the flags packed by the save reflect the pop-up just chosen.
void TalvorPrefsChimesView::playSelectedSound(Chime chime) {
    playSelected(chime);
    SaveChimerOptions();
}

// Callers pass a chime whose pop-up exists, and the pointer is used without a check.
void TalvorPrefsChimesView::playSelected(Chime chime) {
    QComboBox* menu = soundMenu(chime);
    shownSound_[static_cast<int>(chime)] = menu->currentIndex();
    const QString path = selectedPath(menu);
    std::shared_ptr<platform::SoundPlayer> sound =
        path.isEmpty() ? nullptr : services_.sounds->soundWithContentsOfFile(path);
    // Kept as chosen (the file may come back), but the user hears why the chime beeps.
    showUnreadableSounds(sound || path.isEmpty() ? std::nullopt : std::optional(chime));
    if (!sound) {
        QApplication::beep();
        return;
    }
    if (QSlider* volume = Volume(); volume && volume->value() != 0) {
        // Maps the slider's 0 to 255 range to 0 to 1; for example, 128 gives about 0.502.
        sound->setVolume(static_cast<float>(volume->value() / 255.0));
        volume->setToolTip(volumeToolTip(volume->value()));
    }
    // Plays on the alert output device when one is reported; otherwise the player's own device is
    // used.
    if (const std::optional<QString> device =
            services_.sounds->defaultAlertOutputDeviceIdentifier()) {
        sound->setPlaybackDeviceIdentifier(*device);
    }
    platform::SoundPlayer* raw = sound.get();
    // The raw pointer is compared, so the end of a sound already replaced by a newer test does
    // nothing.
    sound->didFinishPlaying = [this, raw, chime](bool finished) {
        if (myTestSound_.get() == raw) {
            myTestSound_.reset();
            // A file that reads but cannot be decoded fails only once playing.
            if (!finished) {
                showUnreadableSounds(chime);
            }
        }
    };
    // Kept here so the sound lives while playing and can be stopped by the next test or the
    // destructor.
    myTestSound_ = sound;
    // A failed play shows the service's reason, or the default no-output text.
    if (!sound->play() && soundProblem_) {
        // Not the file's fault: nothing plays any sound.
        soundProblem_->setText(
            services_.sounds->unavailable().value_or(SoundChooser::noOutputText()));
        soundProblem_->show();
    }
}

// Starts the chooser at the path stored for the chime. A chosen file is stored and written into
// the current item's data (the "Choose a File…" item), so selectedPath then returns it.
void TalvorPrefsChimesView::GetSoundFile(Chime chime, std::function<void(bool chosen)> done) {
    const QString start = platform::UserDefaults::standard().stringForKey(soundKey(chime));
    // The pane may be gone when the answer comes.
    services_.chooseSoundFile(start, [self = QPointer<TalvorPrefsChimesView>(this), chime,
                                      done = std::move(done)](std::optional<QString> file) {
        if (self == nullptr) {
            return;
        }
        QComboBox* menu = self->soundMenu(chime);
        const bool chosen = file && menu != nullptr;
        if (chosen) {
            PreferenceDomain::store().setValue(soundKey(chime), *file);
            menu->setItemData(menu->currentIndex(), *file);
        }
        if (done) {
            done(chosen);
        }
    });
}

// Hands the slider's value to the table, which runs the row's effects and its preview action.
void TalvorPrefsChimesView::setChimeVolume() {
    if (const QSlider* volume = Volume()) {
        table_.apply(kVolume, volume->value());
    }
}

// Tests the hour sound at the new volume. With "No Sound" selected it clears the stored hour path
// instead.
void TalvorPrefsChimesView::previewVolume() {
    stopTestSound();
    QComboBox* hour = soundMenu(Chime::Hour);
    if (hour == nullptr) {
        return;
    }
    const int index = hour->currentIndex();
    // Moving the slider previews the hour sound; it never asks for a file it has not got.
    if (index <= 0 || (index == kChooseFileItem && selectedPath(hour).isEmpty())) {
        if (index <= 0) {
            shownSound_[static_cast<int>(Chime::Hour)] = 0;
            PreferenceDomain::store().removeValue(soundKey(Chime::Hour));
        }
        return;
    }
    // The chooser item without a file returned above, so reaching here means it already carries a
    // path.
    if (index == kChooseFileItem) {
        // As the pop-up does: a file is asked for again, and played when it comes.
        menuPlaySoundSelected(Chime::Hour);
        return;
    }
    playSelected(Chime::Hour);
}

// Hands the selected hour × 100 value to the table for the start or the end row.
void TalvorPrefsChimesView::quitTimePeriod(bool start) {
    if (QComboBox* menu = start ? QuietStart() : QuietEnd()) {
        table_.apply(start ? kQuietStart : kQuietEnd, menu->currentData());
    }
}

// Checks the button for the column if one exists; the table is told the column either way.
void TalvorPrefsChimesView::setChimeOptions(int column) {
    if (QButtonGroup* columns = ChimeOnlyOnce()) {
        if (QAbstractButton* b = columns->button(column)) {
            b->setChecked(true);
        }
    }
    table_.apply(kChimeOnlyOnce, column);
}

// Applies the box's shown state, or false when the box does not exist.
void TalvorPrefsChimesView::speakHours() {
    const QCheckBox* box = SpeakHour();
    table_.apply(kSpeakHour, box != nullptr && box->isChecked());
}

// Applies the box's shown state, or false when the box does not exist.
void TalvorPrefsChimesView::playChimes() {
    const QCheckBox* box = PlayChimes();
    table_.apply(kPlayChimes, box != nullptr && box->isChecked());
}

// Only saves; the voice's value is read from the pop-up by storeChimes.
void TalvorPrefsChimesView::menuVoiceSettings() {
    SaveChimerOptions();
}

// Speaks a test phrase with the chosen voice, then saves. speechTime_ is set on first use, so the
// destructor stops speech only after a test has spoken.
void TalvorPrefsChimesView::menuOpenVoiceSettings() {
    const QString voice = voiceMenu_ ? voiceMenu_->currentData().toString() : QString();
    if (!voice.isEmpty()) {
        if (speechTime_ == nullptr) {
            speechTime_ = services_.speech;
        }
        speechTime_->stopSpeaking();
        speechTime_->startSpeaking(
            QString::asprintf("Noon, Mid Night, %d oClock", services_.currentHour()), voice);
        voiceMenu_->setToolTip(voiceMenu_->currentData(Qt::ToolTipRole).toString());
    }
    SaveChimerOptions();
}

// Opens the pane's manual page through the delegate, over the view when it is loaded.
void TalvorPrefsChimesView::helpBtnClicked() {
    delegate_.openManual(helpPage(), viewIfLoaded());
}

// Opens the change-log page through the delegate.
void TalvorPrefsChimesView::OnVersionNoClicked() {
    delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded());
}

// Reloads each time the pane is shown, once its view exists.
void TalvorPrefsChimesView::viewDidShow() {
    if (viewIfLoaded() != nullptr) {
        LoadChimeOptions();
    }
}

// Saves when the pane is hidden, once its view exists.
void TalvorPrefsChimesView::viewWillHide() {
    if (viewIfLoaded() != nullptr) {
        SaveChimerOptions();
    }
}

// The voice identifier is the item's data, and the tooltip is stored in the tooltip role for
// selectVoice and the activation handler.
void TalvorPrefsChimesView::fillVoices() {
    for (const platform::Voice& voice : services_.speech->availableVoices()) {
        voiceMenu_->addItem(platform::displayName(voice), voice.identifier);
        voiceMenu_->setItemData(voiceMenu_->count() - 1, voiceToolTip(voice), Qt::ToolTipRole);
    }
    // An empty menu would leave "Speak the hour" silent without a word.
    if (voiceMenu_->count() == 0) {
        voiceMenu_->setPlaceholderText(tr("No voices installed"));
        voiceMenu_->setToolTip(
            tr("No voice was found: install a speech engine (speech-dispatcher with "
               "espeak-ng, or flite), then open this pane again to hear the hour spoken."));
        voiceMenu_->setEnabled(false);
    }
}

std::unique_ptr<QWidget> TalvorPrefsChimesView::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 20, 24, 20);

    // The voice and the sounds are the pane's own: their items come from the speech
    // engine and the sound library.
    table_.build(*view, *layout, kChimeOnlyOnce);
    QFormLayout& form = table_.form(*view, *layout);
    voiceMenu_ = new QComboBox(view.get());
    voiceMenu_->setObjectName(QStringLiteral("voiceMenu"));
    fillVoices();
    form.addRow(tr("Voice:"), voiceMenu_);

    const std::pair<Chime, QString> sounds[] = {
        {Chime::Hour, QStringLiteral("ChimeMenuHour")},
        {Chime::Quarter, QStringLiteral("ChimeMenuQuarter")},
        {Chime::Half, QStringLiteral("ChimeMenuHalf")},
        {Chime::ThreeQuarter, QStringLiteral("ChimeMenu3Quarter")},
    };
    const QString labels[] = {tr("Hour:"), tr("Quarter past:"), tr("Half past:"),
                              tr("Quarter to:")};
    for (const auto& [chime, name] : sounds) {
        auto* menu = new QComboBox(view.get());
        menu->setObjectName(name);
        fillSoundMenu(*menu);
        // Kept by chime index, the same index used for the labels and shownSound_.
        soundMenus_[static_cast<int>(chime)] = menu;
        form.addRow(labels[static_cast<int>(chime)], menu);
    }
    soundProblem_ = new QLabel(view.get());
    soundProblem_->setObjectName(QStringLiteral("soundProblem"));
    soundProblem_->setWordWrap(true);
    soundProblem_->setTextFormat(Qt::PlainText);  // a file's name is anyone's
    soundProblem_->hide();
    form.addRow(soundProblem_);
    table_.build(*view, *layout);

    layout->addStretch(1);
    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *view, [this] { OnVersionNoClicked(); }, [this] { helpBtnClicked(); });
    btnHelpVersionNo_ = links.versionButton;
    btnHelpVersionNo_->setObjectName(QStringLiteral("btnHelpVersionNo"));
    layout->addLayout(links.layout);

    // The first load runs after all controls exist. The handlers are connected afterwards, and the
    // library observer rebuilds the sound pop-ups whenever the sound library finishes loading.
    LoadChimeOptions();
    libraryLoaded_ = platform::NotificationCenter::defaultCenter().addObserver(
        SoundKeys::SoundLibraryDidLoad, QVariant(),
        [this](const platform::Notification&) { reloadSoundMenus(); });

    connect(voiceMenu_, &QComboBox::activated, this, [this] { menuOpenVoiceSettings(); });
    for (Chime chime : kChimes) {
        connect(soundMenu(chime), &QComboBox::activated, this,
                [this, chime] { menuPlaySoundSelected(chime); });
    }

    // The pane's initial size.
    view->resize(560, 480);
    return view;
}

}  // namespace talvor
