/*
 * Runs the recorded-messages window. The user types a title and records a message for up to
 * kMaxSeconds. Through ReminderStrings, which fills the combo box from the folder, the user plays,
 * deletes or picks recordings, and accepts one for an alarm or for the accepted_ callback.
 * Recording goes through a ReminderRecorder made by makeRecorder_ and writes to a hidden scratch
 * file, which is renamed into the folder under the title's file name when the take is stopped with
 * saving. isRecording_ is the shared switch: startRecording sets it, stopRecordingAndSave clears
 * it, and the button-state methods read it. A repeating scheduler tick drives the progress bar and
 * stops the recording at the limit.
 */
#include "ReminderController.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MediaBackend.h"
#include "platform/SoundPlayer.h"
#include "platform/WindowPlacement.h"
#include "platform/Workspace.h"
#include "services/SoundRecorder.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace talvor {
namespace {

// The default input through the sound recorder.
class InputRecorder : public ReminderRecorder {
  public:
    explicit InputRecorder(const QString& path) : recorder_(path) {}
    // Prepares, then starts; the first error wins and is logged by its domain.
    bool start() override {
        std::optional<SoundRecorderError> e = recorder_.prepare();
        if (!e) {
            e = recorder_.start();
        }
        if (!e) {
            return true;
        }
        platform::log(QStringLiteral("Recording: %1").arg(e->domain));
        // A microphone is blamed only when nothing else is known to be wrong.
        if (e->inFile) {
            failure_ =
                QCoreApplication::translate(
                    "talvor::ReminderController",
                    "Nothing can be recorded: no sound file can be written (%1). GStreamer's "
                    "encoders (package gstreamer1.0-plugins-good) may be missing.")
                    .arg(e->domain);
        } else if (const QString missing = platform::mediaBackendMissing(); !missing.isEmpty()) {
            failure_ = QCoreApplication::translate(
                           "talvor::ReminderController",
                           "Nothing can be recorded: Talvor's sound support could not be loaded "
                           "(%1). Installing Talvor again may mend it.")
                           .arg(missing);
        }
        // When neither the file nor the media backend is at fault, failure_ stays empty, and
        // startRecording shows its own no-microphone text instead.
        return false;
    }
    QString failure() const override { return failure_; }
    void stop() override {
        recorder_.stop();
        recorder_.release();
    }
    QString file() const override { return recorder_.file(); }

  private:
    SoundRecorder recorder_;
    QString failure_;
};

}  // namespace

// The default factory makes an InputRecorder. Recording begins and ends only through the checkable
// Record button's toggled signal, the Stop button or the time limit.
ReminderController::ReminderController(QString folder, QWidget* parent)
    : QWidget(parent, Qt::Window),
      reminderStrings_(std::make_unique<ReminderStrings>(std::move(folder))),
      makeRecorder_([](const QString& path) { return std::make_unique<InputRecorder>(path); }) {
    setObjectName(QStringLiteral("ReminderController"));
    setWindowTitle(tr("Recorded Messages"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Title:"), this), 0, 0);
    reminderTitle_ = new QLineEdit(this);
    reminderTitle_->setObjectName(QStringLiteral("reminderTitle"));
    grid->addWidget(reminderTitle_, 0, 1);
    recordButton_ = new QPushButton(tr("Record"), this);
    recordButton_->setObjectName(QStringLiteral("recordButton"));
    recordButton_->setCheckable(true);
    grid->addWidget(recordButton_, 0, 2);
    stopButton_ = new QPushButton(tr("Stop"), this);
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    grid->addWidget(stopButton_, 0, 3);
    progressIndicator_ = new QProgressBar(this);
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    // The bar counts ticks. timerTick sets it to the elapsed seconds divided by kTick, so it is
    // full at kMaxSeconds.
    progressIndicator_->setRange(0, static_cast<int>(kMaxSeconds / kTick));
    progressIndicator_->setTextVisible(false);
    grid->addWidget(progressIndicator_, 1, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Messages:"), this), 2, 0);
    comboBox_ = new QComboBox(this);
    comboBox_->setObjectName(QStringLiteral("comboBox"));
    grid->addWidget(comboBox_, 2, 1);
    playButton_ = new QPushButton(tr("Play"), this);
    playButton_->setObjectName(QStringLiteral("playButton"));
    grid->addWidget(playButton_, 2, 2);
    deleteButton_ = new QPushButton(tr("Delete"), this);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    grid->addWidget(deleteButton_, 2, 3);
    layout->addLayout(grid);
    statusLine_ = new QLabel(this);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    statusLine_->setWordWrap(true);
    layout->addWidget(statusLine_);
    auto* buttons = new QHBoxLayout;
    auto* folderButton = new QPushButton(tr("Show Folder"), this);
    folderButton->setObjectName(QStringLiteral("soundFolderButton"));
    buttons->addWidget(folderButton);
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancelButton_);
    okButton_ = new QPushButton(tr("OK"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setDefault(true);
    buttons->addWidget(okButton_);
    layout->addLayout(buttons);

    // ReminderStrings fills and follows the combo box. A change of selection stops any playback
    // and resets Play and Delete through updatePlayButton.
    reminderStrings_->attachToComboBox(comboBox_);
    connect(reminderStrings_.get(), &ReminderStrings::reminderChanged, this,
            [this] { updatePlayButton(); });
    connect(reminderTitle_, &QLineEdit::textChanged, this, [this] { updateRecordButton(); });
    // Code that sets the checked state itself blocks this signal, so only a click reaches these
    // calls.
    connect(recordButton_, &QPushButton::toggled, this, [this](bool on) {
        if (on) {
            startRecording();
        } else {
            stopRecording();
        }
    });
    connect(stopButton_, &QPushButton::clicked, this, [this] { stopRecording(); });
    connect(playButton_, &QPushButton::clicked, this, [this] { playSound(); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteSound(); });
    connect(okButton_, &QPushButton::clicked, this, [this] { acceptReminder(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { close(); });
    connect(folderButton, &QPushButton::clicked, this, [this] {
        const QString recordings = reminderStrings_->folder();
        // The callback checks a QPointer, so it does nothing if the window has been deleted. Its
        // result is kept in folderNotOpened_ so that it outlives this lambda.
        platform::WatchedOpen opened = platform::openWatched(
            QUrl::fromLocalFile(recordings), {},
            [self = QPointer<ReminderController>(this), recordings] {
                if (self) {
                    self->statusLine_->setText(
                        tr("No file manager showed the folder. The recordings are in %1.")
                            .arg(QDir::toNativeSeparators(recordings)));
                }
            });
        folderNotOpened_ = std::move(opened.notOpenedLater);
    });
    // Puts every control into the idle state before the first show.
    exitRecording();
    updateRecordButton();
    resize(520, 200);
}

// Discards a take still in progress instead of saving it.
ReminderController::~ReminderController() {
    stopRecordingAndSave(false);
}

ReminderController& ReminderController::sharedInstance() {
    // A new instance is built if the previous one was deleted. Closing does not delete it, so the
    // same window comes back.
    static QPointer<ReminderController> shared;
    if (!shared) {
        shared = new ReminderController();
        shared->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    return *shared;
}

// Likewise, a deleted instance is replaced on the next call.
Take5ReminderController& Take5ReminderController::sharedInstance() {
    static QPointer<Take5ReminderController> shared;
    if (!shared) {
        shared = new Take5ReminderController();
    }
    return *shared;
}

void ReminderController::show() {
    runWithAlarm(nullptr);
}

// Each opening starts from a blank title, with Play, Record and Delete off until the refreshed
// list says otherwise. The selection is cleared only when the window was hidden, so reopening a
// visible window keeps it.
void ReminderController::runWithAlarm(const std::shared_ptr<Alarm>& alarm) {
    playButton_->setEnabled(false);
    recordButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
    reminderTitle_->clear();
    reminderStrings_->refreshContent();
    if (!isVisible()) {
        reminderStrings_->setCurrentSoundPath(QString());
    }
    curAlarm_ = alarm;
    // An alarm with a title preselects the message of that title.
    if (alarm && !alarm->title().isEmpty()) {
        reminderStrings_->setCurrentStringValue(alarm->title());
    }
    updatePlayButton();
    // Placed only when newly shown, so an open window does not jump.
    if (!isVisible()) {
        platform::placeInFreeArea(*this);
    }
    QWidget::show();
    raise();
    activateWindow();
}

QString ReminderController::reminderString() const {
    return reminderStrings_->currentStringValue();
}

QString ReminderController::soundPath() const {
    return reminderStrings_->currentSoundPath();
}

void ReminderController::updateRecordButton() {
    // While recording, the button is the stop control and stays enabled whatever the title.
    // Otherwise it needs a title with more than spaces.
    if (!isRecording_) {
        recordButton_->setEnabled(!reminderTitle_->text().trimmed().isEmpty());
    }
}

void ReminderController::updatePlayButton() {
    // Any change of selection ends the playback, so Play never keeps playing a sound other than
    // the one selected.
    if (playingSound_) {
        playingSound_->stop();
        playingSound_.reset();
        playButton_->setText(tr("Play"));
    }
    const bool selected = !soundPath().isEmpty();
    playButton_->setEnabled(selected && !isRecording_);
    deleteButton_->setEnabled(selected && !isRecording_);
}

void ReminderController::prepareForRecording() {
    playButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
    okButton_->setEnabled(false);
    comboBox_->setEnabled(false);
    stopButton_->setEnabled(true);
    cancelButton_->setEnabled(true);
    progressIndicator_->setValue(0);
}

void ReminderController::exitRecording() {
    // Restores the idle state. The signal blocker lets it uncheck Record without firing
    // stopRecording again.
    const bool selected = !soundPath().isEmpty();
    playButton_->setEnabled(selected);
    deleteButton_->setEnabled(selected);
    okButton_->setEnabled(true);
    comboBox_->setEnabled(true);
    stopButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    const QSignalBlocker block(recordButton_);
    recordButton_->setChecked(false);
    recordButton_->setText(tr("Record"));
    updateRecordButton();
}

QString ReminderController::scratchPath() const {
    // The hidden scratch file in the recordings folder; it is renamed on save and removed
    // otherwise.
    return reminderStrings_->folder() + QStringLiteral("/.recording.m4a");
}

void ReminderController::startRecording() {
    recordTimer_.cancel();
    // A title that yields no file name stops here, before any folder or device is touched.
    const std::optional<QString> name = ReminderStrings::fileNameForTitle(reminderTitle_->text());
    if (!name) {
        statusLine_->setText(tr("The title needs letters or digits to name the recording."));
        exitRecording();
        return;
    }
    recordingTitle_ = *name;
    // A folder that cannot take the file is not the microphone's fault: said as what it is.
    const QString folder = reminderStrings_->folder();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable()) {
        statusLine_->setText(
            tr("Nothing can be recorded: the folder %1 cannot be written.").arg(folder));
        exitRecording();
        return;
    }
    // A missing recorder and a failed start end up on the same path: the recorder's own failure
    // text is shown, or the no-microphone text when it gives none.
    audioRecorder_ = makeRecorder_(scratchPath());
    if (!audioRecorder_ || !audioRecorder_->start()) {
        const QString failure = audioRecorder_ ? audioRecorder_->failure() : QString();
        audioRecorder_.reset();
        statusLine_->setText(failure.isEmpty()
                                 ? tr("Nothing can be recorded: no microphone is available.")
                                 : failure);
        exitRecording();
        return;
    }
    statusLine_->clear();
    isRecording_ = true;
    prepareForRecording();
    platform::Scheduler& scheduler = platform::Scheduler::shared();
    // Seconds that pass: a clock set back must not let a message run on past its limit.
    recordStart_ = scheduler.clock().monotonic();
    // The first tick comes one kTick from now, then one every kTick.
    recordTimer_ = scheduler.scheduleRepeating(scheduler.clock().now().addingTimeInterval(kTick),
                                               kTick, [this] { timerTick(); });
    // Checked under a blocker so this does not re-enter through toggled. The button stays enabled
    // as the stop control.
    const QSignalBlocker block(recordButton_);
    recordButton_->setChecked(true);
    recordButton_->setEnabled(true);
    recordButton_->setText(tr("Stop Recording"));
}

double ReminderController::progress() const {
    // Zero when idle. The clamp keeps a value read past the limit from ever exceeding kMaxSeconds.
    const double recorded = platform::Scheduler::shared().clock().monotonic() - recordStart_;
    return isRecording_ ? std::clamp(recorded, 0.0, kMaxSeconds) : 0.0;
}

void ReminderController::timerTick() {
    progressIndicator_->setValue(static_cast<int>(progress() / kTick));
    // Reaching the limit stops and saves, the same as the Stop button.
    if (progress() >= kMaxSeconds) {
        stopRecording();
    }
}

void ReminderController::stopRecording() {
    stopRecordingAndSave(true);
    exitRecording();
}

void ReminderController::stopRecordingAndSave(bool save) {
    // Clearing isRecording_ first makes a second call, such as closeEvent after Stop, return at
    // once.
    if (!isRecording_) {
        return;
    }
    isRecording_ = false;
    recordTimer_.cancel();
    if (progressIndicator_) {
        progressIndicator_->setValue(0);
    }
    QString written;
    if (audioRecorder_) {
        audioRecorder_->stop();
        written = audioRecorder_->file();
        audioRecorder_.reset();
    }
    // If the recorder wrote nothing, there is nothing to keep or delete.
    if (!written.isEmpty() && QFileInfo::exists(written)) {
        if (save) {
            const QString suffix = QFileInfo(written).suffix();
            // Example: a recordingTitle_ of Groceries and a written file ending in .m4a give
            // Groceries.m4a in the recordings folder.
            const QString target = reminderStrings_->folder() + QLatin1Char('/') + recordingTitle_ +
                                   QLatin1Char('.') + suffix;
            // The new recording takes the place of one under the same title in one step: its
            // path, which alarms may name, stays valid, and a failed move leaves the old one.
            if (::rename(QFile::encodeName(written).constData(),
                         QFile::encodeName(target).constData()) == 0) {
                // On success the list is reread from the folder, and then the new recording is
                // added to it.
                reminderStrings_->refreshContent();
                reminderStrings_->addReminderString(recordingTitle_, target);
            } else {
                const QString why = QString::fromLocal8Bit(std::strerror(errno));
                platform::log(
                    QStringLiteral("The recording could not be kept as %1: %2").arg(target, why));
                if (statusLine_) {
                    statusLine_->setText(
                        tr("The recording could not be kept as %1: %2.").arg(target, why));
                }
                // After a failed move the scratch file is removed, so the next take starts from
                // nothing; any old recording under that title stays.
                QFile::remove(written);
            }
        } else {
            QFile::remove(written);
        }
    }
    if (reminderStrings_ && playButton_) {
        updatePlayButton();
    }
}

void ReminderController::deleteSound() {
    reminderStrings_->removeCurrentSound();
    updatePlayButton();
}

// The alarm, if any, takes the title and the path even when the path is empty. The accepted_
// callback fires only with a recording. The selection is cleared before closing so that the next
// opening starts empty.
void ReminderController::acceptReminder() {
    const QString title = reminderString();
    const QString path = soundPath();
    if (curAlarm_) {
        curAlarm_->setTitle(title);
        curAlarm_->setSoundPath(path);
    }
    if (accepted_ && !path.isEmpty()) {
        accepted_(title, path);
    }
    reminderStrings_->setCurrentSoundPath(QString());
    close();
}

// Play acts as a toggle: a press while playing stops the sound and resets the label.
void ReminderController::playSound() {
    if (playingSound_) {
        playingSound_->stop();
        playingSound_.reset();
        playButton_->setText(tr("Play"));
        return;
    }
    const QString path = soundPath();
    if (path.isEmpty()) {
        return;
    }
    platform::SoundSystem& sounds = platform::SoundSystem::shared();
    playingSound_ = sounds.soundWithContentsOfFile(path);
    // Not the file's fault when nothing can play any sound.
    const std::optional<QString> missing = sounds.unavailable();
    if (!playingSound_) {
        statusLine_->setText(missing.value_or(
            tr("The recording %1 cannot be played.").arg(QFileInfo(path).completeBaseName())));
        return;
    }
    platform::log(QStringLiteral("playingSound %1").arg(path));
    QPointer<ReminderController> self(this);
    // The finish handler holds a QPointer, so a sound ending after the window is deleted does
    // nothing.
    playingSound_->didFinishPlaying = [self](bool) {
        if (self) {
            self->playingSound_.reset();
            self->playButton_->setText(tr("Play"));
        }
    };
    if (!playingSound_->play()) {
        playingSound_.reset();
        statusLine_->setText(missing.value_or(
            tr("No sound output device is available: the recording cannot be heard.")));
        return;
    }
    statusLine_->clear();
    playButton_->setText(tr("Stop"));
}

// Cancel, Escape, OK and the window frame all come here: a take in progress is discarded, playback
// stops, the controls go idle and the selection clears.
void ReminderController::closeEvent(QCloseEvent* event) {
    stopRecordingAndSave(false);
    if (playingSound_) {
        playingSound_->stop();
        playingSound_.reset();
    }
    exitRecording();
    reminderStrings_->setCurrentSoundPath(QString());
    QWidget::closeEvent(event);
}

void ReminderController::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape closes the window; Escape with a modifier goes to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace talvor
