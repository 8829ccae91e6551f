/*
 * Builds the sound row of a settings pane: a button whose menu lists sounds, a Play button, and,
 * as Parts asks, a fade-in box, an Add File button and a drop well, above notes for a silent
 * output and an unreadable file. shown_ holds the chosen sound and active_ whether the row is on;
 * playableFile turns shown_ into a file, through parts_.fileOf when given. The sound menu is
 * filled by the shared AlarmSoundMenuContructor, which is pointed at this chooser each time the
 * menu opens and calls soundSelected back. showSound and setActive must run after a change so the
 * Play button and the missing-file note match.
 */
#include "SoundChooser.h"

#include "platform/Menu.h"
#include "platform/MenuMirror.h"
#include "platform/SoundPlayer.h"
#include "services/AudioStorageController.h"
#include "services/SoundFadeOut.h"
#include "services/SoundKeys.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace talvor {
SoundChooser::SoundChooser(Parts parts, QWidget* parent)
    : QWidget(parent),
      parts_(std::move(parts)),
      soundsMenu_(platform::Menu::create(QStringLiteral("Sounds"))) {
    setObjectName(QStringLiteral("soundChooser"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    row_ = new QHBoxLayout;
    column->addLayout(row_);
    // Said where Play was pressed: without an output device every sound stays silent.
    silentNote_ = new QLabel(noOutputText(), this);
    silentNote_->setObjectName(QStringLiteral("noSoundOutput"));
    silentNote_->setWordWrap(true);
    silentNote_->hide();
    column->addWidget(silentNote_);
    goneNote_ = new QLabel(this);
    goneNote_->setObjectName(QStringLiteral("soundFileGone"));
    goneNote_->setWordWrap(true);
    goneNote_->hide();
    column->addWidget(goneNote_);
    soundButton_ = new QPushButton(tr("Select Sound"), this);
    soundButton_->setObjectName(QStringLiteral("selectSoundButton"));
    soundButton_->setMinimumWidth(140);
    soundsMirror_ = new platform::MenuMirror(soundsMenu_, soundButton_);
    soundButton_->setMenu(soundsMirror_->menu());
    // The shared constructor is pointed at this chooser at each opening, so several choosers can
    // share it.
    connect(soundsMirror_->menu(), &QMenu::aboutToShow, this, [this] { rebuildSoundMenu(); });
    row_->addWidget(soundButton_, 1);
    playButton_ = new QPushButton(tr("Play"), this);
    playButton_->setObjectName(QStringLiteral("playButton"));
    row_->addWidget(playButton_);
    connect(playButton_, &QPushButton::clicked, this, [this] { playButtonPushed(); });
    if (parts_.fadeIn) {
        fadeInCheck_ = new QCheckBox(tr("Fade in"), this);
        fadeInCheck_->setObjectName(QStringLiteral("shouldFadeInCheck"));
        row_->addWidget(fadeInCheck_);
    }
    if (parts_.addFile) {
        chooseFileButton_ = new QPushButton(tr("Add File..."), this);
        chooseFileButton_->setObjectName(QStringLiteral("chooseFileButton"));
        row_->addWidget(chooseFileButton_);
        connect(chooseFileButton_, &QPushButton::clicked, this, [this] { chooseAudioFile(); });
    }
    if (parts_.well) {
        makeWell();
        column->addWidget(well_);
    }
    // Sets the button text, the Play button's state and the note for the empty starting sound.
    showSound(QString());
    // A first start copies the bundled sounds in the background: the default is there after.
    libraryLoaded_ = platform::NotificationCenter::defaultCenter().addObserver(
        SoundKeys::SoundLibraryDidLoad, QVariant(),
        [this](const platform::Notification&) { showSoundGone(); });
}

SoundChooser::~SoundChooser() {
    stopPreview();
    // The shared constructor keeps pointing at the last chooser whose menu opened; it is cleared
    // here so it does not outlive this widget.
    if (AlarmSoundMenuContructor::sharedConstructor().target() == this) {
        AlarmSoundMenuContructor::sharedConstructor().setTarget(nullptr);
    }
}

void SoundChooser::makeWell() {
    well_ = new SoundFileWell(this);
    well_->setObjectName(QStringLiteral("soundWell"));
    well_->setDelegate(this);
    well_->setToolTip(
        tr("Drop sound files here to add them to the sound library; click "
           "to see the library's folder."));
    auto* wellLayout = new QHBoxLayout(well_);
    wellLayout->setContentsMargins(6, 4, 6, 4);
    // An instruction, in the look's text colour: greyed as a disabled label it read at 1.5:1
    // in the light look.
    auto* wellText = new QLabel(tr("Drop sound files here"), well_);
    wellLayout->addWidget(wellText, 0, Qt::AlignCenter);
    well_->setMinimumHeight(40);
    wellClicked_ = platform::NotificationCenter::defaultCenter().addObserver(
        SoundKeys::SoundFileWellClicked, platform::senderObject(well_.data()),
        [this](const platform::Notification&) { emit wellClicked(); });
}

void SoundChooser::addToRow(QWidget* widget) {
    row_->addWidget(widget);
}

std::optional<QString> SoundChooser::playableFile() const {
    if (parts_.fileOf) {
        // fileOf can map a shown name to a file of its own, or to none, which disables Play.
        return parts_.fileOf(shown_);
    }
    return shown_.isEmpty() ? std::nullopt : std::optional<QString>(shown_);
}

void SoundChooser::showSound(const QString& path) {
    shown_ = path;
    const bool builtIn = path.isEmpty() || path == parts_.builtInPath;
    // A custom sound shows its name without the last extension: "/x/Bell.chime.wav" gives
    // "Bell.chime".
    soundButton_->setText(builtIn ? tr("Select Sound") : QFileInfo(path).completeBaseName());
    playButton_->setEnabled(active_ && playableFile().has_value());
    showSoundGone();
}

void SoundChooser::showSoundGone() {
    // Only a path: the shown sound can be a name its user maps to a file of its own.
    const std::optional<QString> file = playableFile();
    const QFileInfo info(file.value_or(QString()));
    // A row switched off plays nothing: its file is no matter then.
    const bool gone = active_ && file && info.isAbsolute() && !(info.isFile() && info.isReadable());
    goneNote_->setText(gone ? tr("The sound file \u201c%1\u201d cannot be read (moved, deleted or "
                                 "on a disk not mounted): choose another sound, or put the "
                                 "file back.")
                                  .arg(info.fileName())
                            : QString());
    goneNote_->setVisible(gone);
}

void SoundChooser::setActive(bool on) {
    active_ = on;
    soundButton_->setEnabled(on);
    if (fadeInCheck_) {
        fadeInCheck_->setEnabled(on);
    }
    playButton_->setEnabled(on && playableFile().has_value());
    showSoundGone();
}

void SoundChooser::stopPreview() {
    previewRepeat_.cancel();
    if (demoSound_) {
        demoSound_->stop();
        demoSound_.reset();
    }
}

QString SoundChooser::noOutputText() {
    return tr("No sound output device is available: Talvor's sounds cannot be heard.");
}

void SoundChooser::playButtonPushed() {
    // Any earlier preview, including a repeating system sound, stops before the next one starts.
    stopPreview();
    const std::optional<QString> file = playableFile();
    showSoundGone();
    if (!file) {
        return;
    }
    platform::SoundSystem& sounds = platform::SoundSystem::shared();
    demoSound_ = sounds.soundWithContentsOfFile(*file);
    const std::optional<QString> unavailable = sounds.unavailable();
    // The sound system's own reason is shown when it gives one; otherwise the general text.
    silentNote_->setText(unavailable.value_or(noOutputText()));
    if (unavailable) {
        silentNote_->show();
    } else if (demoSound_) {
        // The note shows when the sound could not be started through FadeOut::playFor. When no
        // sound could be made from the file and output is available, the note keeps its earlier
        // state.
        silentNote_->setVisible(!FadeOut::playFor(demoSound_, 20.0, 10.0));
    }
}

void SoundChooser::chooseAudioFile() {
    AudioStorageController::chooseAudioFilesToAdd(this);
}

void SoundChooser::rebuildSoundMenu() {
    AlarmSoundMenuContructor& constructor = AlarmSoundMenuContructor::sharedConstructor();
    constructor.setTarget(this);
    constructor.setObjectMenu(soundsMenu_);
    constructor.constructMenu(parts_.recordTitle);
}

void SoundChooser::soundSelected(platform::MenuItem& sender) {
    const QString path = sender.representedObject().toString();
    // Menu items without a path carry no sound and are ignored.
    if (path.isEmpty()) {
        return;
    }
    stopPreview();
    if (parts_.repeatSystemSound &&
        AudioStorageController::sharedController().isSystemSound(path)) {
        previewRepeat_ = Repeat::playSoundAtPath(path, 3);
    }
    // shown_ is not changed here; showSound is what updates the button for the new choice.
    emit soundChosen(path);
}

void SoundChooser::manageReminders(platform::MenuItem&) {
    emit recordAsked();
}

void SoundChooser::imageDragDidEnd() {
    if (well_ && !well_->url().isEmpty()) {
        const AudioStorageController& library = AudioStorageController::sharedController();
        // The dropped file goes into the sound library, and the library reports any file it did
        // not add.
        library.sayNotAdded(library.addAudioFilesWithURLs({well_->url()}), this);
    }
}

}  // namespace talvor
