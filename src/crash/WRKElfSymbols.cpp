/*
 * Builds a sorted list of the function symbols of an ELF file on disk and finds the one that
 * covers an address. load maps the file read-only through MappedFile, whose bounds-checked read
 * and text are the only way the parsers touch its bytes. It checks that the file is a 64-bit ELF
 * in the host's byte order and records the lowest PT_LOAD address. It then collects the defined
 * functions of the full symbol table, or of the dynamic one when the full one gives none.
 * symbolFor binary-searches that list and looks back over a few earlier starts.
 */
#include "crash/WRKElfSymbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

namespace talvor::crash {
namespace {

// A read-only view of a whole file; every read checks its bounds.
class MappedFile {
  public:
    // The view stays invalid (bytes_ null) when the file cannot be opened, is not a regular file,
    // is empty or cannot be mapped. The descriptor is closed in every case, since the mapping
    // outlives it.
    explicit MappedFile(const std::string& path) {
        // O_NONBLOCK: a FIFO in an image's place is refused below, not waited on.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* bytes = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                                 MAP_PRIVATE, fd, 0);
            if (bytes != MAP_FAILED) {
                bytes_ = static_cast<const unsigned char*>(bytes);
                size_ = static_cast<std::size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (bytes_ != nullptr) {
            ::munmap(const_cast<unsigned char*>(bytes_), size_);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool valid() const { return bytes_ != nullptr; }
    // A copy of the `T` at `offset`, when the file holds it whole.
    template <typename T>
    std::optional<T> read(std::uint64_t offset) const {
        // No sum here can wrap: offset is checked against size_ first, and only then is the room
        // left after it compared with sizeof(T).
        if (offset > size_ || size_ - offset < sizeof(T)) {
            return std::nullopt;
        }
        // A copy through memcpy rather than a cast, because an offset taken from the file need not
        // be aligned for T.
        T value;
        std::memcpy(&value, bytes_ + offset, sizeof(T));
        return value;
    }
    // The zero-terminated text at `offset`, within [begin, end) of the file.
    std::optional<std::string_view> text(std::uint64_t begin, std::uint64_t end,
                                         std::uint64_t offset) const {
        // offset counts from begin, and the search for the terminating zero stops at end. A name
        // that runs off its string section gives nullopt instead of a read past it.
        end = std::min<std::uint64_t>(end, size_);
        if (begin > end || offset >= end - begin) {
            return std::nullopt;
        }
        const char* start = reinterpret_cast<const char*>(bytes_ + begin + offset);
        const void* zero = std::memchr(start, 0, end - begin - offset);
        if (zero == nullptr) {
            return std::nullopt;
        }
        return std::string_view(start, static_cast<const char*>(zero) - start);
    }

  private:
    const unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

bool isNativeElf64(const Elf64_Ehdr& header) {
    constexpr unsigned char kNativeOrder =
        std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    // Only a 64-bit image in the host's byte order passes, so its headers can be read directly as
    // the native Elf64 structures.
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == kNativeOrder;
}

// The function symbols of one symbol table section.
void readSymbols(const MappedFile& file, const Elf64_Ehdr& header, const Elf64_Shdr& table,
                 std::vector<WRKElfSymbol>& out) {
    // A table whose entry size is not that of Elf64_Sym, or whose linked string section index is
    // out of range, is skipped whole.
    if (table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= header.e_shnum) {
        return;
    }
    const auto strings =
        file.read<Elf64_Shdr>(header.e_shoff + std::uint64_t{table.sh_link} * header.e_shentsize);
    if (!strings) {
        return;
    }
    const std::uint64_t count = table.sh_size / sizeof(Elf64_Sym);
    // Starts at 1 because entry 0 of a symbol table is the reserved null symbol. A truncated table
    // ends the loop at the first entry the file does not hold whole.
    for (std::uint64_t i = 1; i < count; ++i) {
        const auto symbol = file.read<Elf64_Sym>(table.sh_offset + i * sizeof(Elf64_Sym));
        if (!symbol) {
            return;
        }
        const unsigned type = ELF64_ST_TYPE(symbol->st_info);
        // Only defined functions, plain or GNU indirect, with a nonzero address and size are kept.
        // With size 0 the covering test in symbolFor could never match.
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol->st_shndx == SHN_UNDEF ||
            symbol->st_value == 0 || symbol->st_size == 0) {
            continue;
        }
        const auto name =
            file.text(strings->sh_offset, strings->sh_offset + strings->sh_size, symbol->st_name);
        if (!name || name->empty()) {
            continue;
        }
        const unsigned binding = ELF64_ST_BIND(symbol->st_info);
        // Weak names count as global, so they sort ahead of local aliases that share their start.
        out.push_back({symbol->st_value, symbol->st_size, std::string(*name),
                       binding == STB_GLOBAL || binding == STB_WEAK});
    }
}

}  // namespace

std::optional<WRKElfSymbolTable> WRKElfSymbolTable::load(const std::string& path) {
    const MappedFile file(path);
    if (!file.valid()) {
        return std::nullopt;
    }
    const auto header = file.read<Elf64_Ehdr>(0);
    if (!header || !isNativeElf64(*header)) {
        return std::nullopt;
    }
    WRKElfSymbolTable table;
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
    if (header->e_phentsize == sizeof(Elf64_Phdr)) {
        for (std::uint16_t i = 0; i < header->e_phnum; ++i) {
            const auto segment =
                file.read<Elf64_Phdr>(header->e_phoff + std::uint64_t{i} * sizeof(Elf64_Phdr));
            if (segment && segment->p_type == PT_LOAD) {
                lowest = std::min<std::uint64_t>(lowest, segment->p_vaddr);
            }
        }
    }
    table.firstLoad_ = lowest != std::numeric_limits<std::uint64_t>::max() ? lowest : 0;
    // Without usable section headers, the table comes back with its base but no symbols.
    if (header->e_shentsize != sizeof(Elf64_Shdr)) {
        return table;
    }
    // The full table holds the dynamic one's names as well; the dynamic one is all a
    // stripped file has.
    std::vector<WRKElfSymbol> full;
    std::vector<WRKElfSymbol> dynamic;
    for (std::uint16_t i = 0; i < header->e_shnum; ++i) {
        const auto section =
            file.read<Elf64_Shdr>(header->e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr));
        if (section && section->sh_type == SHT_SYMTAB) {
            readSymbols(file, *header, *section, full);
        } else if (section && section->sh_type == SHT_DYNSYM) {
            readSymbols(file, *header, *section, dynamic);
        }
    }
    // An unstripped file gives a non-empty full list, and its dynamic entries are dropped. A
    // stripped file leaves full empty, so the dynamic names are used.
    table.symbols_ = full.empty() ? std::move(dynamic) : std::move(full);
    std::stable_sort(table.symbols_.begin(), table.symbols_.end(),
                     [](const WRKElfSymbol& a, const WRKElfSymbol& b) {
                         // At equal starts a global sorts before a local (true > false).
                         // stable_sort keeps the section order among entries that still tie.
                         return a.start != b.start ? a.start < b.start : a.global > b.global;
                     });
    return table;
}

const WRKElfSymbol* WRKElfSymbolTable::symbolFor(std::uint64_t address) const {
    // it becomes the first symbol starting after address. Every symbol before it starts at or
    // before address, so address - start below cannot wrap.
    auto it = std::upper_bound(
        symbols_.begin(), symbols_.end(), address,
        [](std::uint64_t value, const WRKElfSymbol& symbol) { return value < symbol.start; });
    // Walk back over the few functions that start at or before the address: the nearest one
    // usually covers it, an enclosing larger one rarely.
    for (int looked = 0; it != symbols_.begin() && looked < 8; ++looked) {
        --it;
        // The first of the same start: a global name before its local aliases.
        auto first = it;
        while (first != symbols_.begin() && std::prev(first)->start == it->start) {
            --first;
        }
        for (auto candidate = first; candidate != std::next(it); ++candidate) {
            // Example: start 0x1000, size 0x100 and address 0x1050 give 0x50 < 0x100, a match;
            // address 0x1100 gives 0x100, which is not covered.
            if (address - candidate->start < candidate->size) {
                return &*candidate;
            }
        }
        // The next pass resumes from the first of this group, so it looks at the previous distinct
        // start. At most 8 distinct starts are tried before nullptr.
        it = first;
    }
    return nullptr;
}

}  // namespace talvor::crash
