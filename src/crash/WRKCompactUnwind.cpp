/*
 * Finds and applies the compact unwind entry for a program counter in a mapped image. Init checks
 * the table header and stores it in the context. The first-level lookup scans the index for the
 * range holding the PC and leaves that range's offsets in the context. The second-level lookup
 * then binary-searches a compressed page for the 32-bit encoding and the function's bounds.
 * ComputeRegisters picks a step by the encoding's mode bits: a frame-pointer walk, a frameless
 * walk that restores saved registers from stack slots, or a call-frame-table step. Each step works
 * on a copy of the thread state and commits it only on success.
 */
#include "crash/WRKCompactUnwind.h"

#include "crash/WRKDwarf.h"
#include "crash/WRKSDKLog.h"

namespace talvor::crash {
namespace {

// Values of the 32-bit kind word that opens a second-level page; only the compressed kind is
// followed.
constexpr std::uint32_t kPageRegular = 2;
constexpr std::uint32_t kPageCompressed = 3;

const void* pointer(std::uint64_t address) {
    return WRKAddressPointer(address);
}

template <class T>
bool readAt(std::uint64_t address, T* out) {
    // False below the readable bound before any access is tried; otherwise the result is whatever
    // WRKReadMemory reports for sizeof(T) bytes.
    return address >= kWRKMinimumReadableAddress && WRKReadMemory(pointer(address), out, sizeof(T));
}

// A read of the compact table itself: it must lie whole inside the table's bytes, whatever
// offsets a damaged table names.
template <class T>
bool readTable(const WRKCompactUnwindContext* context, std::uint64_t address, T* out) {
    const std::uint64_t size = context->unwindInfoSize;
    // Each test runs only after the one before it makes its subtraction safe: the offset is taken
    // once the address is known not to be below the table, and the room left once the offset is
    // known not to exceed the size. With a 100-byte table, a 4-byte read at offset 98 fails
    // because 4 > 100 - 98.
    return address >= context->unwindInfo && address - context->unwindInfo <= size &&
           sizeof(T) <= size - (address - context->unwindInfo) && readAt(address, out);
}

bool readCompressedEntry(const WRKCompactUnwindContext* context, std::uint64_t page,
                         std::uint32_t entriesOffset, std::uint32_t index, std::uint32_t* entry) {
    // Entries are 32-bit words starting at the page plus entriesOffset, so index 3 lies 12 bytes
    // in; widening the index to 64 bits keeps the product from wrapping.
    return readTable(context, page + entriesOffset + std::uint64_t{index} * 4, entry);
}

// The index of the saved register's slot in `WRKThreadState::registers`; -1 when the thread
// state has none.
int stateIndex(std::uint32_t compactRegister) {
#if defined(__x86_64__)
    // rbx r12 r13 r14 r15 rbp
    constexpr int kIndexes[] = {-1, 1, 12, 13, 14, 15, 6};
    // Compact numbers 1 to 6 map through the table; 0 and anything above 6 have no slot.
    return compactRegister <= 6 ? kIndexes[compactRegister] : -1;
#else
    // On other targets only number 6, the frame-pointer register, has a slot.
    return compactRegister == 6 ? static_cast<int>(WRKThreadState::kFP) : -1;
#endif
}

bool frameStep(std::uint32_t encoding, WRKThreadState* state) {
    (void)encoding;
    // The frame record at fp holds the caller's fp and then the return address. With fp 0x7000 the
    // new PC is the word at 0x7008, the new fp is the word at 0x7000, and SP becomes 0x7010, just
    // past the record.
    const std::uint64_t fp = state->registers[WRKThreadState::kFP];
    std::uint64_t words[2];
    if (!readAt(fp, &words)) {
        WRKSDKLogWarn("Error: failed to read memory at address %p\n", pointer(fp));
        return false;
    }
    state->registers[WRKThreadState::kPC] = words[1];
    state->registers[WRKThreadState::kFP] = words[0];
    state->registers[WRKThreadState::kSP] = fp + 16;
    return true;
}

bool framelessStep(std::uint32_t encoding, const WRKCompactUnwindResult& function, bool indirect,
                   WRKThreadState* state) {
    WRKSDKLogWarn("Frameless unwind encountered with encoding %x\n", encoding);
    // Immediate form: bits 16-23 count 8-byte words, return-address slot included, so a field of 3
    // gives a 24-byte frame.
    std::uint64_t stackSize = ((encoding >> 16) & 0xFF) * 8;
    if (indirect) {
        // The size is the immediate of the function's own subq: inside the function.
        const std::uint64_t at = (encoding >> 16) & 0xFF;
        std::uint32_t immediate = 0;
        // The offset and the 4-byte read must both fall inside [functionStart, functionEnd), so
        // the immediate is only taken from the function's own bytes.
        if (function.functionEnd < function.functionStart ||
            at + sizeof immediate > function.functionEnd - function.functionStart ||
            !readAt(function.functionStart + at, &immediate)) {
            WRKSDKLogWarn("Error: unable to read subl value\n");
            WRKSDKLogWarn("Error: unable to compute stack size for encoding %x\n", encoding);
            return false;
        }
        stackSize = immediate + ((encoding >> 13) & 0x7) * 8;
    }
    // Bits 10-12 give how many registers were saved and bits 0-9 the permutation that orders them;
    // a count of 7 is refused by the decompression.
    const std::uint32_t count = (encoding >> 10) & 0x7;
    std::uint32_t digits[6] = {};
    std::uint32_t registers[6] = {};
    if (!WRKCompactUnwindDecompressPermutation(count, encoding & 0x3FF, digits)) {
        WRKSDKLogWarn("Error: unable to decompress registers %x\n", encoding);
        return false;
    }
    if (!WRKCompactUnwindRemapRegisters(count, digits, registers)) {
        WRKSDKLogWarn("Error: unable to remap registers %x\n", encoding);
        return false;
    }
    const std::uint64_t sp = state->registers[WRKThreadState::kSP];
    // The frame must hold the return address and every saved register; this also keeps the first
    // slot from falling below sp.
    if (stackSize < 8 + std::uint64_t{count} * 8) {
        WRKSDKLogWarn("Error: unable to compute stack size for encoding %x\n", encoding);
        return false;
    }
    // All writes go to a copy, so a failed read partway through leaves the caller's state
    // unchanged.
    WRKThreadState after = *state;
    // Saved registers sit directly below the return address. With sp 0x1000, stackSize 32 and
    // count 2, they are read from 0x1008 and 0x1010, the PC from 0x1018, and the new SP is 0x1020.
    std::uint64_t slot = sp + stackSize - 8 - std::uint64_t{count} * 8;
    for (std::uint32_t i = 0; i < count; ++i, slot += 8) {
        std::uint64_t value = 0;
        if (!readAt(slot, &value)) {
            WRKSDKLogWarn("Error: unable to read memory to set register\n");
            WRKSDKLogWarn("Error: unable to restore registers\n");
            return false;
        }
        // Every callee-saved register is put back, not only rbp: a later step that follows
        // the call-frame tables may need them.
        const int index = stateIndex(registers[i]);
        // A register with no slot in this thread state is read and then dropped; the step still
        // succeeds.
        if (index < 0) {
            WRKSDKLogWarn("Error: skipping a restore of register %d at %p\n", registers[i],
                          pointer(slot));
            continue;
        }
        after.registers[index] = value;
    }
    WRKSDKLogWarn("SP is %p and we are reading %p\n", pointer(sp), pointer(slot));
    std::uint64_t pc = 0;
    if (!readAt(slot, &pc)) {
        WRKSDKLogWarn("Error: unable to read memory to set register\n");
        return false;
    }
    WRKSDKLogWarn("Read PC to be %p\n", pointer(pc));
    // A return address below the readable bound ends the step with failure instead of producing a
    // frame that could not be looked up.
    if (pc < kWRKMinimumReadableAddress) {
        WRKSDKLogWarn("Error: computed PC is invalid\n");
        return false;
    }
    after.registers[WRKThreadState::kPC] = pc;
    after.registers[WRKThreadState::kSP] = slot + 8;
    *state = after;
    return true;
}

bool dwarfStep(const WRKCompactUnwindContext* context, std::uint32_t fdeOffset,
               WRKThreadState* state) {
    WRKSDKLogInfo("Trying to read dwarf data with offset %lx\n",
                  static_cast<unsigned long>(fdeOffset));
    WRKDwarfFDE fde;
    WRKDwarfCIE cie;
    // The parser reads the table in place and never outside it; that its first and last
    // bytes are there is checked once. An image without a table, or with an empty one, has
    // no record to point at.
    const std::uint64_t size = context->dwarfTableSize;
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    // Refuses, in this order: no table, an empty table, an offset at or past its end, a table
    // whose end would wrap the address space, and a table whose first or last byte cannot be read.
    if (context->dwarfTable == 0 || size == 0 || fdeOffset >= size ||
        size > ~std::uint64_t{0} - context->dwarfTable || !readAt(context->dwarfTable, &first) ||
        !readAt(context->dwarfTable + size - 1, &last)) {
        WRKSDKLogError("Unable to init FDE\n");
        return false;
    }
    const auto* begin = static_cast<const std::uint8_t*>(pointer(context->dwarfTable));
    const WRKDwarfTable table{begin, begin + size};
    if (!WRKDwarfParseFDE(begin + fdeOffset, table, &fde, &cie)) {
        WRKSDKLogError("Unable to init FDE\n");
        return false;
    }
    WRKThreadState after = *state;
    // The rules are evaluated at the current PC into a copy; only a result of Stepped replaces the
    // caller's state.
    if (WRKDwarfUnwindComputeRegistersWithFDE(fde, cie, state->registers[WRKThreadState::kPC],
                                              &after, nullptr) != WRKDwarfStep::Stepped) {
        WRKSDKLogError("Failed to compute DWARF registers\n");
        return false;
    }
    *state = after;
    return true;
}

}  // namespace

bool WRKCompactUnwindInit(WRKCompactUnwindContext* context, std::uintptr_t unwindInfo,
                          std::uint64_t unwindInfoSize, std::uintptr_t dwarfTable,
                          std::uint64_t dwarfTableSize, std::uintptr_t loadAddress) {
    // Each address must reach the readable bound, including the context pointer, which is tested
    // before anything is written through it.
    if (reinterpret_cast<std::uintptr_t>(context) < kWRKMinimumReadableAddress) {
        WRKSDKLogWarn("Error: invalid context passed to compact unwind init");
        return false;
    }
    if (unwindInfo < kWRKMinimumReadableAddress) {
        WRKSDKLogWarn("Error: invalid unwind info passed to compact unwind init");
        return false;
    }
    if (loadAddress < kWRKMinimumReadableAddress) {
        WRKSDKLogWarn("Error: invalid load address passed to compact unwind init");
        return false;
    }
    *context = WRKCompactUnwindContext{};
    // The header uses the plain read because the table read checks against bounds that the context
    // does not hold yet.
    if (unwindInfoSize < sizeof context->header || !readAt(unwindInfo, &context->header)) {
        WRKSDKLogWarn("Error: could not read memory contents of unwindInfo\n");
        return false;
    }
    if (context->header.version != 1) {
        WRKSDKLogWarn("Error: bad unwind_info structure version (%d != %d)\n",
                      context->header.version, 1);
        return false;
    }
    context->unwindInfo = unwindInfo;
    context->unwindInfoSize = unwindInfoSize;
    context->dwarfTable = dwarfTable;
    context->dwarfTableSize = dwarfTableSize;
    context->loadAddress = loadAddress;
    return true;
}

bool WRKCompactUnwindLookupFirstLevel(WRKCompactUnwindContext* context, std::uint64_t pc) {
    // The last index entry only bounds the range before it, so fewer than two entries can match
    // nothing.
    if (context->header.indexCount < 2 || pc < context->loadAddress) {
        return false;
    }
    const std::uint64_t offset = pc - context->loadAddress;
    // Index entries are three 32-bit words, 12 bytes each: function offset, second-level page
    // offset and LSDA offset.
    const std::uint64_t index = context->unwindInfo + context->header.indexOffset;
    std::uint32_t entry[3];
    std::uint32_t next[3];
    if (!readTable(context, index, &entry)) {
        return false;
    }
    // Consecutive entries are compared pairwise, each read once. With entries at 0x1000 and 0x5000
    // and a last entry at 0x9000, a PC offset of 0x6000 matches on the second pass, giving
    // functionOffset 0x5000 and nextFunctionOffset 0x9000.
    for (std::uint32_t i = 0; i + 1 < context->header.indexCount; ++i) {
        if (!readTable(context, index + (std::uint64_t{i} + 1) * 12, &next)) {
            return false;
        }
        if (entry[0] <= offset && offset < next[0]) {
            // These fields are what the second-level lookup reads, so it must run after this
            // lookup on the same context.
            context->functionOffset = entry[0];
            context->secondLevelOffset = entry[1];
            context->lsdaOffset = entry[2];
            context->nextFunctionOffset = next[0];
            WRKSDKLogDebug("Found first level (second => %u)\n", entry[1]);
            return true;
        }
        entry[0] = next[0];
        entry[1] = next[1];
        entry[2] = next[2];
    }
    WRKSDKLogWarn("Unable to find pc in first level\n");
    return false;
}

namespace {

bool lookupCompressed(const WRKCompactUnwindContext* context, std::uint64_t page, std::uint64_t pc,
                      WRKCompactUnwindResult* result) {
    std::uint16_t fields[4];  // entries offset, entries count, encodings offset, count
    // The four 16-bit fields follow the page's 4-byte kind word.
    if (!readTable(context, page + 4, &fields)) {
        return false;
    }
    const std::uint32_t entriesOffset = fields[0];
    const std::uint32_t count = fields[1];
    // Entry offsets in this page are relative to the first-level function offset; base is that
    // point in memory.
    const std::uint64_t base = context->loadAddress + context->functionOffset;
    std::uint64_t target = 0;
    // A PC at or below base leaves the target at 0; the search is then skipped and the lookup
    // returns false.
    if (pc > base) {
        target = pc - base;
    } else {
        WRKSDKLogWarn("Error: PC is invalid\n");
    }
    // The last entry at or below the target.
    std::int64_t found = -1;
    if (target != 0) {
        std::uint32_t low = 0;
        std::uint32_t high = count;
        // Each entry's low 24 bits are its function's offset from base, in ascending order. The
        // search stops at the entry whose successor starts past the target, or at the last entry.
        // With offsets 0, 0x40 and 0x100 and a target of 0x50, the first middle is 1: 0x40 fits
        // and 0x100 does not, so the index is 1.
        while (low < high) {
            const std::uint32_t middle = (low + high) / 2;
            std::uint32_t entry = 0;
            if (!readCompressedEntry(context, page, entriesOffset, middle, &entry)) {
                return false;
            }
            if ((entry & 0xFFFFFF) <= target) {
                std::uint32_t next = 0;
                if (middle + 1 == count) {
                    found = middle;
                    break;
                }
                if (!readCompressedEntry(context, page, entriesOffset, middle + 1, &next)) {
                    return false;
                }
                if ((next & 0xFFFFFF) > target) {
                    found = middle;
                    break;
                }
                low = middle + 1;
            } else {
                high = middle;
            }
        }
    }
    if (found < 0) {
        WRKSDKLogInfo("Unable to find PC in second level\n");
        return false;
    }
    const auto index = static_cast<std::uint32_t>(found);
    std::uint32_t entry = 0;
    if (!readCompressedEntry(context, page, entriesOffset, index, &entry)) {
        return false;
    }
    result->functionStart = base + (entry & 0xFFFFFF);
    // A function ends where the next entry starts or, for the page's last entry, where the next
    // first-level range starts.
    if (index + 1 < count) {
        std::uint32_t next = 0;
        if (!readCompressedEntry(context, page, entriesOffset, index + 1, &next)) {
            return false;
        }
        result->functionEnd = base + (next & 0xFFFFFF);
    } else {
        result->functionEnd = context->loadAddress + context->nextFunctionOffset;
    }
    if (pc < result->functionStart || pc >= result->functionEnd) {
        WRKSDKLogWarn("PC does not match computed function range\n");
        return false;
    }
    // The high 8 bits index the encodings. Below the header's common count they index the
    // table-wide list; otherwise they index this page's list, less the common count and bounded by
    // the page's count in fields[3].
    const std::uint32_t encodingIndex = entry >> 24;
    std::uint32_t encoding = 0;
    const bool read =
        encodingIndex < context->header.commonEncodingsCount
            ? readTable(context,
                        context->unwindInfo + context->header.commonEncodingsOffset +
                            std::uint64_t{encodingIndex} * 4,
                        &encoding)
            : encodingIndex - context->header.commonEncodingsCount < fields[3] &&
                  readTable(
                      context,
                      page + fields[2] +
                          std::uint64_t{encodingIndex - context->header.commonEncodingsCount} * 4,
                      &encoding);
    if (!read) {
        return false;
    }
    // An encoding of 0 marks a function with no unwind information.
    if (encoding == 0) {
        WRKSDKLogInfo("Entry has has no unwind info\n");
        return false;
    }
    result->encoding = encoding;
    return true;
}

}  // namespace

bool WRKCompactUnwindLookupSecondLevel(const WRKCompactUnwindContext* context, std::uint64_t pc,
                                       WRKCompactUnwindResult* result) {
    // The page is named by the offset the first-level lookup stored, so that lookup must have
    // succeeded first.
    const std::uint64_t page = context->unwindInfo + context->secondLevelOffset;
    std::uint32_t kind = 0;
    if (!readTable(context, page, &kind)) {
        return false;
    }
    if (kind == kPageCompressed) {
        WRKSDKLogInfo("Found a second level compressed header\n");
        return lookupCompressed(context, page, pc, result);
    }
    if (kind == kPageRegular) {
        // The linkers of the day write compressed pages only; regular ones are not read.
        WRKSDKLogInfo("Found a second level regular header\n");
        WRKSDKLogWarn("Encountered a regular second-level page\n");
        return false;
    }
    WRKSDKLogError("Unrecognized header kind - unable to continue\n");
    return false;
}

bool WRKCompactUnwindLookup(WRKCompactUnwindContext* context, std::uint64_t pc,
                            WRKCompactUnwindResult* result) {
    if (context == nullptr || result == nullptr) {
        return false;
    }
    *result = WRKCompactUnwindResult{};
    if (!WRKCompactUnwindLookupFirstLevel(context, pc)) {
        return false;
    }
    if (!WRKCompactUnwindLookupSecondLevel(context, pc, result)) {
        WRKSDKLogInfo("Second-level PC lookup failed\n");
        *result = WRKCompactUnwindResult{};
        return false;
    }
    return true;
}

bool WRKCompactUnwindComputeRegisters(const WRKCompactUnwindContext* context,
                                      const WRKCompactUnwindResult& result, WRKThreadState* state) {
    if (context == nullptr || state == nullptr) {
        WRKSDKLogError("invalid inputs\n");
        return false;
    }
    const std::uint32_t encoding = result.encoding;
    WRKSDKLogDebug("Computing registers for encoding %x\n", encoding);
    // Bits 24-27 choose the step; in the call-frame case the low 24 bits are the record's offset
    // in the call-frame table.
    switch (encoding & kWRKCompactUnwindModeMask) {
        case kWRKCompactUnwindModeFrame:
            return frameStep(encoding, state);
        case kWRKCompactUnwindModeFramelessImmediate:
            return framelessStep(encoding, result, false, state);
        case kWRKCompactUnwindModeFramelessIndirect:
            return framelessStep(encoding, result, true, state);
        case kWRKCompactUnwindModeDwarf:
            return dwarfStep(context, encoding & 0x00FFFFFF, state);
        default:
            WRKSDKLogError("Invalid encoding %x\n", encoding);
            return false;
    }
}

bool WRKCompactUnwindLookupAndCompute(WRKCompactUnwindContext* context, WRKThreadState* state) {
    if (context == nullptr || state == nullptr) {
        return false;
    }
    const std::uint64_t pc = state->registers[WRKThreadState::kPC];
    // A PC below the image's load address cannot be in its table.
    if (pc < context->loadAddress) {
        return false;
    }
    WRKCompactUnwindResult result;
    if (!WRKCompactUnwindLookup(context, pc, &result)) {
        WRKSDKLogInfo("Unable to lookup compact unwind for pc %p\n", pointer(pc));
        return false;
    }
    if (!WRKCompactUnwindComputeRegisters(context, result, state)) {
        WRKSDKLogError("Failed to compute registers\n");
        return false;
    }
    return true;
}

bool WRKCompactUnwindDecompressPermutation(std::uint32_t count, std::uint32_t p,
                                           std::uint32_t digits[6]) {
    // The permutation is a mixed-radix number whose i-th digit picks among the registers still
    // unused: six choices, then five, and so on. Five and six registers share the same digits,
    // with the sixth forced to 0. With count 2 and p 7, the digits are 7 / 5 = 1 and 7 - 5 = 2.
    switch (count) {
        case 6:
        case 5:
            digits[0] = p / 120;
            p -= digits[0] * 120;
            digits[1] = p / 24;
            p -= digits[1] * 24;
            digits[2] = p / 6;
            p -= digits[2] * 6;
            digits[3] = p / 2;
            p -= digits[3] * 2;
            digits[4] = p;
            digits[5] = 0;
            return true;
        case 4:
            digits[0] = p / 60;
            p -= digits[0] * 60;
            digits[1] = p / 12;
            p -= digits[1] * 12;
            digits[2] = p / 3;
            p -= digits[2] * 3;
            digits[3] = p;
            return true;
        case 3:
            digits[0] = p / 20;
            p -= digits[0] * 20;
            digits[1] = p / 4;
            p -= digits[1] * 4;
            digits[2] = p;
            return true;
        case 2:
            digits[0] = p / 5;
            digits[1] = p - digits[0] * 5;
            return true;
        case 1:
            digits[0] = p;
            return true;
        case 0:
            return true;
        default:
            WRKSDKLogWarn("Error: unhandled number of register permutations for encoding %x\n", p);
            return false;
    }
}

bool WRKCompactUnwindRemapRegisters(std::uint32_t count, const std::uint32_t digits[6],
                                    std::uint32_t registers[6]) {
    if (count > 6) {
        WRKSDKLogWarn("Error: invalid register number count %d\n", count);
        return false;
    }
    // Indexes 1-6 mark register numbers already assigned; index 0 is never used.
    bool used[7] = {};
    // Each digit counts only through the numbers still free. Digits 1 and 2 first give number 2,
    // the second free number; then, from the free 1, 3, 4, 5 and 6, the third one, number 4.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t seen = 0;
        bool placed = false;
        for (std::uint32_t number = 1; number <= 6; ++number) {
            if (used[number]) {
                continue;
            }
            if (seen == digits[i]) {
                registers[i] = number;
                used[number] = true;
                placed = true;
                break;
            }
            ++seen;
        }
        // A digit beyond the registers left is a damaged encoding.
        if (!placed) {
            return false;
        }
    }
    return true;
}

}  // namespace talvor::crash
