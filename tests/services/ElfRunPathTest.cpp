// The search path of ELF files, read and set in their bytes, on a small ELF made here: a
// loaded segment over the whole file, the dynamic section and its string table.
#include "services/ElfRunPath.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <optional>

namespace talvor {
namespace {

// Virtual address of the one loaded segment. Its p_offset is zero and it covers the file, so a
// file offset maps to kLoadAddress plus that offset; DT_STRTAB's value is built this way.
constexpr std::uint64_t kLoadAddress = 0x400000;

// Writes the raw bytes of value at offset `at`, first growing the array with zero bytes when it is
// too short; for example, a 64-byte Elf64_Ehdr put into an empty array at 0 leaves 64 bytes.
template <class T>
void put(QByteArray& bytes, qsizetype at, const T& value) {
    if (bytes.size() < at + static_cast<qsizetype>(sizeof value)) {
        bytes.resize(at + static_cast<qsizetype>(sizeof value), '\0');
    }
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// An ELF file whose string table holds "libx.so" and `path`, named as its DT_RUNPATH
// unless `path` is none.
QByteArray elfWithPath(const std::optional<QByteArray>& path) {
    // Offset 0 is the empty string, "libx.so" starts at 1 (the DT_NEEDED value), and the path
    // starts at 9, just past libx.so's terminator, where DT_RUNPATH points.
    const QByteArray strings = QByteArray("\0libx.so\0", 9) + path.value_or(QByteArray()) + '\0';
    // The dynamic section sits right after the ELF header and both program headers: 64 + 2 × 56 =
    // 176.
    constexpr qsizetype kDynamic = sizeof(Elf64_Ehdr) + 2 * sizeof(Elf64_Phdr);
    // The entries are NEEDED, STRTAB, STRSZ and NULL, plus RUNPATH when a path is given.
    const qsizetype entries = path ? 5 : 4;
    const qsizetype stringsAt = kDynamic + entries * static_cast<qsizetype>(sizeof(Elf64_Dyn));
    // Without a path: strings start at 176 + 4 × 16 = 240 and are 10 bytes long, so the size is
    // 250. With "/b": 176 + 5 × 16 = 256 plus 12 bytes gives 268.
    const auto size = static_cast<std::uint64_t>(stringsAt + strings.size());

    QByteArray elf;
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 2;
    // e_phoff points right after this header, where the two program headers follow.
    put(elf, 0, header);
    Elf64_Phdr load{};
    load.p_type = PT_LOAD;
    load.p_vaddr = kLoadAddress;
    load.p_filesz = size;
    load.p_memsz = size;
    put(elf, sizeof(Elf64_Ehdr), load);
    Elf64_Phdr dynamic{};
    dynamic.p_type = PT_DYNAMIC;
    dynamic.p_offset = kDynamic;
    dynamic.p_vaddr = kLoadAddress + kDynamic;
    dynamic.p_filesz = static_cast<std::uint64_t>(entries) * sizeof(Elf64_Dyn);
    put(elf, sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr), dynamic);
    // Each pointer-valued entry holds a load address, not a file offset, which is why kLoadAddress
    // is added to stringsAt.
    std::vector<Elf64_Dyn> table = {
        {DT_NEEDED, {1}},
        {DT_STRTAB, {kLoadAddress + static_cast<std::uint64_t>(stringsAt)}},
        {DT_STRSZ, {static_cast<std::uint64_t>(strings.size())}},
    };
    if (path) {
        table.push_back({DT_RUNPATH, {9}});
    }
    // DT_NULL ends the table; it is counted in `entries`.
    table.push_back({DT_NULL, {0}});
    for (std::size_t i = 0; i < table.size(); ++i) {
        put(elf, kDynamic + static_cast<qsizetype>(i * sizeof(Elf64_Dyn)), table[i]);
    }
    // The last put ends exactly at stringsAt, so appending places the strings where DT_STRTAB says
    // they are.
    elf.append(strings);
    return elf;
}

// data() on a non-const QByteArray detaches it, so set edits this array in place while copies that
// shared its bytes stay as they were.
std::span<char> bytesOf(QByteArray& b) {
    return {b.data(), static_cast<std::size_t>(b.size())};
}

// A build tree's path (its folders and CMake's padding) gives way to the copy's own; the
// file keeps its size and every other string.
TEST(servicesElfRunPath, ABuildTreesPathGivesWayToTheCopysOwn) {
    // This path is longer than "$ORIGIN/../lib/talvor", so the new path fits in its place; the
    // trailing "::" adds length without adding a folder.
    const QByteArray build = "/home/u/talvor/build/src/kit:/home/u/talvor/build/src/platform::";
    QByteArray elf = elfWithPath(build);
    const qsizetype size = elf.size();
    ASSERT_EQ(ElfRunPath::read(elf), build);
    ASSERT_EQ(ElfRunPath::set(bytesOf(elf), "$ORIGIN/../lib/talvor"), ElfRunPath::Outcome::Set);
    EXPECT_EQ(ElfRunPath::read(elf), QByteArray("$ORIGIN/../lib/talvor"));
    // Same size and no trace of the old path: the bytes left over by the longer old path must not
    // keep any part of it.
    EXPECT_EQ(elf.size(), size);
    EXPECT_TRUE(elf.contains(QByteArray("\0libx.so\0", 9)));
    EXPECT_FALSE(elf.contains("/home/u/talvor")) << "nothing of the old path is left";
}

TEST(servicesElfRunPath, FilesItCannotOrNeedNotChangeAreSaidApart) {
    struct Case {
        const char* what;
        QByteArray bytes;
        ElfRunPath::Outcome outcome;
    };
    // "/b" is shorter than "$ORIGIN/x", so it gives NoRoom. left(100) ends inside the program
    // headers, which run to 176, and chopped(8) cuts the tail of the string table that DT_STRSZ
    // still claims.
    const QByteArray whole = elfWithPath(QByteArray("/build/src/kit"));
    const Case cases[] = {
        {"a path shorter than the new one", elfWithPath(QByteArray("/b")),
         ElfRunPath::Outcome::NoRoom},
        {"no path of its own", elfWithPath(std::nullopt), ElfRunPath::Outcome::NoPath},
        {"not ELF", QByteArray("binary"), ElfRunPath::Outcome::NotElf},
        {"cut inside its headers", whole.left(100), ElfRunPath::Outcome::Damaged},
        {"cut inside its strings", whole.chopped(8), ElfRunPath::Outcome::Damaged},
    };
    for (const Case& c : cases) {
        // A copy per case, so that c.bytes stays as the reference for the unchanged check.
        QByteArray bytes = c.bytes;
        EXPECT_EQ(ElfRunPath::set(bytesOf(bytes), "$ORIGIN/x"), c.outcome) << c.what;
        // Every case here expects a refusal, so each one also checks that set left the bytes as
        // they were.
        if (c.outcome != ElfRunPath::Outcome::Set) {
            EXPECT_EQ(bytes, c.bytes) << c.what << ": left as it was";
        }
    }
}

}  // namespace
}  // namespace talvor
