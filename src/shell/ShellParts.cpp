/*
 * Builds the shell's long-lived parts and wires their callbacks to one another and to the
 * application delegate. The constructor creates them in a fixed order: status items, calendar
 * windows, due count-downs, the settings window, the time menu, then the break timer. Callbacks
 * capture `this` and look parts up when they run. So a callback may name a part made later, as
 * long as it runs after construction, or it may test for null when it can run earlier.
 * `applications` alone is made lazily, by `applicationsMenuFor`.
 */
#include "ShellParts.h"

#include "AppDelegate.h"
#include "ApplicationsMenu.h"
#include "TalvorNSApplication.h"
#include "alarms/TalvorChimeSettings.h"
#include "alarms/TalvorTakeABreakSettings.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorDateSettings.h"
#include "foundation/TalvorMenuItemFlags.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Menu.h"
#include "platform/Scheduler.h"
#include "prefs/PaneDelegate.h"
#include "prefs/PaneFactory.h"
#include "prefs/TalvorMenuViewController.h"
#include "services/SwitchLightDarkVC.h"
#include "world/TalvorLocationWinCtrl.h"

#include <QScrollArea>
#include <QUrl>
#include <QWidget>

#include <utility>

namespace talvor {

// `calendars` takes `*items`, so `items` must exist first; the settings window comes before the
// time menu, whose actions call into `settings`.
ShellParts::ShellParts(AppDelegate& app, platform::Clock& clock)
    : timeMenu(platform::Menu::create()) {
    items = std::make_unique<StatusItemsController>(app, TalvorTimeSettings::sharedInstance(),
                                                    TalvorDateSettings::sharedInstance());
    calendars = std::make_unique<CalendarWindows>(*items, app);
    dueCountDowns = std::make_unique<DueCountDowns>(clock);
    // The pane callbacks built here use `timeMenuItems`, which is only made in `makeTimeMenu`.
    // They rely on no pane reporting before the constructor returns.
    makeSettingsWindow(app);
    makeTimeMenu(app, clock);
    makeBreakTimer();
}

ShellParts::~ShellParts() {
    // First: its sheet may still report to the menu and settings window as it goes.
    breakTimer.reset();
}

void ShellParts::makeSettingsWindow(AppDelegate& app) {
    // Each delegate is a set of callbacks for one group of panes; they reach the app through `app`
    // or other parts through `this`.
    SwitchLightDarkDelegate lightDark;
    lightDark.UpdateMenu = [this](int code) { timeMenuItems->UpdateMenu(code); };
    lightDark.openURL = [&app](const QUrl& url) { return app.openURL(url); };
    lightDark.openLocationSystemPrefrences = [&app] { app.openLocationSystemPrefrences(); };
    TalvorMenuDelegate menuItems;
    // For any other code, and for `ExternalIP` when no IP items exist, the line is simply rebuilt.
    menuItems.UpdateMenu = [this](qint32 code) {
        // The line is made again, so that it fetches: the IP-echo address may be new.
        if (code == TimeMenu::ExternalIP && ip) {
            ip->UpdateIP();
        }
        timeMenuItems->UpdateMenu(code);
    };
    menuItems.locationTimeZoneSetup = [](QWidget* window) {
        TalvorLocationWinCtrl::sharedInstance().showTZLocationSheet(window);
    };
    menuItems.openURL = [&app](const QUrl& url) { return app.openURL(url); };
    PaneDelegate panes;
    panes.updatedCalendar = [this] { calendars->updatedCalendar(); };
    panes.setupASMMenu = [&app] { app.setupASMMenu(); };
    // `applications` stays null until `applicationsMenuFor` first finds its setting on, so an
    // application change before then does nothing.
    panes.applicationChange = [this] {
        if (applications) {
            applications->applicationChange();
        }
    };
    panes.appDockIcon = [&app] { app.UpdateAppDockIcon(); };
    panes.openURL = [&app](const QUrl& url) { return app.openURL(url); };
    panes.UpdateMenu = [this](qint32 code) { timeMenuItems->UpdateMenu(code); };
    // The break timer is made after the settings window and is reset first in the destructor. A
    // pane calling in either window finds it null, and the call does nothing.
    panes.UpdateTake5 = [this] {
        if (breakTimer) {
            breakTimer->UpdateTake5();
        }
    };
    panes.enableTake5 = [this] {
        if (breakTimer) {
            breakTimer->enableTake5();
        }
    };
    panes.disableTake5 = [this] {
        if (breakTimer) {
            breakTimer->disableTake5();
        }
    };
    panes.LoadTimerOptions = [] {
        if (TalvorNSApplication* application = TalvorNSApplication::instance()) {
            if (TalvorChimeSettings* chimes = application->theChimeSettings()) {
                chimes->LoadTimerOptions();
            }
        }
    };
    panes.updateMenuBarItems = [this] { items->updateMenuBarItems(); };
    panes.setShowFloating = [&app](bool show) { app.setShowFloating(show); };
    panes.setStatusItemsPlace = [&app](platform::StatusItemsPlace place) {
        app.setStatusItemsPlace(place);
    };
    panes.showBoardingScreen = [&app] { app.boarding().showBoardingScreen(); };
    panes.UpdateMenu = [this](qint32 code) { timeMenuItems->UpdateMenu(code); };
    panes.locationTimeZoneSetup = [](QWidget* window) {
        TalvorLocationWinCtrl::sharedInstance().showTZLocationSheet(window);
    };
    // `app` serves as the settings window's delegate; the three callback sets go to the standard
    // pane factory.
    settings = std::make_unique<SettingsWindowHost>(
        app, PaneFactory::standard(lightDark, menuItems, panes));
    settings->setQuitAction([&app] { app.quit(); });
}

void ShellParts::makeTimeMenu(AppDelegate& app, platform::Clock& clock) {
    TimeMenu::addFixedItems(*timeMenu, {.preferences = [&app] { app.showPrefs(); },
                                        .help = [&app] { app.showHelp(); },
                                        .quit = [&app] { app.quit(); },
                                        .stopwatch = [&app] { app.orderStopWatch(); }});
    WorldClockItems::Actions worldActions;
    worldActions.openURL = [&app](const QUrl& url) { return app.openURL(url); };
    worldActions.showSunInfo = [&app](const QString& city) {
        app.actSunriseSunsetMenuItemSelection(city);
    };
    worldActions.editLocations = [&app] { app.actEditLocationSelection(); };
    worldClocks = std::make_unique<WorldClockItems>(
        *timeMenu, TalvorTimeSettings::sharedInstance(), clock, [] { return TalvorMenuItemFlags; },
        worldActions);
    TimeMenu::Actions actions;
    actions.switchLighDarkMode = [&app] { app.switchLighDarkMode(); };
    actions.showFloating = [&app] { app.showFloating(); };
    actions.reloadLocations = [this] { worldClocks->reloadLocListNow(); };
    actions.showCountDownTimer = [this] { settings->showCountDownTimer(); };
    actions.showDateDifferenceCalculator = [this] { settings->showDateDifferenceCalculator(); };
    actions.showGlobalScheduler = [this] { settings->showGlobalScheduler(); };
    actions.showTake5Prefrences = [this] { settings->showTake5Prefrences(); };
    // Unlike the pane callbacks, these do not test `breakTimer`; they depend on the menu being
    // used only after `makeBreakTimer` has run.
    actions.enableTake5 = [this] { breakTimer->enableTake5(); };
    actions.disableTake5 = [this] { breakTimer->disableTake5(); };
    actions.showLightDarkModePrefrences = [this] { settings->showLightDarkModePrefrences(); };
    ip = std::make_unique<IpAddressItems>(*timeMenu, TalvorTimeSettings::sharedInstance());
    // Opens the Menu Items pane, then looks for the echo-address field by object name among all of
    // the pane's descendants. If it is found, it is scrolled into view and given focus; if the
    // pane or field is missing, only the pane is shown.
    ip->setOpenEchoAddressSetting([this] {
        settings->showLocationsPrefs();
        QWidget* pane = settings->currentView();
        if (auto* field = pane != nullptr ? pane->findChild<QWidget*>(QStringLiteral("ipEchoURL"))
                                          : nullptr) {
            settings->paneArea()->ensureWidgetVisible(field);
            field->setFocus(Qt::OtherFocusReason);
        }
    });
    timeMenuItems = std::make_unique<TimeMenu>(*timeMenu, TalvorTimeSettings::sharedInstance(),
                                               *worldClocks, ip.get(), std::move(actions));
}

void ShellParts::makeBreakTimer() {
    BreakTimer::Hooks breakHooks;
    // The menu's stop state is updated at once, whatever the menu's state; only the item's rebuild
    // may wait.
    breakHooks.take5StateChanged = [this](bool isStop) {
        timeMenuItems->isStop = isStop;
        // Rebuilding the item under the open menu would close its submenu.
        if (timeMenu->isOpen()) {
            take5ItemStale_ = true;
        } else {
            timeMenuItems->UpdateMenu(TimeMenu::Take5);
        }
    };
    breakHooks.showTake5Prefrences = [this] { settings->showTake5Prefrences(); };
    // A sheet only attaches to the settings window while it is visible; otherwise null is
    // returned, so the sheet has no parent window.
    breakHooks.sheetParent = [this]() -> QWidget* {
        QWidget* window = settings->window();
        return window != nullptr && window->isVisible() ? window : nullptr;
    };
    breakTimer = std::make_unique<BreakTimer>(
        platform::Scheduler::shared(), TalvorTakeABreakSettings::sharedInstance(),
        TalvorTimeSettings::sharedInstance(), std::move(breakHooks));
    // With `this` as context, the connection ends when this object is destroyed. `std::exchange`
    // clears the flag as it reads it, so one close leads to at most one rebuild. The rebuild is
    // queued so that it runs after the close has been handled.
    connect(timeMenu.get(), &platform::Menu::didClose, this, [this] {
        if (std::exchange(take5ItemStale_, false)) {
            QMetaObject::invokeMethod(
                this, [this] { timeMenuItems->UpdateMenu(TimeMenu::Take5); }, Qt::QueuedConnection);
        }
    });
}

// The workspace is only watched once a setting asks for the applications item or the
// taskbar switch; until then every window keeps its taskbar presence, as windows start.
ApplicationsMenu* ShellParts::applicationsMenuFor(const QString& key) {
    // An unset key reads as 0, the same as off. Once made, the menu is returned for any key, and
    // it is never made twice. Before that, the result is null while the setting is off.
    if (!applications && PreferenceDomain::readInteger(key, 0) != 0) {
        applications =
            std::make_unique<ApplicationsMenu>([this] { settings->showAppMenuPreferences(); });
    }
    return applications.get();
}

}  // namespace talvor
