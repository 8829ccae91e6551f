#pragma once

#include <QByteArray>

#include <optional>
#include <span>

namespace talvor {

// The run-time search path of an ELF file (DT_RUNPATH, or the older DT_RPATH), read and set
// in the file's bytes. A build tree's programs and libraries search the build's folders (and
// the empty entries CMake pads the path with, which mean the current folder); a copy placed
// elsewhere must search its own folders only, as an installed one does.
class ElfRunPath {
  public:
    enum class Outcome {
        Set,      // the path was replaced
        NoPath,   // the file searches no path of its own: left as it is
        NotElf,   // not a 64-bit little-endian ELF file: left as it is
        NoRoom,   // the new path is longer than the old one's room in the string table
        Damaged,  // an ELF file whose headers point outside it
    };

    // The path the file's bytes search; nullopt when it has none or cannot be read.
    static std::optional<QByteArray> read(std::span<const char> elf);
    // Puts `path` in the old path's place in the string table, the rest of its room filled
    // with NULs, as `cmake --install` does; both DT_RUNPATH and DT_RPATH when there are two.
    static Outcome set(std::span<char> elf, const QByteArray& path);
};

}  // namespace talvor
