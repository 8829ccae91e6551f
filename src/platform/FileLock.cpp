/*
 * Takes an exclusive flock on a lock file, opened or created with owner-only permissions, and
 * retries a non-blocking attempt every 10 ms. The destructor unlocks and closes the descriptor
 * only when one was kept.
 */
#include "FileLock.h"

#include "FileNames.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace talvor::platform {

FileLock::FileLock(const QString& lockPath, int waitMs) {
    fd_ = ::open(encodeFileName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                 0600);
    if (fd_ < 0) {
        state_ = State::NoLocking;
        return;
    }
    // The wait is counted in steps, not timed: a waitMs of 25 tries at 0, 10, 20 and 30 before
    // Busy, and a waitMs of 0 or less tries once.
    for (int waited = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; waited += 10) {
        const bool held = isHeldElsewhere(errno);
        if (!held || waited >= waitMs) {
            ::close(fd_);
            fd_ = -1;
            state_ = held ? State::Busy : State::NoLocking;
            return;
        }
        ::usleep(10000);
    }
}

bool FileLock::isHeldElsewhere(int error) {
    return error == EWOULDBLOCK || error == EINTR;
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

QString FileLock::besideFile(const QString& file) {
    const QFileInfo info(file);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

}  // namespace talvor::platform
