#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace talvor::kit {

// Far above any file the kit reads (its store, Info.plist, /proc and /sys entries).
inline constexpr std::size_t kKitFileCap = 4 * 1024 * 1024;

// Whether a symbolic link in a file's place is followed. Files the kit wrote itself are
// never links, so a link there did not come from it.
enum class FileLinks { Follow, Refuse };

// Why a file was not opened or read.
enum class FileRefusal { Missing, NotARegularFile, TooLarge, Unreadable };

// For a log line after the path: "is not a regular file", "is larger than 4 MiB".
std::string describe(FileRefusal refusal, std::uint64_t maxBytes);

// A regular file open for reading, closed when it goes.
class OpenRegularFile {
  public:
    OpenRegularFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
    ~OpenRegularFile();
    OpenRegularFile(OpenRegularFile&& other) noexcept;
    OpenRegularFile& operator=(OpenRegularFile&& other) noexcept;
    OpenRegularFile(const OpenRegularFile&) = delete;
    OpenRegularFile& operator=(const OpenRegularFile&) = delete;

    int descriptor() const { return descriptor_; }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }
    // Hands the descriptor over to the caller, who closes it.
    int release();

  private:
    int descriptor_;
    std::uint64_t size_;
};

struct FileOpening {
    std::optional<OpenRegularFile> file;            // set when the file was opened
    FileRefusal refusal = FileRefusal::Unreadable;  // why not, when `file` is empty
};

// Opens `path` for reading when it is a regular file of at most `maxBytes`. It is opened
// without blocking and checked on the descriptor, so a FIFO or a device in its place (or,
// with FileLinks::Follow, a link to one) is refused at once, never waited on or read.
FileOpening openRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                            FileLinks links);

struct FileRead {
    std::optional<std::string> bytes;               // set when the file was read whole
    FileRefusal refusal = FileRefusal::Unreadable;  // why not, when `bytes` is empty
};

// The bytes of the file `openRegularFile` opens, read to its end but never past `maxBytes`
// (files under /proc and /sys say 0 bytes, and a file may grow while it is read).
FileRead readBoundedFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                         FileLinks links);

// The bytes of the regular file at `path` (links followed) when it holds at most
// `maxBytes`; nullopt otherwise.
std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                           std::size_t maxBytes = kKitFileCap);

}  // namespace talvor::kit
