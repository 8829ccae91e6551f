#include "platform/Paths.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace talvor::platform {
namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

TEST(platformPaths, FollowTheXdgVariablesAndIgnoreRelativeOnes) {
    struct Case {
        const char* configHome;  // nullptr: unset
        const char* expectedConfig;
    };
    const Case cases[] = {
        {"/tmp/cfg", "/tmp/cfg/talvor"},
        {"/tmp/cfg/", "/tmp/cfg/talvor"},
        {nullptr, "/home/u/.config/talvor"},
        {"", "/home/u/.config/talvor"},
        {"relative/cfg", "/home/u/.config/talvor"},
    };
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv cache("XDG_CACHE_HOME", "/var/tmp/c");
    for (const Case& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(Paths::configDir(), QString::fromLatin1(c.expectedConfig));
    }
    EXPECT_EQ(Paths::dataDir(), QStringLiteral("/home/u/.local/share/talvor"));
    EXPECT_EQ(Paths::cacheDir(), QStringLiteral("/var/tmp/c/talvor"));
}

// Started without a usable HOME (env -i, some service starters): the settings go to the
// account's own home, not to "/" where nothing can be written.
TEST(platformPaths, WithoutAHomeTheAccountsHomeIsUsed) {
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(value != nullptr ? value : "unset");
        ScopedEnv home("HOME", value);
        EXPECT_EQ(Paths::configDir(), QDir::cleanPath(QFile::decodeName(account->pw_dir)) +
                                          QStringLiteral("/.config/talvor"));
    }
}

TEST(platformPaths, TheSystemDataFolderLiesBesideTheProgramUnlessOverridden) {
    {
        ScopedEnv over("TALVOR_SYSTEM_DATA_DIR", "/opt/talvor/share");
        EXPECT_EQ(Paths::systemDataDir(), QStringLiteral("/opt/talvor/share"));
    }
    ScopedEnv over("TALVOR_SYSTEM_DATA_DIR", nullptr);
    EXPECT_EQ(Paths::systemDataDir(), Paths::shareDirOf(QCoreApplication::applicationFilePath()) +
                                          QStringLiteral("/talvor"));
}

// The installed program finds the data folder the build was configured to install into,
// wherever the install tree is moved to (a staging folder, another prefix).
TEST(platformPaths, TheInstalledProgramFindsTheConfiguredDataFolder) {
    for (const QString& root : {QString(), QStringLiteral("/tmp/stage")}) {
        const QString program = root + QStringLiteral(TALVOR_INSTALL_FULL_BINDIR "/talvor");
        const QString data = root + QStringLiteral(TALVOR_INSTALL_FULL_DATADIR);
        const QString dataRoot = root + QStringLiteral(TALVOR_INSTALL_FULL_DATAROOTDIR);
        EXPECT_EQ(Paths::shareDirOf(program), data);
        EXPECT_EQ(Paths::dataRootDirOf(program), dataRoot);
    }
}

}  // namespace
}  // namespace talvor::platform
