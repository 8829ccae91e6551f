/*
 * Finds the run-time search path strings of a 64-bit little-endian ELF image held in memory, so
 * the first can be read or all of them overwritten in place. locate walks from the ELF header to
 * the program headers and then to the dynamic segment's entries. It turns the string table's load
 * address into a file offset through a PT_LOAD segment and records where each path lies and how
 * long it is. read and set both start from locate. Every read goes through readAt, so headers that
 * point past the span give Damaged instead of reading outside it.
 */
#include "ElfRunPath.h"

#include <elf.h>

#include <cstring>
#include <vector>

namespace talvor {
namespace {

// The places of the file's search paths in its bytes, with their room.
struct PathPlaces {
    struct Place {
        qsizetype offset = 0;
        // Length of the path without its NUL; a new path of exactly this many bytes still ends at
        // the original NUL.
        qsizetype room = 0;  // bytes up to the string's NUL
    };
    std::vector<Place> places;
};

template <class T>
bool readAt(std::span<const char> bytes, std::uint64_t offset, T& out) {
    // Compared by subtraction so offset plus size cannot overflow: with 64 bytes, offset 60 and an
    // 8-byte T, 8 > 4 gives false.
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset) {
        return false;
    }
    // Copied rather than cast, since the offset need not be aligned for T.
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// Where the search paths lie; Outcome::Set stands for "found what there is".
ElfRunPath::Outcome locate(std::span<const char> elf, PathPlaces& found) {
    Elf64_Ehdr header;
    if (!readAt(elf, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        return ElfRunPath::Outcome::NotElf;
    }
    // Entries narrower than Elf64_Phdr would make each whole read spill into the next entry; wider
    // strides are accepted, and only their leading part is read.
    if (header.e_phentsize < sizeof(Elf64_Phdr)) {
        return ElfRunPath::Outcome::Damaged;
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!readAt(elf, header.e_phoff + i * header.e_phentsize, segments[i])) {
            return ElfRunPath::Outcome::Damaged;
        }
    }
    const Elf64_Phdr* dynamic = nullptr;
    // With several PT_DYNAMIC segments, the last one is used.
    for (const Elf64_Phdr& s : segments) {
        if (s.p_type == PT_DYNAMIC) {
            dynamic = &s;
        }
    }
    if (dynamic == nullptr) {
        return ElfRunPath::Outcome::NoPath;
    }
    std::uint64_t strtab = 0;
    std::uint64_t strsz = 0;
    std::vector<std::uint64_t> paths;
    // Only whole entries inside the segment's file bytes are read, up to the first DT_NULL.
    for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->p_filesz;
         at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        if (!readAt(elf, dynamic->p_offset + at, entry)) {
            return ElfRunPath::Outcome::Damaged;
        }
        if (entry.d_tag == DT_NULL) {
            break;
        }
        if (entry.d_tag == DT_STRTAB) {
            strtab = entry.d_un.d_ptr;
        } else if (entry.d_tag == DT_STRSZ) {
            strsz = entry.d_un.d_val;
        } else if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH) {
            paths.push_back(entry.d_un.d_val);
        }
    }
    if (paths.empty()) {
        return ElfRunPath::Outcome::NoPath;
    }
    // The string table is named by its address once loaded: its place in the file is where
    // the loaded segment holding that address comes from.
    std::optional<std::uint64_t> table;
    for (const Elf64_Phdr& s : segments) {
        // E.g. strtab 0x400300 in a segment at vaddr 0x400000, file offset 0, 0x1000 bytes in the
        // file gives a table at file offset 0x300.
        if (s.p_type == PT_LOAD && strtab >= s.p_vaddr && strtab - s.p_vaddr < s.p_filesz) {
            table = s.p_offset + (strtab - s.p_vaddr);
        }
    }
    if (!table || *table > elf.size() || strsz > elf.size() - *table) {
        return ElfRunPath::Outcome::Damaged;
    }
    for (const std::uint64_t start : paths) {
        if (start >= strsz) {
            return ElfRunPath::Outcome::Damaged;
        }
        const char* begin = elf.data() + *table + start;
        // The search is bounded by strsz - start, so it stays inside the table; a path with no NUL
        // there counts as Damaged.
        const auto* end = static_cast<const char*>(std::memchr(begin, '\0', strsz - start));
        if (end == nullptr) {
            return ElfRunPath::Outcome::Damaged;
        }
        found.places.push_back({static_cast<qsizetype>(*table + start), end - begin});
    }
    return ElfRunPath::Outcome::Set;
}

}  // namespace

std::optional<QByteArray> ElfRunPath::read(std::span<const char> elf) {
    PathPlaces found;
    if (locate(elf, found) != Outcome::Set) {
        return std::nullopt;
    }
    const PathPlaces::Place& first = found.places.front();
    return QByteArray(elf.data() + first.offset, first.room);
}

ElfRunPath::Outcome ElfRunPath::set(std::span<char> elf, const QByteArray& path) {
    PathPlaces found;
    if (const Outcome located = locate(elf, found); located != Outcome::Set) {
        return located;
    }
    // Every place is checked before any is written, so NoRoom leaves the bytes untouched.
    for (const PathPlaces::Place& place : found.places) {
        if (path.size() > place.room) {
            return Outcome::NoRoom;
        }
    }
    for (const PathPlaces::Place& place : found.places) {
        char* at = elf.data() + place.offset;
        std::memcpy(at, path.constData(), static_cast<std::size_t>(path.size()));
        // E.g. room 20 and a 7-byte path: 7 bytes copied, then 13 NULs.
        std::memset(at + path.size(), 0, static_cast<std::size_t>(place.room - path.size()));
    }
    return Outcome::Set;
}

}  // namespace talvor
