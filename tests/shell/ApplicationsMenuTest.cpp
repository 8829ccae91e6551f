/*
 * Tests ApplicationsMenu, which owns a status bar item whose menu lists running applications,
 * recent applications, settings panels and a preferences entry. It runs against a FakeWorkspace
 * for applications and opening, an in-memory preference domain for the flags, and a fake taskbar
 * presence. setupASMMenu() reads the flags to add or remove the item together with its workspace
 * observers, and applicationChange() rebuilds the menu. Notifications posted on the fake workspace
 * drive rebuilds and picture updates. Opens that fail, at once or when reported later, end in
 * message boxes that tests find by object name.
 */
#include "prefs/PrefsKeys.h"
#include "shell/ApplicationsMenu.h"

#include "foundation/PreferenceDomain.h"
#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "support/FakeWorkspace.h"
#include "support/QtPrinters.h"
#include "support/ScopedPreferences.h"
#include "support/ShownWindow.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <QPixmap>

#include <optional>

namespace talvor {
namespace {

using platform::ActivationPolicy;
using platform::Menu;
using platform::RunningApplication;

QIcon solidIcon(const QColor& colour) {
    // A 32×32 pixmap of one colour, so tests can check that pictures are scaled to 16×16 and read
    // back the colour of a pixel.
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

RunningApplication app(const QString& name, qint64 pid, const QColor& colour = Qt::red,
                       ActivationPolicy policy = ActivationPolicy::Regular) {
    // The bundle identifier and entry path come from the lowercased name: "Beta" gives "beta" and
    // "/apps/beta.desktop"; Accessory is used for "Panel", which never appears in the menu's
    // outlines.
    RunningApplication a;
    a.processIdentifier = pid;
    a.localizedName = name;
    a.bundleIdentifier = name.toLower();
    a.bundleURL = QUrl::fromLocalFile(QStringLiteral("/apps/%1.desktop").arg(name.toLower()));
    a.icon = solidIcon(colour);
    a.activationPolicy = policy;
    return a;
}

// Titles in order: "-" for a separator, a trailing ">" for a submenu.
QStringList outline(const Menu& menu) {
    QStringList lines;
    // Separators become "-", and items with a submenu get a trailing ">".
    for (const auto& item : menu.itemArray()) {
        lines << (item->isSeparatorItem() ? QStringLiteral("-")
                                          : item->title() + (item->hasSubmenu() ? ">" : ""));
    }
    return lines;
}

class ApplicationsMenuTest : public ::testing::Test {
  protected:
    // Frontmost (pid 7, blue) is in front; Alpha and Beta run as regular applications and Panel as
    // an accessory; the one recent name, Gamma, resolves to an entry; one panel folder holds one
    // panel.
    ApplicationsMenuTest() {
        workspace.frontmost = app(QStringLiteral("Frontmost"), 7, Qt::blue);
        workspace.running = {app(QStringLiteral("Alpha"), 1),
                             app(QStringLiteral("Panel"), 2, Qt::red, ActivationPolicy::Accessory),
                             app(QStringLiteral("Beta"), 3)};
        workspace.recentNames = {QStringLiteral("Gamma")};
        workspace.applicationPaths[QStringLiteral("Gamma")] = QStringLiteral("/apps/gamma.desktop");
        workspace.panelFolders = {QStringLiteral("/panels")};
        workspace.panels[QStringLiteral("/panels")] = {QStringLiteral("/panels/network.desktop")};
    }

    void set(const QString& key, std::optional<qint64> value) {
        // nullopt stores an empty QVariant, which the tests use for "key not set".
        domain.store().setValue(key, value ? QVariant(*value) : QVariant());
    }
    std::shared_ptr<Menu> submenu(const QString& title) const {
        // Looks the title up in the status item's menu; null when no such item exists.
        platform::MenuItem* item = menu.asmMenu()->itemWithTitle(title);
        return item != nullptr ? item->submenu() : nullptr;
    }

    // Members are built in declaration order, so the preferences, bar, workspace and presence all
    // exist before menu, which takes references to them.
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    platform::StatusBar bar;
    test::FakeWorkspace workspace;
    test::FakeTaskbarPresence presence;
    int preferencesShown = 0;
    // The preferences callback only counts how often it is called.
    ApplicationsMenu menu{[this] { ++preferencesShown; }, workspace, bar, presence};
};

using shellApplicationsMenu = ApplicationsMenuTest;

TEST_F(shellApplicationsMenu, TheItemFollowsTheFlagsAndShowsTheFrontmostApplication) {
    using Flag = std::optional<qint64>;
    struct Case {
        Flag asm_, icon, lists;
        bool item;
        QString title;
    };
    // No ASMFlag, or 0, means no item; any other value, even -3, adds one. Only the case with
    // ASMIconFlag and all three list keys at 0 shows the frontmost application's name as the
    // title.
    const Case cases[] = {
        // No "ASMFlag": no item, whatever the others say.
        {std::nullopt, 0, 1, false, {}},
        {0, 0, 1, false, {}},
        {1, std::nullopt, std::nullopt, true, {}},
        {1, 1, 0, true, {}},
        {1, 0, 0, true, QStringLiteral("Frontmost")},
        {-3, 2, 1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ASMFlag " << c.asm_.value_or(-99) << " ASMIconFlag "
                                        << c.icon.value_or(-99));
        set(keys::ASMFlag, c.asm_);
        set(keys::ASMIconFlag, c.icon);
        for (const QString& key : {keys::RecentList, keys::RecentFlag, keys::PrefsFlag}) {
            set(key, c.lists);
        }
        // Called again on the same menu for each case, so each case also checks that the item is
        // added or removed to match the flags.
        menu.setupASMMenu();
        ASSERT_EQ(menu.TalvorASM() != nullptr, c.item);
        ASSERT_EQ(bar.statusItems().size(), c.item ? 1u : 0u);
        if (c.item) {
            const platform::StatusItem& item = *menu.TalvorASM();
            EXPECT_EQ(item.title(), c.title);
            EXPECT_EQ(item.image().size(), QSize(16, 16));
            // The centre pixel is blue: the picture is Frontmost's icon scaled to 16×16.
            EXPECT_EQ(QColor(item.image().pixel(8, 8)), QColor(Qt::blue));
            EXPECT_EQ(item.menu(), menu.asmMenu());
            EXPECT_DOUBLE_EQ(item.length(), platform::VariableStatusItemLength);
        }
    }
}

TEST_F(shellApplicationsMenu, EachListKeyRemovesItsPart) {
    using Flag = std::optional<qint64>;
    struct Case {
        Flag runningList, recent, prefs;
        QStringList outline;
    };
    const QString prefs = QStringLiteral("Talvor Preferences");
    // A missing key or 1 keeps a part and 0 removes it: RecentList the running applications,
    // RecentFlag the recent submenu, PrefsFlag the settings submenu. The last separator and the
    // preferences entry always stay, and running applications appear in reverse of the workspace's
    // order, without Panel.
    const Case cases[] = {
        {std::nullopt,
         std::nullopt,
         std::nullopt,
         {"Beta", "Alpha", "-", "Recent Items>", "-", "System Settings>", "-", prefs}},
        {1, 1, 1, {"Beta", "Alpha", "-", "Recent Items>", "-", "System Settings>", "-", prefs}},
        {0, 1, 1, {"-", "Recent Items>", "-", "System Settings>", "-", prefs}},
        {1, 0, 1, {"Beta", "Alpha", "-", "System Settings>", "-", prefs}},
        {1, 1, 0, {"Beta", "Alpha", "-", "Recent Items>", "-", prefs}},
        {0, 0, 0, {"-", prefs}},
    };
    set(keys::ASMFlag, 1);
    for (const Case& c : cases) {
        set(keys::RecentList, c.runningList);
        set(keys::RecentFlag, c.recent);
        set(keys::PrefsFlag, c.prefs);
        menu.setupASMMenu();
        EXPECT_EQ(outline(*menu.asmMenu()), c.outline);
        // The preferences entry is found by its tag in every case.
        EXPECT_EQ(menu.asmMenu()->itemWithTag(ApplicationsMenu::kTalvorPreferencesTag)->title(),
                  prefs);
    }
}

// The box of that name on screen, if any.
QMessageBox* shownBox(const char* name) {
    return test::shownWindow<QMessageBox>(name);
}

TEST_F(shellApplicationsMenu, RunningApplicationsOpenByTheirURL) {
    // Opening Beta's URL is made to fail at once; each running entry carries its bundle URL as its
    // represented object.
    workspace.failingOpens.insert(QStringLiteral("file:///apps/beta.desktop"));
    test::LogCapture log;
    menu.applicationChange();
    const Menu& m = *menu.asmMenu();
    ASSERT_EQ(m.itemAtIndex(0)->title(), "Beta");
    EXPECT_EQ(m.itemAtIndex(0)->representedObject().toUrl(),
              QUrl::fromLocalFile(QStringLiteral("/apps/beta.desktop")));
    EXPECT_EQ(m.itemAtIndex(1)->image().size(), QSize(16, 16));
    EXPECT_EQ(QColor(m.itemAtIndex(1)->image().pixel(3, 3)), QColor(Qt::red));

    // Index 1 is Alpha, which opens without any box; index 0 is Beta, whose failed open is still
    // recorded and logs exactly one line.
    ASSERT_TRUE(menu.asmMenu()->performActionForItemAtIndex(1));
    EXPECT_EQ(shownBox("applicationNotOpened"), nullptr) << "one that starts says nothing";
    ASSERT_TRUE(menu.asmMenu()->performActionForItemAtIndex(0));
    EXPECT_EQ(workspace.openedURLs,
              (std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/apps/alpha.desktop")),
                                 QUrl::fromLocalFile(QStringLiteral("/apps/beta.desktop"))}));
    EXPECT_EQ(log.lines().size(), 1);
    // The menu has closed: a box of its own names the application and its entry.
    QMessageBox* box = shownBox("applicationNotOpened");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("\u201cBeta\u201d")))
        << box->text().toStdString();
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("/apps/beta.desktop")));
    box->close();
    // Runs the pending deletion of the closed box, so the next lookup doesn't find it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Started, and only then the desktop's opener found nothing to run it with.
    ASSERT_TRUE(menu.asmMenu()->performActionForItemAtIndex(1));
    EXPECT_EQ(shownBox("applicationNotOpened"), nullptr);
    // Alpha started, and only later does the workspace report that nothing could open it;
    // processEvents delivers that report and the box appears then.
    workspace.sayNotOpened(QUrl::fromLocalFile(QStringLiteral("/apps/alpha.desktop")));
    QCoreApplication::processEvents();
    box = shownBox("applicationNotOpened");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("\u201cAlpha\u201d")))
        << box->text().toStdString();
    box->close();
}

TEST_F(shellApplicationsMenu, RecentApplicationsAreSortedAndThoseNotFoundLeftOut) {
    // Names with no entry are dropped, and names resolving to the same entry appear once (gedit
    // and Text Editor share one). A trailing ".desktop" is dropped from the title ("beta.desktop"
    // gives "beta"), other dots stay, and titles are sorted.
    workspace.recentNames = {"zeta",        "Alpha", "beta.desktop",  "Unknown",
                             "Text Editor", "gedit", "org.gnome.Maps"};
    workspace.applicationPaths = {{"zeta", "/a/zeta.desktop"},
                                  {"Alpha", "/a/alpha.desktop"},
                                  {"beta.desktop", "/a/beta.desktop"},
                                  {"gedit", "/a/org.gnome.gedit.desktop"},
                                  {"Text Editor", "/a/org.gnome.gedit.desktop"},
                                  {"org.gnome.Maps", "/a/org.gnome.Maps.desktop"}};
    workspace.icons[QStringLiteral("/a/zeta.desktop")] = solidIcon(Qt::green);
    menu.applicationChange();
    const std::shared_ptr<Menu> recent = submenu(QStringLiteral("Recent Items"));
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->title(), "Recent Items");
    // One entry per application; its dots are no extension.
    EXPECT_EQ(outline(*recent), (QStringList{"Alpha", "beta", "gedit", "org.gnome.Maps", "zeta"}));
    // The represented object is the entry path; the picture comes from the workspace's icons, and
    // with no icon known it is null.
    EXPECT_EQ(recent->itemAtIndex(4)->representedObject().toString(), "/a/zeta.desktop");
    EXPECT_EQ(QColor(recent->itemAtIndex(4)->image().pixel(0, 0)), QColor(Qt::green));
    EXPECT_TRUE(recent->itemAtIndex(0)->image().isNull());
}

TEST_F(shellApplicationsMenu, OpeningAPanelFallsBackToTheSettingsApplication) {
    struct Case {
        QStringList failing;
        QStringList opened;
        QStringList log;
    };
    const QString path = QStringLiteral("/panels/network.desktop");
    const QString fallback = QStringLiteral("gnome-control-center: ") + path;
    // If the panel fails, the menu opens it through the settings application, recorded as
    // "gnome-control-center: " plus the path; each failure logs one line, and the box appears only
    // when both fail.
    const Case cases[] = {
        {{}, {path}, {}},
        {{path}, {path, fallback}, {"failed 1"}},
        {{path, "gnome-control-center"}, {path, fallback}, {"failed 1", "failed"}},
    };
    menu.applicationChange();
    for (const Case& c : cases) {
        // Each case sets its own failures and clears earlier opens, so it sees only its own.
        workspace.failingOpens = QSet<QString>(c.failing.begin(), c.failing.end());
        workspace.openedFiles.clear();
        test::LogCapture log;
        const std::shared_ptr<Menu> panels = submenu(QStringLiteral("System Settings"));
        ASSERT_TRUE(panels->performActionForItemAtIndex(0));
        EXPECT_EQ(workspace.openedFiles, c.opened);
        EXPECT_EQ(log.lines(), c.log);
        // Said only when neither the panel nor the settings application started.
        QMessageBox* box = shownBox("settingsPanelNotOpened");
        EXPECT_EQ(box != nullptr, c.log.size() == 2);
        if (box != nullptr) {
            EXPECT_TRUE(box->informativeText().contains(path));
            box->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_F(shellApplicationsMenu, PanelFoldersAreSortedByNameWithMarkersBetweenThem) {
    // Each folder's entries are sorted by title, with a separator after each folder, even the
    // missing one, which leaves two separators in a row. Files whose names begin with a dot are
    // left out, and a display name, when known, replaces the file name ("zz-sound" shows as
    // "Audio").
    workspace.panelFolders = {"/usr/local/share/applications", "/usr/share/applications",
                              "/home/u/.local/share/applications"};
    // The middle folder is missing: its markers stay.
    workspace.panels = {
        {"/usr/local/share/applications",
         {"/usr/local/share/applications/b.desktop", "/usr/local/share/applications/.DS_Store",
          "/usr/local/share/applications/zz-sound.desktop",
          "/usr/local/share/applications/A.desktop"}},
        {"/home/u/.local/share/applications",
         {"/home/u/.local/share/applications/.hidden.desktop",
          "/home/u/.local/share/applications/c.desktop"}}};
    workspace.displayNames["/usr/local/share/applications/zz-sound.desktop"] = "Audio";
    menu.applicationChange();
    const std::shared_ptr<Menu> panels = submenu(QStringLiteral("System Settings"));
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(panels->title(), "System Settings");
    EXPECT_EQ(outline(*panels), (QStringList{"A", "Audio", "b", "-", "-", "c"}));
    // The item keeps the file path, not the display name.
    EXPECT_EQ(panels->itemAtIndex(1)->representedObject().toString(),
              "/usr/local/share/applications/zz-sound.desktop");
}

TEST_F(shellApplicationsMenu, SetupTwiceKeepsOneItemAndOneSetOfObservers) {
    set(keys::ASMFlag, 1);
    menu.setupASMMenu();
    // A second setup keeps the same status item, and only one appears in the bar.
    const std::shared_ptr<platform::StatusItem> first = menu.TalvorASM();
    menu.setupASMMenu();
    EXPECT_EQ(menu.TalvorASM(), first);
    ASSERT_EQ(bar.statusItems().size(), 1u);

    workspace.runningApplicationsCalls = 0;
    workspace.running.push_back(app(QStringLiteral("Delta"), 9));
    workspace.post(platform::NSWorkspaceDidLaunchApplicationNotification, 9);
    // The observers are registered once: each launch or termination notification re-reads the
    // running list exactly one time.
    EXPECT_EQ(workspace.runningApplicationsCalls, 1);
    EXPECT_EQ(menu.asmMenu()->itemAtIndex(0)->title(), "Delta");
    workspace.running.pop_back();
    workspace.post(platform::NSWorkspaceDidTerminateApplicationNotification, 9);
    EXPECT_EQ(workspace.runningApplicationsCalls, 2);
    EXPECT_EQ(menu.asmMenu()->itemAtIndex(0)->title(), "Beta");

    workspace.frontmost = app(QStringLiteral("Other"), 4, Qt::green);
    // Activation only updates the picture from the new frontmost application, without re-reading
    // the running list.
    workspace.post(platform::NSWorkspaceDidActivateApplicationNotification, 4);
    EXPECT_EQ(QColor(first->image().pixel(8, 8)), QColor(Qt::green));
    EXPECT_EQ(workspace.runningApplicationsCalls, 2);

    // Nothing in front: no picture.
    workspace.frontmost.reset();
    workspace.post(platform::NSWorkspaceDidActivateApplicationNotification);
    EXPECT_TRUE(first->image().isNull());
}

TEST_F(shellApplicationsMenu, TheFlagOffRemovesTheItemAndQuietsTheObservers) {
    set(keys::ASMFlag, 1);
    menu.setupASMMenu();
    set(keys::ASMFlag, 0);
    menu.setupASMMenu();
    EXPECT_EQ(menu.TalvorASM(), nullptr);
    EXPECT_TRUE(bar.statusItems().empty());

    workspace.runningApplicationsCalls = 0;
    workspace.post(platform::NSWorkspaceDidLaunchApplicationNotification);
    workspace.post(platform::NSWorkspaceDidActivateApplicationNotification);
    EXPECT_EQ(workspace.runningApplicationsCalls, 0);

    set(keys::ASMFlag, 1);
    menu.setupASMMenu();
    ASSERT_EQ(bar.statusItems().size(), 1u);
    workspace.runningApplicationsCalls = 0;
    workspace.post(platform::NSWorkspaceDidLaunchApplicationNotification);
    EXPECT_EQ(workspace.runningApplicationsCalls, 1);
}

TEST_F(shellApplicationsMenu, AnOpenMenuIsRebuiltWhenItCloses) {
    set(keys::ASMFlag, 1);
    menu.setupASMMenu();
    Menu& m = *menu.asmMenu();
    // While the menu is open, a launch does not change its items.
    m.notifyWillOpen();
    workspace.running.push_back(app(QStringLiteral("Delta"), 9));
    workspace.post(platform::NSWorkspaceDidLaunchApplicationNotification, 9);
    EXPECT_EQ(m.itemAtIndex(0)->title(), "Beta");
    // Closing schedules the rebuild on the event loop rather than running it at once, so an item
    // chosen as the menu closes still exists.
    m.notifyDidClose();
    // The item chosen as the menu closed still runs: the rebuild comes just after.
    EXPECT_EQ(m.itemAtIndex(0)->title(), "Beta");
    QCoreApplication::processEvents();
    EXPECT_EQ(m.itemAtIndex(0)->title(), "Delta");
    // Nine items: Delta, Beta, Alpha, a separator, Recent Items, a separator, System Settings, a
    // separator and preferences.
    EXPECT_EQ(m.itemArray().size(), 9u);
}

TEST_F(shellApplicationsMenu, TalvorPreferencesOpensTheSettings) {
    menu.applicationChange();
    // The preferences entry is last, after a separator, and choosing it calls the callback once.
    const int index = menu.asmMenu()->indexOfItemWithTag(ApplicationsMenu::kTalvorPreferencesTag);
    ASSERT_EQ(index, menu.asmMenu()->numberOfItems() - 1);
    EXPECT_TRUE(menu.asmMenu()->itemAtIndex(index - 1)->isSeparatorItem());
    ASSERT_TRUE(menu.asmMenu()->performActionForItemAtIndex(index));
    EXPECT_EQ(preferencesShown, 1);
}

TEST_F(shellApplicationsMenu, RunningApplicationsSubmenuUsesTheirEntries) {
    // Only "alpha", Alpha's lowercased name and bundle identifier, resolves to an entry, so Beta
    // is left out of the submenu.
    workspace.applicationPaths = {{"alpha", "/apps/alpha.desktop"}};
    menu.applicationChange();
    menu.addRunningAppsItemsSubMenu();
    // addRunningAppsItemsSubMenu appends its submenu as the last item.
    const std::shared_ptr<Menu> running = menu.asmMenu()->itemArray().back()->submenu();
    ASSERT_NE(running, nullptr);
    // Beta's entry cannot be found.
    EXPECT_EQ(outline(*running), (QStringList{"Alpha"}));
    ASSERT_TRUE(running->performActionForItemAtIndex(0));
    // Choosing an entry opens its file path.
    EXPECT_EQ(workspace.openedFiles, (QStringList{"/apps/alpha.desktop"}));
}

TEST_F(shellApplicationsMenu, TheTaskbarPresenceFollowsAppDockIconFlag) {
    // A missing key or 0 shows the presence and any other value hides it; the final 0 checks that
    // it comes back after being hidden.
    const std::pair<std::optional<qint64>, bool> cases[] = {
        {std::nullopt, true}, {0, true}, {1, false}, {-1, false}, {0, true}};
    for (const auto& [flag, shows] : cases) {
        set(keys::AppDockIconFlag, flag);
        menu.UpdateAppDockIcon();
        EXPECT_EQ(presence.shows, shows) << flag.value_or(-99);
    }
}

// With no recent applications the submenu says so rather than open empty.
TEST_F(shellApplicationsMenu, NoRecentApplicationsAreSaidSo) {
    // A name that resolves to no entry leaves the submenu with only a disabled placeholder.
    workspace.recentNames = {QStringLiteral("Unknown")};
    menu.applicationChange();
    const std::shared_ptr<Menu> recent = submenu(QStringLiteral("Recent Items"));
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(outline(*recent), QStringList{"No Recent Items"});
    EXPECT_FALSE(recent->itemAtIndex(0)->isEnabled());
}

// The timing option shows how long each running application has been in use, from when the
// menu first saw it, and the times are fresh each time the menu opens.
TEST_F(shellApplicationsMenu, TheTimingOptionShowsHowLongEachApplicationRuns) {
    test::FakeClock clock;
    // A local fake clock is shared with the menu and must be unset at the end, before it is
    // destroyed.
    platform::Clock::setShared(&clock);
    menu.applicationChange();
    EXPECT_EQ(outline(*menu.asmMenu()).mid(0, 2), (QStringList{"Beta", "Alpha"}))
        << "just seen: no time yet";

    // The clock advances in seconds: 65 minutes shows as "1 h 5 min", recomputed when the menu
    // opens.
    clock.advance(65 * 60);
    menu.asmMenu()->notifyWillOpen();
    EXPECT_EQ(outline(*menu.asmMenu()).mid(0, 2),
              (QStringList{"Beta (1 h 5 min)", "Alpha (1 h 5 min)"}));
    menu.asmMenu()->notifyDidClose();

    // An application started later counts from then.
    workspace.running.push_back(app(QStringLiteral("Gamma"), 4));
    menu.applicationChange();
    // Gamma was first seen ten minutes ago and the others 75 minutes ago, so they show "10 min"
    // and "1 h 15 min".
    clock.advance(10 * 60);
    menu.asmMenu()->notifyWillOpen();
    EXPECT_EQ(outline(*menu.asmMenu()).mid(0, 3),
              (QStringList{"Gamma (10 min)", "Beta (1 h 15 min)", "Alpha (1 h 15 min)"}));
    menu.asmMenu()->notifyDidClose();

    set(keys::PrefsTimingFlag, 0);
    // Timing is on while PrefsTimingFlag is unset; 0 turns it off on the next rebuild.
    menu.applicationChange();
    EXPECT_EQ(outline(*menu.asmMenu()).mid(0, 3), (QStringList{"Gamma", "Beta", "Alpha"}));
    platform::Clock::setShared(nullptr);
}

}  // namespace
}  // namespace talvor
