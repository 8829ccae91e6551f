// talvor-shot: renders the menu bar, its menus and registered windows to PNG files,
// without a display.
//
//   talvor-shot [--out DIR] [--scale F] [--width W] [--dark] [SCENE...]    (no scene: all)
//   talvor-shot --list
//   talvor-shot --onboarding --out DIR    (the welcome window's pictures, as it loads them)
//   talvor-shot --clip SCENE,SCENE... --out DIR    (a clip's frames, for its videos)
#include "AlarmScene.h"
#include "CalendarPaneScenes.h"
#include "CalendarScenes.h"
#include "CountDownScenes.h"
#include "DemoBar.h"
#include "EventSheetScenes.h"
#include "FloatingScene.h"
#include "NewUserScenes.h"
#include "PlannerScene.h"
#include "SceneAppearance.h"
#include "SettingsScene.h"
#include "SunScene.h"
#include "WelcomeScenes.h"
#include "services/ReadableIndicatorStyle.h"

#include "GrabWindow.h"
#include "alarms/AlarmMenuController.h"
#include "alarms/CustomModalWindowController.h"
#include "platform/Paths.h"
#include "prefs/BoardingWinController.h"
#include "prefs/TalvorPrefsFloatingViewCtrl.h"
#include "shell/SettingsWindowHost.h"
#include "widgets/TalvorCustomDatePanel.h"
#include "widgets/WidgetGallery.h"

#include "platform/OffscreenStatusBar.h"
#include "platform/PreferenceStore.h"
#include "platform/StatusBarPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using talvor::platform::OffscreenStatusBar;
using talvor::shot::grabWindow;

// Scene options from the command line. main raises scale to at least 0.5 and width to at least
// 200. The --clip and --onboarding runs use these defaults instead.
struct Settings {
    double scale = 1.0;
    int width = 1280;
};

// name is the output file's stem and the key used by --list, positional arguments and the
// onboarding table; render builds the scene from scratch and returns a null image on failure.
struct Scene {
    const char* name;
    const char* description;
    std::function<QImage(const Settings&)> render;
};

// One row per picture. Windows of later rooms get a row each, built with grabWindow.
const Scene kScenes[] = {
    {"bar", "the menu bar across the top of a screen",
     [](const Settings& s) {
         // Every scene builds its own demo bar, so no scene sees another's clicks or state. The
         // offscreen screen is 800 points tall.
         auto demo = talvor::shot::makeDemoBar();
         OffscreenStatusBar offscreen(demo->bar, QSize(s.width, 800));
         return offscreen.render(0, s.scale);
     }},
    {"bar-menu", "the top of the screen with the time menu open under its item",
     [](const Settings& s) {
         auto demo = talvor::shot::makeDemoBar();
         OffscreenStatusBar offscreen(demo->bar, QSize(s.width, 800));
         // The click opens the time menu before renderScreen draws the whole screen, so the menu
         // shows open under its item.
         offscreen.click(*demo->time);
         return offscreen.renderScreen(s.scale);
     }},
    {"alarm-ringing", "the bar with a ringing alarm: its item flashing, its snooze window under it",
     [](const Settings& s) { return talvor::shot::renderRingingAlarm(s.width, s.scale); }},
    {"alarm-ringing-silent",
     "the bar with a ringing alarm whose window says that no sound device can play it",
     [](const Settings& s) {
         // Same scene as above, with the note the alarm controller gives when no output device can
         // play the sound.
         return talvor::shot::renderRingingAlarm(s.width, s.scale,
                                                 talvor::AlarmMenuController::noOutputDeviceNote());
     }},
    {"gallery", "the reusable views, cells and controls with sample values",
     [](const Settings& s) { return talvor::renderWidgetGallery(s.scale); }},
    {"time-menu", "the time menu alone",
     [](const Settings&) {
         auto demo = talvor::shot::makeDemoBar();
         // renderMenu takes no scale, so this scene ignores --scale and --width.
         return OffscreenStatusBar::renderMenu(demo->timeMenu);
     }},
    {"time-menu-world-clocks", "the application's time menu with two world clocks",
     [](const Settings&) { return talvor::shot::renderTimeMenuWithWorldClocks(); }},
    {"panel", "the floating panel window, as a window",
     [](const Settings& s) {
         auto demo = talvor::shot::makeDemoBar();
         // Declared before the panel, so the store outlives the panel that uses it.
         talvor::platform::MemoryPreferenceStore store;
         talvor::platform::StatusBarPanel panel(
             demo->bar, {talvor::platform::StatusBarPanel::Mode::Floating, &store});
         return grabWindow(panel, s.scale);
     }},
    {"alarm-editor", "the alarm page: a ten-minute tea alarm with a fading sound",
     [](const Settings& s) { return talvor::shot::renderAlarmEditor(s.scale); }},
    {"alarm-editor-problems", "the alarm page refusing an alarm without title, time or sound",
     [](const Settings& s) { return talvor::shot::renderAlarmEditorProblems(s.scale); }},
    {"alarm-set", "the confirmation of an alarm set at a passed time, alarms stopping at quit",
     [](const Settings& s) { return talvor::shot::renderAlarmSet(s.scale); }},
    {"alarm-set-silent",
     "the confirmation of an alarm with a sound on a computer without a sound output device",
     [](const Settings& s) { return talvor::shot::renderAlarmSetSilent(s.scale); }},
    {"alarm-item-pane", "the alarm item pane with Alarms and Take 5 in the time menu",
     [](const Settings& s) { return talvor::shot::renderAlarmItemPane(s.scale); }},
    {"take5-pane", "the Take 5 page: breaks every 30 minutes for 5, and their sounds",
     [](const Settings& s) { return talvor::shot::renderTake5Pane(s.scale); }},
    {"countdown-pane", "the count-down page: the form and four events as tiles, one expired",
     [](const Settings& s) { return talvor::shot::renderCountDownPane(s.scale); }},
    {"countdown-tiles", "the window of count-downs due at login or wake",
     [](const Settings& s) { return talvor::shot::renderCountDownTiles(s.scale); }},
    {"stopwatch", "the stopwatch counting down, its options open",
     [](const Settings& s) { return talvor::shot::renderStopWatch(s.scale); }},
    {"stopwatch-below-strip",
     "the top of the screen: the strip, and the stopwatch where it first opens, below it",
     [](const Settings& s) {
         return talvor::shot::renderStopWatchBelowTheStrip(s.width, s.scale);
     }},
    {"reminder-window", "the recorded-message window with two messages",
     [](const Settings& s) { return talvor::shot::renderReminderWindow(s.scale); }},
    {"settings", "the settings window on its About pane",
     [](const Settings& s) {
         // The scene is destroyed when the lambda returns, so the grab must happen inside it.
         talvor::shot::SettingsScene scene(talvor::PaneTag::about);
         return grabWindow(scene.window(), s.scale);
     }},
    {"settings-menu-items", "the settings window at its smallest, on its Menu Items pane",
     [](const Settings& s) {
         talvor::shot::SettingsScene scene(talvor::PaneTag::menuItems);
         // Shrinks the window to its minimum size so the pane is shown at its smallest.
         scene.window().resize(scene.window().minimumSize());
         QCoreApplication::processEvents();  // the layouts follow the new size
         return grabWindow(scene.window(), s.scale);
     }},
    {"settings-first-opening", "the settings window opened for the first time",
     [](const Settings& s) { return talvor::shot::renderSettingsFirstOpening(s.scale); }},
    {"settings-count-down", "the count-down pane opened again after another pane",
     [](const Settings& s) { return talvor::shot::renderSettingsCountDown(s.scale); }},
    {"settings-applications", "the Applications Menu pane while the menu is off",
     [](const Settings& s) { return talvor::shot::renderSettingsApplicationsMenu(s.scale); }},
    {"settings-chimes", "the Chimes pane with quiet hours from midnight",
     [](const Settings& s) { return talvor::shot::renderSettingsChimes(s.scale); }},
    {"settings-time-item", "the Time Menu pane with a format composed of hour, minute and am/pm",
     [](const Settings& s) { return talvor::shot::renderSettingsTimeItem(s.scale); }},
    {"settings-date-item", "the Date Menu pane with a format composed of weekday, month and day",
     [](const Settings& s) { return talvor::shot::renderSettingsDateItem(s.scale); }},
    {"format-composer", "the date format composer: sample fields, tokens and the preview",
     [](const Settings& s) { return talvor::shot::renderFormatComposer(s.scale); }},
    {"locations", "the locations window with four places",
     [](const Settings& s) { return talvor::shot::renderLocationsWindow(s.scale); }},
    {"location-picker", "the location picker as it opens for a user in Berlin",
     [](const Settings& s) { return talvor::shot::renderLocationPicker(s.scale); }},
    {"break-sheet", "the break sheet 43 seconds before the break ends",
     [](const Settings& s) { return talvor::shot::renderBreakSheet(s.scale); }},
    {"custom-format-empty", "the custom format panel refusing an empty format",
     [](const Settings& s) {
         talvor::TalvorCustomDatePanel panel;
         // The pattern language is set before the empty setting, so the panel judges the empty
         // format under that language.
         panel.setPatternLanguage(talvor::TalvorCustomDatePanel::PatternLanguage::Uts35);
         panel.setSetting(QString());
         // Fits the panel to its contents, since it is grabbed without a host window to size it.
         panel.adjustSize();
         return grabWindow(panel, s.scale);
     }},
    {"settings-time-zone", "the settings window on its Set TimeZone pane",
     [](const Settings& s) {
         talvor::shot::SettingsScene scene(talvor::PaneTag::setTimeZone);
         return grabWindow(scene.window(), s.scale);
     }},
    {"break-window", "the Take 5 break window, standing alone",
     [](const Settings& s) {
         // A delegate whose callbacks do nothing; declared before the controller, so it outlives
         // it.
         struct Still : talvor::CustomModalWindowDelegate {
             void disableTake5() override {}
             void showTake5Prefrences() override {}
         } still;
         talvor::CustomModalWindowController sheet(still);
         // The label is set directly, so the sheet shows a fixed time without a running timer.
         sheet.showBreakTime->setText(QStringLiteral("Take a break: 4:59"));
         // The window is fitted to the new text before it is grabbed.
         sheet.window()->adjustSize();
         return grabWindow(*sheet.window(), s.scale);
     }},
    {"settings-floating", "the settings window on its Floating Clocks pane",
     [](const Settings& s) {
         talvor::shot::SettingsScene scene(talvor::PaneTag::floatingClocks);
         scene.window().resize(1000, 900);  // the whole pane, unscrolled
         QCoreApplication::processEvents();
         return grabWindow(scene.window(), s.scale);
     }},
    {"settings-floating-no-place",
     "the Floating Clocks pane at the window's size, the clocks on and no place floating",
     [](const Settings& s) {
         talvor::shot::SettingsScene scene(talvor::PaneTag::floatingClocks);
         // dynamic_cast yields null if the pane's controller is of another type; the pane is then
         // grabbed as it opened.
         if (auto* pane =
                 dynamic_cast<talvor::TalvorPrefsFloatingViewCtrl*>(scene.host().viewCtrl())) {
             // The pane now reads an empty optional as its location table, which is how no place
             // is floating.
             pane->locations = [] { return std::optional<talvor::LocationTable>(); };
             // check returns null when no button has that name; the clocks then stay as loaded.
             if (QAbstractButton* on = pane->check(QStringLiteral("Floater"))) {
                 on->setChecked(true);
             }
             // Called again after the changes, so the pane rebuilds itself from the empty table
             // and the ticked box.
             pane->viewDidShow();
         }
         QCoreApplication::processEvents();
         return grabWindow(scene.window(), s.scale);
     }},
    {"settings-general", "the General pane without an update feed",
     [](const Settings& s) {
         talvor::shot::SettingsScene scene(talvor::PaneTag::general);
         QCoreApplication::processEvents();
         return grabWindow(scene.window(), s.scale);
     }},
    {"settings-big-calendar", "the Menubar Calendar pane with the big calendar chosen",
     [](const Settings& s) {
         talvor::shot::SettingsScene scene(talvor::PaneTag::menubarCalendar);
         if (auto* big =
                 scene.window().findChild<QAbstractButton*>(QStringLiteral("radioBigCal"))) {
             // click rather than setChecked, so the button's handlers run as they would for the
             // user.
             big->click();
         }
         QCoreApplication::processEvents();
         return grabWindow(scene.window(), s.scale);
     }},
    {"settings-light-dark", "the Light/Dark Mode pane",
     [](const Settings& s) {
         talvor::shot::SettingsScene scene(talvor::PaneTag::lightDark);
         QCoreApplication::processEvents();
         return grabWindow(scene.window(), s.scale);
     }},
    {"settings-planner",
     "the Global Scheduler at the window's opening size: five places, a meeting across them",
     [](const Settings& s) {
         // The opening size is worked out for a 1280x776 area, the screen height less 24.
         return talvor::shot::renderSettingsPlanner(
             talvor::SettingsWindowHost::openingSize(QSize(1280, 800 - 24)), s.scale);
     }},
    {"settings-planner-small", "the Global Scheduler as it opens on an 800x600 screen",
     [](const Settings& s) {
         // The same for an 800x600 screen, an area of 800x576.
         return talvor::shot::renderSettingsPlanner(
             talvor::SettingsWindowHost::openingSize(QSize(800, 600 - 24)), s.scale);
     }},
    {"floating-flags", "four floating clocks on the flag face",
     [](const Settings& s) { return talvor::shot::renderFlagClocks(s.scale); }},
    {"settings-date-difference", "the settings window on its Date Difference pane, 100 days apart",
     [](const Settings& s) {
         talvor::shot::SettingsScene scene(talvor::PaneTag::dateDifference);
         if (auto* to = scene.window().findChild<QDateTimeEdit*>(QStringLiteral("date2"))) {
             // Moves the second date 100 days and 5 hours (18000 seconds) past its opening value.
             to->setDateTime(to->dateTime().addDays(100).addSecs(5 * 3600));
         }
         QCoreApplication::processEvents();
         return grabWindow(scene.window(), s.scale);
     }},
    {"floating", "two floating clocks on the desktop",
     [](const Settings& s) { return talvor::shot::renderFloatingClocks(s.scale); }},
    {"sun-window", "the sunrise, sunset and twilight times of one city",
     [](const Settings& s) { return talvor::shot::renderSunWindow(s.scale); }},
    {"clock-faces", "the clock face of every type at 10:10:30",
     [](const Settings& s) { return talvor::shot::renderClockFaces(s.scale); }},

    {"mini-calendar", "the mini calendar that drops from the date item, a day shown",
     [](const Settings& s) { return talvor::shot::renderMiniCalendar(s.scale); }},
    {"calendar-leaf", "the date item's calendar leaf when it shows neither moon nor date",
     [](const Settings& s) { return talvor::shot::renderCalendarLeaves(s.scale); }},
    {"big-calendar", "the date menu's big calendar with the moon of the day",
     [](const Settings& s) { return talvor::shot::renderBigCalendar(s.scale); }},
    {"settings-mini-calendar", "the mini calendar's pane, its religious calendars listed",
     [](const Settings& s) { return talvor::shot::renderMiniCalendarPane(s.scale); }},
    {"settings-calendars-not-read",
     "the mini calendar's pane, a calendar folder and a file that cannot be read named",
     [](const Settings& s) { return talvor::shot::renderCalendarsNotReadPane(s.scale); }},
    {"settings-google-calendars", "the mini calendar's pane, its Google tab signed in",
     [](const Settings& s) { return talvor::shot::renderGoogleCalendarsPane(s.scale); }},
    {"settings-google-sign-in", "the mini calendar's pane signing in to Google, no browser started",
     [](const Settings& s) { return talvor::shot::renderGoogleSignInPane(s.scale); }},
    {"settings-holiday-unreachable",
     "the mini calendar's pane, two ticked holiday calendars that cannot be fetched",
     [](const Settings& s) { return talvor::shot::renderHolidayFeedFailurePane(s.scale); }},
    {"settings-holiday-calendars", "the mini calendar's pane, its holiday calendars by name",
     [](const Settings& s) { return talvor::shot::renderHolidayCalendarsPane(s.scale, false); }},
    {"settings-sports-calendars", "the mini calendar's pane, its empty Sports tab saying so",
     [](const Settings& s) { return talvor::shot::renderHolidayCalendarsPane(s.scale, true); }},
    {"settings-calendar-window", "the date menu calendar's pane set to six months",
     [](const Settings& s) { return talvor::shot::renderCalendarWindowPane(s.scale); }},
    {"settings-to-do", "the to-do pane",
     [](const Settings& s) { return talvor::shot::renderTodoPane(s.scale); }},
    {"create-event", "the new-event form filled in, its end time before the start marked",
     [](const Settings& s) { return talvor::shot::renderCreateEventSheet(s.scale); }},
    {"delete-event", "the question for an occurrence of a repeating event, three scopes",
     [](const Settings& s) { return talvor::shot::renderDeleteEventSheet(s.scale); }},
    {"highlight-picker", "the highlight picker on a calendar's colour, the third dot chosen",
     [](const Settings& s) { return talvor::shot::renderHighlightPicker(s.scale); }},
    {"big-calendar-year", "the big calendar's twelve months with its picture and a moon window",
     [](const Settings& s) { return talvor::shot::renderBigCalendarYear(s.scale); }},
    {"big-calendar-second-calendar",
     "the big calendar, the first days of the Hebrew months marked and named",
     [](const Settings& s) { return talvor::shot::renderBigCalendarSecondCalendar(s.scale); }},
    {"theme-editor", "the theme editor as it opens, its twelve month wells empty",
     [](const Settings& s) { return talvor::shot::renderThemeEditor(s.scale); }},
    {"month-grid-layout-0",
     "the single month grid, layout 0: each month in the upper half of its cell over its picture",
     [](const Settings& s) { return talvor::shot::renderMonthGridLayout(0, s.scale); }},
    {"month-grid-layout-1", "the single month grid, layout 1: months over their pictures",
     [](const Settings& s) { return talvor::shot::renderMonthGridLayout(1, s.scale); }},
    {"month-grid-layout-2",
     "the single month grid, layout 2: a picture with the title above each month",
     [](const Settings& s) { return talvor::shot::renderMonthGridLayout(2, s.scale); }},
    {"month-grid-layout-3",
     "the single month grid, layout 3: one wide picture, the titles above the months",
     [](const Settings& s) { return talvor::shot::renderMonthGridLayout(3, s.scale); }},
    {"month-grid-layout-4", "the single month grid, layout 4: a picture above each titled month",
     [](const Settings& s) { return talvor::shot::renderMonthGridLayout(4, s.scale); }},
    {"month-grid-layout-5",
     "the single month grid, layout 5: one wide picture above the titled months",
     [](const Settings& s) { return talvor::shot::renderMonthGridLayout(5, s.scale); }},
    {"month-grid-layout-6", "the single month grid, layout 6: one picture behind all months",
     [](const Settings& s) { return talvor::shot::renderMonthGridLayout(6, s.scale); }},
    {"month-grid-layout-7", "the single month grid, layout 7: one picture above all months",
     [](const Settings& s) { return talvor::shot::renderMonthGridLayout(7, s.scale); }},
    {"month-grid-layout-8",
     "the single month grid, layout 8: a small month in the corner of a picture",
     [](const Settings& s) { return talvor::shot::renderMonthGridLayout(8, s.scale); }},
    {"small-screen", "a screen 540 points wide: the strip along its top, its items at the right",
     [](const Settings& s) { return talvor::shot::renderSmallScreen(540, false, s.scale); }},
    {"small-screen-time-menu", "the same screen with the time menu open under its item",
     [](const Settings& s) { return talvor::shot::renderSmallScreen(540, true, s.scale); }},
    {"strip-items", "the time and date items side by side at the strip's right end, twice the size",
     [](const Settings& s) { return talvor::shot::renderStripItems(2 * s.scale); }},
    {"time-item-section", "the Time Menu pane's time item settings, drawn alone",
     [](const Settings& s) {
         // The title names the group drawn; it must match a group title of the pane, or nothing is
         // found to draw.
         return talvor::shot::renderPanePart(talvor::PaneTag::timeMenu, QStringLiteral("Time item"),
                                             s.scale);
     }},
    {"date-item-section", "the Date Menu pane's date item settings, drawn alone",
     [](const Settings& s) {
         return talvor::shot::renderPanePart(talvor::PaneTag::dateMenu, QStringLiteral("Date item"),
                                             s.scale);
     }},
    {"light-dark-controls", "the Light/Dark Mode pane's controls, drawn alone",
     [](const Settings& s) {
         // An empty title asks renderPanePart for all of the pane's controls.
         return talvor::shot::renderPanePart(talvor::PaneTag::lightDark, QString(), s.scale);
     }},
    {"mini-calendar-two-months", "the mini calendar with two months, a day shown",
     [](const Settings& s) { return talvor::shot::renderMiniCalendar(s.scale, 2); }},
    {"welcome-first-page", "the welcome window's first page, with the link to the manual",
     [](const Settings& s) {
         auto welcome = talvor::BoardingWinController::init({});
         // Shown and then given a round of events, so the window's layout is done before the grab.
         welcome->showWindow();
         QCoreApplication::processEvents();
         return grabWindow(*welcome->window(), s.scale);
     }},
    {"welcome-video-page",
     "the welcome window's first video page: the title, the video's place, the steps, the dots",
     [](const Settings& s) {
         auto welcome = talvor::BoardingWinController::init({});
         // Page index 2, counted from zero: the third page.
         welcome->pageControlDidSelectPageAtIndex(2);
         welcome->showWindow();
         QCoreApplication::processEvents();
         return grabWindow(*welcome->window(), s.scale);
     }},
    {"welcome-pages", "every page of the welcome window, light above dark",
     [](const Settings& s) { return talvor::shot::renderWelcomePages(s.scale); }},
    {"tutorial-pages", "every page of the tutorial, light above dark",
     [](const Settings& s) { return talvor::shot::renderTutorialPages(s.scale); }},
    {"welcome-last-page", "the welcome window's last page: its title, the video's place, Continue",
     [](const Settings& s) {
         auto welcome = talvor::BoardingWinController::init({});
         // kPages - 1 is the index of the last page.
         welcome->pageControlDidSelectPageAtIndex(talvor::BoardingWinController::kPages - 1);
         welcome->showWindow();
         QCoreApplication::processEvents();
         return grabWindow(*welcome->window(), s.scale);
     }},
};

// The welcome and tutorial windows' pictures, by the names the windows load them by, and the
// scene each shows.
struct OnboardingPicture {
    // name is the file written in the output folder, and its suffix picks the format; scene is a
    // name from kScenes.
    const char* name;
    const char* scene;
};
// Each scene name here must match an entry of kScenes; an unmatched name is counted as a failure
// when rendering, not rejected up front.
const OnboardingPicture kOnboardingPictures[] = {
    {"1-WelcomeScreen.png", "small-screen-time-menu"},
    {"2-TimeDayMode.png", "light-dark-controls"},
    {"image3.jpg", "small-screen"},  // the first frame of its page's video
    {"4-DragTimeDate.png", "strip-items"},
    {"image5.jpg", "time-item-section"},  // the first frame of its page's video
    {"image4.jpg", "time-menu-world-clocks"},
    {"image6.jpg", "mini-calendar-two-months"},
};

// A scene as a picture (or a video's frame) of the welcome and tutorial windows: whole, on the
// desktop's colour with a margin, scaled down only where it would not fit. A scene cut at the
// picture's edge would cut its words.
QImage onboardingPicture(const QImage& shot) {
    // Every picture comes out at exactly this size in pixels, whatever the scene's size.
    const QSize size = talvor::OnboardingPictures::kSize;
    constexpr int kMargin = 10;
    // The margin is taken off both sides: if kSize were 800x500, the room would be 780x480.
    const QSize room = size - QSize(2 * kMargin, 2 * kMargin);
    // Only a picture too wide or too tall is scaled. With the 780x480 room, a 1560x600 shot
    // becomes 780x300, and a 400x300 shot stays as it is.
    QImage scaled = shot.width() > room.width() || shot.height() > room.height()
                        ? shot.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        : shot;
    // Sizes above are in pixels. With ratio 1, a shot rendered at a higher --scale covers more of
    // the picture.
    scaled.setDevicePixelRatio(1);  // a scene drawn larger shows larger
    QImage out(size, QImage::Format_RGB32);
    out.fill(QColor(0x3a, 0x3f, 0x4b));
    QPainter p(&out);
    // Centred with integer halves; an odd leftover pixel goes to the right or bottom.
    p.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
    return out;
}

// Linear search that returns the first scene with the name, or null when there is none.
const Scene* sceneNamed(const QString& name) {
    const auto it = std::find_if(std::begin(kScenes), std::end(kScenes),
                                 [&](const Scene& s) { return name == QLatin1String(s.name); });
    return it == std::end(kScenes) ? nullptr : &*it;
}

// Renders every picture of the welcome and tutorial windows into `dir`; the count of
// failures.
int renderOnboardingPictures(const QDir& dir, const Settings& settings) {
    int failures = 0;
    for (const OnboardingPicture& picture : kOnboardingPictures) {
        const Scene* scene = sceneNamed(QLatin1String(picture.scene));
        // An unknown scene name yields a null image, which the check below counts as a failure.
        const QImage shot = scene != nullptr ? scene->render(settings) : QImage();
        const QString path = dir.filePath(QString::fromLatin1(picture.name));
        // A null format lets the file's suffix pick PNG or JPEG. JPEG files get quality 90; -1
        // keeps Qt's default for the rest.
        if (shot.isNull() || !onboardingPicture(shot).save(
                                 path, nullptr, path.endsWith(QLatin1String(".jpg")) ? 90 : -1)) {
            std::fprintf(stderr, "talvor-shot: could not write %s\n", qPrintable(path));
            ++failures;
            // One failed picture does not stop the others from being written.
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return failures;
}

// The frames of a short clip (15 a second) for the welcome window's videos: each scene's
// picture, framed as the welcome pictures are, held two seconds and then faded into the next.
// The count of failures.
int renderClipFrames(const QDir& dir, const QStringList& scenes, const Settings& settings) {
    // At 15 frames a second, 30 frames hold each picture for two seconds and 8 frames make the
    // fade.
    constexpr int kHold = 30;
    constexpr int kFade = 8;
    std::vector<QImage> pictures;
    for (const QString& name : scenes) {
        const Scene* scene = sceneNamed(name);
        // An unknown name stops the clip before any frame is written.
        if (scene == nullptr) {
            std::fprintf(stderr, "talvor-shot: no scene \"%s\" (see --list)\n", qPrintable(name));
            return 1;
        }
        pictures.push_back(onboardingPicture(scene->render(settings)));
    }
    int frame = 0;
    const auto write = [&](const QImage& image) {
        // Frames are numbered from 000 with three digits (frame-000.png, frame-001.png); from 1000
        // frames on, the number simply grows wider.
        const QString path =
            dir.filePath(QStringLiteral("frame-%1.png").arg(frame++, 3, 10, QLatin1Char('0')));
        return image.save(path);
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        for (int k = 0; k < kHold; ++k) {
            if (!write(pictures[i])) {
                return 1;
            }
        }
        // Fades run only between pictures, never after the last. Three scenes give 30 + 8 + 30 + 8
        // + 30 = 106 frames.
        for (int f = 1; i + 1 < pictures.size() && f <= kFade; ++f) {
            QImage blend = pictures[i];
            QPainter p(&blend);
            // Opacity runs 1/9, 2/9 up to 8/9. The next picture reaches full strength only in its
            // own hold frames.
            p.setOpacity(f / (kFade + 1.0));
            // All pictures share onboardingPicture's size, so the next one lies exactly over the
            // current one at 0,0.
            p.drawImage(0, 0, pictures[i + 1]);
            // The painter is ended before the blend is saved, so every stroke is in the saved
            // image.
            p.end();
            if (!write(blend)) {
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace

// Parses the options, then takes one of three paths. --list prints the scenes and returns. --clip
// or --onboarding renders into a temporary home. Otherwise every wanted scene is saved as
// NAME.png. The exit code is 0 on success, 1 when any picture fails, and 2 for an unknown scene
// name.
int main(int argc, char* argv[]) {
    // Always offscreen: the pictures must not depend on a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable above is set before QApplication is built, since that is when the
    // platform plugin is chosen.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("talvor-shot"));
    // The program's own style, so that the pictures show what it shows.
    talvor::ReadableIndicatorStyle::installOverFusion();
    // Run from the build tree, the shipped data is the build's copy.
    if (!qEnvironmentVariableIsSet("TALVOR_SYSTEM_DATA_DIR") &&
        !QDir(talvor::platform::Paths::systemDataDir()).exists()) {
        // TALVOR_BUILD_SHARE_DIR is a string fixed at compile time.
        qputenv("TALVOR_SYSTEM_DATA_DIR", TALVOR_BUILD_SHARE_DIR);
    }

    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Renders Talvor's menu bar, menus and windows to PNG files."));
    options.addHelpOption();
    // Also accepted as -o; the default "." writes into the current folder.
    const QCommandLineOption out({"o", "out"},
                                 QStringLiteral("Folder for the pictures (default: .)."),
                                 QStringLiteral("dir"), QStringLiteral("."));
    const QCommandLineOption scale(QStringLiteral("scale"),
                                   QStringLiteral("Device pixel ratio (default: 1)."),
                                   QStringLiteral("factor"), QStringLiteral("1"));
    const QCommandLineOption width(QStringLiteral("width"),
                                   QStringLiteral("Screen width in points (default: 1280)."),
                                   QStringLiteral("points"), QStringLiteral("1280"));
    const QCommandLineOption list(QStringLiteral("list"), QStringLiteral("Lists the scenes."));
    const QCommandLineOption onboarding(
        QStringLiteral("onboarding"),
        QStringLiteral("Renders the welcome and tutorial windows' pictures, by their names."));
    const QCommandLineOption clip(
        QStringLiteral("clip"),
        QStringLiteral("Writes the frames of a clip through the given scenes (frame-000.png...)."),
        QStringLiteral("scene,scene,..."));
    const QCommandLineOption dark(
        QStringLiteral("dark"),
        QStringLiteral("Renders the scenes as on a dark desktop (default: a light one)."));
    options.addOptions({out, scale, width, list, onboarding, clip, dark});
    options.addPositionalArgument(QStringLiteral("scene"),
                                  QStringLiteral("Scenes to render (default: all)."));
    // process prints help, or an error for an unknown option, and ends the program itself.
    options.process(app);

    // Listing needs no look and no output folder, so it is handled before either is set up.
    if (options.isSet(list)) {
        for (const Scene& s : kScenes) {
            // Names are padded to 14 columns; longer names push their description further right.
            std::printf("%-14s %s\n", s.name, s.description);
        }
        return 0;
    }
    // The pictures show the look asked for, never the desktop's.
    const talvor::shot::SceneAppearance look(options.isSet(dark));
    Settings settings;
    // An unreadable number parses as 0 and is raised to the floor: "--scale x" gives 0.5, "--width
    // x" gives 200.
    settings.scale = std::max(0.5, options.value(scale).toDouble());
    settings.width = std::max(200, options.value(width).toInt());
    const QDir dir(options.value(out));
    // mkpath also creates any missing parent folders; failure ends the run before any scene
    // renders.
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "talvor-shot: cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }

    // When both options are given, --clip wins and --onboarding is ignored.
    if (options.isSet(clip) || options.isSet(onboarding)) {
        // Build and tool steps: the scenes' windows keep their files in a home of their own,
        // never the builder's.
        const QTemporaryDir home;
        // Each variable points at its own subfolder of the temporary home, which is removed when
        // this block ends.
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            qputenv(var, QDir(home.path()).filePath(QString::fromLatin1(var)).toUtf8());
        }
        const int failures =
            options.isSet(clip)
                ? renderClipFrames(dir, options.value(clip).split(QLatin1Char(',')), Settings{})
                : renderOnboardingPictures(dir, Settings{});
        // Any failure, or a clip stopped early, gives exit code 1.
        return failures == 0 ? 0 : 1;
    }

    const QStringList wanted = options.positionalArguments();
    // Every name is checked before anything renders, so a typo fails fast with code 2 and writes
    // no files.
    for (const QString& name : wanted) {
        const bool known = std::any_of(std::begin(kScenes), std::end(kScenes), [&](const Scene& s) {
            return name == QLatin1String(s.name);
        });
        if (!known) {
            std::fprintf(stderr, "talvor-shot: no scene \"%s\" (see --list)\n", qPrintable(name));
            return 2;
        }
    }
    int failures = 0;
    // Scenes render in table order, not command-line order, and a name given twice renders once.
    for (const Scene& s : kScenes) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(s.name))) {
            continue;
        }
        const QString path = dir.filePath(QString::fromLatin1(s.name) + QStringLiteral(".png"));
        const QImage image = s.render(settings);
        // A null image or a failed save is counted and reported, and the remaining scenes still
        // render.
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "talvor-shot: could not write %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    // Exit code 1 if any scene failed, even though the others were written.
    return failures == 0 ? 0 : 1;
}
