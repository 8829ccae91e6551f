#include "platform/FolderWatcher.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace talvor::platform {
namespace {

using test::LogCapture;
using test::XdgSandbox;

void write(const QString& path, QIODevice::OpenMode mode, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(mode));
    f.write(bytes);
}

// Every way a file in a watched folder changes is reported with its name, and at once by
// poll(), before the event loop runs: an edit in place as much as a new file or a rename.
TEST(platformFolderWatcher, EveryChangeOfAFileIsReportedByName) {
    XdgSandbox sandbox;
    const QString folder = sandbox.root() + QStringLiteral("/cal");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString a = folder + QStringLiteral("/a.ics");
    write(a, QIODevice::WriteOnly, "A");
    FolderWatcher watcher;
    EXPECT_TRUE(watcher.setFolders({folder}).isEmpty());
    EXPECT_TRUE(watcher.seesEveryChange(folder));
    QStringList seen;
    QObject::connect(&watcher, &FolderWatcher::changed, [&](const QString& f, const QString& name) {
        EXPECT_EQ(f, folder);
        seen << name;
    });
    struct Case {
        const char* name;
        std::function<void()> change;
        QString reported;
    };
    const Case cases[] = {
        {"a new file", [&] { write(folder + "/b.ics", QIODevice::WriteOnly, "B"); }, "b.ics"},
        {"an edit in place", [&] { write(a, QIODevice::ReadWrite, "Z"); }, "a.ics"},
        {"an append", [&] { write(a, QIODevice::Append, "more"); }, "a.ics"},
        {"a rename over it",
         [&] {
             write(folder + "/.a.tmp", QIODevice::WriteOnly, "new");
             ASSERT_EQ(std::rename(QFile::encodeName(folder + "/.a.tmp").constData(),
                                   QFile::encodeName(a).constData()),
                       0);
         },
         "a.ics"},
        {"a removal", [&] { QFile::remove(a); }, "a.ics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        c.change();
        watcher.poll();
        EXPECT_TRUE(seen.contains(c.reported)) << seen.join(',').toStdString();
    }

    // The folder itself going away, removed or renamed, is reported without a name; a folder
    // made again under its name is watched at once, not the one renamed away.
    const QString old = folder + QStringLiteral(".old");
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "renamed" : "removed");
        seen.clear();
        if (renamed) {
            ASSERT_TRUE(QDir().rename(folder, old));
            ASSERT_TRUE(QDir().mkpath(folder));
        } else {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
        watcher.poll();
        EXPECT_TRUE(seen.contains(QString())) << seen.join(',').toStdString();
        EXPECT_EQ(watcher.seesEveryChange(folder), renamed);
        if (renamed) {
            seen.clear();
            write(old + "/c.ics", QIODevice::WriteOnly, "C");
            write(folder + "/d.ics", QIODevice::WriteOnly, "D");
            watcher.poll();
            seen.removeDuplicates();
            EXPECT_EQ(seen, QStringList{"d.ics"}) << "the folder now at the path, not the old one";
        }
    }
}

// A watched folder's path may lead through links (a calendars folder kept on another disk, a
// data folder moved and linked back). Pointed elsewhere, the folder now at the path is watched
// at once and the change reported without a name; the folder left behind is no longer heard.
// Its permissions changing is reported the same way: what it shows may change with them.
TEST(platformFolderWatcher, AWatchFollowsItsPathThroughALinkPointedElsewhere) {
    XdgSandbox sandbox;
    const QString root = sandbox.root();
    for (const char* place : {"/a/cal", "/b/cal"}) {
        ASSERT_TRUE(QDir().mkpath(root + QLatin1String(place)));
    }
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/a"), root + QStringLiteral("/data")));
    const QString folder = root + QStringLiteral("/data/cal");
    FolderWatcher watcher;
    EXPECT_TRUE(watcher.setFolders({folder}).isEmpty());
    QStringList seen;
    QObject::connect(&watcher, &FolderWatcher::changed, [&](const QString& f, const QString& name) {
        EXPECT_EQ(f, folder);
        seen << name;
    });

    // As `ln -sfn` does it: a new link renamed over the old one.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/b"), root + QStringLiteral("/data.new")));
    ASSERT_EQ(std::rename(QFile::encodeName(root + QStringLiteral("/data.new")).constData(),
                          QFile::encodeName(root + QStringLiteral("/data")).constData()),
              0);
    watcher.poll();
    EXPECT_EQ(seen, QStringList{QString()});
    EXPECT_TRUE(watcher.seesEveryChange(folder));
    seen.clear();
    write(root + "/a/cal/old.ics", QIODevice::WriteOnly, "A");
    write(root + "/b/cal/new.ics", QIODevice::WriteOnly, "B");
    watcher.poll();
    seen.removeDuplicates();
    EXPECT_EQ(seen, QStringList{"new.ics"}) << "the folder now at the path, not the old one";

    seen.clear();
    ASSERT_TRUE(QFile::setPermissions(root + "/b/cal", QFileDevice::ReadOwner));
    watcher.poll();
    EXPECT_EQ(seen, QStringList{QString()});
    seen.clear();
    ASSERT_TRUE(QFile::setPermissions(
        root + "/b/cal", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    write(root + "/b/cal/new.ics", QIODevice::WriteOnly, "B2");
    watcher.poll();
    seen.removeDuplicates();
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QString(), "new.ics"}));
}

TEST(platformFolderWatcher, AFolderThatCannotBeWatchedIsGivenBackWithOneLogLine) {
    XdgSandbox sandbox;
    LogCapture log;
    FolderWatcher watcher;
    const QStringList missing{sandbox.root() + QStringLiteral("/gone1"),
                              sandbox.root() + QStringLiteral("/gone2")};
    EXPECT_EQ(watcher.setFolders(missing).size(), 2);
    EXPECT_EQ(watcher.setFolders(missing).size(), 2);
    EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(watcher.seesEveryChange(missing.first()));
}

}  // namespace
}  // namespace talvor::platform
