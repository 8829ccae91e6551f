#pragma once

#include <cstddef>
#include <cstdint>

#include "crash/WRKPlatform.h"

// DWARF call-frame information as ELF images carry it (.eh_frame, found through the binary
// search table of .eh_frame_hdr): which rule restores each register of a function's caller
// at a given address, and the step that applies them to a thread's registers. The whole
// instruction set and expression language of the format are understood (the toolchain
// uses remember/restore state, expressions for PLT entries and signal trampolines, and
// more). Runs at crash time: nothing allocated, the stack read only through the validated
// read; the tables themselves are read in place, as they belong to loaded images, and every
// read stays inside the table it was given, so a damaged table or one read from a file is
// refused rather than followed elsewhere.
namespace talvor::crash {

#if defined(__x86_64__)
// rax rdx rcx rbx rsi rdi rbp rsp r8-r15, then the return address.
inline constexpr std::size_t kWRKDwarfColumnCount = 17;
inline constexpr std::size_t kWRKDwarfSPColumn = 7;
#elif defined(__aarch64__)
// x0-x30, sp, pc (vector registers, 64 and above, are ignored).
inline constexpr std::size_t kWRKDwarfColumnCount = 33;
inline constexpr std::size_t kWRKDwarfSPColumn = 31;
#else
inline constexpr std::size_t kWRKDwarfColumnCount = 1;
inline constexpr std::size_t kWRKDwarfSPColumn = 0;
#endif

enum WRKDwarfRuleKind : std::uint8_t {
    WRKDwarfRuleUnspecified = 0,  // as the callee left it
    WRKDwarfRuleSameValue,
    WRKDwarfRuleUndefined,
    WRKDwarfRuleOffset,         // saved at CFA + value
    WRKDwarfRuleValOffset,      // is CFA + value
    WRKDwarfRuleRegister,       // in register number value
    WRKDwarfRuleExpression,     // saved at the address the expression computes
    WRKDwarfRuleValExpression,  // is what the expression computes
};

struct WRKDwarfRule {
    std::uint8_t kind = WRKDwarfRuleUnspecified;
    std::int64_t value = 0;
    const std::uint8_t* expression = nullptr;     // at its ULEB128 length
    const std::uint8_t* expressionEnd = nullptr;  // the end of the record that holds it
};

struct WRKDwarfRegisterState {
    std::uint64_t cfaRegister = 0;
    std::int64_t cfaOffset = 0;
    const std::uint8_t* cfaExpression = nullptr;  // set: the CFA is computed
    const std::uint8_t* cfaExpressionEnd = nullptr;
    WRKDwarfRule rules[kWRKDwarfColumnCount];
};

// The bytes of a table of call-frame records: a record, and the CIE it names, must lie
// whole inside [begin, end).
struct WRKDwarfTable {
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;
};

// A loaded image's tables as its program headers bound them: the .eh_frame_hdr search table
// in [header, headerEnd) (its PT_GNU_EH_FRAME segment), the records from the .eh_frame it
// names up to frameEnd (the end of the loaded segment that holds .eh_frame).
struct WRKDwarfImageTables {
    std::uintptr_t header = 0;
    std::uintptr_t headerEnd = 0;
    std::uintptr_t frameEnd = 0;
};

struct WRKDwarfCIE {
    std::uint8_t version = 0;
    std::uint8_t pointerEncoding = 0;  // of the FDEs' addresses ("R")
    bool hasAugmentationData = false;  // "z"
    bool signalFrame = false;          // "S": the frame of a signal handler's trampoline
    std::uint64_t codeAlignment = 0;
    std::int64_t dataAlignment = 0;
    std::uint64_t returnAddressColumn = 0;
    const std::uint8_t* instructions = nullptr;
    const std::uint8_t* instructionsEnd = nullptr;
};

struct WRKDwarfFDE {
    std::uint64_t pcBegin = 0;
    std::uint64_t pcEnd = 0;
    const std::uint8_t* instructions = nullptr;
    const std::uint8_t* instructionsEnd = nullptr;
};

// The CIE at `at`; false unless it lies whole inside `table` and is well formed.
bool WRKDwarfParseCIE(const std::uint8_t* at, const WRKDwarfTable& table, WRKDwarfCIE* cie);
// The FDE at `at` and its CIE; false for a CIE, a terminator, a damaged record or one that
// (or whose CIE) does not lie whole inside `table`.
bool WRKDwarfParseFDE(const std::uint8_t* at, const WRKDwarfTable& table, WRKDwarfFDE* fde,
                      WRKDwarfCIE* cie);
// The FDE covering `pc`, through the search table of an image's .eh_frame_hdr.
bool WRKDwarfFindFDE(const WRKDwarfImageTables& tables, std::uint64_t pc, WRKDwarfFDE* fde,
                     WRKDwarfCIE* cie);
// The rules in force at `pc`: the CIE's initial instructions, then the FDE's up to and
// including the row that starts at `pc`.
bool WRKDwarfRowForPC(const WRKDwarfCIE& cie, const WRKDwarfFDE& fde, std::uint64_t pc,
                      WRKDwarfRegisterState* state);
// Evaluates the expression (at its ULEB128 length, its bytes before `end`) against
// `registers`, with `initial` pushed first when `pushInitial`.
bool WRKDwarfEvaluateExpression(const std::uint8_t* expression, const std::uint8_t* end,
                                const WRKThreadState& registers, std::uint64_t initial,
                                bool pushInitial, std::uint64_t* out);

// The index in `WRKThreadState::registers` of a DWARF register; -1 when it has none.
int WRKDwarfStateIndex(std::uint64_t column);

enum class WRKDwarfStep {
    Failed,     // no information: the caller tries something else
    Stepped,    // `state` holds the caller's registers
    Outermost,  // the return address is undefined: this is the first frame of the thread
};
// One step from the frame at `lookupPC` (its PC, or the byte before a return address) to
// its caller. `signalFrame` tells whether the frame was a signal trampoline, so that the
// caller's PC is exact, not a return address.
WRKDwarfStep WRKDwarfUnwindComputeRegisters(const WRKDwarfImageTables& tables,
                                            std::uint64_t lookupPC, WRKThreadState* state,
                                            bool* signalFrame);
// The same step with an FDE found some other way (a compact unwind entry names its offset).
WRKDwarfStep WRKDwarfUnwindComputeRegistersWithFDE(const WRKDwarfFDE& fde, const WRKDwarfCIE& cie,
                                                   std::uint64_t lookupPC, WRKThreadState* state,
                                                   bool* signalFrame);

}  // namespace talvor::crash
