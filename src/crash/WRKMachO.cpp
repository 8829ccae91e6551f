/*
 * Reads Mach-O binaries from a read-only memory map of the file, or from a header already in
 * memory. The code first splits the data into slices: one per architecture entry of a fat archive,
 * or the whole buffer for a thin file. It then walks a slice's load commands with bounds checks,
 * and from them draws sections, UUIDs, OS and SDK versions, linked library paths and the
 * encryption flag. `WRKMachOBinary` owns the mapping, and its `WRKMachOSliceObject`s hold pointers
 * into it, so slices stay valid only while the binary lives. `CLSdSYM` opens the first binary
 * inside a bundle's DWARF folder and reads the bundle's Info.plist.
 */
#include "crash/WRKMachO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "crash/WRKBinaryImage.h"
#include "kit/Digest.h"
#include "kit/FileBytes.h"
#include "kit/PropertyList.h"

namespace talvor::crash {
namespace {

// Each "Cigam" value is its magic's bytes reversed. Such a header is read from a file of the other
// byte order, so its fields must be byte-swapped.
constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::uint32_t kFatCigam = 0xBEBAFECA;
constexpr std::uint32_t kMagic32 = 0xFEEDFACE;
constexpr std::uint32_t kCigam32 = 0xCEFAEDFE;
constexpr std::uint32_t kMagic64 = 0xFEEDFACF;
constexpr std::uint32_t kCigam64 = 0xCFFAEDFE;
constexpr std::int32_t kCPUArch64 = 0x01000000;
constexpr std::int32_t kCPUTypeX86 = 7;
constexpr std::int32_t kCPUTypeARM = 12;

// `memcpy` allows reads at unaligned offsets, and the value keeps host byte order. Callers swap it
// when the header says so.
std::uint32_t load32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Fat headers are always read as big-endian, whatever the host's byte order.
std::uint32_t loadBig32(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | at[3];
}

std::uint32_t byteSwapped(std::uint32_t v) {
    return __builtin_bswap32(v);
}

// Whether `length` bytes at `offset` lie inside `size`, without overflowing.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // Written as a subtraction so that `offset + length` can't overflow. For example, with 3 fat
    // entries, offset 8 and length 60 fit a 68-byte buffer (60 <= 60) but not a 64-byte one.
    return offset <= size && length <= size - offset;
}

bool nameIs(const std::uint8_t* field, std::string_view name) {
    // 16 bytes, zero-padded unless the name fills them.
    const std::size_t length = ::strnlen(reinterpret_cast<const char*>(field), 16);
    return std::string_view(reinterpret_cast<const char*>(field), length) == name;
}

struct ArchName {
    std::int32_t cputype;
    // -1 matches any subtype, so such a row must come after the rows for specific subtypes of the
    // same CPU type.
    std::int32_t cpusubtype;  // -1: any
    const char* name;
};

// The first matching row wins. For example, x86-64 with subtype 8 gives "x86_64h", while subtype 3
// falls through to "x86_64".
constexpr ArchName kArchNames[] = {
    {kCPUTypeX86 | kCPUArch64, 8, "x86_64h"},
    {kCPUTypeX86 | kCPUArch64, -1, "x86_64"},
    {kCPUTypeX86, -1, "i386"},
    {kCPUTypeARM | kCPUArch64, 2, "arm64e"},
    {kCPUTypeARM | kCPUArch64, -1, "arm64"},
    {kCPUTypeARM | 0x02000000, -1, "arm64_32"},
    {kCPUTypeARM, 6, "armv6"},
    {kCPUTypeARM, 9, "armv7"},
    {kCPUTypeARM, 11, "armv7s"},
    {kCPUTypeARM, 12, "armv7k"},
    {kCPUTypeARM, 13, "armv8"},
    {kCPUTypeARM, 14, "armv6m"},
    {kCPUTypeARM, 15, "armv7m"},
    {kCPUTypeARM, 16, "armv7em"},
    {kCPUTypeARM, -1, "arm"},
    {18, -1, "ppc"},
    {18 | kCPUArch64, -1, "ppc64"},
};

}  // namespace

bool WRKMachOFileInitWithPath(WRKMachOFile* file, const char* path) {
    if (file == nullptr || path == nullptr) {
        return false;
    }
    *file = WRKMachOFile{};
    // O_NONBLOCK: a FIFO in an image's place is refused below, not waited on.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The output struct was reset above, so on any failure the caller is left holding an empty
    // file.
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // Directories, devices and FIFOs are refused. Anything under 16 bytes is too short for a
    // header and is refused too.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 16) {
        ::close(fd);
        return false;
    }
    void* mapping =
        ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    // The descriptor stays open together with the mapping. `WRKMachOFileDestroy` releases both.
    file->fd = fd;
    file->mappedSize = static_cast<std::uint64_t>(info.st_size);
    file->mappedFile = static_cast<const std::uint8_t*>(mapping);
    return true;
}

bool WRKMachOFileInitWithCurrent(WRKMachOFile* file) {
    return WRKMachOFileInitWithPath(file, "/proc/self/exe");
}

void WRKMachOFileDestroy(WRKMachOFile* file) {
    if (file == nullptr) {
        return;
    }
    // Resetting the struct afterwards makes a second destroy call find nothing to unmap.
    if (file->mappedFile != nullptr && file->mappedSize != 0) {
        ::munmap(const_cast<std::uint8_t*>(file->mappedFile),
                 static_cast<std::size_t>(file->mappedSize));
    }
    if (file->fd >= 0) {
        ::close(file->fd);
    }
    *file = WRKMachOFile{};
}

// Reports one slice for a thin or unrecognised buffer, or one slice per entry of a fat archive. It
// returns false only for a null or short buffer, a missing callback, or a fat archive whose table
// or any slice falls outside `size`.
bool WRKMachOEnumerateSlicesAtAddress(const std::uint8_t* address, std::uint64_t size,
                                      const WRKMachOSliceCallback& block) {
    if (address == nullptr || size < 4 || !block) {
        return false;
    }
    const std::uint32_t magic = load32(address);
    if (magic == kFatMagic || magic == kFatCigam) {
        if (size < 8) {
            return false;
        }
        // Each fat entry is 20 bytes. The CPU type is at 0, the subtype at 4, the slice's file
        // offset at 8 and its size at 12.
        const std::uint32_t count = loadBig32(address + 4);
        // The count is widened to 64 bits before multiplying, so even 2^32-1 entries can't
        // overflow the check.
        if (!inside(8, std::uint64_t{count} * 20, size)) {
            return false;
        }
        // All entries are checked first, so that a damaged file gives no slice at all.
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = address + 8 + std::uint64_t{i} * 20;
            if (!inside(loadBig32(entry + 8), loadBig32(entry + 12), size)) {
                return false;
            }
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = address + 8 + std::uint64_t{i} * 20;
            WRKMachOSlice slice;
            slice.cputype = static_cast<std::int32_t>(loadBig32(entry));
            slice.cpusubtype = static_cast<std::int32_t>(loadBig32(entry + 4));
            slice.startAddress = address + loadBig32(entry + 8);
            slice.size = loadBig32(entry + 12);
            block(slice);
        }
        return true;
    }
    // A buffer with an unknown magic still gives one slice, with the default CPU type, covering
    // the whole buffer.
    WRKMachOSlice slice;
    slice.startAddress = address;
    slice.size = size;
    // A thin buffer of under 12 bytes keeps the default CPU type and subtype.
    if ((magic == kMagic32 || magic == kMagic64) && size >= 12) {
        slice.cputype = static_cast<std::int32_t>(load32(address + 4));
        slice.cpusubtype = static_cast<std::int32_t>(load32(address + 8));
    } else if ((magic == kCigam32 || magic == kCigam64) && size >= 12) {
        slice.cputype = static_cast<std::int32_t>(byteSwapped(load32(address + 4)));
        slice.cpusubtype = static_cast<std::int32_t>(byteSwapped(load32(address + 8)));
    }
    block(slice);
    return true;
}

bool WRKMachOFileEnumerateSlices(const WRKMachOFile& file, const WRKMachOSliceCallback& block) {
    return WRKMachOEnumerateSlicesAtAddress(file.mappedFile, file.mappedSize, block);
}

// The first slice whose table name matches wins. An architecture missing from the table is named
// "unknown", so asking for that name matches such a slice.
std::optional<WRKMachOSlice> WRKMachOFileSliceWithArchitectureName(const WRKMachOFile& file,
                                                                   std::string_view name) {
    std::optional<WRKMachOSlice> found;
    WRKMachOFileEnumerateSlices(file, [&](const WRKMachOSlice& slice) {
        if (!found && name == WRKMachOSliceGetArchitectureName(slice)) {
            found = slice;
        }
    });
    return found;
}

// The CPU type and subtype come from the last slice reported, which is the last entry of a fat
// archive. The start and size are always the whole given buffer. A null header gives size 0.
WRKMachOSlice WRKMachOSliceWithHeader(const std::uint8_t* header, std::uint64_t size) {
    WRKMachOSlice slice;
    WRKMachOEnumerateSlicesAtAddress(header, size, [&](const WRKMachOSlice& s) { slice = s; });
    slice.startAddress = header;
    slice.size = header != nullptr ? size : 0;
    return slice;
}

// The CPU fields come from the compile target, not from reading a file. A target missing from the
// list keeps the default values.
WRKMachOSlice WRKMachOSliceGetCurrent() {
    WRKMachOSlice slice;
#if defined(__x86_64__)
    slice.cputype = kCPUTypeX86 | kCPUArch64;
    slice.cpusubtype = 3;  // x86_64 "all"
#elif defined(__aarch64__)
    slice.cputype = kCPUTypeARM | kCPUArch64;
    slice.cpusubtype = 0;  // arm64 "all"
#elif defined(__i386__)
    slice.cputype = kCPUTypeX86;
    slice.cpusubtype = 3;  // i386 "all"
#elif defined(__arm__)
    slice.cputype = kCPUTypeARM;
    slice.cpusubtype = 9;  // armv7
#endif
    if (const std::optional<WRKBinaryImageDetails> main = WRKBinaryImageMainExecutable()) {
        // An ELF header: `size` stays 0, so no Mach-O reader reads from it.
        slice.startAddress =
            reinterpret_cast<const std::uint8_t*>(  // NOLINT(performance-no-int-to-ptr)
                main->range.loadAddress);
    }
    return slice;
}

// Looks up the loaded image that contains the slice's start address and returns that image's path.
// A slice with no address or no known image gives nullopt.
std::optional<std::string> WRKMachOSliceGetExecutablePath(const WRKMachOSlice* slice) {
    if (slice == nullptr || slice->startAddress == nullptr) {
        return std::nullopt;
    }
    const std::optional<WRKBinaryImageDetails> image = WRKBinaryImageFindImageForLoadAddress(
        reinterpret_cast<std::uintptr_t>(slice->startAddress));
    if (!image || image->path.empty()) {
        return std::nullopt;
    }
    return image->path;
}

bool WRKMachOSliceIs64Bit(const WRKMachOSlice& slice) {
    return (slice.cputype & kCPUArch64) != 0;
}

const char* WRKMachOArchitectureName(std::int32_t cputype, std::int32_t cpusubtype) {
    // The top byte holds flags and is dropped before matching. For example, 0x80000002 is matched
    // as 2, which gives "arm64e" for a 64-bit ARM type.
    const std::int32_t subtype = cpusubtype & 0x00FFFFFF;
    for (const ArchName& arch : kArchNames) {
        if (arch.cputype == cputype && (arch.cpusubtype < 0 || arch.cpusubtype == subtype)) {
            return arch.name;
        }
    }
    return "unknown";
}

const char* WRKMachOSliceGetArchitectureName(const WRKMachOSlice& slice) {
    return WRKMachOArchitectureName(slice.cputype, slice.cpusubtype);
}

// This function writes the header's CPU type and subtype back into `*slice`. Commands before a bad
// one have already reached `block` when it returns false.
bool WRKMachOSliceEnumerateLoadCommands(WRKMachOSlice* slice,
                                        const WRKMachOLoadCommandCallback& block) {
    if (slice == nullptr || !block || slice->startAddress == nullptr || slice->size < 4) {
        return false;
    }
    // Header size is 28 bytes for 32-bit files and 32 bytes for 64-bit files. The command count is
    // at 16 and the size of all commands at 20.
    const std::uint8_t* header = slice->startAddress;
    const std::uint32_t magic = load32(header);
    std::uint64_t headerSize = 0;
    if (magic == kMagic32 || magic == kCigam32) {
        headerSize = 28;
    } else if (magic == kMagic64 || magic == kCigam64) {
        headerSize = 32;
    } else {
        return false;
    }
    if (slice->size < headerSize) {
        return false;
    }
    const bool swapped = magic == kCigam32 || magic == kCigam64;
    auto word = [swapped](const std::uint8_t* at) {
        return swapped ? byteSwapped(load32(at)) : load32(at);
    };
    slice->cputype = static_cast<std::int32_t>(word(header + 4));
    slice->cpusubtype = static_cast<std::int32_t>(word(header + 8));
    const std::uint32_t count = word(header + 16);
    // Commands are read only inside both the header's declared area and the slice. For example, a
    // 32-byte header declaring 100 bytes of commands in a 90-byte slice is walked only up to byte
    // 90.
    const std::uint64_t area = std::min<std::uint64_t>(headerSize + word(header + 20), slice->size);
    std::uint64_t offset = headerSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!inside(offset, 8, area)) {
            return false;
        }
        WRKMachOLoadCommand command;
        command.command = word(header + offset);
        command.size = word(header + offset + 4);
        command.at = header + offset;
        // A size under 8 would leave `offset` stuck or let the next header overlap this one, so
        // such a command ends the walk.
        if (command.size < 8 || !inside(offset, command.size, area)) {
            return false;
        }
        block(command);
        offset += command.size;
    }
    return true;
}

std::optional<WRKMachOSection> WRKMachOSliceInitSectionByName(const WRKMachOSlice& slice,
                                                              std::string_view segment,
                                                              std::string_view section) {
    std::optional<WRKMachOSection> found;
    // The walk writes to its slice, so it runs on a copy to keep the caller's `const` slice
    // unchanged.
    WRKMachOSlice walked = slice;
    WRKMachOSliceEnumerateLoadCommands(&walked, [&](const WRKMachOLoadCommand& command) {
        const bool is64 = command.command == kWRKLoadCommandSegment64;
        // Once a match is found, later commands are skipped. Only 32-bit and 64-bit segment
        // commands are searched.
        if (found || (!is64 && command.command != kWRKLoadCommandSegment)) {
            return;
        }
        // Segment header and section record sizes differ by word width: 72 and 80 bytes for
        // 64-bit, 56 and 68 bytes for 32-bit. The section count sits at 64 or 48.
        const std::uint64_t headerSize = is64 ? 72 : 56;
        const std::uint64_t sectionSize = is64 ? 80 : 68;
        // An object file's one segment has no name; its sections carry theirs.
        if (command.size < headerSize ||
            !(nameIs(command.at + 8, segment) || nameIs(command.at + 8, ""))) {
            return;
        }
        const std::uint32_t count = load32(command.at + (is64 ? 64 : 48));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t at = headerSize + std::uint64_t{i} * sectionSize;
            if (!inside(at, sectionSize, command.size)) {
                return;
            }
            const std::uint8_t* record = command.at + at;
            // A record matches only on both names: the section name at 0 and its segment name at
            // 16.
            if (!nameIs(record, section) || !nameIs(record + 16, segment)) {
                continue;
            }
            // `offset` is a file offset from the slice start, not a memory address.
            // `WRKMachOSliceGetSectionByName` adds it to `startAddress`.
            WRKMachOSection result;
            if (is64) {
                result.address = load64(record + 32);
                result.size = load64(record + 40);
                result.offset = load32(record + 48);
            } else {
                result.address = load32(record + 32);
                result.size = load32(record + 36);
                result.offset = load32(record + 40);
            }
            found = result;
            return;
        }
    });
    return found;
}

const std::uint8_t* WRKMachOSliceGetSectionByName(const WRKMachOSlice& slice,
                                                  std::string_view segment,
                                                  std::string_view section) {
    const auto found = WRKMachOSliceInitSectionByName(slice, segment, section);
    // A section whose bytes reach past the slice gives null, so the returned pointer is always
    // followed by `size` readable bytes.
    if (!found || !inside(found->offset, found->size, slice.size)) {
        return nullptr;
    }
    return slice.startAddress + found->offset;
}

// Either output may be null and is then not written. The result is true when at least one of the
// two sections was found.
bool WRKMachOSliceGetUnwindInformation(const WRKMachOSlice& slice, const std::uint8_t** dwarf,
                                       const std::uint8_t** unwindInfo) {
    if (dwarf == nullptr && unwindInfo == nullptr) {
        return false;
    }
    const std::uint8_t* ehFrame = WRKMachOSliceGetSectionByName(slice, "__TEXT", "__eh_frame");
    const std::uint8_t* compact = WRKMachOSliceGetSectionByName(slice, "__TEXT", "__unwind_info");
    if (dwarf != nullptr) {
        *dwarf = ehFrame;
    }
    if (unwindInfo != nullptr) {
        *unwindInfo = compact;
    }
    return ehFrame != nullptr || compact != nullptr;
}

// The 16 UUID bytes follow the 8-byte command header, so the command must be at least 24 bytes
// long.
std::optional<std::array<std::uint8_t, 16>> WRKMachOGetUUID(const WRKMachOLoadCommand& command) {
    if (command.command != kWRKLoadCommandUUID || command.size < 24) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> uuid;
    std::memcpy(uuid.data(), command.at + 8, uuid.size());
    return uuid;
}

// The command type isn't checked here, so callers pass only dylib commands. The string offset at 8
// counts from the command's start and must point past that 12-byte prefix and inside the command.
std::optional<std::string> WRKMachOGetDylibPath(const WRKMachOLoadCommand& command) {
    if (command.size < 12) {
        return std::nullopt;
    }
    const std::uint32_t offset = load32(command.at + 8);
    if (offset < 12 || offset >= command.size) {
        return std::nullopt;
    }
    const char* name = reinterpret_cast<const char*>(command.at + offset);
    // `strnlen` stops at the command's end, so a name without a terminator is cut there instead of
    // read beyond it.
    return std::string(name, ::strnlen(name, command.size - offset));
}

// Reads the field at 16 of an encryption-info command. Any non-zero value counts as encrypted.
bool WRKMachOGetEncrypted(const WRKMachOLoadCommand& command) {
    if ((command.command != kWRKLoadCommandEncryptionInfo &&
         command.command != kWRKLoadCommandEncryptionInfo64) ||
        command.size < 20) {
        return false;
    }
    return load32(command.at + 16) != 0;
}

namespace {

// The version-min commands hold the OS version at 8 and the SDK at 12. The build-version command
// holds the platform at 8, the OS at 12 and the SDK at 16.
std::optional<WRKMachOVersion> versionField(const WRKMachOLoadCommand& command, bool sdk) {
    switch (command.command) {
        case kWRKLoadCommandVersionMinMacOS:
        case kWRKLoadCommandVersionMinIPhoneOS:
        case kWRKLoadCommandVersionMinTVOS:
        case kWRKLoadCommandVersionMinWatchOS:
            if (command.size < 16) {
                return std::nullopt;
            }
            return WRKMachOUnpackVersion(load32(command.at + (sdk ? 12 : 8)));
        case kWRKLoadCommandBuildVersion:
            // platform, minos, sdk
            if (command.size < 24) {
                return std::nullopt;
            }
            return WRKMachOUnpackVersion(load32(command.at + (sdk ? 16 : 12)));
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<WRKMachOVersion> WRKMachOGetMinimumOSVersion(const WRKMachOLoadCommand& command) {
    return versionField(command, false);
}

std::optional<WRKMachOVersion> WRKMachOGetLinkedSDKVersion(const WRKMachOLoadCommand& command) {
    return versionField(command, true);
}

WRKMachOSegment WRKMachOGetSegmentCommand(const WRKMachOLoadCommand& command) {
    WRKMachOSegment segment;
    if (command.command == kWRKLoadCommandSegment64 && command.size >= 72) {
        std::memcpy(segment.name, command.at + 8, 16);
        segment.address = load64(command.at + 24);
        segment.size = load64(command.at + 32);
    } else if (command.command == kWRKLoadCommandSegment && command.size >= 56) {
        std::memcpy(segment.name, command.at + 8, 16);
        segment.address = load32(command.at + 24);
        segment.size = load32(command.at + 28);
    }
    return segment;
}

// The major number takes the top 16 bits and the minor and bugfix numbers a byte each. For
// example, 0x000E0501 gives 14.5.1.
WRKMachOVersion WRKMachOUnpackVersion(std::uint32_t packed) {
    return {packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF};
}

// Gives 32 lowercase hex digits with no dashes, in byte order.
std::string WRKMachONormalizeUUID(const std::array<std::uint8_t, 16>& uuid) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : uuid) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::optional<std::string> WRKMachOFormatVersion(const std::optional<WRKMachOVersion>& version) {
    if (!version) {
        return std::nullopt;
    }
    return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->bugfix);
}

// The result is the SHA-1 of the bytes as 40 lowercase hex digits.
std::string WRKHashNSString(std::string_view text) {
    const auto digest = kit::sha1Digest(text.data(), text.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

WRKMachOSliceObject::WRKMachOSliceObject(const WRKMachOSlice& slice) : slice_(slice) {
    // `complete_` is false when the walk stopped at a bad command. Values gathered before that
    // point are kept. When several version commands appear, the last one read wins.
    complete_ = WRKMachOSliceEnumerateLoadCommands(&slice_, [this](const WRKMachOLoadCommand& c) {
        switch (c.command) {
            case kWRKLoadCommandVersionMinMacOS:
            case kWRKLoadCommandVersionMinIPhoneOS:
            case kWRKLoadCommandVersionMinTVOS:
            case kWRKLoadCommandVersionMinWatchOS:
            case kWRKLoadCommandBuildVersion:
                // Files for recent systems carry the build version instead of a version-min.
                minimumOSVersion_ = WRKMachOGetMinimumOSVersion(c);
                linkedSDKVersion_ = WRKMachOGetLinkedSDKVersion(c);
                break;
            case kWRKLoadCommandLoadDylib:
                if (auto path = WRKMachOGetDylibPath(c)) {
                    linkedDylibs_.push_back(std::move(*path));
                }
                break;
            case kWRKLoadCommandUUID:
                if (auto uuid = WRKMachOGetUUID(c)) {
                    uuidString_ = WRKMachONormalizeUUID(*uuid);
                }
                break;
            case kWRKLoadCommandEncryptionInfo:
            case kWRKLoadCommandEncryptionInfo64:
                // Stays true once any encryption command says so.
                encrypted_ = encrypted_ || WRKMachOGetEncrypted(c);
                break;
            default:
                break;
        }
    });
}

// Any failure returns null. The partly built binary is then freed by its destructor, which unmaps
// the file.
std::unique_ptr<WRKMachOBinary> WRKMachOBinary::MachOBinaryWithPath(const std::string& path) {
    std::unique_ptr<WRKMachOBinary> binary(new WRKMachOBinary());
    if (!WRKMachOFileInitWithPath(&binary->file_, path.c_str())) {
        return nullptr;
    }
    binary->path_ = path;
    // Each slice object points into `file_`'s mapping, so it must not outlive this binary.
    if (!WRKMachOFileEnumerateSlices(binary->file_, [&](const WRKMachOSlice& slice) {
            binary->slices_.emplace_back(slice);
        })) {
        return nullptr;
    }
    return binary;
}

WRKMachOBinary::~WRKMachOBinary() {
    WRKMachOFileDestroy(&file_);
}

const std::string& WRKMachOBinary::instanceIdentifier() const {
    if (!instanceIdentifier_) {
        std::vector<const WRKMachOSliceObject*> sorted;
        for (const auto& slice : slices_) {
            sorted.push_back(&slice);
        }
        // Slices are sorted by architecture name so the identifier doesn't depend on their order
        // in the file. For example, "arm64"'s UUID always comes before "x86_64"'s. The hash is
        // computed once and cached.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
            return a->architectureName() < b->architectureName();
        });
        std::string joined;
        for (const auto* slice : sorted) {
            joined += slice->uuid();
        }
        instanceIdentifier_ = WRKHashNSString(joined);
    }
    return *instanceIdentifier_;
}

void WRKMachOBinary::enumerateUUIDs(
    const std::function<void(const std::string&, const std::string&)>& block) const {
    for (const auto& slice : slices_) {
        block(slice.uuid(), slice.architectureName());
    }
}

// Returns the first slice with that architecture name. The pointer is valid only while this binary
// lives.
const WRKMachOSliceObject* WRKMachOBinary::sliceForArchitecture(std::string_view name) const {
    for (const auto& slice : slices_) {
        if (slice.architectureName() == name) {
            return &slice;
        }
    }
    return nullptr;
}

std::unique_ptr<CLSdSYM> CLSdSYM::dSYMWithPath(const std::string& bundlePath) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The bundle must contain Contents/Resources/DWARF. Only its first entry by sorted name is
    // opened.
    const fs::path dwarf = fs::path(bundlePath) / "Contents" / "Resources" / "DWARF";
    if (!fs::is_directory(dwarf, error)) {
        return nullptr;
    }
    // The first entry by name: a directory's own order is not stable.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dwarf, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    if (error || entries.empty()) {
        return nullptr;
    }
    std::sort(entries.begin(), entries.end());
    std::unique_ptr<CLSdSYM> dsym(new CLSdSYM());
    dsym->binary_ = WRKMachOBinary::MachOBinaryWithPath(entries.front().string());
    if (!dsym->binary_) {
        return nullptr;
    }
    // A missing Info.plist gives empty bytes. If the plist can't be read or parsed, or lacks a
    // key, the matching field stays empty.
    const std::string bytes =
        kit::readRegularFile(fs::path(bundlePath) / "Contents" / "Info.plist").value_or("");
    if (const auto value = kit::PropertyList::parse(bytes)) {
        if (const auto* dictionary = value->dictionary()) {
            auto text = [dictionary](const char* key) {
                const kit::PlistValue* entry = kit::find(*dictionary, key);
                return entry != nullptr && entry->string() != nullptr ? *entry->string()
                                                                      : std::string();
            };
            dsym->identifier_ = text("CFBundleIdentifier");
            dsym->version_ = text("CFBundleVersion");
            dsym->shortVersion_ = text("CFBundleShortVersionString");
        }
    }
    return dsym;
}

// Strips `kPrefix` when the identifier starts with it. The `rfind` at position 0 is a starts-with
// test. Any other identifier is returned unchanged.
std::string CLSdSYM::bundleIdentifier() const {
    static constexpr std::string_view kPrefix = "com.apple.xcode.dsym.";
    if (identifier_.rfind(kPrefix, 0) == 0) {
        return identifier_.substr(kPrefix.size());
    }
    return identifier_;
}

}  // namespace talvor::crash
