// The Mach-O reader and the compact unwind lookup on arbitrary bytes never read outside
// them or loop: every slice, load command and section handed out lies inside the input.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crash/WRKCompactUnwind.h"
#include "crash/WRKMachO.h"
#include "crash/WRKSDKLog.h"

namespace crash = talvor::crash;

namespace {

// Aborts, so the fuzzer records the input as a crash.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// True when [at, at+length) lies in [data, data+size). A zero length at data+size counts as
// inside. The subtraction runs only once at is known to be in range.
bool inside(const std::uint8_t* at, std::uint64_t length, const std::uint8_t* data,
            std::size_t size) {
    return at >= data && at <= data + size &&
           length <= static_cast<std::uint64_t>(data + size - at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    static const bool quiet = [] {
        crash::WRKSDKLogSetMinimumLevel(5);
        return true;
    }();
    (void)quiet;
    // A copy of exactly the input's size, so that a read past it is seen by the sanitizer.
    std::vector<std::uint8_t> bytes(input, input + size);
    const std::uint8_t* data = bytes.data();
    // Every slice handed out must lie wholly inside the input copy.
    crash::WRKMachOEnumerateSlicesAtAddress(data, size, [&](const crash::WRKMachOSlice& s) {
        check(inside(s.startAddress, s.size, data, size));
        crash::WRKMachOSlice slice = s;
        std::size_t commands = 0;
        crash::WRKMachOSliceEnumerateLoadCommands(&slice, [&](const auto& command) {
            // Each command is at least 8 bytes and inside the input. The getters' results are
            // dropped; the calls only make them read each command.
            check(command.size >= 8 && inside(command.at, command.size, data, size));
            ++commands;
            (void)crash::WRKMachOGetUUID(command);
            (void)crash::WRKMachOGetDylibPath(command);
            (void)crash::WRKMachOGetMinimumOSVersion(command);
            (void)crash::WRKMachOGetSegmentCommand(command);
            (void)crash::WRKMachOGetEncrypted(command);
        });
        // At 8 bytes or more each, a 64-byte input allows at most 8 commands; a higher count means
        // the walk revisited bytes.
        check(commands <= size / 8);
        const crash::WRKMachOSliceObject object(s);
        (void)object;
        const std::uint8_t* dwarf = nullptr;
        const std::uint8_t* unwind = nullptr;
        if (!crash::WRKMachOSliceGetUnwindInformation(s, &dwarf, &unwind) || unwind == nullptr ||
            reinterpret_cast<std::uintptr_t>(s.startAddress) < 0x1000) {
            return;
        }
        const auto ehFrame = crash::WRKMachOSliceInitSectionByName(s, "__TEXT", "__eh_frame");
        const auto compact = crash::WRKMachOSliceInitSectionByName(s, "__TEXT", "__unwind_info");
        // The eh_frame section is looked up only when a DWARF pointer came back. Both pointers
        // must match sections found by name and fit inside the input.
        check(dwarf == nullptr || inside(dwarf, ehFrame->size, data, size));
        check(compact && inside(unwind, compact->size, data, size));
        crash::WRKCompactUnwindContext context;
        if (!crash::WRKCompactUnwindInit(&context, reinterpret_cast<std::uintptr_t>(unwind),
                                         compact->size, reinterpret_cast<std::uintptr_t>(dwarf),
                                         dwarf != nullptr ? ehFrame->size : 0,
                                         reinterpret_cast<std::uintptr_t>(s.startAddress))) {
            return;
        }
        // A few PCs across the slice, and more across its code, where the tables' functions
        // lie; each stepped on a zeroed stack.
        std::vector<std::uint64_t> offsets;
        // The step is size/7+1, so a 70-byte slice gives 0, 11, ..., 66. The +1 keeps the step
        // above zero for slices under 7 bytes.
        for (std::uint64_t offset = 0; offset < s.size; offset += s.size / 7 + 1) {
            offsets.push_back(offset);
        }
        const auto text = crash::WRKMachOSliceInitSectionByName(s, "__TEXT", "__text");
        if (text && text->size != 0 &&
            inside(s.startAddress + text->offset, text->size, data, size)) {
            // For example, a 160-byte text section steps by 11, giving 15 PCs from its start.
            for (std::uint64_t at = 0; at < text->size; at += text->size / 16 + 1) {
                offsets.push_back(text->offset + at);
            }
        }
        // SP starts at the base of these 8 KiB and FP 512 words up, so stack reads land in zeroed
        // memory.
        std::vector<std::uint64_t> stack(1024, 0);
        for (const std::uint64_t offset : offsets) {
            crash::WRKThreadState state;
#if defined(__x86_64__) || defined(__aarch64__)
            state.registers[crash::WRKThreadState::kPC] =
                reinterpret_cast<std::uintptr_t>(s.startAddress) + offset;
            state.registers[crash::WRKThreadState::kSP] =
                reinterpret_cast<std::uintptr_t>(stack.data());
            state.registers[crash::WRKThreadState::kFP] =
                reinterpret_cast<std::uintptr_t>(stack.data() + 512);
#endif
            // Each PC gets a fresh copy, so what one lookup changes in the context does not reach
            // the next.
            crash::WRKCompactUnwindContext copy = context;
            (void)crash::WRKCompactUnwindLookupAndCompute(&copy, &state);
        }
    });
    return 0;
}
