/*
 * Runs the stopwatch window, which counts up from a start value or down to zero, plus the single
 * shared object that creates, shows and commands that window. The constructor builds the widgets,
 * then loads the stored settings into them, and only then fills the start-time list and resets the
 * display. While the clock runs, a 0.1 s repeating callback derives the shown value from a
 * monotonic start time and either startCounter_ (counting up) or countDown_ (counting down). At
 * zero it plays the end sound. Settings travel as one StopWatchSettings text under kSettingsKey;
 * font, colour and sound have keys of their own. MyStopWatchObj builds the window on first use and
 * passes cross-program notifications to it, which can start or stop a count-down.
 */
#include "StopWatch.h"

#include "TimeTexts.h"
#include "foundation/ColorExtras.h"
#include "foundation/FontExtras.h"
#include "foundation/Plural.h"
#include "foundation/TalvorFilePaths.h"
#include "platform/Clock.h"
#include "platform/ColorContrast.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/SoundPlayer.h"
#include "platform/UserDefaults.h"
#include "platform/WindowPlacement.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace talvor {
namespace {

// Keys in platform::UserDefaults; the settings string is the one StopWatchSettings::text writes
// and parse reads.
const QString kSettingsKey = QStringLiteral("swSettings");
const QString kSoundKey = QStringLiteral("swSoundPath");
const QString kColorKey = QStringLiteral("swTextColor");
const QString kFontKey = QStringLiteral("swTextFont");

// Pads to two digits with a leading zero: 5 gives "05", while 123 stays "123".
QString two(qint64 v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// The start times when no list can be read.
QVariantList builtInStartTimes() {
    // Seconds written as strings, with "-" marking a separator, in the same form as the list
    // BuildCustomTimeMenu loads, so both go through the same loop.
    QVariantList list;
    for (const char* t : {"10", "30", "60", "90", "-", "120", "180", "300", "600", "900", "-",
                          "1200", "1800", "2700", "3600", "5400", "7200"}) {
        list << QString::fromLatin1(t);
    }
    return list;
}

// The sounds installed with the program, by name.
QStringList userSoundFiles() {
    QStringList files;
    // Searches subfolders too and keeps only .ogg and .wav files; full paths are returned because
    // they become the sound items' data.
    QDirIterator it(platform::Paths::systemDataDir() + QStringLiteral("/UserSounds"),
                    {QStringLiteral("*.ogg"), QStringLiteral("*.wav")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    // Sorted by base name, not by path, so sounds from different subfolders interleave
    // alphabetically in the menu.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).completeBaseName() < QFileInfo(b).completeBaseName();
    });
    return files;
}

}  // namespace

const QString StopWatchWinController::kNotification =
    QStringLiteral("Talvor-Start-StopWatchNotification");
const QString StopWatchWinController::kAutosaveName = QStringLiteral("Talvor StopWatch Window");

// Negative values show as zero. Resolution 1 rounds to tenths: 75.34 gives r = 75.3, m = 1, rest =
// 15.3, hence " 1:15.3" (the minutes are space-padded to width 2). From an hour up, the rest is
// floored, so 3725.4 gives "1:02:05.0". The 1e-9 keeps a value such as 120.0 from flooring to 1
// minute.
QString formatStopwatchTime(double seconds, int32_t resolution) {
    const double t = std::max(0.0, seconds);
    if (resolution == 1) {
        const double r = std::round(t * 10.0) / 10.0;
        const auto m = static_cast<qint64>(std::floor(r / 60.0 + 1e-9));
        const double rest = std::max(0.0, r - 60.0 * static_cast<double>(m));
        if (m == 0) {
            return QString::asprintf("00:%04.1f", rest);
        }
        if (m < 60) {
            return QString::asprintf("%2lld:%04.1f", static_cast<long long>(m), rest);
        }
        return QString::asprintf("%lld:%02lld:%04.1f", static_cast<long long>(m / 60),
                                 static_cast<long long>(m % 60), std::floor(rest + 1e-9));
    }
    // Whole seconds, rounded: 75.6 becomes 76, giving "01:16"; 3725 gives "1:02:05".
    if (resolution == 10) {
        const auto r = static_cast<qint64>(std::llround(t));
        const qint64 m = r / 60, s = r % 60;
        if (m == 0) {
            return QStringLiteral("00:%1").arg(two(s));
        }
        if (m < 60) {
            return QStringLiteral("%1:%2").arg(two(m), two(s));
        }
        return QStringLiteral("%1:%2:%3").arg(m / 60).arg(two(m % 60), two(s));
    }
    // Any other resolution (the menu offers 60) truncates to whole minutes: 3725 s gives m = 62
    // and "1:02 min.".
    const auto m = static_cast<qint64>(t / 60.0);
    return QStringLiteral("%1:%2 min.").arg(m / 60).arg(two(m % 60));
}

QString startTimeTitle(int32_t t) {
    // Hours written out, minutes and seconds by their symbols, which have no plural; the parts
    // a comma apart: "1 min, 30 sec", "1 hour, 30 min", "2 hours".
    const int32_t h = t / 3600, m = (t - 3600 * h) / 60, s = t % 60;
    QStringList parts;
    if (h != 0) {
        parts << Plural::counted(h, QStringLiteral("hour"));
    }
    if (m != 0) {
        parts << minutesText(m);
    }
    if (s != 0 || parts.isEmpty()) {
        parts << QStringLiteral("%1 sec").arg(s);
    }
    return parts.join(QStringLiteral(", "));
}

QString StopWatchSettings::text() const {
    // Produces the text that parse reads back, for example "R[10] D[1] W[0] C[90]"; %g keeps short
    // whole numbers short.
    return QString::asprintf("R[%d] D[%d] W[%d] C[%g]", resolution, direction, windowLayer,
                             countDown);
}

std::optional<StopWatchSettings> StopWatchSettings::parse(const QString& text) {
    // Anchored only at the start, so trailing text after the C field is tolerated. The C field
    // also admits inf and nan; loadSettings range-checks the value.
    static const QRegularExpression form(
        QStringLiteral(R"(^R\[(-?\d+)\] D\[(-?\d+)\] W\[(-?\d+)\] C\[([-+0-9.eE]+|inf|nan)\])"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    StopWatchSettings s;
    s.resolution = m.captured(1).toInt();
    s.direction = m.captured(2).toInt();
    s.windowLayer = m.captured(3).toInt();
    // Read at single precision, as it always was.
    s.countDown = static_cast<double>(m.captured(4).toFloat());
    return s;
}

// The order matters here. loadSettings writes into the drawer's combo boxes, so those must exist
// first. ResetClock selects from startingAt_, so the start-time list is filled before it.
StopWatchWinController::StopWatchWinController(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("StopWatchWindow"));
    setWindowTitle(tr("Stopwatch"));
    auto* layout = new QVBoxLayout(this);
    // The same [this] lambda shape is used for every button in this window.
    layout->addLayout(buildTimeRow());
    // Said where the count-down ended: a beep alone is easily missed or not heard at all.
    soundNote_ = new QLabel(this);
    soundNote_->setObjectName(QStringLiteral("swSoundNote"));
    soundNote_->setWordWrap(true);
    soundNote_->hide();
    layout->addWidget(soundNote_);
    layout->addLayout(buildButtonRow());
    buildDrawer();
    layout->addWidget(prefDrawer_);
    loadSettings();
    BuildCustomTimeMenu();
    applyTextStyle();
    showDirection();
    ResetClock();
    setFocusPolicy(Qt::StrongFocus);
}

// The time, with the arrows that change it beside it.
QHBoxLayout* StopWatchWinController::buildTimeRow() {
    auto* top = new QHBoxLayout;
    timeText_ = new QLabel(this);
    timeText_->setObjectName(QStringLiteral("timeText"));
    timeText_->setAlignment(Qt::AlignCenter);
    timeText_->setMinimumWidth(260);
    top->addWidget(timeText_, 1);
    auto* arrows = new QVBoxLayout;
    // The "tag" property records each arrow's step, plus or minus kStep seconds.
    upButton_ = new QPushButton(QStringLiteral("\u25B2"), this);
    upButton_->setObjectName(QStringLiteral("upButton"));
    upButton_->setProperty("tag", kStep);
    downButton_ = new QPushButton(QStringLiteral("\u25BC"), this);
    downButton_->setObjectName(QStringLiteral("downButton"));
    downButton_->setProperty("tag", -kStep);
    // The arrows never take focus, so the arrow keys keep reaching keyPressEvent on the window,
    // which has StrongFocus.
    for (QPushButton* b : {upButton_.data(), downButton_.data()}) {
        b->setFixedWidth(32);
        b->setFocusPolicy(Qt::NoFocus);
        arrows->addWidget(b);
    }
    top->addLayout(arrows);
    connect(upButton_, &QPushButton::clicked, this, [this] { ChangeTime(kStep); });
    connect(downButton_, &QPushButton::clicked, this, [this] { ChangeTime(-kStep); });
    return top;
}

QHBoxLayout* StopWatchWinController::buildButtonRow() {
    auto* buttons = new QHBoxLayout;
    StartButton_ = new QPushButton(tr("Start"), this);
    StartButton_->setObjectName(QStringLiteral("StartButton"));
    // The tag holds 1 while running and 0 when stopped; StartClock, StopClock and UpdateStopTimer
    // keep it in step.
    StartButton_->setProperty("tag", 0);
    StartButton_->setFocusPolicy(Qt::NoFocus);
    auto* reset = new QPushButton(tr("Reset"), this);
    reset->setObjectName(QStringLiteral("resetButton"));
    reset->setFocusPolicy(Qt::NoFocus);
    auto* options = new QPushButton(tr("Options"), this);
    options->setObjectName(QStringLiteral("drawerButton"));
    options->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(StartButton_);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(options);
    connect(StartButton_, &QPushButton::clicked, this, [this] { StartClock(); });
    connect(reset, &QPushButton::clicked, this, [this] { ResetClock(); });
    connect(options, &QPushButton::clicked, this, [this] { ToggleDrawer(); });
    return buttons;
}

// The options, hidden until asked for.
void StopWatchWinController::buildDrawer() {
    prefDrawer_ = new QWidget(this);
    prefDrawer_->setObjectName(QStringLiteral("prefDrawer"));
    auto* grid = new QGridLayout(prefDrawer_);
    grid->setContentsMargins(0, 6, 0, 0);
    int row = 0;
    grid->addWidget(new QLabel(tr("Start at:"), prefDrawer_), row, 0);
    startingAt_ = new QComboBox(prefDrawer_);
    startingAt_->setObjectName(QStringLiteral("startingAt"));
    grid->addWidget(startingAt_, row++, 1);
    grid->addWidget(new QLabel(tr("Count:"), prefDrawer_), row, 0);
    auto* modeRow = new QHBoxLayout;
    upMode_ = new QRadioButton(tr("Up"), prefDrawer_);
    downMode_ = new QRadioButton(tr("Down"), prefDrawer_);
    auto* modes = new QButtonGroup(prefDrawer_);
    // The button ids 0 and 1 are the dirFlag_ values that ModeSet receives.
    modes->addButton(upMode_, 0);
    modes->addButton(downMode_, 1);
    modeRow->addWidget(upMode_);
    modeRow->addWidget(downMode_);
    modeRow->addStretch(1);
    grid->addLayout(modeRow, row++, 1);
    grid->addWidget(new QLabel(tr("Show:"), prefDrawer_), row, 0);
    swResolution_ = new QComboBox(prefDrawer_);
    swResolution_->setObjectName(QStringLiteral("swResolution"));
    // The item data 1, 10 and 60 are the resolution codes that formatStopwatchTime switches on.
    swResolution_->addItem(tr("Tenths of seconds"), 1);
    swResolution_->addItem(tr("Seconds"), 10);
    swResolution_->addItem(tr("Minutes"), 60);
    grid->addWidget(swResolution_, row++, 1);
    grid->addWidget(new QLabel(tr("End sound:"), prefDrawer_), row, 0);
    swSound_ = new QComboBox(prefDrawer_);
    swSound_->setObjectName(QStringLiteral("swSound"));
    // The Beep entry at index 0 carries an empty path. SetSound treats that as a plain beep, and
    // saveSettings does not store it.
    swSound_->addItem(tr("Beep"), QString());
    for (const QString& f : userSoundFiles()) {
        swSound_->addItem(QFileInfo(f).completeBaseName(), f);
    }
    grid->addWidget(swSound_, row++, 1);
    grid->addWidget(new QLabel(tr("Window:"), prefDrawer_), row, 0);
    windowLayer_ = new QComboBox(prefDrawer_);
    windowLayer_->setObjectName(QStringLiteral("windowLayer"));
    // Data 0 means floating; WindowModeSet compares against exactly that value.
    windowLayer_->addItem(tr("Floating above others"), 0);
    windowLayer_->addItem(tr("Normal"), 1);
    grid->addWidget(windowLayer_, row++, 1);
    auto* looks = new QHBoxLayout;
    auto* fontButton = new QPushButton(tr("Font..."), prefDrawer_);
    auto* colorButton = new QPushButton(tr("Colour..."), prefDrawer_);
    looks->addWidget(fontButton);
    looks->addWidget(colorButton);
    looks->addStretch(1);
    grid->addLayout(looks, row++, 1);
    prefDrawer_->hide();
    // QComboBox::activated fires only on a user's choice, so the setCurrentIndex calls in
    // loadSettings and ResetClock do not re-run these handlers.
    connect(startingAt_, &QComboBox::activated, this, [this](int i) { SetStartTime(i); });
    connect(swResolution_, &QComboBox::activated, this, [this](int i) { SetResolution(i); });
    connect(modes, &QButtonGroup::idClicked, this, [this](int id) { ModeSet(id); });
    connect(swSound_, &QComboBox::activated, this, [this] {
        SetSound();
        saveSettings();
    });
    connect(windowLayer_, &QComboBox::activated, this, [this](int i) { WindowModeSet(i); });
    connect(fontButton, &QPushButton::clicked, this, [this] { SetFont(); });
    connect(colorButton, &QPushButton::clicked, this, [this] { SetColor(); });
}

// The stored settings, into the counter and the drawer's controls.
void StopWatchWinController::loadSettings() {
    const platform::UserDefaults& defaults = platform::UserDefaults::standard();
    StopWatchSettings settings;
    // An absent or unreadable string leaves the StopWatchSettings defaults in place.
    if (std::optional<StopWatchSettings> stored =
            StopWatchSettings::parse(defaults.stringForKey(kSettingsKey))) {
        settings = *stored;
    }
    resolution_ = settings.resolution;
    dirFlag_ = settings.direction == 1 ? 1 : 0;
    if (dirFlag_ == 1) {
        // A count-down that is negative, above 65000 s or NaN falls back to 30 s.
        countDown_ =
            settings.countDown < 0 || settings.countDown > 65000.0 || std::isnan(settings.countDown)
                ? 30.0
                : settings.countDown;
        timeCounter_ = countDown_;
    } else if (defaults.objectForKey(kSettingsKey).isValid()) {
        countDown_ = 0;
        timeCounter_ = 0;
    }
    const int layer = windowLayer_->findData(settings.windowLayer);
    windowLayer_->setCurrentIndex(layer >= 0 ? layer : 0);
    // None stored: the look's own text colour.
    swTextColor_ = UserDefaultsExtras::colorForKey(defaults, kColorKey).value_or(QColor());
    swFont_ = FontExtras::font(defaults.dataForKey(kFontKey))
                  .value_or(QFont(QStringLiteral("Chicago"), 42, QFont::Bold));
    const int res = swResolution_->findData(resolution_);
    swResolution_->setCurrentIndex(res >= 0 ? res : 0);
    // An index of 0 (Beep) or -1 (unknown path) falls back to item 4 when it exists. With no
    // installed sounds, count() is 1, so it falls back to Beep.
    const int sound = swSound_->findData(defaults.stringForKey(kSoundKey));
    swSound_->setCurrentIndex(sound > 0 ? sound : std::min(4, swSound_->count() - 1));
    (dirFlag_ == 1 ? downMode_ : upMode_)->setChecked(true);
}

StopWatchWinController::~StopWatchWinController() {
    // Cancels the repeating tick first, since its callback captures this.
    stopTimer_.cancel();
    if (myTestSound_) {
        myTestSound_->stop();
    }
}

double StopWatchWinController::sinceStart() const {
    // Seconds since StartClock stored startedAt_, measured on the scheduler's monotonic reading,
    // so changes to the wall clock do not disturb the count.
    return platform::Scheduler::shared().clock().monotonic() - startedAt_;
}

QColor StopWatchWinController::shownTextColor() const {
    const QColor look = palette().color(QPalette::WindowText);
    // Earlier versions stored black for everyone: in a dark look a colour that does not read
    // on the window gives way to the look's (the large digits need 3:1).
    if (!swTextColor_.isValid() ||
        platform::contrastRatio(swTextColor_, palette().color(QPalette::Window)) < 3.0) {
        return look;
    }
    return swTextColor_;
}

void StopWatchWinController::applyTextStyle() {
    timeText_->setFont(swFont_);
    QPalette p = timeText_->palette();
    p.setColor(QPalette::WindowText, shownTextColor());
    timeText_->setPalette(p);
}

void StopWatchWinController::showDirection() {
    // The arrow after the label shows the direction: "Start ↓" for a count-down, "Stop ↑" while
    // counting up.
    StartButton_->setIcon(QIcon());
    StartButton_->setToolTip(dirFlag_ == 1 ? tr("Counts down") : tr("Counts up"));
    StartButton_->setText((isRunning() ? tr("Stop") : tr("Start")) +
                          (dirFlag_ == 1 ? QStringLiteral(" \u2193") : QStringLiteral(" \u2191")));
}

void StopWatchWinController::BuildCustomTimeMenu() {
    // The list comes from WarnMeTimes.plist in the system data directory; an empty result means
    // that file was unusable.
    QVariantList list = TalvorFilePaths::loadWarnMeTitles(
        QStringLiteral("WarnMeTimes"),
        platform::Paths::systemDataDir() + QStringLiteral("/WarnMeTimes.plist"));
    if (list.isEmpty()) {
        platform::log(QStringLiteral("Bad WarnMeTimes.plist file"));
        list = builtInStartTimes();
    }
    // Remembers the selected seconds so that a rebuild keeps the same entry selected; with nothing
    // selected this reads 0.
    const int selected = startingAt_->currentData().toInt();
    startingAt_->clear();
    for (const QVariant& v : list) {
        const QString text = v.toString();
        if (text == QLatin1String("-")) {
            startingAt_->insertSeparator(startingAt_->count());
            continue;
        }
        // Entries that are not whole numbers, and negative ones, are dropped silently.
        bool ok = false;
        const int seconds = text.toInt(&ok);
        if (ok && seconds >= 0) {
            startingAt_->addItem(startTimeTitle(seconds), seconds);
        }
    }
    const int index = startingAt_->findData(selected);
    if (index >= 0) {
        startingAt_->setCurrentIndex(index);
    }
}

// Runs on another program's notification. A missing object or "Open" only refreshes the start
// times. Any other text is read as seconds: non-numbers and negatives become 0.
void StopWatchWinController::StopWatchNotify(const QVariant& object) {
    BuildCustomTimeMenu();
    const QString text = object.isValid() ? object.toString() : QString();
    if (text.isNull() || text == QLatin1String("Open")) {
        return;
    }
    const double seconds = std::max(0.0, text.toDouble());
    // When stopped, the watch switches to a count-down of that length and starts it unless it is
    // 0. A "0" just shows zero in down mode.
    if (!isRunning()) {
        dirFlag_ = 1;
        downMode_->setChecked(true);
        countDown_ = seconds;
        timeCounter_ = seconds;
        showDirection();
        formatTime();
        if (seconds != 0) {
            StartClock();
            platform::log(QStringLiteral("Stopwatch: another program started a count-down of %1 s")
                              .arg(seconds));
        }
    } else if (dirFlag_ == 1 && seconds == 0) {
        StopClock();
        platform::log(QStringLiteral("Stopwatch: another program stopped the count-down at %1 s")
                          .arg(std::round(timeCounter_)));
    }
    saveSettings();
}

void StopWatchWinController::StartClock() {
    // The Start button toggles: a second press stops the clock.
    if (isRunning()) {
        StopClock();
        return;
    }
    soundNote_->hide();  // of the count before; the next end says again
    StartButton_->setProperty("tag", 1);
    startedAt_ = platform::Scheduler::shared().clock().monotonic();
    // Captured so that later ticks compute from this start. In down mode countDown_ becomes the
    // current value, so stopping at 42.5 and restarting counts down from 42.5, and Reset returns
    // there.
    startCounter_ = timeCounter_;
    if (dirFlag_ == 1) {
        countDown_ = timeCounter_;
    }
    platform::Scheduler& scheduler = platform::Scheduler::shared();
    // The first tick comes 0.1 s after now, then one every 0.1 s.
    stopTimer_ = scheduler.scheduleRepeating(scheduler.clock().now().addingTimeInterval(0.1), 0.1,
                                             [this] { UpdateStopTimer(); });
    showDirection();
    // Re-applies the stored window layer, which also saves the settings.
    WindowModeSet(windowLayer_->currentIndex());
}

void StopWatchWinController::StopClock() {
    if (!isRunning()) {
        return;
    }
    stopTimer_.cancel();
    // The value at the moment of the stop, so that a restart goes on from it.
    if (dirFlag_ == 1) {
        // Example: countDown_ is 60 and the clock stops after 17.3 s, so timeCounter_ becomes
        // 42.7. The max keeps an overshoot at 0.
        timeCounter_ = std::max(0.0, countDown_ - sinceStart());
    } else {
        timeCounter_ = startCounter_ + sinceStart();
    }
    StartButton_->setProperty("tag", 0);
    showDirection();
    formatTime();
}

void StopWatchWinController::ResetClock() {
    StopClock();
    soundNote_->hide();
    if (dirFlag_ == 1) {
        timeCounter_ = countDown_;
    } else {
        timeCounter_ = 0;
        countDown_ = 0;
    }
    // Selects the start-time entry matching the whole seconds, else the second item (or the first
    // if only one exists). This does not call SetStartTime.
    const int index = startingAt_->findData(static_cast<int>(countDown_));
    startingAt_->setCurrentIndex(index >= 0 ? index : std::min(1, startingAt_->count() - 1));
    formatTime();
}

void StopWatchWinController::UpdateStopTimer() {
    if (dirFlag_ == 1) {
        timeCounter_ = countDown_ - sinceStart();
        // Past zero, the tick timer stops and the end sound plays. "ZERO" stays on screen until
        // the next formatTime call.
        if (timeCounter_ < 0) {
            stopTimer_.cancel();
            SetSound();
            // The start value stays: Reset gives it again.
            timeCounter_ = 0;
            timeText_->setText(QStringLiteral("ZERO"));
            // The timer is cancelled before this, so showDirection sees the clock stopped and
            // labels the button Start.
            StartButton_->setProperty("tag", 0);
            showDirection();
            return;
        }
    } else {
        timeCounter_ = startCounter_ + sinceStart();
    }
    formatTime();
}

void StopWatchWinController::ChangeTime(int seconds) {
    double next = timeCounter_ + seconds;
    if (isRunning()) {
        // The running count follows from its start: move that instead.
        if (dirFlag_ == 1) {
            // The lower bound keeps the remaining time at zero or above. Example: countDown_ 60,
            // 50 s elapsed, step -30 gives max(50, 30) = 50, so 0 remains.
            countDown_ = std::max(sinceStart(), countDown_ + seconds);
        } else {
            // Likewise, startCounter_ is kept at -elapsed or higher, so the shown count never goes
            // negative.
            startCounter_ = std::max(-sinceStart(), startCounter_ + seconds);
        }
        next = dirFlag_ == 1 ? countDown_ - sinceStart() : startCounter_ + sinceStart();
    }
    // This tests the old timeCounter_: a step that would go below zero beeps and shows 0.
    if (timeCounter_ + seconds < 0) {
        platform::beep();
        next = 0;
    }
    timeCounter_ = next;
    if (!isRunning() && dirFlag_ == 1) {
        // A stopped count-down takes the new value as its start, so Start and Reset both use it.
        countDown_ = timeCounter_;
    }
    formatTime();
    saveSettings();
}

void StopWatchWinController::SetStartTime(int index) {
    const QVariant tag = startingAt_->itemData(index);
    // Separator rows carry no data, so choosing one changes nothing.
    if (!tag.isValid()) {
        return;
    }
    // The mode is left as it is; in up mode the count simply starts from this value.
    countDown_ = tag.toDouble();
    timeCounter_ = countDown_;
    formatTime();
    saveSettings();
}

void StopWatchWinController::SetResolution(int index) {
    resolution_ = swResolution_->itemData(index).toInt();
    formatTime();
    saveSettings();
}

void StopWatchWinController::ModeSet(int direction) {
    // Checks the matching radio button as well, so calls from ToggleDirection and SetCountDown
    // keep the drawer in step. The counters are left untouched.
    dirFlag_ = direction == 1 ? 1 : 0;
    (dirFlag_ == 1 ? downMode_ : upMode_)->setChecked(true);
    showDirection();
    saveSettings();
}

void StopWatchWinController::ToggleDirection() {
    ModeSet(dirFlag_ == 1 ? 0 : 1);
}

void StopWatchWinController::SetCountDown(double seconds) {
    ModeSet(1);
    countDown_ = seconds;
    timeCounter_ = seconds;
    formatTime();
    saveSettings();
}

void StopWatchWinController::WindowModeSet(int index) {
    // Saves before the early return, so the choice is stored even when the flag already matches.
    saveSettings();
    const bool floating = windowLayer_->itemData(index).toInt() == 0;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating) {
        return;
    }
    const bool shown = isVisible();
    // Changing a window flag hides a shown widget in Qt, hence the show() that follows. The early
    // return above avoids that flicker when nothing changes.
    setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    if (shown) {
        show();
    }
}

void StopWatchWinController::ToggleDrawer() {
    if (prefDrawer_->isVisible()) {
        prefDrawer_->hide();
        // Shrinks the window back to its size without the drawer.
        adjustSize();
    } else {
        OpenDrawer();
    }
}

void StopWatchWinController::OpenDrawer() {
    // Rebuilds first, so any edits to the start-time file appear when the drawer opens.
    BuildCustomTimeMenu();
    prefDrawer_->show();
}

// Serves both the end of a count-down and a preview after a sound is chosen. Any sound still
// playing is stopped first.
void StopWatchWinController::SetSound() {
    if (myTestSound_) {
        myTestSound_->stop();
        myTestSound_.reset();
    }
    const QString path = swSound_->currentData().toString();
    if (!path.isEmpty()) {
        myTestSound_ = platform::SoundSystem::shared().soundWithContentsOfFile(path);
    }
    QString why;
    // The note explains a silent end: either no output device is available, or the file could not
    // be loaded, in which case a beep sounds instead. Choosing Beep shows no note.
    if (myTestSound_) {
        if (!myTestSound_->play()) {
            why = tr("No sound output device is available: the end sound cannot be heard.");
        }
    } else {
        platform::beep();
        if (!path.isEmpty()) {
            why = platform::SoundSystem::shared().unavailable().value_or(
                tr("\u201c%1\u201d cannot be played: a beep sounds instead.")
                    .arg(QFileInfo(path).completeBaseName()));
        }
    }
    soundNote_->setText(why);
    soundNote_->setVisible(!why.isEmpty());
}

void StopWatchWinController::SetFont() {
    // A non-modal dialog that deletes itself when closed. The chosen font is stored right away
    // under its own key, not through saveSettings.
    auto* dialog = new QFontDialog(swFont_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFontDialog::fontSelected, this, [this](const QFont& font) {
        swFont_ = font;
        applyTextStyle();
        platform::UserDefaults::standard().setObject(FontExtras::asData(font), kFontKey);
    });
    dialog->open();
}

void StopWatchWinController::SetColor() {
    // Opens on the colour actually shown, which may be the palette's rather than the stored one.
    auto* dialog = new QColorDialog(shownTextColor(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& color) {
        swTextColor_ = color;
        applyTextStyle();
        saveSettings();
    });
    dialog->open();
}

void StopWatchWinController::formatTime() {
    // Skipped while minimized. After a restore, the text updates on the next tick or change.
    if (isMinimized()) {
        return;
    }
    timeText_->setText(formatStopwatchTime(timeCounter_, resolution_));
}

void StopWatchWinController::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // C or Delete resets, Space starts or stops, and the arrows step the time. F10 minimizes and
    // F11 hides.
    if (key == Qt::Key_C || key == Qt::Key_Delete) {
        ResetClock();
    } else if (key == Qt::Key_Space) {
        StartClock();
    } else if (key == Qt::Key_Up) {
        ChangeTime(kStep);
    } else if (key == Qt::Key_Down) {
        ChangeTime(-kStep);
    } else if (key == Qt::Key_F10) {
        showMinimized();
    } else if (key == Qt::Key_F11) {
        hide();
    } else if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Without a window manager there is no title bar to close it by.
        close();
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        platform::log(QStringLiteral("stopwatch key %1  not supported.").arg(key - Qt::Key_F1 + 1));
        platform::beep();
    } else {
        QWidget::keyPressEvent(event);
    }
}

// Const so the quit handler can call it. Beep (index 0) and an unset colour are not written, so
// earlier stored values stay.
void StopWatchWinController::saveSettings() const {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    StopWatchSettings s;
    s.resolution = resolution_;
    s.direction = dirFlag_;
    s.windowLayer = windowLayer_->currentData().toInt();
    s.countDown = countDown_;
    defaults.setObject(s.text(), kSettingsKey);
    if (swSound_->currentIndex() > 0) {
        defaults.setObject(swSound_->currentData().toString(), kSoundKey);
    }
    if (swTextColor_.isValid()) {
        UserDefaultsExtras::setColor(defaults, swTextColor_, kColorKey);
    }
}

void StopWatchWinController::changeEvent(QEvent* event) {
    // The look changed: the digits follow it unless a colour was chosen that still reads.
    if (event->type() == QEvent::PaletteChange) {
        applyTextStyle();
    }
    QWidget::changeEvent(event);
}

void StopWatchWinController::closeEvent(QCloseEvent* event) {
    saveSettings();
    QWidget::closeEvent(event);
}

void StopWatchWinController::moveEvent(QMoveEvent* event) {
    // Kept as the user moves it, as every other window is: a kill loses no frame.
    if (isVisible()) {
        platform::saveWindowFrame(*this, kAutosaveName);
    }
    QWidget::moveEvent(event);
}

void StopWatchWinController::resizeEvent(QResizeEvent* event) {
    if (isVisible()) {
        platform::saveWindowFrame(*this, kAutosaveName);
    }
    QWidget::resizeEvent(event);
}

void StopWatchWinController::hideEvent(QHideEvent* event) {
    // Closed, hidden by F11 or by the hot key: it opens there again.
    if (!event->spontaneous()) {
        platform::saveWindowFrame(*this, kAutosaveName);
    }
    QWidget::hideEvent(event);
}

MyStopWatchObj& MyStopWatchObj::sharedPanel() {
    // A function-local static, created on its first call.
    static MyStopWatchObj panel;
    return panel;
}

StopWatchWinController* MyStopWatchObj::window() {
    if (!stopWatch_) {
        // Created only on first use; every caller goes through here.
        stopWatch_ = new StopWatchWinController;
        // A quit with the window open keeps its settings as closing it would, and the window
        // goes before the application object.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // The lambda checks its copy of the pointer before using it. It saves the frame and
            // settings and then deletes the window itself.
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [window = stopWatch_] {
                if (window) {
                    // Its hide at the delete comes too late for its own hideEvent.
                    if (window->isVisible()) {
                        platform::saveWindowFrame(*window, StopWatchWinController::kAutosaveName);
                    }
                    window->saveSettings();
                    delete window.data();
                }
            });
        }
    }
    return stopWatch_;
}

void MyStopWatchObj::listen() {
    // The observation stays alive while notifyObservation_ holds it; stopListening releases it.
    notifyObservation_ = platform::DistributedNotificationCenter::defaultCenter().addObserver(
        StopWatchWinController::kNotification, QVariant(),
        [this](const platform::Notification& note) {
            const QString text = note.object.isValid() ? note.object.toString() : QString();
            // "Open" only refreshes the start times of a window that is there.
            if (stopWatch_ || (!text.isNull() && text != QLatin1String("Open"))) {
                window()->StopWatchNotify(note.object);
            }
        });
}

void MyStopWatchObj::stopListening() {
    notifyObservation_.reset();
}

bool MyStopWatchObj::stopwatchShown() const {
    return stopWatch_ && stopWatch_->isVisible();
}

void MyStopWatchObj::orderStopWatch() {
    // Toggles: a shown window is closed, and closeEvent saves its settings.
    if (stopwatchShown()) {
        stopWatch_->close();
        return;
    }
    showWindow();
}

void MyStopWatchObj::PrefsStopWatch() {
    showWindow()->OpenDrawer();
}

StopWatchWinController* MyStopWatchObj::showWindow() {
    StopWatchWinController* w = window();
    // Restores the stored frame only when the window is hidden, so a window already on screen is
    // not moved.
    if (!w->isVisible()) {
        // Where it was last, else below the strip: without a window manager it would open at
        // the top left, over the strip.
        platform::restoreWindowFrame(*w, StopWatchWinController::kAutosaveName);
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void MyStopWatchObj::reset() {
    // The window's destructor cancels the tick timer and stops any sound it is playing.
    delete stopWatch_.data();
}

}  // namespace talvor
