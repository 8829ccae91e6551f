// An install into a staging folder, as a packager makes one (`cmake --install` with DESTDIR),
// and its removal through the `uninstall` target.
#include "RunningTalvor.h"
#include "kit/network/NetworkModule.h"
#include "platform/LocationService.h"
#include "platform/MediaBackend.h"
#include "platform/Printing.h"
#include "platform/SpeechEngine.h"
#include "platform/WebClient.h"
#include "prefs/BoardingWinController.h"
#include "support/ElfSearchPath.h"
#include "support/QtPrinters.h"
#include "support/SkipInCI.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <optional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALVOR_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TALVOR_TEST_SANITIZED 1
#endif
#endif
#ifndef TALVOR_TEST_SANITIZED
#define TALVOR_TEST_SANITIZED 0
#endif

namespace talvor {
namespace {

const QString kId = QStringLiteral("com.larkspindle.TalvorPro");

struct Run {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end with DESTDIR set; nullopt when it could not be started.
std::optional<Run> run(const QString& program, const QStringList& args, const QString& destdir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), destdir);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(300000)) {
        return std::nullopt;
    }
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
               QString::fromUtf8(p.readAll())};
}

// The build tree's install manifest and the record of where the install went are rewritten by
// every install: those of an install a user made before the test are put back.
class KeptManifest {
  public:
    KeptManifest() {
        for (const QString& path : {QStringLiteral(TALVOR_BINARY_DIR "/install_manifest.txt"),
                                    QStringLiteral(TALVOR_BINARY_DIR "/install_place.cmake")}) {
            QFile f(path);
            kept_.append(
                {path, f.open(QIODevice::ReadOnly) ? std::optional(f.readAll()) : std::nullopt});
        }
    }
    ~KeptManifest() {
        for (const auto& [path, saved] : kept_) {
            if (!saved) {
                QFile::remove(path);
                continue;
            }
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                f.write(*saved);
            }
        }
    }
    KeptManifest(const KeptManifest&) = delete;
    KeptManifest& operator=(const KeptManifest&) = delete;

  private:
    QList<std::pair<QString, std::optional<QByteArray>>> kept_;
};

// `cmake --install` of the build tree into a staging folder of its own.
struct StagingInstall {
    StagingInstall()
        : installed(run(QStringLiteral(TALVOR_CMAKE),
                        {QStringLiteral("--install"), QStringLiteral(TALVOR_BINARY_DIR)},
                        stage.path())) {}
    QString prefix() const { return stage.path() + QStringLiteral(TALVOR_INSTALL_PREFIX); }
    // Where desktops look: the menu entry, the metadata, the icons.
    QString dataRoot() const {
        return stage.path() + QStringLiteral(TALVOR_INSTALL_FULL_DATAROOTDIR);
    }
    // The program's own data, in the data folder the build was configured with.
    QString programData() const {
        return stage.path() + QStringLiteral(TALVOR_INSTALL_FULL_DATADIR "/talvor");
    }

    QTemporaryDir stage;
    const KeptManifest manifest;
    const std::optional<Run> installed;
};

QStringList filesBelow(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

// The desktop tools are Debian packages of their own: without one the test says which
// package brings it, and skips.
TEST(appInstall, AStagingInstallIsValidForTheDesktopAndTheUninstallRemovesIt) {
    const QString desktopValidate =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (desktopValidate.isEmpty()) {
        GTEST_SKIP() << "desktop-file-validate is missing (Debian package desktop-file-utils): "
                        "the menu entry cannot be checked";
    }
    if (appstream.isEmpty()) {
        GTEST_SKIP() << "appstreamcli is missing (Debian package appstream): the metadata "
                        "cannot be checked";
    }
    const QString hicolorIndex = QStringLiteral("/usr/share/icons/hicolor/index.theme");
    if (!QFileInfo::exists(hicolorIndex)) {
        GTEST_SKIP() << hicolorIndex.toStdString()
                     << " is missing (Debian package hicolor-icon-theme): the icon cannot be "
                        "looked up as a desktop does";
    }

    const StagingInstall staging;
    ASSERT_TRUE(staging.installed);
    ASSERT_EQ(staging.installed->exitCode, 0) << staging.installed->output.toStdString();
    const QTemporaryDir& stage = staging.stage;
    const QString prefix = staging.prefix();
    const QString share = staging.dataRoot();

    // The menu entry: valid, and both its Exec and TryExec name the installed program.
    const QString entry =
        share + QStringLiteral("/applications/") + kId + QStringLiteral(".desktop");
    const auto validEntry = run(desktopValidate, {entry}, stage.path());
    ASSERT_TRUE(validEntry);
    EXPECT_EQ(validEntry->exitCode, 0) << validEntry->output.toStdString();
    EXPECT_FALSE(validEntry->output.contains(QStringLiteral("error")))
        << validEntry->output.toStdString();
    QSettings keys(entry, QSettings::IniFormat);
    keys.beginGroup(QStringLiteral("Desktop Entry"));
    const QString program = keys.value(QStringLiteral("TryExec")).toString();
    EXPECT_EQ(keys.value(QStringLiteral("Exec")).toString(), program);
    EXPECT_TRUE(QFileInfo(stage.path() + program).isExecutable()) << program.toStdString();

    // The metadata software centres read, offline.
    const QString metainfo =
        share + QStringLiteral("/metainfo/") + kId + QStringLiteral(".metainfo.xml");
    const auto validMetainfo =
        run(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo},
            stage.path());
    ASSERT_TRUE(validMetainfo);
    EXPECT_EQ(validMetainfo->exitCode, 0) << validMetainfo->output.toStdString();

    // The man page is there and groff reads it without a warning.
    const QString manPage =
        stage.path() + QStringLiteral(TALVOR_INSTALL_FULL_MANDIR "/man1/talvor.1");
    ASSERT_TRUE(QFileInfo::exists(manPage));
    if (const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
        !groff.isEmpty()) {
        const auto read = run(
            groff, {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"), manPage},
            stage.path());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->exitCode, 0);
        EXPECT_TRUE(read->output.isEmpty()) << read->output.toStdString();
    }

    // The icon, looked up by the entry's name in the hicolor theme of the staging folder
    // (whose index the hicolor-icon-theme package gives a desktop), at every size.
    const QString icons = share + QStringLiteral("/icons");
    ASSERT_TRUE(QFile::copy(hicolorIndex, icons + QStringLiteral("/hicolor/index.theme")));
    QIcon::setThemeSearchPaths({icons});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const QString iconName = keys.value(QStringLiteral("Icon")).toString();
    EXPECT_EQ(iconName, kId);
    const QIcon icon = QIcon::fromTheme(iconName);
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(48, 48).isNull());
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString png =
            icons + QStringLiteral("/hicolor/%1x%1/apps/").arg(size) + kId + QStringLiteral(".png");
        EXPECT_EQ(QImage(png).size(), QSize(size, size)) << png.toStdString();
    }
    EXPECT_FALSE(
        QImage(icons + QStringLiteral("/hicolor/scalable/apps/") + kId + QStringLiteral(".svg"))
            .isNull());
    QFile::remove(icons + QStringLiteral("/hicolor/index.theme"));

    // The welcome window's pictures: the program's own windows rendered at build time, each
    // shown whole by its page from the installed data.
    {
        test::ScopedEnvVar data{"TALVOR_SYSTEM_DATA_DIR", staging.programData()};
        std::unique_ptr<BoardingWinController> welcome = BoardingWinController::init({});
        ASSERT_NE(welcome, nullptr);
        for (int page = 0; page < BoardingWinController::kPages; ++page) {
            SCOPED_TRACE(page);
            welcome->pageControlDidSelectPageAtIndex(page);
            const QImage shown =
                welcome->currImg()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
            const QString file = staging.programData() + QStringLiteral("/Onboarding/") +
                                 BoardingWinController::pictureName(page);
            const QImage picture = QImage(file).convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(picture.size(), OnboardingPictures::kSize) << file.toStdString();
            EXPECT_EQ(shown, picture);
            // A window, not a plain field: many colours.
            QSet<QRgb> colours;
            for (int y = 0; y < picture.height(); y += 4) {
                for (int x = 0; x < picture.width(); x += 4) {
                    colours.insert(picture.pixel(x, y));
                }
            }
            EXPECT_GT(colours.size(), 20);
        }
    }

    // The installed program answers from there.
    const auto version = run(stage.path() + program, {QStringLiteral("--version")}, QString());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->exitCode, 0) << version->output.toStdString();
    EXPECT_TRUE(version->output.startsWith(QStringLiteral("Talvor Pro ")))
        << version->output.toStdString();

    // The removal takes every file the install placed, and our folders with them.
    const auto removed = run(QStringLiteral(TALVOR_CMAKE),
                             {QStringLiteral("--build"), QStringLiteral(TALVOR_BINARY_DIR),
                              QStringLiteral("--target"), QStringLiteral("uninstall")},
                             stage.path());
    ASSERT_TRUE(removed);
    ASSERT_EQ(removed->exitCode, 0) << removed->output.toStdString();
    EXPECT_EQ(filesBelow(stage.path()), QStringList{});
    for (const QString& ours :
         {staging.programData(), prefix + QStringLiteral("/" TALVOR_INSTALL_LIBDIR "/talvor")}) {
        EXPECT_FALSE(QFileInfo::exists(ours)) << ours.toStdString();
    }
}

// A staged install (DESTDIR) is removed from its stage, whether or not the uninstall is given the
// same DESTDIR, and never from the prefix itself, where a package's own files lie (here a
// temporary prefix that holds an install of its own). Given another stage, the uninstall
// refuses, says which DESTDIR to give, and removes nothing.
TEST(appInstall, AStagedInstallIsRemovedFromItsStageAlone) {
    const KeptManifest manifest;
    const QTemporaryDir prefix;
    const auto install = [&prefix](const QString& stage) {
        return run(QStringLiteral(TALVOR_CMAKE),
                   {QStringLiteral("--install"), QStringLiteral(TALVOR_BINARY_DIR),
                    QStringLiteral("--prefix"), prefix.path()},
                   stage);
    };
    const auto uninstall = [](const QString& stage) {
        return run(QStringLiteral(TALVOR_CMAKE),
                   {QStringLiteral("--build"), QStringLiteral(TALVOR_BINARY_DIR),
                    QStringLiteral("--target"), QStringLiteral("uninstall")},
                   stage);
    };
    // What became of the files that were below `folder`: empty when they are all there, and
    // no other.
    const auto changed = [](const QString& folder, const QStringList& before) {
        const QStringList now = filesBelow(folder);
        const QSet<QString> gone =
            QSet<QString>(before.begin(), before.end()) - QSet<QString>(now.begin(), now.end());
        if (gone.isEmpty() && now.size() == before.size()) {
            return std::string();
        }
        return QStringLiteral("%1 of %2 files gone (%3), %4 now")
            .arg(gone.size())
            .arg(before.size())
            .arg(gone.isEmpty() ? QString() : *gone.begin())
            .arg(now.size())
            .toStdString();
    };
    const auto own = install(QString());
    ASSERT_TRUE(own);
    ASSERT_EQ(own->exitCode, 0) << own->output.toStdString();
    const QStringList prefixFiles = filesBelow(prefix.path());
    ASSERT_FALSE(prefixFiles.isEmpty());

    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "the uninstall given the stage" : "the uninstall without DESTDIR");
        const QTemporaryDir stage;
        const auto staged = install(stage.path());
        ASSERT_TRUE(staged);
        ASSERT_EQ(staged->exitCode, 0) << staged->output.toStdString();
        ASSERT_EQ(filesBelow(stage.path()).size(), prefixFiles.size());
        const auto removed = uninstall(named ? stage.path() : QString());
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->exitCode, 0) << removed->output.toStdString();
        EXPECT_EQ(filesBelow(stage.path()).size(), 0) << "files left in the stage";
        EXPECT_EQ(changed(prefix.path(), prefixFiles), "") << "in the prefix";
    }

    const QTemporaryDir stage;
    const QTemporaryDir another;
    const auto staged = install(stage.path());
    ASSERT_TRUE(staged);
    ASSERT_EQ(staged->exitCode, 0) << staged->output.toStdString();
    const QStringList stagedFiles = filesBelow(stage.path());
    const auto refused = uninstall(another.path());
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->exitCode, 0) << refused->output.toStdString();
    EXPECT_TRUE(refused->output.contains(QStringLiteral("DESTDIR=") + stage.path()))
        << refused->output.toStdString();
    EXPECT_EQ(changed(stage.path(), stagedFiles), "") << "in the stage";
    EXPECT_EQ(changed(prefix.path(), prefixFiles), "") << "in the prefix";
}

// The installed program finds its data where the install put it, whichever data folder the
// build was configured with (CMAKE_INSTALL_DATADIR; the sanitizer build's is not share/): the
// test driver, placed beside the installed program, names the folder the program reads and
// reads a bundled sound from it.
TEST(appInstall, TheInstalledProgramFindsItsDataInTheConfiguredDataFolder) {
    const StagingInstall staging;
    ASSERT_TRUE(staging.installed);
    ASSERT_EQ(staging.installed->exitCode, 0) << staging.installed->output.toStdString();
    ASSERT_TRUE(
        QFileInfo::exists(staging.programData() + QStringLiteral("/LocationsConfig.plist")));
    const QString driver = staging.prefix() + QStringLiteral("/bin/talvor-test-driver");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TALVOR_TEST_DRIVER), driver));

    const test::XdgSandbox sandbox;
    test::RunningTalvor app(test::RunningTalvor::Offscreen,
                            test::DriverAction{QStringLiteral("media-check")}, driver);
    // The folder is named first; the sound's line follows once it is read.
    ASSERT_TRUE(app.waitFor("test media module")) << app.log();
    if (!app.output().contains("test no bundled sound")) {
        ASSERT_TRUE(app.waitFor("test sound ")) << app.log();
    }
    const QString log = QString::fromUtf8(app.output());
    EXPECT_TRUE(log.contains(QStringLiteral("test data folder ") + staging.programData() +
                             QLatin1Char('\n')))
        << app.log();
    EXPECT_TRUE(log.contains(QStringLiteral("test sound ") + staging.programData() +
                             QStringLiteral("/UserSounds/")))
        << app.log();
    EXPECT_FALSE(log.contains(QStringLiteral("bug -- missing"))) << app.log();
    QFile::remove(driver);
}

// The installed program and its libraries carry no test hooks: none names the test driver's
// variables or its deliberate failures, and the driver itself stays in the build tree.
TEST(appInstall, TheInstalledProgramCarriesNoTestHooks) {
    const StagingInstall staging;
    ASSERT_TRUE(staging.installed);
    ASSERT_EQ(staging.installed->exitCode, 0) << staging.installed->output.toStdString();
    const QString prefix = staging.prefix();
    QStringList programs = filesBelow(prefix + QStringLiteral("/bin"));
    ASSERT_TRUE(programs.contains(prefix + QStringLiteral("/bin/talvor")))
        << programs.join(u' ').toStdString();
    EXPECT_EQ(programs.size(), 1) << programs.join(u' ').toStdString();
    programs += filesBelow(prefix + QStringLiteral("/" TALVOR_INSTALL_LIBDIR));
    for (const QString& path : programs) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        for (const char* hook :
             {"TALVOR_TEST", "throwFromEventHandler", "crashFromTestAction", "test-driver"}) {
            EXPECT_FALSE(bytes.contains(hook)) << path.toStdString() << " holds " << hook;
        }
    }
}

// The installed program and its libraries name no folder of the build tree they came from:
// an installed program looks for what it loads beside itself, never in a build folder that
// may be gone, or made again by someone else. Debug information, which names the sources and
// the build, is left out of the search.
TEST(appInstall, TheInstalledProgramNamesNoBuildFolder) {
#if TALVOR_TEST_SANITIZED
    // The sanitizers keep the paths of the build's generated sources (moc's) in the program's
    // data; the g++ build runs this (tests/support/sanitizers/unsanitized-tests).
    test::maySkipInCI("a sanitizer build names its generated sources by their build paths");
    GTEST_SKIP() << "a sanitizer build names its generated sources by their build paths";
#endif
    const StagingInstall staging;
    ASSERT_TRUE(staging.installed);
    ASSERT_EQ(staging.installed->exitCode, 0) << staging.installed->output.toStdString();
    const QString prefix = staging.prefix();
    const QStringList programs = filesBelow(prefix + QStringLiteral("/bin")) +
                                 filesBelow(prefix + QStringLiteral("/" TALVOR_INSTALL_LIBDIR));
    const QString build = QStringLiteral(TALVOR_BINARY_DIR "/");
    QTemporaryDir scratch;
    for (const QString& path : programs) {
        const QString stripped = scratch.filePath(QStringLiteral("stripped"));
        QFile::remove(stripped);
        ASSERT_EQ(QProcess::execute(QStringLiteral("objcopy"),
                                    {QStringLiteral("--strip-debug"), path, stripped}),
                  0)
            << path.toStdString();
        QFile file(stripped);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        const QByteArray utf16(reinterpret_cast<const char*>(build.utf16()), build.size() * 2);
        EXPECT_FALSE(bytes.contains(build.toUtf8()) || bytes.contains(utf16))
            << path.toStdString() << " names " << build.toStdString();
    }
}

// The modules the program opens at their first use lie where the installed program looks
// for them (its lib folder's talvor/), and open there with every library they need.
TEST(appInstall, TheModulesOpenedAtFirstUseOpenFromTheInstalledLibraryFolder) {
    const StagingInstall staging;
    ASSERT_TRUE(staging.installed);
    ASSERT_EQ(staging.installed->exitCode, 0) << staging.installed->output.toStdString();
    const QString folder = staging.prefix() + QStringLiteral("/" TALVOR_INSTALL_LIBDIR "/talvor/");
    const struct {
        const char* file;
        const char* entry;
    } modules[] = {{"talvor-network.so", kit::net::kNetworkModuleEntry},
                   {"talvor-media.so", platform::kMediaModuleEntry},
                   {"talvor-speech.so", platform::kSpeechModuleEntry},
                   {"talvor-position.so", platform::kPositionModuleEntry},
                   {"talvor-print.so", platform::kPrintModuleEntry},
                   {"talvor-web.so", platform::kWebModuleEntry}};
    for (const auto& module : modules) {
        const QString path = folder + QLatin1String(module.file);
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(QFileInfo::exists(path));
        // Kept open: a module's libraries may not all unload cleanly.
        void* opened = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(opened, nullptr) << dlerror();
        EXPECT_NE(dlsym(opened, module.entry), nullptr) << dlerror();
    }
}

// The modules need none of the program's folders: they search none, in the build tree (where
// a padded path would hold empty entries, the folder a user runs the program from) or
// installed (where the program's path would name a folder below its own). Only the folders of
// the libraries they link, where these are not the system's (a Qt of its own in /opt).
TEST(appInstall, TheModulesSearchNoFolderOfTheirOwn) {
    QStringList modules;
    for (const QString& file : filesBelow(QStringLiteral(TALVOR_BINARY_DIR "/src"))) {
        const QString name = QFileInfo(file).fileName();
        if (name.startsWith(QLatin1String("talvor-")) && name.endsWith(QLatin1String(".so"))) {
            modules << file;
        }
    }
    EXPECT_EQ(modules.size(), 6) << modules.join(QLatin1Char(' ')).toStdString();
    const StagingInstall staging;
    ASSERT_TRUE(staging.installed);
    ASSERT_EQ(staging.installed->exitCode, 0) << staging.installed->output.toStdString();
    for (const QString& file :
         filesBelow(staging.prefix() + QStringLiteral("/" TALVOR_INSTALL_LIBDIR "/talvor"))) {
        if (QFileInfo(file).fileName().startsWith(QLatin1String("talvor-"))) {
            modules << file;
        }
    }
    EXPECT_EQ(modules.size(), 12);
    for (const QString& module : modules) {
        const std::optional<QStringList> searched = test::searchPathOf(module);
        ASSERT_TRUE(searched) << module.toStdString();
        for (const QString& entry : *searched) {
            EXPECT_FALSE(entry.isEmpty() || entry.contains(QLatin1String("$ORIGIN")) ||
                         entry.startsWith(QLatin1String(TALVOR_BINARY_DIR)) ||
                         entry.startsWith(staging.prefix()))
                << module.toStdString() << " searches '" << entry.toStdString() << "'";
        }
    }
}

}  // namespace
}  // namespace talvor
