// Where the program loads its code from: never a library from the folder it is started in, and
// its modules from one folder only: the build tree that built it (known by its id), else its own
// library folder as installed or moved. Libraries planted where it must not look leave a mark
// when loaded (planted/PlantedLibrary.cpp).
#include "RunningTalvor.h"
#include "kit/KitPaths.h"
#include "platform/Paths.h"
#include "platform/ProgramModule.h"
#include "support/ElfSearchPath.h"
#include "support/SkipInCI.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

namespace talvor {
namespace {

// The folder the planted libraries of a test mark when they are loaded.
class PlantedMarks {
  public:
    PlantedMarks() : variable_("TALVOR_PLANTED_MARKS", folder_.path()) {}
    // Where each planted library that was loaded was loaded from.
    QStringList loaded() const {
        QStringList from;
        for (const QFileInfo& mark : QDir(folder_.path()).entryInfoList(QDir::Files)) {
            QFile f(mark.absoluteFilePath());
            from << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll())
                                                 : mark.fileName());
        }
        return from;
    }

  private:
    QTemporaryDir folder_;
    test::ScopedEnvVar variable_;
};

// The libraries `program` needs, by the names it asks for them, but our own and the C and C++
// runtimes (which the planted library needs itself).
QStringList librariesNeededBy(const QString& program) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    if (!ldd.waitForFinished(60000)) {
        return {};
    }
    QStringList names;
    for (const QString& line : QString::fromUtf8(ldd.readAllStandardOutput()).split('\n')) {
        const QString name = line.trimmed().section(QLatin1Char(' '), 0, 0);
        bool runtime = false;
        for (const char* left : {"linux-vdso", "ld-linux", "libtalvor_", "libc.so", "libm.so",
                                 "libgcc_s", "libstdc++"}) {
            runtime = runtime || name.startsWith(QLatin1String(left));
        }
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !runtime) {
            names << name;
        }
    }
    return names;
}

// Started in a folder that holds a library under each name it needs, the program loads none
// of them: an empty entry of a search path would be that folder.
TEST(appLoadPlaces, TheProgramLoadsNoLibraryFromTheFolderItIsStartedIn) {
    const PlantedMarks marks;
    const QStringList needed = librariesNeededBy(QStringLiteral(TALVOR_EXECUTABLE));
    ASSERT_FALSE(needed.filter(QStringLiteral("libplist-")).isEmpty())
        << needed.join(QLatin1Char(' ')).toStdString();
    QTemporaryDir started;
    for (const QString& name : needed) {
        ASSERT_TRUE(QFile::link(QStringLiteral(TALVOR_PLANTED_LIBRARY), started.filePath(name)));
    }

    QProcess program;
    program.setWorkingDirectory(started.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TALVOR_EXECUTABLE), {QStringLiteral("--version")});
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString said = QString::fromUtf8(program.readAll());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Talvor Pro "))) << said.toStdString();
    const QStringList loaded = marks.loaded();
    EXPECT_TRUE(loaded.isEmpty()) << "loaded " << loaded.join(QLatin1Char(' ')).toStdString();
}

// No program or library the build makes (the program, its libraries and modules, the tests)
// searches a folder relative to where it is started: every entry of its search path is
// absolute or relative to the file itself.
TEST(appLoadPlaces, NoProgramOrLibraryOfTheBuildSearchesTheFolderItIsStartedIn) {
    const QMap<QString, QStringList> searched =
        test::searchPathsBelow(QStringLiteral(TALVOR_BINARY_DIR));
    for (const QString& built :
         {QStringLiteral(TALVOR_EXECUTABLE), QStringLiteral(TALVOR_TEST_DRIVER),
          QStringLiteral(TALVOR_MEDIA_MODULE_FILE), QStringLiteral(TALVOR_NETWORK_MODULE_FILE),
          QCoreApplication::applicationFilePath()}) {
        EXPECT_TRUE(searched.contains(built)) << built.toStdString() << " was not checked";
    }
    if (TALVOR_ROOMS_SHARED) {
        EXPECT_FALSE(searched.keys().filter(QStringLiteral("/libtalvor_kit.so")).isEmpty());
    }
    QStringList relative;
    for (auto it = searched.cbegin(); it != searched.cend(); ++it) {
        for (const QString& entry : it.value()) {
            if (test::searchesTheStartingFolder(entry)) {
                relative << it.key() + QStringLiteral(" searches '") + entry +
                                QStringLiteral("' in ") + it.value().join(QLatin1Char(':'));
            }
        }
    }
    EXPECT_TRUE(relative.isEmpty()) << relative.join(QLatin1Char('\n')).toStdString();
}

// Where a case puts a module: the program's own library folder, the module's folder in a build
// tree laid out around the program (relative to the home), the configured prefix's library
// folder.
enum class Where { Own, Build, Prefix };
// What it puts there: a planted library, a file that is no library, the module itself.
enum class What { Planted, Broken, Real };
struct Placed {
    Where where;
    What what;
};
enum class Id { None, Ours, Another };

struct Case {
    const char* what;
    // Where the copy of the program lies in the home, which also holds an empty CMakeCache.txt.
    const char* program;
    // The id file at the home's top: none, a copy of the build tree's, or another build's.
    Id id;
    std::vector<Placed> placed;
    // Whether the program opens its modules.
    bool opens;
};

struct Module {
    QString file;   // the module as built
    QString build;  // its folder in the build tree, relative to the tree's top
    QString name() const { return QFileInfo(file).fileName(); }
};

const Module kModules[] = {
    {QStringLiteral(TALVOR_MEDIA_MODULE_FILE),
     QDir(QStringLiteral(TALVOR_BINARY_DIR))
         .relativeFilePath(QFileInfo(QStringLiteral(TALVOR_MEDIA_MODULE_FILE)).path())},
    {QStringLiteral(TALVOR_NETWORK_MODULE_FILE),
     QDir(QStringLiteral(TALVOR_BINARY_DIR))
         .relativeFilePath(QFileInfo(QStringLiteral(TALVOR_NETWORK_MODULE_FILE)).path())},
};

// Where a copy of the program lies in its home: where a move places it, and where the build
// puts it in a build tree.
constexpr const char* kMoved = ".local/lib/talvor-pro/bin/talvor-test-driver";
constexpr const char* kInTree = "tests/app/talvor-test-driver";

// A copy of the program (the test driver) in a home of its own, with modules placed around it
// as a case says, started to open its media and network modules.
class ModulesAround {
  public:
    ModulesAround(const Case& c, const QString& prefixFolder)
        : home_(platform::Paths::homeDir()),
          program_(home_ + QLatin1Char('/') + QLatin1String(c.program)) {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(program_).path()));
        EXPECT_TRUE(QFile::copy(QStringLiteral(TALVOR_TEST_DRIVER), program_));
        write(home_ + QStringLiteral("/CMakeCache.txt"), QByteArray());
        const QString idFile = home_ + QLatin1Char('/') + QLatin1String(kit::kBuildTreeIdFile);
        if (c.id == Id::Ours) {
            EXPECT_TRUE(QFile::copy(
                QStringLiteral(TALVOR_BINARY_DIR "/") + QLatin1String(kit::kBuildTreeIdFile),
                idFile));
        } else if (c.id == Id::Another) {
            write(idFile, QByteArray(64, 'f') + '\n');
        }
        for (const Placed& placed : c.placed) {
            for (const Module& module : kModules) {
                const QString folder =
                    placed.where == Where::Own     ? platform::programLibraryFolder(program_)
                    : placed.where == Where::Build ? home_ + QLatin1Char('/') + module.build
                                                   : prefixFolder;
                const QString file = folder + QLatin1Char('/') + module.name();
                EXPECT_TRUE(QDir().mkpath(folder));
                QFile::remove(file);  // the prefix's plant serves every case
                if (placed.what == What::Broken) {
                    write(file, "not a library");
                } else {
                    EXPECT_TRUE(QFile::copy(placed.what == What::Planted
                                                ? QStringLiteral(TALVOR_PLANTED_LIBRARY)
                                                : module.file,
                                            file))
                        << file.toStdString();
                }
            }
        }
    }

    // Starts the copy (through `launcher` when given, which starts $TALVOR_LAUNCHED_PROGRAM)
    // and answers what it said once it tried both modules.
    QString open(const QString& launcher) const {
        const test::ScopedEnvVar program("TALVOR_LAUNCHED_PROGRAM", program_);
        test::RunningTalvor app(test::RunningTalvor::Offscreen,
                                test::DriverAction{QStringLiteral("modules-check")},
                                launcher.isEmpty() ? program_ : launcher);
        EXPECT_TRUE(app.waitFor("test network module ")) << app.log();
        return QString::fromUtf8(app.output());
    }

  private:
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }

    QString home_;
    QString program_;
};

// Lays each case out in a home of its own and starts its copy of the program: it opens its
// modules or not as the case says, loads no planted library, and says when a module of its own
// that does not load is the end of the search.
void expectEachCase(std::span<const Case> cases, const QString& prefixFolder = QString(),
                    const QString& launcher = QString()) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::XdgSandbox sandbox;
        const PlantedMarks marks;
        const QString said = ModulesAround(c, prefixFolder).open(launcher);
        for (const char* module : {"media", "network"}) {
            const QString line =
                QStringLiteral("test %1 module %2")
                    .arg(QLatin1String(module),
                         c.opens ? QStringLiteral("loaded") : QStringLiteral("missing"));
            EXPECT_TRUE(said.contains(line)) << line.toStdString() << "\n" << said.toStdString();
        }
        const QStringList planted = marks.loaded();
        EXPECT_TRUE(planted.isEmpty()) << "loaded " << planted.join(QLatin1Char(' ')).toStdString();
        if (std::any_of(c.placed.begin(), c.placed.end(),
                        [](const Placed& placed) { return placed.what == What::Broken; })) {
            EXPECT_EQ(said.count(QStringLiteral("and no other copy is tried")), 2)
                << said.toStdString();
        }
    }
}

// A copy of the program opens its modules only from the build tree that built it, known by its
// id, or else from its own library folder; a module of its own that does not load is not looked
// for anywhere else.
TEST(appLoadPlaces, TheProgramOpensItsModulesFromItsOwnFolderOnly) {
    const Case cases[] = {
        {"a copy in a home with an empty CMakeCache.txt",
         "bin/talvor-test-driver",
         Id::None,
         {{Where::Build, What::Planted}},
         false},
        {"a copy in another build's tree",
         kInTree,
         Id::Another,
         {{Where::Build, What::Planted}},
         false},
        {"a moved copy whose modules do not load",
         kMoved,
         Id::None,
         {{Where::Own, What::Broken}, {Where::Build, What::Planted}},
         false},
        {"a copy in the tree that built it, whose modules do not load",
         kInTree,
         Id::Ours,
         {{Where::Build, What::Broken}, {Where::Own, What::Planted}},
         false},
        {"a copy in the tree that built it", kInTree, Id::Ours, {{Where::Build, What::Real}}, true},
        {"a moved copy", kMoved, Id::None, {{Where::Own, What::Real}}, true},
    };
    expectEachCase(cases);
}

// The folders of the configured prefix, where another install of the program may lie, are no
// place of a program built elsewhere, moved or in its build tree. A folder of it (the library
// folder unless said) is planted into in a mount namespace of the program's own: a launcher
// script lays the planted files over the folder that lies there and starts the program.
class PrefixPlant {
  public:
    explicit PrefixPlant(QString folder = QStringLiteral(TALVOR_INSTALL_FULL_LIBDIR "/talvor"))
        : folder_(std::move(folder)) {
        QString lower = folder_;
        while (!QFileInfo(lower).isDir()) {
            lower = QFileInfo(lower).path();
        }
        lower_ = lower;
        const QString upper = scratch_.filePath(QStringLiteral("upper"));
        const QString work = scratch_.filePath(QStringLiteral("work"));
        planted_ = upper + folder_.mid(lower.size());
        QDir().mkpath(planted_);
        QDir().mkpath(work);
        launcher_ = scratch_.filePath(QStringLiteral("launch"));
        QFile script(launcher_);
        if (script.open(QIODevice::WriteOnly)) {
            script.write(QStringLiteral("#!/bin/sh\n"
                                        "exec unshare --user --map-root-user --mount sh -c "
                                        "'mount -t overlay overlay -o \"lowerdir=$1,upperdir=$2,"
                                        "workdir=$3\" \"$1\" && shift 3 && exec \"$@\"' "
                                        "sh \"%1\" \"%2\" \"%3\" "
                                        "${TALVOR_LAUNCHED_PROGRAM:+\"$TALVOR_LAUNCHED_PROGRAM\"} "
                                        "\"$@\"\n")
                             .arg(lower, upper, work)
                             .toUtf8());
            script.close();
            script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        }
    }
    // Why the plant cannot be made here; empty when it can.
    QString unavailable() const {
        if (lower_ == QLatin1String("/")) {
            return QStringLiteral("nothing of %1 lies here but /").arg(folder_);
        }
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(launcher_, {QStringLiteral("test"), QStringLiteral("-d"), folder_});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
            return QStringLiteral("no mount namespace with an overlay: ") +
                   QString::fromUtf8(probe.readAll());
        }
        return QString();
    }
    // Where the prefix's folder, as the program sees it, is planted into.
    const QString& planted() const { return planted_; }
    const QString& launcher() const { return launcher_; }

  private:
    const QString folder_;
    QTemporaryDir scratch_;
    QString lower_;
    QString planted_;
    QString launcher_;
};

TEST(appLoadPlaces, TheProgramOpensNoModuleFromTheConfiguredPrefix) {
    const PrefixPlant prefix;
    if (const QString why = prefix.unavailable(); !why.isEmpty()) {
        test::maySkipInCI("a container may forbid user and mount namespaces");
        GTEST_SKIP() << why.toStdString();
    }
    const Case cases[] = {
        {"a copy in the tree that built it, without its modules",
         kInTree,
         Id::Ours,
         {{Where::Prefix, What::Planted}},
         false},
        {"a moved copy without its modules",
         kMoved,
         Id::None,
         {{Where::Prefix, What::Planted}},
         false},
        {"a moved copy whose modules do not load",
         kMoved,
         Id::None,
         {{Where::Own, What::Broken}, {Where::Prefix, What::Planted}},
         false},
    };
    expectEachCase(cases, prefix.planted(), prefix.launcher());
}

// The service key file (Info.plist) is read from the program's own data folder only, by the
// rule of its modules: the build tree's data folder for a copy in the tree that built it, else
// the one beside the copy. The configured data folder, where another install's key may lie,
// is never read: with no key of its own the copy says where it looked, and that it has none.
TEST(appLoadPlaces, TheProgramReadsItsKeyFileFromItsOwnDataFolderOnly) {
    const PrefixPlant prefix(QStringLiteral(TALVOR_INSTALL_FULL_DATADIR "/talvor"));
    if (const QString why = prefix.unavailable(); !why.isEmpty()) {
        test::maySkipInCI("a container may forbid user and mount namespaces");
        GTEST_SKIP() << why.toStdString();
    }
    const auto write = [](const QString& path, const char* apiKey) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        // Without a key the host refuses the entry and says so: a file read is seen.
        f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<plist version=\"1.0\"><dict><key>Trellis</key><dict>%1"
                               "<key>Kits</key><array/></dict></dict></plist>\n")
                    .arg(apiKey != nullptr ? QStringLiteral("<key>APIKey</key><string>%1</string>")
                                                 .arg(QLatin1String(apiKey))
                                           : QString())
                    .toUtf8());
    };
    // The installed one: refused when read.
    write(prefix.planted() + QStringLiteral("/Info.plist"), nullptr);
    // The data folder beside the program in the build tree, relative to the tree's top.
    const QString treeData =
        QDir(QStringLiteral(TALVOR_BINARY_DIR))
            .relativeFilePath(platform::Paths::shareDirOf(QStringLiteral(TALVOR_EXECUTABLE)));
    struct KeyCase {
        const char* what;
        const char* program;
        Id id;
        bool ownKey;
    };
    const KeyCase cases[] = {
        {"a moved copy with a key of its own", kMoved, Id::None, true},
        {"a moved copy without one", kMoved, Id::None, false},
        {"a copy in the tree that built it, with the tree's key", kInTree, Id::Ours, true},
        {"a copy in the tree that built it, without one", kInTree, Id::Ours, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const test::XdgSandbox sandbox;
        const QString home = platform::Paths::homeDir();
        const QString program = home + QLatin1Char('/') + QLatin1String(c.program);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TALVOR_TEST_DRIVER), program));
        if (c.id == Id::Ours) {
            ASSERT_TRUE(QFile::copy(
                QStringLiteral(TALVOR_BINARY_DIR "/") + QLatin1String(kit::kBuildTreeIdFile),
                home + QLatin1Char('/') + QLatin1String(kit::kBuildTreeIdFile)));
        }
        const QString own = (c.id == Id::Ours ? home + QLatin1Char('/') + treeData
                                              : platform::Paths::shareDirOf(program)) +
                            QStringLiteral("/talvor/Info.plist");
        if (c.ownKey) {
            write(own, "its own key");
        }
        const test::ScopedEnvVar launched("TALVOR_LAUNCHED_PROGRAM", program);
        test::RunningTalvor app(test::RunningTalvor::Offscreen,
                                test::DriverAction{QStringLiteral("nothing")}, prefix.launcher());
        ASSERT_TRUE(app.waitFor("test launch finished")) << app.log();
        const QString said = QString::fromUtf8(app.output());
        const QString off = QStringLiteral("Crash reports and usage statistics are off");
        if (c.ownKey) {
            EXPECT_FALSE(said.contains(off)) << said.toStdString();
        } else {
            EXPECT_TRUE(said.contains(off + QStringLiteral(": no service key is installed (") +
                                      own + QLatin1Char(' ')))
                << own.toStdString() << "\n"
                << said.toStdString();
        }
        EXPECT_EQ(said.count(off), c.ownKey ? 0 : 1) << said.toStdString();
    }
}

}  // namespace
}  // namespace talvor
