// Where the program loads its code from: never a library from the folder it is started in.
// Libraries planted where it must not look leave a mark when loaded (planted/PlantedLibrary.cpp).
#include "support/ElfSearchPath.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace talvor
