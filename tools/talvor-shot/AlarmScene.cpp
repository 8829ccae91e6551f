/*
 * Renders screenshots of the alarm parts of the app: a ringing alarm under the status bar, the
 * alarm settings page in several states, the alarms pane and the reminder window. Most page shots
 * go through alarmPage. It installs a sound system that plays nothing, forces the alarm setting
 * on, opens the settings scene on the alarm page with one saved alarm, and hands scene and page to
 * a lambda that fills the form and grabs the image. Every function returns a QImage drawn at the
 * given scale, and each one removes what it installed before returning.
 */
#include "AlarmScene.h"

#include "DemoBar.h"
#include "GrabWindow.h"
#include "SettingsScene.h"

#include "alarms/Alarm.h"
#include "alarms/ReminderController.h"
#include "alarms/SavedAlarms.h"
#include "alarms/SnoozeWindowController.h"
#include "alarms/StatusView.h"
#include "alarms/UserNotificationCenter.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/OffscreenStatusBar.h"
#include "platform/OpenDialogs.h"
#include "platform/SharedInstance.h"
#include "platform/SoundPlayer.h"
#include "prefs/AlarmSetController.h"
#include "shell/SettingsWindowHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>

namespace talvor::shot {

// Draws the status bar with one item. Then it draws the snooze window under that item, shifted
// left when it would run past `width`. Example: width 400, item left 380, window 200 wide gives x
// = min(380, 200) = 200.
QImage renderRingingAlarm(int width, double scale, const QString& note) {
    auto demo = makeDemoBar();
    auto view = std::make_shared<StatusView>();
    auto item = demo->bar.statusItemWithLength(platform::VariableStatusItemLength);
    view->setStatusItem(item);
    item->setView(view);
    view->setShown(true);
    view->setAngleEnd(0, 60);
    platform::OffscreenStatusBar offscreen(demo->bar, QSize(width, 800));
    const QImage bar = offscreen.render(0, scale);

    auto alarm = Alarm::initWithTime(
        Date::fromQDateTime(QDateTime(QDate(2025, 5, 12), QTime(12, 0))), QStringLiteral("Tea"));
    alarm->setIsTimeWithDate(true);
    SnoozeWindowController snooze;
    snooze.setAlarm(alarm);
    snooze.window()->adjustSize();
    // Said once the window is up, as the sound fails to start.
    if (!note.isEmpty()) {
        snooze.setSilenceNote(note);
    }
    // This grab is taken after any silence note is set, so the note is in the picture.
    const QImage window = grabWindow(*snooze.window(), scale);

    const QRectF at = offscreen.itemRect(item.get());
    const QSizeF windowSize = QSizeF(window.size()) / scale;
    const double x = std::min(at.left(), width - windowSize.width());
    // The height is the bar's bottom plus the window plus an 8-point margin, in logical units.
    // Multiplying by scale gives pixels, and setDevicePixelRatio lets the painter keep working in
    // logical units.
    QImage out((QSizeF(width, at.bottom() + windowSize.height() + 8) * scale).toSize(),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(QColor(0x3a, 0x3f, 0x4b));
    QPainter p(&out);
    p.drawImage(QPointF(0, 0), bar);
    p.drawImage(QPointF(x, at.bottom()), window);
    return out;
}

namespace {

// A computer with a sound output device, or without one, whatever this one has: the page's
// sentence says which. No sound is played in a scene.
class SceneSounds : public platform::SoundSystem {
  public:
    // The constructor registers this object as the shared sound system and the destructor clears
    // it again. Copying is deleted so that two objects can never register or clear the same slot.
    explicit SceneSounds(bool device) : device_(device) { setShared(this); }
    ~SceneSounds() override { setShared(nullptr); }
    SceneSounds(const SceneSounds&) = delete;
    SceneSounds& operator=(const SceneSounds&) = delete;
    // No player is ever returned, so nothing can sound during a shot.
    std::shared_ptr<platform::SoundPlayer> soundWithContentsOfFile(const QString&) override {
        return nullptr;
    }
    // The device id is "default" when `device` is true, or empty when there is no output device.
    std::optional<QString> defaultAlertOutputDeviceIdentifier() const override {
        return device_ ? std::optional(QStringLiteral("default")) : std::nullopt;
    }

  private:
    bool device_;
};

// The settings window on the alarm page, its form filled by `fill`, on a computer with a
// sound output device unless `device` says otherwise.
template <class Fill>
QImage alarmPage(Fill fill, bool device = true) {
    // `sounds` and the settings override live until after `fill` has grabbed, so the page sees
    // them the whole time.
    const SceneSounds sounds(device);
    TalvorTimeSettings time;
    time.showAlarm = true;
    SharedInstance<TalvorTimeSettings>::Override use(time);
    SettingsScene scene(PaneTag::createAlarm);
    // If the scene's controller is not the alarm page, an empty image is returned and nothing is
    // saved.
    auto* page = dynamic_cast<AlarmSetController*>(scene.host().viewCtrl());
    if (page == nullptr) {
        return {};
    }
    // The alarm "Stretch" is saved before the page opens, so its title list has an entry.
    auto saved = Alarm::create();
    saved->setTitle(QStringLiteral("Stretch"));
    SavedAlarms::save({saved});
    page->showWithAlarm(nullptr);
    // A fixed 24-hour format makes the time fields look the same whatever the machine's locale.
    page->setTimeFormat(QStringLiteral("HH:mm"));
    QImage image = fill(scene, *page);
    // Dialogs opened by `fill` are closed after the grab, so none outlive the scene.
    platform::closeOpenDialogs();
    return image;
}

}  // namespace

QImage renderAlarmEditor(double scale) {
    return alarmPage([scale](SettingsScene& scene, AlarmSetController& page) {
        page.titleBox()->setEditText(QStringLiteral("Tea"));
        page.inTimeField()->setText(QStringLiteral("10"));
        page.playSoundCheck()->setChecked(true);
        page.setSoundPath(QStringLiteral("/usr/share/talvor/Sounds/Ping.ogg"));
        page.shouldFadeInCheck()->setChecked(true);
        return grabWindow(scene.window(), scale);
    });
}

QImage renderAlarmEditorProblems(double scale) {
    return alarmPage([scale](SettingsScene& scene, AlarmSetController& page) {
        // With the in-time field empty and sound on, pressing Set is meant to raise a problem box.
        // Each visible message box is grabbed and drawn over the page, centred across it, 40 from
        // the top.
        page.inTimeField()->clear();
        page.playSoundCheck()->setChecked(true);
        page.setButtonPushed();
        QImage image = grabWindow(scene.window(), scale);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                const QImage alert = grabWindow(*box, scale);
                QPainter p(&image);
                p.drawImage((image.width() - alert.width()) / 2, 40, alert);
            }
        }
        return image;
    });
}

namespace {

// A computer without a user service manager: alarms cannot ring after a quit.
class NoServiceManager : public UserNotificationCenter {
  public:
    // Nothing is scheduled and showsWhileClosed is false, so the page acts as on a machine where
    // alarms cannot ring after a quit.
    void scheduleNotification(const UserNotification&) override {}
    void removeAllScheduledNotifications() override {}
    std::vector<UserNotification> scheduledNotifications() const override { return {}; }
    std::optional<bool> showsWhileClosed() const override { return false; }
};

}  // namespace

QImage renderAlarmSet(double scale) {
    NoServiceManager silent;
    // `silent` is the default notification center only for this call, and the default is reset to
    // nullptr before `silent` goes out of scope.
    UserNotificationCenter::setDefaultUserNotificationCenter(&silent);
    QImage image = alarmPage([scale](SettingsScene&, AlarmSetController& page) {
        page.titleBox()->setEditText(QStringLiteral("Tea time"));
        page.timeRadio(1)->click();  // at the prefilled minute, which has passed
        page.setButtonPushed();
        // The shot is the page's custom alert if one was raised, or an empty image if not.
        return page.customAlert() != nullptr ? grabWindow(*page.customAlert(), scale) : QImage();
    });
    UserNotificationCenter::setDefaultUserNotificationCenter(nullptr);
    return image;
}

QImage renderAlarmSetSilent(double scale) {
    // Passes false so that the scene's computer has no sound output device.
    return alarmPage(
        [scale](SettingsScene&, AlarmSetController& page) {
            page.titleBox()->setEditText(QStringLiteral("Tea"));
            page.inTimeField()->setText(QStringLiteral("1"));
            page.playSoundCheck()->setChecked(true);
            page.setButtonPushed();
            return page.customAlert() != nullptr ? grabWindow(*page.customAlert(), scale)
                                                 : QImage();
        },
        false);
}

QImage renderAlarmItemPane(double scale) {
    // Both showAlarm and showTake5 are on for this pane's shot.
    TalvorTimeSettings time;
    time.showAlarm = true;
    time.showTake5 = true;
    SharedInstance<TalvorTimeSettings>::Override use(time);
    SettingsScene scene(PaneTag::alarms);
    return grabWindow(scene.window(), scale);
}

QImage renderReminderWindow(double scale) {
    // Two one-byte .ogg files give the window's combo box two entries. The temporary directory and
    // its files last until after the grab.
    QTemporaryDir dir;
    for (const char* name : {"Take the pills.ogg", "Call home.ogg"}) {
        QFile f(QDir(dir.path()).filePath(QString::fromUtf8(name)));
        if (f.open(QIODevice::WriteOnly)) {
            f.write("x");
        }
    }
    ReminderController window(dir.path());
    window.runWithAlarm(nullptr);
    window.comboBox()->setCurrentIndex(0);
    window.reminderTitle()->setText(QStringLiteral("Stand up"));
    // Called after the combo box and title are set, so the play button reflects the chosen sound.
    window.updatePlayButton();
    return grabWindow(window, scale);
}

}  // namespace talvor::shot
