/*
 * Reads a regular file whole under a size cap, and gives a file's version (device, inode, size,
 * modification time in nanoseconds) from its stat. readRegularFile opens without blocking and
 * checks the open descriptor, so a FIFO, device, socket or folder is refused before any read. It
 * then reads into a buffer that grows but never past the cap and one byte, so a file that grows
 * during the read is caught as too large. Every refusal passes through refused, and Descriptor
 * closes the descriptor on each return path.
 */
#include "BoundedFile.h"

#include "FileNames.h"
#include "Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace talvor::platform {
namespace {

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a FIFO");
    }
    if (S_ISCHR(mode)) {
        return QStringLiteral("a character device");
    }
    if (S_ISBLK(mode)) {
        return QStringLiteral("a block device");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("no ordinary file");
}

// A refusal carries no bytes and a default version; a missing file is the one kind not logged,
// since callers treat it as ordinary.
BoundedRead refused(const QString& path, ReadRefusal refusal, const QString& reason) {
    if (refusal != ReadRefusal::Missing) {
        log(QStringLiteral("Not reading %1: it %2").arg(path, reason));
    }
    return {std::nullopt, refusal, {}, reason};
}

// Folds the modification time into one count of nanoseconds: tv_sec 2 and tv_nsec 5 give
// 2000000005.
FileVersion versionFrom(const struct stat& st) {
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino),
            static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Owns one descriptor and closes it when it leaves scope, so each early return in readRegularFile
// closes the file. Copying is deleted so no descriptor is closed twice; a failed open (negative)
// is never closed.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::optional<FileVersion> versionOf(const QString& path) {
    struct stat st {};
    if (::stat(encodeFileName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return versionFrom(st);
}

// Uses the largest unit that divides the size exactly: 2097152 gives "2 MB", 2048 gives "2 KB",
// 1536 gives "1536 bytes".
QString sizeText(qint64 bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) {
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    }
    return QStringLiteral("%1 bytes").arg(bytes);
}

BoundedRead readRegularFile(const QString& path, qint64 maxBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
    const Descriptor fd(
        ::open(encodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        // errno is copied at once, before the calls that build the message can change it.
        const int error = errno;
        if (error == ENOENT) {
            return refused(path, ReadRefusal::Missing, QStringLiteral("does not exist"));
        }
        return refused(path, ReadRefusal::Unreadable,
                       QStringLiteral("cannot be opened (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return refused(path, ReadRefusal::Unreadable,
                       QStringLiteral("cannot be examined (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Checked on the descriptor already open, so this is the very file that will be read, not one
    // renamed into the path since.
    if (!S_ISREG(st.st_mode)) {
        return refused(path, ReadRefusal::NotARegularFile,
                       QStringLiteral("is %1, not a regular file").arg(kindOf(st.st_mode)));
    }
    // Built once, for each of the size refusals below.
    const QString tooLarge = QStringLiteral("is larger than %1").arg(sizeText(maxBytes));
    if (st.st_size > maxBytes) {
        return refused(path, ReadRefusal::TooLarge, tooLarge);
    }
    // The file may grow while we read: never take more than the cap and one byte.
    QByteArray bytes;
    // One byte past the stat size, so a file that has grown since fstat fills the buffer and is
    // noticed, while one of unchanged size leaves room and reaches end of file.
    bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        // A full buffer either holds more than the cap, which is refused, or is grown. With a 1 MB
        // cap and a 100-byte file that grew: 101 bytes become min(101 * 2 + 4096, 1048577) = 4298.
        if (used == bytes.size()) {
            if (used > maxBytes) {
                return refused(path, ReadRefusal::TooLarge, tooLarge);
            }
            bytes.resize(std::min<qsizetype>(used * 2 + 4096, maxBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        // A read cut short by a signal is simply tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return refused(path, ReadRefusal::Unreadable,
                           QStringLiteral("cannot be read (%1)")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (n == 0) {
            break;
        }
        used += n;
    }
    if (used > maxBytes) {
        return refused(path, ReadRefusal::TooLarge, tooLarge);
    }
    // Drops the spare byte and any room the growth left unused.
    bytes.truncate(used);
    // The version from before the read: a write in place while we read makes it differ from
    // the file's, so that a writer checking against it reads the file again.
    return {std::move(bytes), ReadRefusal::Unreadable, versionFrom(st), QString(),
            static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace talvor::platform
