// The workspace's desktop side on files of its own: desktop entries in a temporary XDG tree,
// a recently-used list, and what opening things starts.
#include "platform/DesktopApplications.h"
#include "platform/linux/XdgWorkspace.h"

#include "support/FakeSystemEvents.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QTest>

namespace talvor::platform {
namespace {

// Parent folders are made first. A failed open ends only this helper through its ASSERT, and the
// calling test goes on.
void write(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.toUtf8());
}

// Each entry gets the group header and Type=Application, so callers give only their own keys.
QString entry(const QString& keys) {
    return QStringLiteral("[Desktop Entry]\nType=Application\n") + keys + QStringLiteral("\n");
}

class WorkspaceFiles : public ::testing::Test {
  protected:
    WorkspaceFiles() {
        // The user's editor entry has a German name, an icon by absolute path, a window class, and
        // an Exec whose %F field code the index must drop.
        write(user("org.example.Editor.desktop"),
              entry("Name=Editor\nName[de]=Bearbeiter\nIcon=" + root() +
                    "/editor.png\nStartupWMClass=EditorWin\nExec=editor %F\n"
                    "Categories=Utility;"));
        // The icon file is written in the constructor, so it exists before any index reads the
        // entry.
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        icon.save(root() + "/editor.png");
        // This system copy has the same id as the user's entry and must be shadowed by it.
        write(sys("org.example.Editor.desktop"), entry("Name=Old Editor\nExec=editor"));
        write(root() + "/bin/viewer", "#!/bin/sh\n");
        // Only the owner may read and run the script. The symlink next to it lets a window's
        // executable path lead back to viewer.desktop.
        QFile::setPermissions(root() + "/bin/viewer", QFile::ReadOwner | QFile::ExeOwner);
        QFile::link(root() + "/bin/viewer", root() + "/bin/viewer-link");
        // Exec quotes the absolute path, and the %U after it is a field code.
        write(sys("viewer.desktop"), entry("Name=Viewer\nExec=\"" + root() + "/bin/viewer\" %U"));
        // The user's hidden copy removes the system's entry.
        write(sys("gone.desktop"), entry("Name=Gone\nExec=gone"));
        write(user("gone.desktop"), entry("Hidden=true"));
        // An entry in a subfolder gets its folder in its id: kde/konsole.desktop is found as
        // kde-konsole.
        write(sys("kde/konsole.desktop"), entry("Name=Konsole\nExec=konsole"));
        // Both entries name the window class "Shared", but only zshown is shown in menus; window
        // lookup picks that one.
        write(sys("helper.desktop"), entry("Name=Helper\nNoDisplay=true\nStartupWMClass=Shared"));
        write(sys("zshown.desktop"), entry("Name=Shown\nStartupWMClass=Shared"));
        // This panel is a Settings entry with NoDisplay set, and it still counts as a settings
        // panel.
        write(sys("network-panel.desktop"),
              entry("Name=Network\nNoDisplay=true\nExec=gnome-control-center network\n"
                    "Categories=GNOME;GTK;Settings;X-GNOME-Settings-Panel;"));
        // A dot-file is left out of the index but still listed by settingsPanelsInFolder.
        write(sys(".hidden-panel.desktop"), entry("Name=Hidden One\nCategories=Settings;"));
        write(sys("deleted-panel.desktop"),
              entry("Name=Deleted\nHidden=true\nCategories=Settings;"));
        // A Type=Link entry is neither an application nor a panel, even with a Settings category.
        write(sys("link.desktop"),
              "[Desktop "
              "Entry]\nType=Link\nName=Link\nURL=https://example.org\nCategories=Settings;\n");
        write(local("printers.desktop"),
              entry("Name=Printers\nCategories=Settings;HardwareSettings;"));
    }

    QString root() const { return sandbox.root(); }
    QString user(const QString& file) const { return root() + "/data/applications/" + file; }
    QString sys(const QString& file) const { return root() + "/sys/applications/" + file; }
    QString local(const QString& file) const { return root() + "/local/applications/" + file; }

    test::XdgSandbox sandbox;
    // The local folder comes first, then the system one. The relative entry in the middle is
    // expected to be dropped, as settingsPanelFolders shows.
    test::ScopedEnvVar dataDirs{
        "XDG_DATA_DIRS", sandbox.root() + "/local:relative/ignored:" + sandbox.root() + "/sys"};
    // The launcher records what would be started instead of running it; installed lists the
    // programs it treats as present under /usr/bin.
    test::FakeProcessLauncher launcher;
};

using platformWorkspaceFiles = WorkspaceFiles;

TEST_F(platformWorkspaceFiles, TheUsersEntriesShadowTheSystemsAndHiddenOnesRemoveThem) {
    const DesktopApplicationIndex index;
    QStringList ids;
    for (const DesktopApplication& e : index.entries()) {
        ids << e.id;
    }
    // Sorting makes the check independent of the order in which folders are scanned.
    ids.sort();
    // Hidden files are no one's applications.
    EXPECT_EQ(ids, (QStringList{"helper", "kde-konsole", "network-panel", "org.example.Editor",
                                "printers", "viewer", "zshown"}));
    const DesktopApplication* editor = index.entryWithId(QStringLiteral("org.example.Editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->path, user("org.example.Editor.desktop"));
    // Only the program is kept; the %F field code is dropped.
    EXPECT_EQ(editor->exec, (QStringList{"editor"}));
    EXPECT_FALSE(DesktopApplicationIndex::icon(*editor).isNull());
    EXPECT_EQ(index.entryWithId(QStringLiteral("kde-konsole"))->name, "Konsole");
}

TEST_F(platformWorkspaceFiles, WindowsAndNamesFindTheirEntries) {
    const DesktopApplicationIndex index;
    struct WindowCase {
        QString instance, wmClass, executable;
        QString id;  // empty: none
    };
    const WindowCase windows[] = {
        {"editorwin", "EditorWin", "", "org.example.Editor"},
        {"x", "y", root() + "/bin/viewer-link", "viewer"},
        {"org.example.Editor", "", "", "org.example.Editor"},
        {"konsole", "Konsole", "", ""},  // its id is kde-konsole
        {"kde-konsole", "Konsole", "", "kde-konsole"},
        // A helper entry gives way to one the menus show.
        {"shared", "Shared", "", "zshown"},
        {"nobody", "Nobody", "/usr/bin/true", ""},
    };
    for (const WindowCase& c : windows) {
        const DesktopApplication* e = index.entryForWindow(c.instance, c.wmClass, c.executable);
        // A window that matches nothing yields an empty id, which the cases write as "".
        EXPECT_EQ(e != nullptr ? e->id : QString(), c.id) << c.wmClass.toStdString();
    }
    // An entry is found by its program, id, name, file name, or window class. The hidden "Gone"
    // and an empty name find nothing.
    const std::pair<QString, QString> names[] = {
        {"editor", "org.example.Editor"},  // its program
        {"viewer", "viewer"},              // its id
        {"Konsole", "kde-konsole"},        // its name
        {"org.example.Editor.desktop", "org.example.Editor"},
        {"editorwin", "org.example.Editor"},  // its window class
        {"Gone", ""},
        {"", ""},
    };
    for (const auto& [name, id] : names) {
        const DesktopApplication* e = index.entryForName(name);
        EXPECT_EQ(e != nullptr ? e->id : QString(), id) << name.toStdString();
    }
}

TEST_F(platformWorkspaceFiles, NamesComeInTheUsersLanguage) {
    // The German locale is set only around readEntry and then restored, so the second read, and
    // later tests, see the default name.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const std::optional<DesktopApplication> german =
        DesktopApplicationIndex::readEntry(user("org.example.Editor.desktop"));
    QLocale::setDefault(before);
    ASSERT_TRUE(german);
    EXPECT_EQ(german->name, "Bearbeiter");
    EXPECT_EQ(DesktopApplicationIndex::readEntry(user("org.example.Editor.desktop"))->name,
              "Editor");
}

TEST_F(platformWorkspaceFiles, SettingsPanelsAreTheSettingsEntriesOfEachFolder) {
    const XdgWorkspace workspace(nullptr, launcher);
    // The order is the XDG_DATA_DIRS entries as given, with the relative one dropped, then the
    // user's data folder.
    EXPECT_EQ(workspace.settingsPanelFolders(),
              (QStringList{root() + "/local/applications", root() + "/sys/applications",
                           root() + "/data/applications"}));
    QStringList system = workspace.settingsPanelsInFolder(root() + "/sys/applications");
    system.sort();
    // The hidden file stays: the menu decides about those.
    EXPECT_EQ(system, (QStringList{sys(".hidden-panel.desktop"), sys("network-panel.desktop")}));
    EXPECT_EQ(workspace.settingsPanelsInFolder(root() + "/local/applications"),
              (QStringList{local("printers.desktop")}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(workspace.settingsPanelsInFolder(root() + "/missing").isEmpty());
    EXPECT_EQ(workspace.displayNameAtPath(sys("network-panel.desktop")), "Network");
    // A file that is not a desktop entry is shown by its file name.
    EXPECT_EQ(workspace.displayNameAtPath(root() + "/notes.txt"), "notes.txt");
    EXPECT_FALSE(workspace.iconForFile(user("org.example.Editor.desktop")).isNull());
}

TEST_F(platformWorkspaceFiles, RecentApplicationsComeFromTheRecentlyUsedList) {
    const QString xbel = root() + "/data/recently-used.xbel";
    // The expected names are each application's first appearance across bookmarks, without
    // repeats. The application element outside the bookmark namespace is not counted.
    write(xbel, R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///home/u/a.txt" added="2024-05-01T10:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/plain"/>
      <bookmark:applications>
        <bookmark:application name="editor" exec="&apos;editor %u&apos;" count="2"/>
        <bookmark:application name="Viewer" exec="&apos;viewer %u&apos;" count="1"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
  <bookmark href="file:///home/u/b.png">
    <info><metadata owner="http://freedesktop.org">
      <application name="not in the bookmark namespace"/>
      <bookmark:applications>
        <bookmark:application name="editor" exec="&apos;editor %u&apos;"/>
        <bookmark:application name="Uninstalled" exec="&apos;gone %u&apos;"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
</xbel>
)");
    const XdgWorkspace workspace(nullptr, launcher);
    EXPECT_EQ(workspace.recentApplicationNames(), (QStringList{"editor", "Viewer", "Uninstalled"}));
    // The editor is found by its program, Viewer by its Name; "Uninstalled" matches no entry and
    // gives nullopt.
    EXPECT_EQ(workspace.fullPathForApplication("editor"), user("org.example.Editor.desktop"));
    EXPECT_EQ(workspace.fullPathForApplication("Viewer"), sys("viewer.desktop"));
    EXPECT_EQ(workspace.fullPathForApplication("Uninstalled"), std::nullopt);

    // A damaged list gives what was read before the damage, and says so.
    QFile file(xbel);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // The file is cut just before the second bookmark, and a broken tag is put after it. Reading
    // then gives the first bookmark's two names and logs one line.
    write(xbel, QString::fromUtf8(whole.left(whole.indexOf("<bookmark href=\"file:///home/u/b"))) +
                    "<bookmark><oops");
    test::LogCapture log;
    EXPECT_EQ(recentlyUsedApplicationNames(xbel), (QStringList{"editor", "Viewer"}));
    EXPECT_EQ(log.lines().size(), 1);
    // A list that does not exist gives an empty result.
    EXPECT_TRUE(recentlyUsedApplicationNames(root() + "/none.xbel").isEmpty());
}

TEST_F(platformWorkspaceFiles, OpeningGoesThroughTheDesktopsTools) {
    write(root() + "/notes.txt", "notes");
    write(root() + "/manual.html", "<h2 id=\"pane-chimes\">Chimes</h2>");
    struct Case {
        QStringList installed;
        QString target;  // a path, or a URL with a scheme
        bool opened;
        QString program;
        QStringList arguments;
    };
    const QString editor = user("org.example.Editor.desktop");
    const QString notes = root() + "/notes.txt";
    // A place in a page keeps its fragment: the viewer gets the whole URL.
    const QString section =
        QUrl::fromLocalFile(root() + "/manual.html").toString() + "#pane-chimes";
    // A desktop entry goes to gio launch when gio is present, or else runs its own Exec. A plain
    // file prefers xdg-open, then gio open. Nothing installed, or a missing file, means false and
    // no launch.
    const Case cases[] = {
        {{"gio", "xdg-open"}, editor, true, "/usr/bin/gio", {"launch", editor}},
        // Without gio the entry's own command line, field codes dropped.
        {{"editor"}, editor, true, "/usr/bin/editor", {}},
        {{}, editor, false, {}, {}},
        {{"gio", "xdg-open"}, notes, true, "/usr/bin/xdg-open", {notes}},
        {{"gio"}, notes, true, "/usr/bin/gio", {"open", notes}},
        {{}, notes, false, {}, {}},
        {{"xdg-open"}, root() + "/missing.txt", false, {}, {}},
        {{"xdg-open"},
         "https://example.org/a%20b",
         true,
         "/usr/bin/xdg-open",
         {"https://example.org/a%20b"}},
        {{"gio"}, QUrl::fromLocalFile(editor).toString(), true, "/usr/bin/gio", {"launch", editor}},
        {{"gio", "xdg-open"}, section, true, "/usr/bin/xdg-open", {section}},
        {{"gio"}, section, true, "/usr/bin/gio", {"open", section}},
        {{"xdg-open"},
         QUrl::fromLocalFile(root() + "/missing.html").toString() + "#pane-chimes",
         false,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString() + " with " + c.installed.join(',').toStdString());
        launcher.installed = c.installed;
        launcher.launches.clear();
        XdgWorkspace workspace(nullptr, launcher);
        test::LogCapture log;
        // Targets with a scheme go through openURL, and plain paths through openFile.
        const bool isUrl = c.target.contains(QStringLiteral("://"));
        EXPECT_EQ(isUrl ? workspace.openURL(QUrl(c.target)) : workspace.openFile(c.target),
                  c.opened);
        ASSERT_EQ(launcher.launches.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(launcher.launches[0].program, c.program);
            EXPECT_EQ(launcher.launches[0].arguments, c.arguments);
        }
    }

    launcher.installed = {"gnome-control-center"};
    launcher.launches.clear();
    XdgWorkspace workspace(nullptr, launcher);
    // Opening with a named application works only if that program is installed. systemsettings is
    // not, so that call fails without a launch, and the count below stays at one.
    EXPECT_TRUE(workspace.openFile(notes, "gnome-control-center"));
    EXPECT_FALSE(workspace.openFile(notes, "systemsettings"));
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].arguments, (QStringList{notes}));
}

// A file named like an option, asked for relative to the working folder, reaches the opener
// as a file: never as an option it would refuse or, worse, obey.
TEST_F(platformWorkspaceFiles, ANameThatLooksLikeAnOptionIsOpenedAsAFile) {
    write(root() + "/-notes.txt", "notes");
    write(root() + "/--help.desktop", entry("Name=Help"));
    // The destructor restores the working folder even when an ASSERT leaves the test early.
    struct InFolder {
        QString before = QDir::currentPath();
        ~InFolder() { QDir::setCurrent(before); }
    } inRoot;
    ASSERT_TRUE(QDir::setCurrent(root()));
    enum class As { Path, FileUrl, UrlWithoutScheme };
    struct Case {
        QStringList installed;
        QString name;
        As as;
        QStringList arguments;
    };
    const QString notes = root() + "/-notes.txt";
    const QString help = root() + "/--help.desktop";
    const Case cases[] = {
        {{"xdg-open"}, "-notes.txt", As::Path, {notes}},
        {{"xdg-open"}, "-notes.txt", As::FileUrl, {notes}},
        {{"xdg-open"}, "-notes.txt", As::UrlWithoutScheme, {notes}},
        {{"gio"}, "-notes.txt", As::Path, {"open", notes}},
        {{"gio"}, "--help.desktop", As::Path, {"launch", help}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " with " + c.installed.join(',').toStdString());
        launcher.installed = c.installed;
        launcher.launches.clear();
        XdgWorkspace workspace(nullptr, launcher);
        // In all three forms, the opener gets the absolute path, which starts with '/', so the
        // name can never reach it as an option.
        EXPECT_TRUE(c.as == As::Path      ? workspace.openFile(c.name)
                    : c.as == As::FileUrl ? workspace.openURL(QUrl::fromLocalFile(c.name))
                                          : workspace.openURL(QUrl(c.name)));
        ASSERT_EQ(launcher.launches.size(), 1u);
        EXPECT_EQ(launcher.launches[0].arguments, c.arguments);
    }
    launcher.installed = {"gnome-control-center"};
    launcher.launches.clear();
    XdgWorkspace workspace(nullptr, launcher);
    EXPECT_TRUE(workspace.openFile("-notes.txt", "gnome-control-center"));
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].arguments, QStringList{notes});
}

TEST_F(platformWorkspaceFiles, WindowsBecomeApplications) {
    const DesktopApplicationIndex index;
    // Windows 1 and 3 share pid 10 and become one editor. Windows 4 and 6 have no pid and group by
    // class. Window 5 has only a title, and window 7 is traced through its executable. That makes
    // five applications in all.
    std::vector<ClientWindow> windows = {
        {.window = 1, .pid = 10, .wmInstance = "editorwin", .wmClass = "EditorWin"},
        {.window = 2, .pid = 20, .wmClass = "Tool", .inTaskbar = false},
        {.window = 3, .pid = 10, .wmClass = "EditorWin", .inTaskbar = false},
        {.window = 4, .wmClass = "Remote"},
        {.window = 5, .pid = 30, .title = "Untitled thing"},
        {.window = 6, .wmClass = "Remote", .inTaskbar = false},
        {.window = 7, .pid = 40, .wmClass = "Viewer"},
    };
    std::vector<quint32> iconsAsked;
    // Pid 40 maps to the symlink, so window 7 leads to viewer.desktop. The other pids map to /opt
    // paths with no entry, and those paths become the bundle URL.
    const auto executable = [this](qint64 pid) {
        return pid == 40 ? root() + "/bin/viewer-link" : QStringLiteral("/opt/bin/p%1").arg(pid);
    };
    const std::vector<ResolvedApplication> apps =
        resolveApplications(windows, index, executable, [&](quint32 window) {
            iconsAsked.push_back(window);
            QPixmap pixmap(16, 16);
            pixmap.fill(Qt::blue);
            return QIcon(pixmap);
        });
    ASSERT_EQ(apps.size(), 5u);
    const RunningApplication& editor = apps[0].application;
    EXPECT_EQ(editor.localizedName, "Editor");
    EXPECT_EQ(editor.processIdentifier, 10);
    EXPECT_EQ(editor.bundleIdentifier, "org.example.Editor");
    EXPECT_EQ(editor.bundleURL, QUrl::fromLocalFile(user("org.example.Editor.desktop")));
    EXPECT_EQ(editor.activationPolicy, ActivationPolicy::Regular);
    EXPECT_EQ(apps[0].windows, (std::vector<quint32>{1, 3}));

    const RunningApplication& tool = apps[1].application;
    EXPECT_EQ(tool.localizedName, "Tool");
    EXPECT_EQ(tool.bundleURL, QUrl::fromLocalFile("/opt/bin/p20"));
    EXPECT_TRUE(tool.bundleIdentifier.isEmpty());
    // The tool's only window is out of the taskbar, and the tool comes out as Accessory.
    EXPECT_EQ(tool.activationPolicy, ActivationPolicy::Accessory);

    // Windows naming no process go together by class.
    EXPECT_EQ(apps[2].application.localizedName, "Remote");
    EXPECT_EQ(apps[2].application.processIdentifier, 0);
    EXPECT_EQ(apps[2].windows, (std::vector<quint32>{4, 6}));
    EXPECT_EQ(apps[3].application.localizedName, "Untitled thing");
    EXPECT_EQ(apps[4].application.bundleIdentifier, "viewer");
    // Entries without an icon fall back to the window's; the editor's has one.
    EXPECT_EQ(iconsAsked, (std::vector<quint32>{2, 4, 5, 7}));
}

TEST_F(platformWorkspaceFiles, WithoutAnXServerNoApplicationsRunButFilesStillWork) {
    // With DISPLAY emptied, create() has no X display, logs the one line checked below, and lists
    // no running applications.
    test::ScopedEnvVar display("DISPLAY", QString());
    test::LogCapture log;
    const std::unique_ptr<XdgWorkspace> workspace = XdgWorkspace::create();
    EXPECT_EQ(
        log.lines(),
        (QStringList{"Workspace: there is no X display; running applications are not listed"}));
    EXPECT_TRUE(workspace->runningApplications().empty());
    EXPECT_FALSE(workspace->frontmostApplication().has_value());
    // Finding desktop entries does not need the display.
    EXPECT_EQ(workspace->fullPathForApplication("Konsole"), sys("kde/konsole.desktop"));
}

// xdg-open and gio start even with no browser or viewer on the computer, then end saying so:
// that end is posted with what was asked, so the asker can tell the user.
TEST_F(platformWorkspaceFiles, AnOpenerThatFindsNothingIsPostedWithWhatWasAsked) {
    write(root() + "/notes.txt", "notes");
    const QString notes = root() + "/notes.txt";
    const QUrl page("https://example.org/calendar");
    const QUrl section(QUrl::fromLocalFile(notes).toString() + "#top");
    struct Case {
        QStringList installed;
        QUrl asked;  // a file: URL without fragment is opened as the file
        int exitStatus;
        bool posted;
    };
    // The fake ends the opener with these statuses. A nonzero status, or −1 for a crash, posts the
    // asked URL and logs one line; 0 posts nothing.
    const Case cases[] = {
        {{"xdg-open"}, page, 3, true},  // xdg-open: no tool found
        {{"xdg-open"}, page, 0, false}, {{"xdg-open"}, QUrl::fromLocalFile(notes), 4, true},
        {{"gio"}, section, 2, true},    {{"gio"}, page, -1, true},  // the opener crashed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.toString().toStdString() + " with " +
                     c.installed.join(',').toStdString());
        launcher.installed = c.installed;
        launcher.launches.clear();
        XdgWorkspace workspace(nullptr, launcher);
        std::vector<QVariant> posted;
        const Observation observing = workspace.notificationCenter().addObserver(
            WorkspaceDidNotOpenNotification, QVariant(),
            [&](const Notification& note) { posted.push_back(note.object); });
        test::LogCapture log;
        // A file: URL without a fragment goes through openFile. One with a fragment, or any other
        // URL, goes through openURL.
        if (c.asked.isLocalFile() && !c.asked.hasFragment()) {
            ASSERT_TRUE(workspace.openFile(c.asked.toLocalFile()));
        } else {
            ASSERT_TRUE(workspace.openURL(c.asked));
        }
        ASSERT_EQ(launcher.launches.size(), 1u);
        // The fake keeps the end callback, and the test calls it by hand to play the opener's end.
        ASSERT_TRUE(launcher.launches[0].ended) << "the opener is watched";
        EXPECT_TRUE(posted.empty()) << "nothing is said before it ends";
        // The notification is posted during this call, so it can be checked at once.
        launcher.launches[0].ended(c.exitStatus);
        EXPECT_EQ(posted,
                  c.posted ? std::vector<QVariant>{QVariant(c.asked)} : std::vector<QVariant>{});
        EXPECT_EQ(log.lines().size(), c.posted ? 1 : 0);
    }

    // An opener that ends after its workspace is gone is let go quietly.
    launcher.installed = {"xdg-open"};
    launcher.launches.clear();
    {
        XdgWorkspace workspace(nullptr, launcher);
        ASSERT_TRUE(workspace.openURL(page));
    }
    // The workspace is already destroyed when its opener's end comes in; this must neither post
    // nor fail.
    launcher.launches[0].ended(3);
}

// The real launcher reports how a watched program ended, and says at once when one cannot run.
TEST(platformProcessLauncher, AWatchedProgramReportsHowItEnded) {
    struct Case {
        QString program;
        QStringList arguments;
        bool started;
        int exitStatus;
    };
    const Case cases[] = {
        {"/bin/sh", {"-c", "exit 0"}, true, 0},
        {"/bin/sh", {"-c", "exit 3"}, true, 3},
        {"/bin/sh", {"-c", "kill -9 $$"}, true, -1},
        {"/nonexistent/opener", {}, false, 0},
    };
    // This launcher starts real processes. A killed shell reports −1, and a program that cannot
    // start returns false.
    SystemProcessLauncher launcher;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.program + " " + c.arguments.join(' ')).toStdString());
        std::optional<int> ended;
        test::LogCapture log;
        EXPECT_EQ(
            launcher.startWatched(c.program, c.arguments, [&](int status) { ended = status; }),
            c.started);
        if (c.started) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 30'000));
            EXPECT_EQ(ended, c.exitStatus);
        } else {
            EXPECT_EQ(log.lines().size(), 1) << "one log line";
            // Handling pending events gives a wrongly queued callback the chance to arrive before
            // the check.
            QCoreApplication::processEvents();
            EXPECT_FALSE(ended.has_value());
        }
    }
}

}  // namespace
}  // namespace talvor::platform
