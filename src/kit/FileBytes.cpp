/*
 * Opens a file without blocking, checks on the open descriptor that it is a regular file within a
 * byte cap, and reads it in chunks without going past that cap. Each failed step reports a
 * FileRefusal reason instead of throwing. openRegularFile wraps the descriptor in OpenRegularFile
 * at once, so every early return closes it. readBoundedFile builds on openRegularFile, and
 * readRegularFile keeps only the bytes. describe turns a refusal into text for a log line.
 */
#include "kit/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace talvor::kit {
namespace {

// Uses the largest unit that divides the count exactly: 4194304 gives "4 MiB", 2048 gives "2 KiB",
// 1536 gives "1536 bytes", 1 gives "1 byte" and 0 gives "0 bytes".
std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = 1024 * kKiB;
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    if (bytes >= kKiB && bytes % kKiB == 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

std::string describe(FileRefusal refusal, std::uint64_t maxBytes) {
    switch (refusal) {
        case FileRefusal::Missing:
            return "is missing";
        case FileRefusal::NotARegularFile:
            return "is not a regular file";
        case FileRefusal::TooLarge:
            return "is larger than " + sizeText(maxBytes);
        case FileRefusal::Unreadable:
            break;
    }
    // Unreadable breaks out to this shared return, so a value outside the four enumerators also
    // reads "cannot be read".
    return "cannot be read";
}

OpenRegularFile::~OpenRegularFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// The moved-from object is left holding -1, so its destructor closes nothing; only the size is
// copied over.
OpenRegularFile::OpenRegularFile(OpenRegularFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_) {}

OpenRegularFile& OpenRegularFile::operator=(OpenRegularFile&& other) noexcept {
    // Without this check, a self-move would close our own descriptor and then keep the closed
    // number.
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
    }
    return *this;
}

int OpenRegularFile::release() {
    return std::exchange(descriptor_, -1);
}

FileOpening openRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                            FileLinks links) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    if (links == FileLinks::Refuse) {
        flags |= O_NOFOLLOW;
    }
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            return {std::nullopt, FileRefusal::Missing};
        }
        // ELOOP: a link where none is followed; ENXIO: a socket.
        const bool special = error == ELOOP || error == ENXIO;
        return {std::nullopt, special ? FileRefusal::NotARegularFile : FileRefusal::Unreadable};
    }
    // Wrapped at once, so the fstat failure and each refusal below close fd on return; the size 0
    // here is a placeholder until fstat gives the real one.
    OpenRegularFile file(fd, 0);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return {std::nullopt, FileRefusal::Unreadable};
    }
    if (!S_ISREG(status.st_mode)) {
        return {std::nullopt, FileRefusal::NotARegularFile};
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // This checks the size only at open time; readBoundedFile checks again while it reads.
    if (size > maxBytes) {
        return {std::nullopt, FileRefusal::TooLarge};
    }
    // O_NONBLOCK stays: a regular file's reads never block anyway.
    return {OpenRegularFile(file.release(), size), FileRefusal::Unreadable};
}

FileRead readBoundedFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                         FileLinks links) {
    FileOpening opening = openRegularFile(path, maxBytes, links);
    if (!opening.file) {
        return {std::nullopt, opening.refusal};
    }
    const int fd = opening.file->descriptor();
    std::string text;
    // Only a hint: files under /proc report 0, and a file may since have grown or shrunk.
    text.reserve(static_cast<std::size_t>(opening.file->size()));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is retried rather than reported as Unreadable.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {std::nullopt, FileRefusal::Unreadable};
        }
        if (n == 0) {
            // End of file; the refusal field is ignored because bytes is set.
            return {std::move(text), FileRefusal::Unreadable};
        }
        // Checked before appending, so text never exceeds maxBytes: with a 4 MiB cap, a file that
        // passed fstat but grew to 4 MiB plus 1 byte ends here as TooLarge.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            return {std::nullopt, FileRefusal::TooLarge};
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                           std::size_t maxBytes) {
    // The refusal reason is dropped, and the size_t cap widens to uint64_t.
    return readBoundedFile(path, maxBytes, FileLinks::Follow).bytes;
}

}  // namespace talvor::kit
