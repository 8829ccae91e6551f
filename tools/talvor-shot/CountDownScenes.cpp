/*
 * Renders the countdown and stopwatch pictures: the Take 5 and countdown settings panes, the
 * events window's tiles, and the stopwatch window either alone or placed below the demo bar's
 * strip. Each function builds the real window with demo events or settings, lets it settle and
 * grabs it at the given scale. The strip scene puts a SceneScreen and in-memory defaults in place
 * of the desktop and the user's settings, and it undoes both registrations before those locals go
 * out of scope.
 */
#include "CountDownScenes.h"
#include "SceneAppearance.h"

#include "DemoBar.h"
#include "GrabWindow.h"
#include "SettingsScene.h"

#include "alarms/CountDownEditor.h"
#include "alarms/CountDownTiles.h"
#include "alarms/EventsWindowController.h"
#include "alarms/StopWatch.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Clock.h"
#include "platform/OffscreenStatusBar.h"
#include "platform/PreferenceStore.h"
#include "platform/Screens.h"
#include "platform/SharedInstance.h"
#include "platform/UserDefaults.h"
#include "platform/WindowPlacement.h"
#include "prefs/CountDownTimerViewController.h"
#include "prefs/TalvorTake5WindowsController.h"
#include "shell/SettingsWindowHost.h"

#include <QCoreApplication>
#include <QPainter>

namespace talvor::shot {
namespace {

// Every time is an offset from the shared clock's now. The train is 40*60+12 = 2412 s ahead, the
// tax return 184805 s ahead (2 days 3 h 20 min 5 s), and the dentist 3 h 25 min in the past.
QList<Event> demoEvents() {
    const Date now = platform::Clock::shared().now();
    return {
        Event(newUID(), QStringLiteral("Train to Lyon"), now.addingTimeInterval(40 * 60 + 12), 3,
              60, 0, 1, QString()),
        Event(newUID(), QStringLiteral("Tax return"),
              now.addingTimeInterval(2 * 86400 + 3 * 3600 + 20 * 60 + 5), 3, 8641, 0, 0, QString()),
        Event(newUID(), QStringLiteral("Holiday"), now.addingTimeInterval(23 * 86400 + 5 * 3600), 4,
              60481, 30, 0, QString()),
        Event(newUID(), QStringLiteral("Dentist"), now.addingTimeInterval(-(3 * 3600 + 25 * 60)), 3,
              60, 0, 0, QString()),
    };
}

}  // namespace

QImage renderTake5Pane(double scale) {
    TalvorTimeSettings time;
    time.showTake5 = true;
    // The scene is built while this override of the shared settings is in force, so the pane opens
    // with Take 5 turned on.
    SharedInstance<TalvorTimeSettings>::Override use(time);
    SettingsScene scene(PaneTag::take5);
    return grabWindow(scene.window(), scale);
}

QImage renderCountDownPane(double scale) {
    TalvorTimeSettings time;
    time.showCountDown = true;
    SharedInstance<TalvorTimeSettings>::Override use(time);
    SettingsScene scene(PaneTag::countDown);
    auto* page = dynamic_cast<CountDownTimerViewController*>(scene.host().viewCtrl());
    // If the pane's controller is of another type, the result is an empty picture and nothing is
    // stored.
    if (page == nullptr) {
        return {};
    }
    // All four events are stored before updateEventsGUI, so the list reads them in one pass.
    for (const Event& e : demoEvents()) {
        storeEvent(e);
    }
    page->updateEventsGUI();
    page->form()->titleField()->setText(QStringLiteral("Concert"));
    // Only the height changes, to 900. processEvents lets the new layout and paint settle before
    // the grab.
    scene.window().resize(scene.window().width(), 900);
    QCoreApplication::processEvents();
    return grabWindow(scene.window(), scale);
}

QImage renderCountDownTiles(double scale) {
    std::optional<EventsWindowController> window = EventsWindowController::init();
    // init can give nothing back, and then the picture is empty.
    if (!window) {
        return {};
    }
    window->setEventsArray(demoEvents());
    window->updateEventsUI();
    window->window()->resize(520, 260);
    return grabWindow(*window->window(), scale);
}

QImage renderStopWatch(double scale) {
    StopWatchWinController stopWatch;
    // 5*60 = 300 seconds.
    stopWatch.SetCountDown(5 * 60);
    stopWatch.ChangeTime(-17);
    stopWatch.OpenDrawer();
    // The window is fitted to its contents, including the opened drawer, before it is grabbed.
    stopWatch.adjustSize();
    return grabWindow(stopWatch, scale);
}

namespace {

// One screen of the scene's size, standing in for the desktop's.
class SceneScreen : public platform::Screens {
  public:
    // The object registers itself as the shared Screens for as long as it lives. Copying is
    // deleted so that only one object ever clears that registration.
    explicit SceneScreen(const QRectF& area) : area_(area) { setShared(this); }
    ~SceneScreen() override { setShared(nullptr); }
    SceneScreen(const SceneScreen&) = delete;
    SceneScreen& operator=(const SceneScreen&) = delete;
    // The mouse is at the centre and the whole area is available for any point, so placement sees
    // one screen of the scene's size.
    QPointF mouseLocation() const override { return area_.center(); }
    QRectF availableArea(const QPointF&) const override { return area_; }

  private:
    QRectF area_;
};

}  // namespace

QImage renderStopWatchBelowTheStrip(int width, double scale) {
    auto demo = makeDemoBar();
    platform::OffscreenStatusBar offscreen(demo->bar, QSize(width, 800));
    const QImage bar = offscreen.render(0, scale);
    // This converts pixels to points, because the bar image was rendered at `scale`: 48 px at
    // scale 2 gives a 24-point strip.
    const double stripHeight = bar.height() / scale;

    // No place kept yet: the program's own placement puts it where it first opens.
    platform::MemoryPreferenceStore store{QStringLiteral("talvor-shot")};
    platform::UserDefaults defaults{store};
    SceneAppearance::giveTo(defaults);
    platform::UserDefaults::setStandard(&defaults);
    SceneScreen screen(QRectF(0, 0, width, 800));
    // The strip's area is reserved on the screen so the window's placement keeps it below the bar.
    platform::Screens::reserve(&screen, QRectF(0, 0, width, stripHeight));
    StopWatchWinController stopWatch;
    stopWatch.SetCountDown(5 * 60);
    stopWatch.adjustSize();
    // Placement runs after adjustSize, so it works with the window's final size. The position is
    // read straight after it.
    platform::restoreWindowFrame(stopWatch, StopWatchWinController::kAutosaveName);
    const QPoint at = stopWatch.pos();
    const QImage window = grabWindow(stopWatch, scale);
    // Both registrations are cleared while `screen` and `defaults` still exist, so no shared
    // pointer is left aimed at a destroyed local.
    platform::Screens::reserve(&screen, QRectF());
    platform::UserDefaults::setStandard(nullptr);

    const QSizeF windowSize = QSizeF(window.size()) / scale;
    // The height in points is the window's bottom plus a 24-point margin. For example, y 30 and a
    // 200-point window give 254 points, which are then multiplied by scale for pixels.
    QImage out((QSizeF(width, at.y() + windowSize.height() + 24) * scale).toSize(),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(QColor(0x3a, 0x3f, 0x4b));
    QPainter p(&out);
    p.drawImage(QPointF(at), window);
    // The bar is drawn last, so it lies over any part of the window that reaches the top.
    p.drawImage(QPointF(0, 0), bar);
    return out;
}

}  // namespace talvor::shot
