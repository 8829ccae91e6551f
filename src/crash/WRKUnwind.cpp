/*
 * Walks a thread's call stack one frame at a time, starting from a captured register set.
 * WRKUnwindInit copies the thread state and an optional image table into a context. The first
 * WRKUnwindNextFrame call hands out the captured frame as it is. Each later call rewrites PC, SP
 * and FP to the caller's values, trying these in order: DWARF call-frame info from the image's
 * eh_frame data; on arm64, the link register for the second frame; then the frame-pointer chain,
 * with a stack scan first for the second frame on x86_64. handOut checks every new frame and
 * updates the frame and repeat counters that the getters read.
 */
#include "crash/WRKUnwind.h"

#include "crash/WRKDwarf.h"
#include "crash/WRKPlatform.h"
#include "crash/WRKSDKLog.h"

namespace talvor::crash {
namespace {

// Addresses below this are treated as unusable, whether they are register values, memory to read
// or the context pointer itself.
constexpr std::uint64_t kMinimumValid = 0x1000;

// These return references into the register array, so callers can read and overwrite PC, SP and FP
// in place.
std::uint64_t& pcOf(WRKUnwindContext* c) {
    return c->registers.registers[WRKThreadState::kPC];
}
std::uint64_t& spOf(WRKUnwindContext* c) {
    return c->registers.registers[WRKThreadState::kSP];
}
std::uint64_t& fpOf(WRKUnwindContext* c) {
    return c->registers.registers[WRKThreadState::kFP];
}

#if defined(__aarch64__)
constexpr std::size_t kLR = 30;
#endif

// Uses the context's own image table when one was given, otherwise the process-wide lookup;
// WRKUnwindIsAddressExecutable follows the same rule.
bool findImage(const WRKUnwindContext* c, std::uint64_t address, WRKBinaryImageRange* out) {
    if (c->images != nullptr) {
        return WRKBinaryImageTableFind(c->images, address, out);
    }
    return WRKBinaryImageSafeFindImageForAddress(address, out);
}

// Scans stack words from SP up toward FP and takes the first one inside a known binary image as
// the caller's PC. SP and FP are left unchanged.
bool stackScan(WRKUnwindContext* c) {
    std::uint64_t found = 0;
    if (!WRKUnwindFirstExecutableAddress(c, spOf(c), fpOf(c), &found)) {
        return false;
    }
    pcOf(c) = found;
    return true;
}

// The frame record at FP: the caller's FP, then the return address.
bool framePointerStep(WRKUnwindContext* c) {
    // Reads two 8-byte words at FP; when FP is too small or the read fails, the context is left
    // untouched. After a step, SP points just past the record: FP 0x7000 gives SP 0x7010.
    std::uint64_t record[2] = {};
    const std::uint64_t fp = fpOf(c);
    if (fp < kMinimumValid || !WRKReadMemory(WRKAddressPointer(fp), record, sizeof record)) {
        return false;
    }
    // The stack grows down: a caller's frame record lies above this one.
    if (record[0] != 0 && record[0] <= fp) {
        // A caller FP at or below the current one would walk backwards or loop, so it is zeroed;
        // the next call then stops at the FP-is-zero check.
        record[0] = 0;
    }
    pcOf(c) = record[1];
    fpOf(c) = record[0];
    spOf(c) = fp + 16;
    return true;
}

// A successful scan changes only PC and skips the frame-pointer step; a failed scan falls through
// to that step.
bool withFramePointer(WRKUnwindContext* c, bool tryStackScan) {
    if (tryStackScan) {
        WRKSDKLogInfo("Attempting stack scan\n");
        if (stackScan(c)) {
            WRKSDKLogInfo("Stack scan successful\n");
            return true;
        }
    }
    return framePointerStep(c);
}

// Every produced frame passes through here. A PC or SP below kMinimumValid is rejected without
// counting the frame, and a too-small PC fails quietly with no warning.
bool handOut(WRKUnwindContext* c) {
    const std::uint64_t pc = pcOf(c);
    const std::uint64_t sp = spOf(c);
    if (pc < kMinimumValid) {
        return false;
    }
    if (sp < kMinimumValid) {
        WRKSDKLogWarn("Error: SP (%p) isn't a valid pointer\n", WRKAddressPointer(sp));
        return false;
    }
    // Counts consecutive frames with the same PC. PCs A, B, B, B give repeat counts 0, 0, 1, 2;
    // the first frame always gets 0.
    c->repeatCount = c->frameCount > 0 && pc == c->lastPC ? c->repeatCount + 1 : 0;
    ++c->frameCount;
    c->lastPC = pc;
    return true;
}

}  // namespace

// Resets every field before copying in the state, so a reused context starts again at frameCount
// 0. A null images pointer means the process-wide image lookup is used.
bool WRKUnwindInit(WRKUnwindContext* context, const WRKThreadState& state,
                   const WRKBinaryImageTable* images) {
    if (context == nullptr) {
        return false;
    }
    *context = WRKUnwindContext{};
    context->registers = state;
    context->images = images;
    return true;
}

// Returns false when the walk ends or cannot go on; by then the registers may already be partly
// rewritten.
bool WRKUnwindNextFrame(WRKUnwindContext* c) {
    if (reinterpret_cast<std::uintptr_t>(c) < kMinimumValid) {
        WRKSDKLogWarn("Error: invalid inputs\n");
        return false;
    }
    if (!WRKUnwindContextHasValidPCAndSP(c)) {
        if (c->frameCount == 0) {
            WRKSDKLogWarn("Cancelling unwind for thread with invalid PC/SP\n");
        } else {
            WRKSDKLogWarn("Error: thread PC/SP invalid before unwind\n");
        }
        return false;
    }
    if (c->frameCount >= kWRKUnwindMaximumFrames) {
        WRKSDKLogWarn("Exceeded maximum number of frames\n");
        WRKSDKLogError("Failed to advance to the next frame\n");
        return false;
    }
    // The first frame is the interrupted state as captured, so it is only checked and counted.
    if (c->frameCount == 0) {
        return handOut(c);
    }
    // A return address is looked up as PC-1 so that the search lands inside the call instruction
    // and not the one after it.
    const std::uint64_t lookup = WRKUnwindLookupPC(c);
    WRKBinaryImageRange image;
    if (!findImage(c, lookup, &image)) {
        WRKSDKLogWarn("Unable to find binary for %p\n", WRKAddressPointer(lookup));
    } else if (image.ehFrameHeader >= kMinimumValid) {
        bool signalFrame = false;
        const WRKDwarfImageTables tables{image.ehFrameHeader, image.ehFrameHeaderEnd,
                                         image.ehFrameEnd};
        switch (WRKDwarfUnwindComputeRegisters(tables, lookup, &c->registers, &signalFrame)) {
            case WRKDwarfStep::Stepped:
                // A signal frame's PC is the interrupted instruction itself, so the next lookup
                // must not subtract 1.
                c->pcIsExact = signalFrame;
                return handOut(c);
            // DWARF reports the outermost frame, and the walk ends with no further frame.
            case WRKDwarfStep::Outermost:
                return false;
            case WRKDwarfStep::Failed:
                WRKSDKLogInfo("No call-frame information for %p\n", WRKAddressPointer(lookup));
                // Failed falls through to the link-register and frame-pointer fallbacks below.
                break;
        }
    }
    // Fallback frames come from return addresses, so the next lookup uses PC-1.
    c->pcIsExact = false;
#if defined(__aarch64__)
    // The interrupted frame's caller is in the link register: a leaf never saves it.
    if (c->frameCount == 1 && WRKUnwindIsAddressExecutable(c, c->registers.registers[kLR])) {
        // Only PC is replaced; FP and SP are kept, so the following step unwinds from the same
        // frame record.
        pcOf(c) = c->registers.registers[kLR];
        c->registers.registers[kLR] = 0;
        return handOut(c);
    }
#endif
    // A zero FP ends the frame-pointer chain. PC is zeroed so that handOut rejects it and the walk
    // stops.
    if (fpOf(c) == 0) {
        WRKSDKLogWarn("FP is zero, aborting unwind\n");
        pcOf(c) = 0;
        return handOut(c);
    }
#if defined(__x86_64__)
    // The stack scan is tried only while producing the second frame on x86_64; every other step
    // uses only the frame record.
    const bool tryStackScan = c->frameCount == 1;
#else
    const bool tryStackScan = false;
#endif
    if (!withFramePointer(c, tryStackScan)) {
        WRKSDKLogError("Unable to use frame pointer\n");
        WRKSDKLogError("Failed to advance to the next frame\n");
        return false;
    }
    return handOut(c);
}

// These getters return 0 for a context pointer below kMinimumValid instead of reading through it.
std::uint64_t WRKUnwindGetPC(const WRKUnwindContext* context) {
    return reinterpret_cast<std::uintptr_t>(context) < kMinimumValid
               ? 0
               : context->registers.registers[WRKThreadState::kPC];
}

std::uint64_t WRKUnwindGetStackPointer(const WRKUnwindContext* context) {
    return reinterpret_cast<std::uintptr_t>(context) < kMinimumValid
               ? 0
               : context->registers.registers[WRKThreadState::kSP];
}

std::uint32_t WRKUnwindGetFrameRepeatCount(const WRKUnwindContext* context) {
    return reinterpret_cast<std::uintptr_t>(context) < kMinimumValid ? 0 : context->repeatCount;
}

bool WRKUnwindContextHasValidPCAndSP(const WRKUnwindContext* context) {
    return reinterpret_cast<std::uintptr_t>(context) >= kMinimumValid &&
           context->registers.registers[WRKThreadState::kPC] >= kMinimumValid &&
           context->registers.registers[WRKThreadState::kSP] >= kMinimumValid;
}

// An address counts as executable when it falls inside a known binary image. A null context or a
// null image table falls back to the process-wide lookup.
bool WRKUnwindIsAddressExecutable(const WRKUnwindContext* context, std::uint64_t address) {
    WRKBinaryImageRange range;
    if (context != nullptr && context->images != nullptr) {
        return WRKBinaryImageTableFind(context->images, address, &range);
    }
    return WRKBinaryImageSafeFindImageForAddress(address, &range);
}

// Steps through 8-byte words from start while below end, but always checks start itself, even when
// end is not above it. Addresses below kMinimumValid are skipped, and a failed read ends the scan
// with false. With start 0x7000 and end 0x7010, the words at 0x7000 and 0x7008 are checked.
bool WRKUnwindFirstExecutableAddress(const WRKUnwindContext* context, std::uint64_t start,
                                     std::uint64_t end, std::uint64_t* out) {
    for (std::uint64_t at = start; at == start || at < end; at += 8) {
        if (at < kMinimumValid) {
            continue;
        }
        std::uint64_t word = 0;
        if (!WRKReadMemory(WRKAddressPointer(at), &word, sizeof word)) {
            return false;
        }
        WRKSDKLogDebug("Checking for executable %p\n", WRKAddressPointer(word));
        if (WRKUnwindIsAddressExecutable(context, word)) {
            *out = word;
            return true;
        }
    }
    return false;
}

// The PC in the context belongs to the last frame handed out. At frameCount 1 that is the captured
// frame, and firstPCIsReturnAddress decides; later frames use pcIsExact from the step that
// produced them. Before any frame is handed out, PC is returned unchanged. With frameCount 2,
// pcIsExact false and PC 0x1234, the result is 0x1233.
std::uint64_t WRKUnwindLookupPC(const WRKUnwindContext* context) {
    const std::uint64_t pc = context->registers.registers[WRKThreadState::kPC];
    const bool returnAddress =
        context->frameCount >= 2 ? !context->pcIsExact : context->firstPCIsReturnAddress;
    return context->frameCount >= 1 && returnAddress ? pc - 1 : pc;
}

}  // namespace talvor::crash
