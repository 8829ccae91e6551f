#include "platform/FileLock.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvor::platform {
namespace {

// Only another holder is waited for. A file system that cannot lock answers the same error
// for ever: taken as busy, every write would be refused for the rest of the run.
TEST(platformFileLock, OnlyAnotherHolderIsWaitedFor) {
    struct Case {
        int error;
        bool held;
    };
    const Case cases[] = {
        {EWOULDBLOCK, true}, {EINTR, true},   {ENOLCK, false},
        {EOPNOTSUPP, false}, {EINVAL, false}, {EBADF, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileLock::isHeldElsewhere(c.error), c.held) << std::strerror(c.error);
    }
}

TEST(platformFileLock, BusyWhileHeldLockedOnceLetGoNoLockingWithoutAFile) {
    test::XdgSandbox sandbox;
    const QString path = FileLock::besideFile(sandbox.root() + QStringLiteral("/data.plist"));
    {
        const FileLock first(path, 0);
        EXPECT_EQ(first.state(), FileLock::State::Locked);
        // flock belongs to the open file: a second open is another holder, as another
        // process would be.
        const FileLock second(path, 30);
        EXPECT_EQ(second.state(), FileLock::State::Busy);
    }
    const FileLock again(path, 0);
    EXPECT_EQ(again.state(), FileLock::State::Locked);

    const FileLock nowhere(sandbox.root() + QStringLiteral("/missing/.x.lock"), 0);
    EXPECT_EQ(nowhere.state(), FileLock::State::NoLocking);
}

}  // namespace
}  // namespace talvor::platform
