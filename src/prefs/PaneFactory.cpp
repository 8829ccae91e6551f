/*
 * Maps pane class names to functions that make a pane for a nib name. standard registers every
 * known pane: most get a copy of the shared delegate, the two format-item panes also get their
 * tables, and the menu and light/dark panes get their own delegates. Those two delegates have
 * their web links routed through a watching opener. add keeps the set of placeholder names in step
 * with the latest registration for each name. make returns null for an unknown name, and
 * classNames lists the names sorted.
 */
#include "PaneFactory.h"

#include "AdvancedPrefVC.h"
#include "AlarmSetController.h"
#include "CountDownTimerViewController.h"
#include "DateDiffPrefCalculator.h"
#include "FeedbakReviewUpdateVC.h"
#include "FormatItemTables.h"
#include "GlobalSchedulerViewController.h"
#include "MenuCalendarPrefs.h"
#include "SwitchLightDarkPane.h"
#include "TCalendarPrefs.h"
#include "TalvorASMViewCtrl.h"
#include "TalvorAlarmViewController.h"
#include "TalvorCalendarPrefs.h"
#include "TalvorPrefsChimesView.h"
#include "TalvorPrefsFloatingViewCtrl.h"
#include "TalvorPrefsMenuExtra.h"
#include "TalvorSetTimeZoneViewCtrl.h"
#include "TalvorTake5WindowsController.h"
#include "TalvorTodoViewController.h"

#include <algorithm>
#include <type_traits>

namespace talvor {
namespace {

// This maker is for panes whose constructor takes only the nib name.
template <class Pane>
PaneFactory::Maker maker() {
    return [](const QString& nibName) { return std::make_unique<Pane>(nibName); };
}

// A pane class without a delegate; the first form of a pane is a placeholder.
template <class Pane>
void addPane(PaneFactory& f, const QString& className) {
    // A pane is marked as a placeholder exactly when it derives from NotedPane.
    f.add(className, maker<Pane>(), std::is_base_of_v<NotedPane, Pane>);
}

// The maker holds its own copy of the delegate, taken when the maker is created.
template <class Pane>
PaneFactory::Maker maker(const PaneDelegate& delegate) {
    return [delegate](const QString& nibName) { return std::make_unique<Pane>(nibName, delegate); };
}

PaneFactory::Maker formatItemMaker(const FormatItemTable& table, const PaneDelegate& delegate) {
    // The table is captured by reference, so it must outlive every call of this maker.
    return [&table, delegate](const QString& nibName) {
        return std::make_unique<FormatItemPane>(table, nibName, delegate);
    };
}

// The web links of panes that keep their own delegate are watched as every pane's are: a
// link nothing shows is said. Their files (the manual's pages) say that their own way.
std::function<bool(const QUrl&)> watchedLinks(std::function<bool(const QUrl&)> openURL) {
    PaneDelegate links;
    links.openURL = std::move(openURL);
    // Local files go through start, with no notice, because their callers report failures their
    // own way. Other addresses go through open, which reports when nothing shows them. With an
    // empty openURL, both fall back to the desktop opener.
    return [links = std::move(links)](const QUrl& url) {
        return url.isLocalFile() ? links.start(url) : links.open(url);
    };
}

}  // namespace

PaneFactory PaneFactory::standard(SwitchLightDarkDelegate lightDark, TalvorMenuDelegate menuItems,
                                  const PaneDelegate& delegate) {
    // Both of these delegates are wrapped before they are moved into their makers below.
    lightDark.openURL = watchedLinks(std::move(lightDark.openURL));
    menuItems.openURL = watchedLinks(std::move(menuItems.openURL));
    PaneFactory f;
    f.add(QStringLiteral("TalvorTimeViewController"), formatItemMaker(timeItemTable(), delegate));
    f.add(QStringLiteral("TalvorPrefsFloatingViewCtrl"),
          maker<TalvorPrefsFloatingViewCtrl>(delegate));
    f.add(QStringLiteral("TalvorCalendarPrefs"), maker<TalvorCalendarPrefs>(delegate));
    f.add(QStringLiteral("TalvorMenuViewController"),
          [menuItems = std::move(menuItems)](const QString& nibName) {
              return std::make_unique<TalvorMenuViewController>(nibName, menuItems);
          });
    f.add(QStringLiteral("TalvorPrefsChimesView"), maker<TalvorPrefsChimesView>(delegate));
    f.add(QStringLiteral("TalvorSetTimeZoneViewCtrl"), maker<TalvorSetTimeZoneViewCtrl>(delegate));
    f.add(QStringLiteral("TalvorASMViewCtrl"), maker<TalvorASMViewCtrl>(delegate));
    f.add(QStringLiteral("TalvorPrefsMenuExtra"), maker<TalvorPrefsMenuExtra>(delegate));
    // This pane also receives the delegate's UpdateMenu as a separate argument.
    f.add(QStringLiteral("DateDiffPrefCalculator"), [delegate](const QString& nibName) {
        return std::make_unique<DateDiffPrefCalculator>(nibName, delegate, delegate.UpdateMenu);
    });
    f.add(QStringLiteral("FeedbakReviewUpdateVC"), maker<FeedbakReviewUpdateVC>(delegate));
    f.add(QStringLiteral("MenuCalendarPrefs"), maker<MenuCalendarPrefs>(delegate));
    f.add(QStringLiteral("AdvancedPrefVC"), maker<AdvancedPrefVC>(delegate));
    f.add(QStringLiteral("TalvorDateViewController"), formatItemMaker(dateItemTable(), delegate));
    f.add(QStringLiteral("TCalendarPrefs"), maker<TCalendarPrefs>(delegate));
    f.add(QStringLiteral("TalvorTodoViewController"), maker<TalvorTodoViewController>(delegate));
    f.add(QStringLiteral("TalvorTake5WindowsController"),
          maker<TalvorTake5WindowsController>(delegate));
    f.add(QStringLiteral("CountDownTimerViewController"),
          maker<CountDownTimerViewController>(delegate));
    f.add(QStringLiteral("AlarmSetController"), maker<AlarmSetController>(delegate));
    f.add(QStringLiteral("TalvorAlarmViewController"), maker<TalvorAlarmViewController>(delegate));
    f.add(QStringLiteral("GlobalSchedulerViewController"),
          maker<GlobalSchedulerViewController>(delegate));
    f.add(QStringLiteral("SwitchLightDarkVC"),
          [lightDark = std::move(lightDark)](const QString& nibName) {
              return std::make_unique<SwitchLightDarkPane>(nibName, lightDark);
          });
    return f;
}

void PaneFactory::add(const QString& className, Maker maker, bool placeholder) {
    makers_.emplace(className, std::move(maker));
    // The flag follows the latest add for a name, so adding a placeholder's name again with a real
    // pane removes it from placeholders_.
    if (placeholder) {
        placeholders_.insert(className);
    } else {
        placeholders_.remove(className);
    }
}

QStringList PaneFactory::classNames() const {
    QStringList names = makers_.keys();
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<PreferencePane> PaneFactory::make(const QString& className,
                                                  const QString& nibName) const {
    const auto it = makers_.constFind(className);
    // An unknown class name gives null, not a default pane.
    if (it == makers_.constEnd()) {
        return nullptr;
    }
    return it.value()(nibName);
}

}  // namespace talvor
