/*
 * Appends one event, as a formatted line, to an event log file, writing the metadata line first
 * when the file is empty. The constructor formats both lines up front. main opens the file without
 * following links, cuts off any unfinished last line, and appends each line with at most three
 * write calls. success_ ends true only when every line was written in full and the file closed
 * cleanly; tests can swap the write function through write_.
 */
#include "kit/TLYWriteEventOperation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

#include "kit/KitLog.h"
#include "kit/TLYEvent.h"
#include "kit/TLYEventLogFile.h"
#include "kit/TLYMetadata.h"

namespace talvor::kit {

namespace {

void logWrite(const std::string& line) {
    log(KitLogLevel::Debug, "[Tally:WriteOperation] " + line);
}

// Cuts the file back to its last line break when a line was left unfinished; answers the
// size afterwards (nullopt when the file cannot be read or cut).
std::optional<off_t> dropUnfinishedLine(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    off_t size = info.st_size;
    if (size == 0) {
        return 0;
    }
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) != 1) {
        return std::nullopt;
    }
    if (last == '\n') {
        return size;
    }
    // Look back for the last whole line.
    char buffer[4096];
    // Scans backward in 4096-byte chunks for the last line break and keeps everything up to and
    // including it. For example, "a\nbc" (4 bytes) ends in 'c', and the break at index 1 gives end
    // 2, so 2 bytes are cut. With no break at all, end reaches 0 and the file is emptied.
    off_t end = size;
    while (end > 0) {
        const off_t start = end > off_t(sizeof buffer) ? end - off_t(sizeof buffer) : 0;
        const ssize_t n = ::pread(fd, buffer, std::size_t(end - start), start);
        // A short read counts as a failure, so nothing is cut and nothing is appended.
        if (n != end - start) {
            return std::nullopt;
        }
        const void* found = ::memrchr(buffer, '\n', std::size_t(n));
        if (found) {
            end = start + (static_cast<const char*>(found) - buffer) + 1;
            break;
        }
        end = start;
    }
    if (::ftruncate(fd, end) != 0) {
        return std::nullopt;
    }
    log(KitLogLevel::Info, "[Tally:WriteOperation] Dropped an unfinished line (" +
                               std::to_string(size - end) + " bytes) at the end of an event file");
    return end;
}

}  // namespace

TLYWriteEventOperation::TLYWriteEventOperation(
    std::shared_ptr<const TLYEvent> event, std::shared_ptr<const TLYMetadataSerializable> metadata,
    std::filesystem::path logFileUrl)
    : event_(std::move(event)), metadata_(std::move(metadata)), logFileUrl_(std::move(logFileUrl)) {
    // Without an event, neither line is formatted, and main then writes nothing.
    if (event_) {
        const double time = event_->timestamp();
        formattedEvent_ =
            TLYEventLogFile::formatLine(time, event_->name(), event_->dictionaryRepresentation());
        if (metadata_) {
            // The metadata start time is the event time in whole seconds. A non-finite or
            // non-positive time gives 0, and a value too large for uint64 gives UINT64_MAX instead
            // of an out-of-range conversion.
            const double seconds = std::isfinite(time) && time > 0 ? std::floor(time) : 0;
            formattedMetadata_ = TLYEventLogFile::formatLine(
                time, metadata_->eventName(),
                metadata_->dictionaryRepresentationWithStartTime(
                    seconds >= 1.8e19 ? UINT64_MAX : std::uint64_t(seconds)));
        }
    }
}

bool TLYWriteEventOperation::appendLogLine(const std::string& line, int fd,
                                           const WriteFunction& write) {
    // Loops over partial writes: 100 bytes taken as 60 and then 40 succeed on the second call. A
    // negative result, a count larger than asked, a zero-byte write or a third short write ends in
    // failure.
    const std::string bytes = line + "\n";
    std::size_t offset = 0;
    for (int call = 1;; ++call) {
        const std::size_t remaining = bytes.size() - offset;
        errno = 0;
        const ssize_t written = write(fd, bytes.data() + offset, remaining);
        if (written < 0) {
            logWrite(std::string("Failed to write: ") + std::strerror(errno) + "\n");
        }
        if (written >= 0 && std::size_t(written) == remaining) {
            return true;
        }
        if (written < 0 || std::size_t(written) > remaining) {
            logWrite("Error: length doesn't make sense (" + std::to_string(written) + ", " +
                     std::to_string(remaining) + ")\n");
            return false;
        }
        if (written == 0 || call >= 3) {
            logWrite("Error: exited write loop without success\n");
            return false;
        }
        offset += std::size_t(written);
    }
}

void TLYWriteEventOperation::main() {
    success_ = false;
    std::error_code error;
    // A directory at the path is left alone, and the operation counts as failed.
    if (std::filesystem::is_directory(logFileUrl_, error)) {
        return;
    }
    // Not through a link: the events would be appended to whatever file it names.
    const int fd =
        ::open(logFileUrl_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The file is created with mode 0600 when missing, and O_APPEND puts every write at its end. A
    // failed open leaves success_ false.
    if (fd < 0) {
        return;
    }
    const WriteFunction write =
        write_ ? write_ : [](int f, const void* b, std::size_t n) { return ::write(f, b, n); };
    // A file with no whole line lost its metadata line too: it starts afresh.
    const auto size = dropUnfinishedLine(fd);
    // When the tail could not be read or cut, or either line is missing, nothing is appended.
    if (size && formattedEvent_ && formattedMetadata_) {
        bool ok = true;
        if (*size == 0) {
            ok = appendLogLine(*formattedMetadata_, fd, write);
        }
        success_ = ok && appendLogLine(*formattedEvent_, fd, write);
    }
    // A failed close also clears success_, even when both lines were written.
    if (::close(fd) != 0) {
        logWrite(std::string("Failed to close file, error: ") + std::strerror(errno));
        success_ = false;
    }
}

}  // namespace talvor::kit
