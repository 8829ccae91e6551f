/*
 * Provides an output stream that collects bytes in memory, one that writes a file, and helpers
 * that create files readable only by the user. FileOutputStream creates its file through
 * createPrivateFile and closes the descriptor on close(), on a fresh open() and on destruction.
 */
#include "kit/OutputStream.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <utility>

namespace talvor::kit {

std::ptrdiff_t MemoryOutputStream::write(const std::uint8_t* bytes, std::size_t length) {
    data_.append(reinterpret_cast<const char*>(bytes), length);
    return static_cast<std::ptrdiff_t>(length);
}

FileOutputStream::FileOutputStream(std::filesystem::path path) : path_(std::move(path)) {}

FileOutputStream::~FileOutputStream() {
    close();
}

int createPrivateFile(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

gzFile_s* createPrivateGzipFile(const std::filesystem::path& path) {
    const int fd = createPrivateFile(path);
    if (fd < 0) {
        return nullptr;
    }
    // On success the gzFile owns the descriptor; only when gzdopen fails is it closed here.
    gzFile file = ::gzdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

bool FileOutputStream::open() {
    close();
    fd_ = createPrivateFile(path_);
    return fd_ >= 0;
}

// Retries on EINTR and stops at the first zero or failed write, returning what was done, so a
// short count reports the failure; -1 only when not open.
std::ptrdiff_t FileOutputStream::write(const std::uint8_t* bytes, std::size_t length) {
    if (fd_ < 0) {
        return -1;
    }
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, bytes + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(done);
}

void FileOutputStream::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace talvor::kit
