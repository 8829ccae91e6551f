/*
 * Decodes DWARF call-frame information from a loaded image's exception-frame section and uses it
 * to unwind one frame of a thread's registers. WRKDwarfUnwindComputeRegisters finds the FDE for a
 * PC through the binary-search table in the frame header (WRKDwarfFindFDE), parses that FDE and
 * its CIE, and runs first the CIE's and then the FDE's instructions through CallFrameProgram to
 * get the rule row for the PC. From that row it computes the CFA, either as a register plus an
 * offset or through WRKDwarfEvaluateExpression, and then the caller's registers. Bytes inside a
 * record are read in place through a bounded Reader, while memory the rules point at goes through
 * WRKReadMemory. No state outlives a call.
 */
#include "crash/WRKDwarf.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "crash/WRKPlatform.h"
#include "crash/WRKSDKLog.h"

namespace talvor::crash {
namespace {

// How many remember_state snapshots may be open at once; one more nested snapshot fails the
// program.
constexpr std::size_t kRememberDepth = 8;
// Capacity of the expression stack; a push onto a full stack fails the expression.
constexpr std::size_t kExpressionStackSize = 100;

// Reads a record's bytes in place and never at or past `end`: a read that would is refused
// and leaves the reader failed, so that a parse checks once, after its last read.
class Reader {
  public:
    // A null start or an end before the start gives a reader that is failed from the outset, with
    // end pulled back to start so that at() and end() never describe a negative span.
    Reader(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {
        if (at_ == nullptr || end_ < at_) {
            failed_ = true;
            end_ = at_;
        }
    }

    // Yields a zero-initialised T when the bytes are not there, so callers may read several fields
    // and test ok() once afterwards.
    template <class T>
    T read() {
        T value{};
        if (take(sizeof value)) {
            std::memcpy(&value, at_ - sizeof value, sizeof value);
        }
        return value;
    }

    // Unsigned LEB128: seven bits per byte, low group first, high bit set on every byte but the
    // last. For 0xe5 0x8e 0x26 the result is 101 + (14 << 7) + (38 << 14) = 624485. Groups past
    // bit 63 are consumed but dropped.
    std::uint64_t uleb() {
        std::uint64_t value = 0;
        unsigned shift = 0;
        for (;;) {
            if (!take(1)) {
                // A number cut off by the end gives 0 and leaves the reader failed.
                return 0;
            }
            const std::uint8_t byte = at_[-1];
            if (shift < 64) {
                value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            }
            shift += 7;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
    }

    // Signed LEB128: like uleb, but bit 0x40 of the last byte extends the sign. 0x7f gives -1, and
    // 0x80 0x7f gives 0x3f80 with the bits above bit 14 filled, which is -128.
    std::int64_t sleb() {
        std::uint64_t value = 0;
        unsigned shift = 0;
        std::uint8_t byte = 0;
        do {
            if (!take(1)) {
                return 0;
            }
            byte = at_[-1];
            if (shift < 64) {
                value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            }
            shift += 7;
        } while (byte & 0x80);
        // Sign extension is skipped once 64 bits are filled, since shifting by 64 or more would be
        // undefined.
        if (shift < 64 && (byte & 0x40)) {
            value |= ~std::uint64_t{0} << shift;
        }
        return static_cast<std::int64_t>(value);
    }

    // Moves on by `count` bytes, which must lie before the end.
    bool take(std::uint64_t count) {
        // Comparing the remaining distance, rather than forming at_ + count, keeps the check from
        // building a pointer past the end. A failed reader stays failed.
        if (failed_ || static_cast<std::uint64_t>(end_ - at_) < count) {
            failed_ = true;
            return false;
        }
        at_ += count;
        return true;
    }

    // Moves to `to`, which must lie in [from, end].
    bool seek(const std::uint8_t* from, const std::uint8_t* to) {
        // Unlike take, this may move backwards, but never before `from`. Reaching exactly end_ is
        // allowed.
        if (failed_ || to < from || to > end_) {
            failed_ = true;
            return false;
        }
        at_ = to;
        return true;
    }

    void fail() { failed_ = true; }
    bool ok() const { return !failed_; }
    // A failed reader counts as at its end, so loops that run while !atEnd() stop on the first
    // failed read.
    bool atEnd() const { return failed_ || at_ == end_; }
    const std::uint8_t* at() const { return at_; }
    const std::uint8_t* end() const { return end_; }

  private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool failed_ = false;
};

// Whether `at` lies inside the table.
bool inTable(const WRKDwarfTable& table, const std::uint8_t* at) {
    // An empty or null table contains nothing. The end itself is outside, because no record can
    // begin there.
    return table.begin != nullptr && table.end > table.begin && at >= table.begin && at < table.end;
}

// A record's length: 32 bits, or 0xffffffff and then 64 bits. Its end, which must lie in
// the table, in `end`; false for a length of 0 (the end of the section) or a record that
// does not lie whole inside the table.
bool recordBounds(Reader& reader, const std::uint8_t** end) {
    std::uint64_t length = reader.read<std::uint32_t>();
    // 0xffffffff marks the 64-bit form, in which the real length follows in the next eight bytes.
    if (length == 0xffffffffu) {
        length = reader.read<std::uint64_t>();
    }
    // The length counts from just after the length field. It is compared with the bytes left
    // before the table's end, so a record that spills past the table is refused.
    if (!reader.ok() || length == 0 ||
        length > static_cast<std::uint64_t>(reader.end() - reader.at())) {
        return false;
    }
    *end = reader.at() + length;
    return true;
}

// Reads `size` bytes of process memory through WRKReadMemory and fails when they are not readable.
// A size below 8 leaves the upper bytes zero, so the value is zero-extended.
bool readWord(std::uint64_t address, std::uint64_t* out, std::size_t size = 8) {
    std::uint64_t value = 0;
    if (!WRKReadMemory(WRKAddressPointer(address), &value, size)) {
        return false;
    }
    *out = value;  // little-endian: the low bytes
    return true;
}

// A pointer in one of the exception-table encodings; `dataBase` for the data-relative form.
bool readAddress(Reader& reader, std::uint8_t encoding, std::uint64_t dataBase,
                 std::uint64_t* out) {
    // DW_EH_PE_omit: no value is present, nothing is read, and the result is 0.
    if (encoding == 0xff) {
        *out = 0;
        return true;
    }
    // Taken before the value is read, because pc-relative values count from the field's own
    // address.
    const auto fieldStart = reinterpret_cast<std::uintptr_t>(reader.at());
    std::uint64_t value = 0;
    // The low nibble is the value's format. The high bits say what it is relative to and whether
    // it is indirect.
    switch (encoding & 0x0f) {
        case 0x00:
        case 0x04:
        case 0x0c:
            // absptr, udata8 and sdata8 all occupy eight bytes here.
            value = reader.read<std::uint64_t>();
            break;
        case 0x01:
            value = reader.uleb();
            break;
        case 0x02:
            value = reader.read<std::uint16_t>();
            break;
        case 0x03:
            value = reader.read<std::uint32_t>();
            break;
        case 0x09:
            value = static_cast<std::uint64_t>(reader.sleb());
            break;
        case 0x0a:
            value =
                static_cast<std::uint64_t>(static_cast<std::int64_t>(reader.read<std::int16_t>()));
            break;
        case 0x0b:
            value =
                static_cast<std::uint64_t>(static_cast<std::int64_t>(reader.read<std::int32_t>()));
            break;
        default:
            WRKSDKLogWarn("Unhandled: encoding 0x%x\n", static_cast<unsigned>(encoding));
            reader.fail();
            return false;
    }
    if (!reader.ok()) {
        return false;
    }
    // Bits 0x70 choose the base. Only absolute, pc-relative and data-relative bases are handled,
    // and any other base fails.
    switch (encoding & 0x70) {
        case 0x00:
            break;
        case 0x10:
            // For example, a 4-byte signed field at 0x2000 holding -0x100 gives 0x1f00.
            value += fieldStart;
            break;
        case 0x30:
            // Data-relative values need a base. Only the header lookup passes one, so this form
            // fails inside CIEs and FDEs.
            if (dataBase == 0) {
                return false;
            }
            value += dataBase;
            break;
        default:
            WRKSDKLogWarn("Unhandled: relative encoding 0x%x\n", static_cast<unsigned>(encoding));
            return false;
    }
    // Indirect: the computed address holds the pointer, which is read as an 8-byte word.
    if (encoding & 0x80) {
        std::uint64_t target = 0;
        if (!readWord(value, &target)) {
            return false;
        }
        value = target;
    }
    *out = value;
    return true;
}

// Sets *ok to false only when the column has no slot in the thread state. On success it leaves *ok
// alone, so callers must set it to true first.
std::uint64_t registerValue(const WRKThreadState& registers, std::uint64_t column, bool* ok) {
    const int index = WRKDwarfStateIndex(column);
    if (index < 0) {
        *ok = false;
        return 0;
    }
    return registers.registers[index];
}

// A fixed array of values with no allocation. Every operation reports underflow or overflow by
// returning false, and expression evaluation stops on that.
class ExpressionStack {
  public:
    bool push(std::uint64_t value) {
        if (size_ == kExpressionStackSize) {
            return false;
        }
        values_[size_++] = value;
        return true;
    }
    bool pop(std::uint64_t* value) {
        if (size_ == 0) {
            return false;
        }
        *value = values_[--size_];
        return true;
    }
    // The value `depth` places below the top.
    bool peek(std::size_t depth, std::uint64_t* value) const {
        if (depth >= size_) {
            return false;
        }
        *value = values_[size_ - 1 - depth];
        return true;
    }
    // A pointer into the stack for swaps in place, or null when fewer than depth + 1 values are
    // present.
    std::uint64_t* at(std::size_t depth) {
        return depth < size_ ? &values_[size_ - 1 - depth] : nullptr;
    }

  private:
    std::uint64_t values_[kExpressionStackSize];
    std::size_t size_ = 0;
};

// b is the top and a the value below it; the result is a op b. For example, 10 then 3 with minus
// (0x1c) leaves 7.
bool binary(ExpressionStack& stack, std::uint8_t op) {
    std::uint64_t b = 0;
    std::uint64_t a = 0;
    if (!stack.pop(&b) || !stack.pop(&a)) {
        return false;
    }
    const auto sa = static_cast<std::int64_t>(a);
    const auto sb = static_cast<std::int64_t>(b);
    std::uint64_t r = 0;
    switch (op) {
        case 0x1a:
            r = a & b;
            break;
        case 0x1b:
            // Refuses division by zero and INT64_MIN / -1, the one signed quotient that does not
            // fit.
            if (sb == 0 || (sb == -1 && a == (std::uint64_t{1} << 63))) {
                return false;
            }
            r = static_cast<std::uint64_t>(sa / sb);
            break;
        case 0x1c:
            r = a - b;
            break;
        case 0x1d:
            // Modulo is unsigned and refuses a zero divisor.
            if (b == 0) {
                return false;
            }
            r = a % b;
            break;
        case 0x1e:
            r = a * b;
            break;
        case 0x21:
            r = a | b;
            break;
        case 0x22:
            r = a + b;
            break;
        case 0x24:
            // Shift counts of 64 or more would be undefined in C++, so the result is 0 instead.
            r = b >= 64 ? 0 : a << b;
            break;
        case 0x25:
            r = b >= 64 ? 0 : a >> b;
            break;
        case 0x26:
            // Arithmetic right shift: large counts fill with the sign, giving -1 for a negative
            // value and 0 otherwise.
            r = static_cast<std::uint64_t>(b >= 64 ? (sa < 0 ? -1 : 0) : sa >> b);
            break;
        case 0x27:
            r = a ^ b;
            break;
        case 0x29:
            // The comparisons are signed and push 1 or 0.
            r = sa == sb;
            break;
        case 0x2a:
            r = sa >= sb;
            break;
        case 0x2b:
            r = sa > sb;
            break;
        case 0x2c:
            r = sa <= sb;
            break;
        case 0x2d:
            r = sa < sb;
            break;
        case 0x2e:
            r = sa != sb;
            break;
        default:
            return false;
    }
    return stack.push(r);
}

// lit0-lit31, reg0-reg31, breg0-breg31, regx and bregx: a number or a register's value.
bool pushLiteralOrRegister(std::uint8_t op, Reader& r, ExpressionStack& stack,
                           const WRKThreadState& registers) {
    // ok stays true unless a register lookup finds no slot for its column.
    bool ok = true;
    if (op >= 0x30 && op <= 0x4f) {  // lit0-lit31
        // lit0 to lit31 push the number in the opcode itself, so 0x35 pushes 5.
        return stack.push(op - 0x30u);
    }
    if (op >= 0x50 && op <= 0x6f) {  // reg0-reg31
        const std::uint64_t value = registerValue(registers, op - 0x50u, &ok);
        return ok && stack.push(value);
    }
    if (op >= 0x70 && op <= 0x8f) {  // breg0-breg31
        // The signed offset is added with unsigned wrap-around, so a negative offset lowers the
        // register's value.
        const std::int64_t offset = r.sleb();
        const std::uint64_t value = registerValue(registers, op - 0x70u, &ok);
        return ok && stack.push(value + static_cast<std::uint64_t>(offset));
    }
    if (op == 0x90) {  // regx
        const std::uint64_t value = registerValue(registers, r.uleb(), &ok);
        return ok && stack.push(value);
    }
    // bregx
    const std::uint64_t column = r.uleb();
    const std::int64_t offset = r.sleb();
    const std::uint64_t value = registerValue(registers, column, &ok);
    return ok && stack.push(value + static_cast<std::uint64_t>(offset));
}

// addr and const1u-constsx: a constant that follows the opcode.
bool pushConstant(std::uint8_t op, Reader& r, ExpressionStack& stack) {
    // The signed forms sign-extend to 64 bits. executeOpcode routes only 0x03 and 0x08 to 0x11
    // here, which is why the default is consts.
    switch (op) {
        case 0x03:  // addr
            return stack.push(r.read<std::uint64_t>());
        case 0x08:
            return stack.push(r.read<std::uint8_t>());
        case 0x09:
            return stack.push(static_cast<std::uint64_t>(r.read<std::int8_t>()));
        case 0x0a:
            return stack.push(r.read<std::uint16_t>());
        case 0x0b:
            return stack.push(static_cast<std::uint64_t>(r.read<std::int16_t>()));
        case 0x0c:
            return stack.push(r.read<std::uint32_t>());
        case 0x0d:
            return stack.push(static_cast<std::uint64_t>(r.read<std::int32_t>()));
        case 0x0e:
        case 0x0f:
            return stack.push(r.read<std::uint64_t>());
        case 0x10:
            return stack.push(r.uleb());
        default:  // 0x11
            return stack.push(static_cast<std::uint64_t>(r.sleb()));
    }
}

// dup, drop, over, pick, swap and rot.
bool rearrangeStack(std::uint8_t op, Reader& r, ExpressionStack& stack) {
    std::uint64_t a = 0;
    switch (op) {
        case 0x12:  // dup
            return stack.peek(0, &a) && stack.push(a);
        case 0x13:  // drop
            return stack.pop(&a);
        case 0x14:  // over
            return stack.peek(1, &a) && stack.push(a);
        case 0x15:  // pick
            // The index byte is read from the expression, and peek refuses an index at or beyond
            // the stack's size.
            return stack.peek(r.read<std::uint8_t>(), &a) && stack.push(a);
        case 0x16: {  // swap
            std::uint64_t* top = stack.at(0);
            std::uint64_t* second = stack.at(1);
            if (top == nullptr || second == nullptr) {
                return false;
            }
            std::swap(*top, *second);
            return true;
        }
        // Checking only the third slot is enough, because if it exists the two above it do too.
        // For a stack of 1, 2, 3 (top first), the result is 2, 3, 1.
        default: {  // 0x17, rot: the top goes below the next two
            std::uint64_t* first = stack.at(0);
            std::uint64_t* second = stack.at(1);
            std::uint64_t* third = stack.at(2);
            if (third == nullptr) {
                return false;
            }
            const std::uint64_t top = *first;
            *first = *second;
            *second = *third;
            *third = top;
            return true;
        }
    }
}

// deref and deref_size: the word at the address on the top.
bool dereference(std::uint8_t op, Reader& r, ExpressionStack& stack) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (op == 0x06) {  // deref
        // deref always reads a full 8-byte word from the popped address.
        return stack.pop(&a) && readWord(a, &b) && stack.push(b);
    }
    // deref_size
    const std::uint8_t size = r.read<std::uint8_t>();
    // deref_size accepts 1 to 8 bytes. The read value is zero-extended.
    if (size == 0 || size > 8 || !stack.pop(&a) || !readWord(a, &b, size)) {
        return false;
    }
    return stack.push(b);
}

// abs, neg, not and plus_uconst: the top replaced.
bool unary(std::uint8_t op, Reader& r, ExpressionStack& stack) {
    std::uint64_t a = 0;
    if (!stack.pop(&a)) {
        return false;
    }
    switch (op) {
        case 0x19: {  // abs
            const auto s = static_cast<std::int64_t>(a);
            // Negation by unsigned subtraction, so INT64_MIN stays as it is rather than
            // overflowing.
            return stack.push(s < 0 ? 0 - a : a);
        }
        case 0x1f:  // neg
            return stack.push(0 - a);
        case 0x20:  // not
            return stack.push(~a);
        default:  // 0x23, plus_uconst
            // plus_uconst adds an unsigned LEB operand to the top value, wrapping past 64 bits.
            return stack.push(a + r.uleb());
    }
}

// bra and skip; the cursor stays within the expression.
bool jump(std::uint8_t op, Reader& r, const std::uint8_t* start, ExpressionStack& stack) {
    // The 16-bit offset counts from the byte just after itself.
    const auto offset = r.read<std::int16_t>();
    if (!r.ok()) {
        return false;
    }
    if (op == 0x28) {  // bra
        std::uint64_t a = 0;
        if (!stack.pop(&a)) {
            return false;
        }
        // bra jumps only when the popped value is non-zero; on zero, execution goes on with the
        // next opcode.
        if (a == 0) {
            return true;
        }
    }
    // Compared as distances, so that no pointer outside the expression is ever formed.
    const std::ptrdiff_t from = r.at() - start;
    // With the cursor 5 bytes into a 20-byte expression, offsets from -5 to +15 are allowed, so a
    // target is at most the expression's end, where evaluation stops.
    if (offset < -from || offset > r.end() - r.at()) {
        return false;
    }
    return r.seek(start, r.at() + offset);
}

// The same opcodes that binary handles. Anything else falls through to the unrecognised case.
bool isBinary(std::uint8_t op) {
    return (op >= 0x1a && op <= 0x1e) || op == 0x21 || op == 0x22 || (op >= 0x24 && op <= 0x27) ||
           (op >= 0x29 && op <= 0x2e);
}

// Reads one opcode and hands it and its operands to the matching helper. False means an unknown
// opcode, a stack fault, an unreadable memory word, an unknown register or an operand cut off by
// the end.
bool executeOpcode(Reader& r, const std::uint8_t* start, ExpressionStack& stack,
                   const WRKThreadState& registers) {
    const std::uint8_t op = r.read<std::uint8_t>();
    if (!r.ok()) {
        return false;
    }
    bool done = false;
    // 0x30 to 0x8f covers lit, reg and breg; 0x90 is regx and 0x92 is bregx.
    if ((op >= 0x30 && op <= 0x8f) || op == 0x90 || op == 0x92) {
        done = pushLiteralOrRegister(op, r, stack, registers);
    } else if (op == 0x03 || (op >= 0x08 && op <= 0x11)) {
        done = pushConstant(op, r, stack);
    } else if (op >= 0x12 && op <= 0x17) {
        done = rearrangeStack(op, r, stack);
    } else if (op == 0x06 || op == 0x94) {
        done = dereference(op, r, stack);
    } else if (op == 0x19 || op == 0x1f || op == 0x20 || op == 0x23) {
        done = unary(op, r, stack);
    } else if (op == 0x28 || op == 0x2f) {
        done = jump(op, r, start, stack);
    } else if (isBinary(op)) {
        done = binary(stack, op);
    } else if (op == 0x96) {  // nop
        done = true;
    } else {
        WRKSDKLogWarn("Error: Unrecognized DWARF expression opcode 0x%x\n",
                      static_cast<unsigned>(op));
    }
    // An operand cut off by the end is no operand.
    return done && r.ok();
}

// Sets a rule; rules for columns beyond the table (vector registers) are ignored.
void setRule(WRKDwarfRegisterState* state, std::uint64_t column, WRKDwarfRule rule) {
    // A register column at or past kWRKDwarfColumnCount is dropped silently, not treated as an
    // error.
    if (column < kWRKDwarfColumnCount) {
        state->rules[column] = rule;
    }
}

// Runs call-frame instructions into a register state, up to the row that holds `pcLimit`.
class CallFrameProgram {
  public:
    // `location` is the address the first row starts at, usually the FDE's pcBegin. `initial` is
    // the state after the CIE's instructions: null while those instructions themselves run, which
    // makes any restore fail there.
    CallFrameProgram(const std::uint8_t* cursor, const std::uint8_t* end, const WRKDwarfCIE& cie,
                     std::uint64_t location, std::uint64_t pcLimit,
                     const WRKDwarfRegisterState* initial, WRKDwarfRegisterState* state)
        : reader_(cursor, end),
          cie_(cie),
          location_(location),
          pcLimit_(pcLimit),
          initial_(initial),
          state_(state) {}

    // Steps until the instructions run out or a row starts past pcLimit. Either ending leaves
    // *state_ as the row that covers the PC.
    bool run() {
        while (!reader_.atEnd()) {
            const Outcome outcome = step();
            // An operand cut off by the record's end fails the whole program.
            if (!reader_.ok()) {
                return false;
            }
            switch (outcome) {
                case Outcome::Next:
                    break;
                case Outcome::Done:
                    return true;
                case Outcome::Failed:
                    return false;
            }
        }
        return true;
    }

  private:
    // Done: the row for the PC is complete.
    enum class Outcome { Next, Done, Failed };

    // The top two bits select the three primary opcodes, which carry a register or a delta in
    // their low six bits. A top of 00 means an extended opcode, whose number is the whole byte.
    Outcome step() {
        const std::uint8_t op = reader_.read<std::uint8_t>();
        const std::uint8_t low = op & 0x3f;
        switch (op & 0xc0) {
            case 0x40:  // advance_loc
                // For example, 0x44 with a code alignment of 1 moves the row start on by 4.
                return advanceBy(low * cie_.codeAlignment);
            case 0x80:  // offset
                // For example, 0x86 0x02 with a data alignment of -8 says that column 6 was saved
                // at CFA - 16.
                setRule(
                    state_, low,
                    {WRKDwarfRuleOffset, scaled(static_cast<std::int64_t>(readULEB())), nullptr});
                return Outcome::Next;
            case 0xc0:  // restore
                if (initial_ == nullptr) {
                    return Outcome::Failed;  // a restore among the CIE's own instructions
                }
                if (low < kWRKDwarfColumnCount) {
                    state_->rules[low] = initial_->rules[low];
                }
                return Outcome::Next;
            default:
                return extended(op);
        }
    }

    Outcome extended(std::uint8_t op) {
        switch (op) {
            case 0x00:  // nop
            case 0x2d:  // GNU_window_save, or on aarch64 the return-address signing state
                return Outcome::Next;
            case 0x2e:  // GNU_args_size
                // The argument size is read past and otherwise unused.
                readULEB();
                return Outcome::Next;
            case 0x01:  // set_loc
                return setLocation();
            case 0x02:  // advance_loc1
                return advanceBy(reader_.read<std::uint8_t>() * cie_.codeAlignment);
            case 0x03:  // advance_loc2
                return advanceBy(reader_.read<std::uint16_t>() * cie_.codeAlignment);
            case 0x04:  // advance_loc4
                return advanceBy(reader_.read<std::uint32_t>() * cie_.codeAlignment);
            case 0x06:  // restore_extended
                return restoreExtended();
            case 0x0a:  // remember_state
                return rememberState();
            case 0x0b:  // restore_state
                return restoreState();
            case 0x0c:
            case 0x0d:
            case 0x0e:
            case 0x0f:
            case 0x12:
            case 0x13:
                // Only the six CFA-defining opcodes reach here, so defineCfa's default case is
                // def_cfa_offset_sf.
                defineCfa(op);
                return Outcome::Next;
            case 0x05:
            case 0x07:
            case 0x08:
            case 0x09:
            case 0x10:
            case 0x11:
            case 0x14:
            case 0x15:
            case 0x16:
            case 0x2f:
                // Only these ten opcodes reach registerRule, which is why its default case handles
                // just expression and val_expression.
                registerRule(op);
                return Outcome::Next;
            default:
                WRKSDKLogWarn("Error: Unrecognized DWARF instruction 0x%x\n",
                              static_cast<unsigned>(op));
                return Outcome::Failed;
        }
    }

    // A row applies from its first address on: stop before one that starts past the PC.
    Outcome advanceBy(std::uint64_t advance) {
        // With the row at 0x1000 and a PC of 0x1004, an advance of 4 moves to 0x1004, whose row
        // covers the PC. An advance of 8 would start past it, so the current row is the answer.
        if (location_ + advance > pcLimit_) {
            return Outcome::Done;
        }
        location_ += advance;
        return Outcome::Next;
    }

    // set_loc uses the CIE's pointer encoding with no data base, so a data-relative encoding fails
    // here.
    Outcome setLocation() {
        std::uint64_t to = 0;
        if (!readAddress(reader_, cie_.pointerEncoding, 0, &to)) {
            return Outcome::Failed;
        }
        if (to > pcLimit_) {
            return Outcome::Done;
        }
        location_ = to;
        return Outcome::Next;
    }

    // The column is read before the initial-state check, so the operand is consumed even when the
    // program fails.
    Outcome restoreExtended() {
        const std::uint64_t column = readULEB();
        if (initial_ == nullptr) {
            return Outcome::Failed;
        }
        if (column < kWRKDwarfColumnCount) {
            state_->rules[column] = initial_->rules[column];
        }
        return Outcome::Next;
    }

    // Saves the whole state: the rules and the CFA. restore_state pops the most recent snapshot.
    Outcome rememberState() {
        if (rememberedCount_ == kRememberDepth) {
            WRKSDKLogWarn("Error: remember_state nested too deep\n");
            return Outcome::Failed;
        }
        remembered_[rememberedCount_++] = *state_;
        return Outcome::Next;
    }

    // The rules and the CFA come back (epilogues rely on the CFA too).
    Outcome restoreState() {
        // A restore_state with no matching remember_state fails the program.
        if (rememberedCount_ == 0) {
            return Outcome::Failed;
        }
        const WRKDwarfRegisterState& saved = remembered_[--rememberedCount_];
        std::memcpy(state_->rules, saved.rules, sizeof state_->rules);
        state_->cfaRegister = saved.cfaRegister;
        state_->cfaOffset = saved.cfaOffset;
        state_->cfaExpression = saved.cfaExpression;
        state_->cfaExpressionEnd = saved.cfaExpressionEnd;
        return Outcome::Next;
    }

    // def_cfa and its variants: where the canonical frame address comes from.
    void defineCfa(std::uint8_t op) {
        // def_cfa and def_cfa_sf set both register and offset. The register-only and offset-only
        // forms keep the other half.
        switch (op) {
            case 0x0c:  // def_cfa
                state_->cfaRegister = readULEB();
                state_->cfaOffset = static_cast<std::int64_t>(readULEB());
                state_->cfaExpression = nullptr;
                break;
            case 0x0d:  // def_cfa_register
                state_->cfaRegister = readULEB();
                state_->cfaExpression = nullptr;
                break;
            case 0x0e:  // def_cfa_offset
                // def_cfa_offset keeps the register and the expression pointer as they stand.
                state_->cfaOffset = static_cast<std::int64_t>(readULEB());
                break;
            case 0x0f:  // def_cfa_expression
                // The pointer is left at the block's length byte, and the end is the record's end.
                // WRKDwarfEvaluateExpression reads the length itself and checks that the block
                // fits.
                state_->cfaExpression = reader_.at();
                state_->cfaExpressionEnd = reader_.end();
                skipBlock();
                break;
            case 0x12:  // def_cfa_sf
                state_->cfaRegister = readULEB();
                // The _sf forms take a signed operand factored by the data alignment. The plain
                // forms use an unscaled unsigned offset.
                state_->cfaOffset = scaled(reader_.sleb());
                state_->cfaExpression = nullptr;
                break;
            default:  // 0x13, def_cfa_offset_sf
                state_->cfaOffset = scaled(reader_.sleb());
                break;
        }
    }

    // The rules that say where one register's value of the caller is.
    void registerRule(std::uint8_t op) {
        // Every one of these opcodes starts with a ULEB register column, so it is read first.
        const std::uint64_t column = readULEB();
        switch (op) {
            case 0x05:  // offset_extended
                setScaledRule(column, WRKDwarfRuleOffset, static_cast<std::int64_t>(readULEB()));
                break;
            case 0x11:  // offset_extended_sf
                setScaledRule(column, WRKDwarfRuleOffset, reader_.sleb());
                break;
            case 0x2f:  // GNU_negative_offset_extended
                setScaledRule(column, WRKDwarfRuleOffset,
                              static_cast<std::int64_t>(std::uint64_t{0} - readULEB()));
                break;
            case 0x14:  // val_offset
                setScaledRule(column, WRKDwarfRuleValOffset, static_cast<std::int64_t>(readULEB()));
                break;
            case 0x15:  // val_offset_sf
                setScaledRule(column, WRKDwarfRuleValOffset, reader_.sleb());
                break;
            case 0x07:  // undefined
                setRule(state_, column, {WRKDwarfRuleUndefined, 0, nullptr});
                break;
            case 0x08:  // same_value
                setRule(state_, column, {WRKDwarfRuleSameValue, 0, nullptr});
                break;
            case 0x09:  // register
                setRule(state_, column,
                        {WRKDwarfRuleRegister, static_cast<std::int64_t>(readULEB()), nullptr});
                break;
            default: {  // 0x10 expression, 0x16 val_expression
                // The rule keeps the address of the block's length. skipBlock moves the cursor
                // past the block, failing the reader if it overruns the record.
                const std::uint8_t* expression = reader_.at();
                skipBlock();
                setRule(state_, column,
                        {op == 0x10 ? WRKDwarfRuleExpression : WRKDwarfRuleValExpression, 0,
                         expression, reader_.end()});
                break;
            }
        }
    }

    void setScaledRule(std::uint64_t column, WRKDwarfRuleKind kind, std::int64_t factor) {
        setRule(state_, column, {kind, scaled(factor), nullptr});
    }

    // The factors come from the file: a product past 64 bits wraps, as addresses do, instead
    // of being undefined.
    std::int64_t scaled(std::int64_t factor) const {
        // For example, a factor of 2 with a data alignment of -8 gives -16.
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(factor) *
                                         static_cast<std::uint64_t>(cie_.dataAlignment));
    }

    std::uint64_t readULEB() { return reader_.uleb(); }

    // An expression's bytes, after their length: they must lie inside the record.
    void skipBlock() { reader_.take(readULEB()); }

    Reader reader_;
    const WRKDwarfCIE& cie_;
    // The start address of the row being built.
    std::uint64_t location_;
    // A row that starts past this address ends the program. The CIE run passes the largest value
    // so that its instructions always run to their end.
    std::uint64_t pcLimit_;
    // The rules that restore and restore_extended bring back: the state after the CIE, or null
    // while the CIE's own instructions run.
    const WRKDwarfRegisterState* initial_;
    WRKDwarfRegisterState* state_;
    // A stack of remember_state snapshots, rememberedCount_ deep.
    WRKDwarfRegisterState remembered_[kRememberDepth];
    std::size_t rememberedCount_ = 0;
};

// Each call gets a fresh program, so remembered states never carry from the CIE's instructions
// into the FDE's.
bool runInstructions(const std::uint8_t* cursor, const std::uint8_t* end, const WRKDwarfCIE& cie,
                     std::uint64_t location, std::uint64_t pcLimit,
                     const WRKDwarfRegisterState* initial, WRKDwarfRegisterState* state) {
    return CallFrameProgram(cursor, end, cie, location, pcLimit, initial, state).run();
}

}  // namespace

// Parses the CIE record at `at`, which must lie in the table. *cie is reset first, so on failure
// it holds defaults or partly read fields and should not be used.
bool WRKDwarfParseCIE(const std::uint8_t* at, const WRKDwarfTable& table, WRKDwarfCIE* cie) {
    *cie = WRKDwarfCIE{};
    if (!inTable(table, at)) {
        WRKSDKLogWarn("Error: CIE outside its table\n");
        return false;
    }
    // The outer reader spans to the table's end, only so that the length can be checked against
    // what remains.
    Reader outer(at, table.end);
    const std::uint8_t* end = nullptr;
    if (!recordBounds(outer, &end)) {
        WRKSDKLogWarn("Error: CIE length invalid\n");
        return false;
    }
    // From here on every read is bounded by the record's own end.
    Reader reader(outer.at(), end);
    // In an exception-frame table a CIE has an ID of 0, while an FDE has a non-zero offset in the
    // same place.
    if (reader.read<std::uint32_t>() != 0 || !reader.ok()) {
        WRKSDKLogWarn("Error: CIE flag not found\n");
        return false;
    }
    cie->version = reader.read<std::uint8_t>();
    // Only versions 1 and 3 are accepted. They differ here only in how the return-address column
    // is stored.
    if (cie->version != 1 && cie->version != 3) {
        WRKSDKLogWarn("Error: CIE version %u unsupported\n", static_cast<unsigned>(cie->version));
        return false;
    }
    // The augmentation string ends inside the record, or the record is damaged.
    const void* terminator =
        std::memchr(reader.at(), 0, static_cast<std::size_t>(reader.end() - reader.at()));
    if (terminator == nullptr) {
        WRKSDKLogWarn("Error: CIE augmentation string unterminated\n");
        return false;
    }
    const auto* augmentation = reinterpret_cast<const char*>(reader.at());
    // Moves past the augmentation string and its terminating zero.
    reader.take(static_cast<const std::uint8_t*>(terminator) - reader.at() + 1);
    cie->codeAlignment = reader.uleb();
    cie->dataAlignment = reader.sleb();
    // Version 1 keeps the return-address column in one byte; version 3 keeps it as a ULEB.
    cie->returnAddressColumn = cie->version == 1 ? reader.read<std::uint8_t>() : reader.uleb();
    if (augmentation[0] != '\0') {
        // A non-empty augmentation must start with 'z', which announces a length-prefixed data
        // block. Without 'z' the layout of the remaining fields is not known.
        if (augmentation[0] != 'z') {
            WRKSDKLogWarn("Error: Unimplemented: augmentation string %s\n", augmentation);
            return false;
        }
        cie->hasAugmentationData = true;
        const std::uint64_t length = reader.uleb();
        const std::uint8_t* dataStart = reader.at();
        // The announced length must fit in what is left of the record.
        if (!reader.ok() || length > static_cast<std::uint64_t>(reader.end() - dataStart)) {
            return false;
        }
        // The letters' data must lie inside the augmentation data.
        Reader data(dataStart, dataStart + length);
        // Each letter after 'z' consumes its own share of the augmentation data, in the order of
        // the letters.
        for (const char* letter = augmentation + 1; *letter != '\0'; ++letter) {
            switch (*letter) {
                case 'L':
                    // L: the encoding of the FDE's language data pointer, which is skipped.
                    data.take(1);
                    break;
                case 'P': {
                    const std::uint8_t encoding = data.read<std::uint8_t>();
                    std::uint64_t personality = 0;
                    // The handler itself is not needed to unwind: an indirect one is not read.
                    if (!data.ok() || !readAddress(data, static_cast<std::uint8_t>(encoding & 0x7f),
                                                   0, &personality)) {
                        return false;
                    }
                    break;
                }
                case 'R':
                    // R: the encoding of the FDE's addresses and of set_loc operands.
                    cie->pointerEncoding = data.read<std::uint8_t>();
                    break;
                case 'S':
                    // S: the frame is a signal frame, which the caller learns through signalFrame.
                    cie->signalFrame = true;
                    break;
                case 'B':  // aarch64 pointer-authentication key B: nothing to read
                    break;
                default:
                    WRKSDKLogWarn("Error: Unhandled augmentation string entry %s\n", letter);
                    return false;
            }
            if (!data.ok()) {
                return false;
            }
        }
        // Moves past the whole augmentation block by its announced length, so data the letters did
        // not consume is skipped as well.
        reader.take(length);
    }
    if (!reader.ok()) {
        WRKSDKLogWarn("Error: CIE cut off by its length\n");
        return false;
    }
    // The initial instructions run from here to the record's end.
    cie->instructions = reader.at();
    cie->instructionsEnd = end;
    return true;
}

// Parses the FDE at `at` and the CIE it refers to. *fde is reset first.
bool WRKDwarfParseFDE(const std::uint8_t* at, const WRKDwarfTable& table, WRKDwarfFDE* fde,
                      WRKDwarfCIE* cie) {
    *fde = WRKDwarfFDE{};
    if (!inTable(table, at)) {
        WRKSDKLogWarn("Error: FDE outside its table\n");
        return false;
    }
    Reader outer(at, table.end);
    const std::uint8_t* end = nullptr;
    if (!recordBounds(outer, &end)) {
        WRKSDKLogWarn("Error: FDE has zero length\n");
        return false;
    }
    Reader reader(outer.at(), end);
    const std::uint8_t* ciePointerField = reader.at();
    // The second field of an FDE is the distance back from this field to its CIE. A value of 0
    // would mark a CIE, not an FDE.
    const std::uint32_t ciePointer = reader.read<std::uint32_t>();
    if (!reader.ok() || ciePointer == 0) {
        WRKSDKLogWarn("Error: CIE offset invalid\n");
        return false;
    }
    // The CIE counts back from the field: it must not lead before the table.
    if (ciePointer > static_cast<std::uint64_t>(ciePointerField - table.begin)) {
        WRKSDKLogWarn("Error: CIE offset leads outside the table\n");
        return false;
    }
    if (!WRKDwarfParseCIE(ciePointerField - ciePointer, table, cie)) {
        WRKSDKLogWarn("Error: Unable to parse CIE record\n");
        return false;
    }
    std::uint64_t begin = 0;
    std::uint64_t range = 0;
    // The range takes only the format bits of the encoding: it is a length, so no base is added to
    // it.
    if (!readAddress(reader, cie->pointerEncoding, 0, &begin) ||
        !readAddress(reader, cie->pointerEncoding & 0x0f, 0, &range)) {
        WRKSDKLogWarn("Error: Found an invalid start address\n");
        return false;
    }
    if (cie->hasAugmentationData) {
        // With a 'z' CIE, the FDE's augmentation data (such as a language data pointer) is skipped
        // by its length.
        reader.take(reader.uleb());
    }
    if (!reader.ok()) {
        WRKSDKLogWarn("Error: FDE cut off by its length\n");
        return false;
    }
    fde->pcBegin = begin;
    // pcEnd is one past the last address the FDE covers.
    fde->pcEnd = begin + range;
    fde->instructions = reader.at();
    fde->instructionsEnd = end;
    return true;
}

// Looks up the FDE for `pc` through the frame header's sorted search table. It is true only when
// an FDE parses and its range actually holds the PC.
bool WRKDwarfFindFDE(const WRKDwarfImageTables& tables, std::uint64_t pc, WRKDwarfFDE* fde,
                     WRKDwarfCIE* cie) {
    const std::uintptr_t header = tables.header;
    // Refuses a header below 0x1000, an empty header span, or no known end of the frame section.
    if (header < 0x1000 || tables.headerEnd <= header || tables.frameEnd == 0) {
        return false;
    }
    // The table may name a library unloaded since it was last looked at: make sure its
    // header is still mapped before reading it in place.
    std::uint32_t probe = 0;
    if (!WRKReadMemory(WRKAddressPointer(header), &probe, sizeof probe)) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(WRKAddressPointer(header));
    Reader reader(bytes, static_cast<const std::uint8_t*>(WRKAddressPointer(tables.headerEnd)));
    // The header starts with a version, then the encodings of the frame pointer, of the entry
    // count and of the table.
    const std::uint8_t version = reader.read<std::uint8_t>();
    const std::uint8_t frameEncoding = reader.read<std::uint8_t>();
    const std::uint8_t countEncoding = reader.read<std::uint8_t>();
    const std::uint8_t tableEncoding = reader.read<std::uint8_t>();
    std::uint64_t ehFrame = 0;
    std::uint64_t count = 0;
    // Data-relative values in the header count from the header's own address.
    if (!reader.ok() || version != 1 || !readAddress(reader, frameEncoding, header, &ehFrame) ||
        !readAddress(reader, countEncoding, header, &count)) {
        return false;
    }
    // The linkers write the table as pairs of data-relative 4-byte values, sorted; all of
    // them inside the header's segment.
    const auto room = static_cast<std::uint64_t>(reader.end() - reader.at());
    // 0x3b is a data-relative signed 4-byte encoding, the only table format read here. count <=
    // room / 8 keeps every 8-byte pair inside the header's span.
    if (tableEncoding != 0x3b || count == 0 || count > room / 8 || ehFrame < 0x1000 ||
        ehFrame >= tables.frameEnd) {
        return false;
    }
    const WRKDwarfTable frames{
        static_cast<const std::uint8_t*>(WRKAddressPointer(ehFrame)),
        static_cast<const std::uint8_t*>(WRKAddressPointer(tables.frameEnd))};
    const auto* table = reinterpret_cast<const std::int32_t*>(reader.at());
    // Each entry is a signed 32-bit value relative to the header. memcpy avoids an unaligned or
    // type-punned load. Field 0 is the first PC of an FDE and field 1 is the FDE's address.
    const auto entry = [&](std::uint64_t i, int field) {
        std::int32_t value;
        std::memcpy(&value, table + 2 * i + field, sizeof value);
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) + header;
    };
    std::uint64_t low = 0;
    std::uint64_t high = count;
    // Finds the last entry whose first PC is at most pc. With starts of 0x100, 0x200 and 0x300 and
    // a pc of 0x250, low ends at index 1.
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (entry(middle, 0) <= pc) {
            low = middle;
        } else {
            high = middle;
        }
    }
    // A PC below the first entry's start has no FDE.
    if (entry(low, 0) > pc) {
        return false;
    }
    // The FDE address must fall inside the frame section before it is parsed in place.
    const std::uint64_t recordAddress = entry(low, 1);
    if (recordAddress < ehFrame || recordAddress >= tables.frameEnd) {
        return false;
    }
    const auto* record = static_cast<const std::uint8_t*>(WRKAddressPointer(recordAddress));
    std::uint32_t recordStart = 0;
    // Checks that the record's first bytes are mapped before WRKDwarfParseFDE reads them directly.
    if (!WRKReadMemory(record, &recordStart, sizeof recordStart)) {
        return false;
    }
    return WRKDwarfParseFDE(record, frames, fde, cie) && pc >= fde->pcBegin && pc < fde->pcEnd;
}

// Builds the rule row that holds at `pc`: the CIE's instructions run to their end, then the FDE's
// run from pcBegin up to the PC.
bool WRKDwarfRowForPC(const WRKDwarfCIE& cie, const WRKDwarfFDE& fde, std::uint64_t pc,
                      WRKDwarfRegisterState* state) {
    *state = WRKDwarfRegisterState{};
    // The CIE run has no initial state, so a restore among the CIE's own instructions fails it.
    if (!runInstructions(cie.instructions, cie.instructionsEnd, cie, fde.pcBegin, ~std::uint64_t{0},
                         nullptr, state)) {
        WRKSDKLogWarn("Error: Unable to run CIE instructions\n");
        return false;
    }
    if (pc < fde.pcBegin) {
        WRKSDKLogWarn("Error: The FDE pcOffset value cannot be negative\n");
        return false;
    }
    // A copy of the rules after the CIE, which the FDE's restore opcodes bring back.
    const WRKDwarfRegisterState initial = *state;
    if (!runInstructions(fde.instructions, fde.instructionsEnd, cie, fde.pcBegin, pc, &initial,
                         state)) {
        WRKSDKLogWarn("Error: Unable to run FDE instructions\n");
        return false;
    }
    return true;
}

// Evaluates a length-prefixed DWARF expression against the thread's registers and gives the top of
// the stack in *out. With pushInitial, `initial` (the CFA, for register rules) is on the stack
// before the first opcode.
bool WRKDwarfEvaluateExpression(const std::uint8_t* expression, const std::uint8_t* end,
                                const WRKThreadState& registers, std::uint64_t initial,
                                bool pushInitial, std::uint64_t* out) {
    // An expression below 0x1000, or no place for the result, is refused before anything is read.
    if (reinterpret_cast<std::uintptr_t>(expression) < 0x1000 || out == nullptr) {
        WRKSDKLogWarn("Error: inputs invalid\n");
        return false;
    }
    Reader outer(expression, end);
    // The first bytes are the block's ULEB length. The opcodes must fit between it and `end`, and
    // an empty block is refused.
    const std::uint64_t length = outer.uleb();
    if (!outer.ok() || length == 0 || length > static_cast<std::uint64_t>(end - outer.at())) {
        WRKSDKLogWarn("Error: DWARF expression length invalid\n");
        return false;
    }
    const std::uint8_t* start = outer.at();
    Reader reader(start, start + length);
    ExpressionStack stack;
    // The stack is empty at this point, so this push cannot fail.
    if (pushInitial) {
        stack.push(initial);
    }
    // Runs until the opcodes are used up. A bra or skip may land exactly on the end, which also
    // finishes the run.
    while (!reader.atEnd()) {
        if (!executeOpcode(reader, start, stack, registers)) {
            WRKSDKLogWarn("Error: failed to execute DWARF machine opcode\n");
            return false;
        }
    }
    // A run that leaves the stack empty has no result.
    if (!reader.ok() || !stack.peek(0, out)) {
        WRKSDKLogWarn("Error: failed to get DWARF expression result\n");
        return false;
    }
    return true;
}

// Maps a DWARF register column to the slot in WRKThreadState, or -1 when the state has no slot for
// it.
int WRKDwarfStateIndex(std::uint64_t column) {
#if defined(__x86_64__)
    // DWARF: rax rdx rcx rbx rsi rdi rbp rsp r8-r15 ra; the state: rax rbx rcx rdx rdi rsi ...
    static constexpr int map[] = {0, 3, 2, 1, 5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    return column < std::size(map) ? map[column] : -1;
#elif defined(__aarch64__)
    // On aarch64 the DWARF numbering and the state's slots coincide for columns 0 to 32.
    return column <= 32 ? static_cast<int>(column) : -1;
#else
    (void)column;
    return -1;
#endif
}

// Looks up the FDE for lookupPC and unwinds one frame with it. With no state or no FDE it reports
// Failed and leaves *state untouched.
WRKDwarfStep WRKDwarfUnwindComputeRegisters(const WRKDwarfImageTables& tables,
                                            std::uint64_t lookupPC, WRKThreadState* state,
                                            bool* signalFrame) {
    WRKDwarfFDE fde;
    WRKDwarfCIE cie;
    if (state == nullptr || !WRKDwarfFindFDE(tables, lookupPC, &fde, &cie)) {
        return WRKDwarfStep::Failed;
    }
    return WRKDwarfUnwindComputeRegistersWithFDE(fde, cie, lookupPC, state, signalFrame);
}

// Replaces *state with the caller's registers only on Stepped. Failed and Outermost leave *state
// as it was.
WRKDwarfStep WRKDwarfUnwindComputeRegistersWithFDE(const WRKDwarfFDE& fde, const WRKDwarfCIE& cie,
                                                   std::uint64_t lookupPC, WRKThreadState* state,
                                                   bool* signalFrame) {
    WRKDwarfRegisterState rules;
    // The return-address column must have a rule slot, since it is indexed below.
    if (state == nullptr || !WRKDwarfRowForPC(cie, fde, lookupPC, &rules) ||
        cie.returnAddressColumn >= kWRKDwarfColumnCount) {
        return WRKDwarfStep::Failed;
    }
    // Every rule reads the registers as they were before this step, so the order in which columns
    // are updated does not matter.
    const WRKThreadState before = *state;
    std::uint64_t cfa = 0;
    if (rules.cfaExpression != nullptr) {
        if (!WRKDwarfEvaluateExpression(rules.cfaExpression, rules.cfaExpressionEnd, before, 0,
                                        false, &cfa)) {
            WRKSDKLogWarn("Error: failed to compute CFA expression\n");
            return WRKDwarfStep::Failed;
        }
    } else {
        bool ok = true;
        // The CFA is the chosen register's value plus the offset, with wrap-around. For example,
        // an rsp of 0x7000 and an offset of 16 give 0x7010.
        cfa = registerValue(before, rules.cfaRegister, &ok) +
              static_cast<std::uint64_t>(rules.cfaOffset);
        if (!ok) {
            WRKSDKLogWarn("Error: failed to get CFA\n");
            return WRKDwarfStep::Failed;
        }
    }
    // An undefined return address marks the outermost frame, and nothing is changed.
    if (rules.rules[cie.returnAddressColumn].kind == WRKDwarfRuleUndefined) {
        return WRKDwarfStep::Outermost;
    }
    WRKThreadState after = before;
    // Computes every column the thread state has a slot for. Columns without a slot are skipped.
    for (std::size_t column = 0; column < kWRKDwarfColumnCount; ++column) {
        const WRKDwarfRule& rule = rules.rules[column];
        const int index = WRKDwarfStateIndex(column);
        if (index < 0) {
            continue;
        }
        std::uint64_t value = 0;
        bool ok = true;
        switch (rule.kind) {
            case WRKDwarfRuleUnspecified:
            // These rules keep the register's value from before the step, as copied into `after`.
            case WRKDwarfRuleSameValue:
                continue;
            case WRKDwarfRuleUndefined:
                value = 0;
                break;
            case WRKDwarfRuleOffset:
                // Offset: the caller's value was saved in memory at CFA plus the offset.
                ok = readWord(cfa + static_cast<std::uint64_t>(rule.value), &value);
                break;
            case WRKDwarfRuleValOffset:
                value = cfa + static_cast<std::uint64_t>(rule.value);
                break;
            case WRKDwarfRuleRegister:
                value = registerValue(before, static_cast<std::uint64_t>(rule.value), &ok);
                break;
            case WRKDwarfRuleExpression:
                ok = WRKDwarfEvaluateExpression(rule.expression, rule.expressionEnd, before, cfa,
                                                true, &value) &&
                     readWord(value, &value);
                break;
            case WRKDwarfRuleValExpression:
                ok = WRKDwarfEvaluateExpression(rule.expression, rule.expressionEnd, before, cfa,
                                                true, &value);
                break;
            default:
                ok = false;
                break;
        }
        // A register whose saved value cannot be read is not known: 0 rather than a guess.
        after.registers[index] = ok ? value : 0;
    }
    // The caller resumes at the return address the rules produced for the return-address column.
    const int returnIndex = WRKDwarfStateIndex(cie.returnAddressColumn);
    after.registers[WRKThreadState::kPC] = after.registers[returnIndex];
    // The caller's stack pointer is the CFA.
    after.registers[WRKThreadState::kSP] = cfa;
    // A step that changes neither SP nor PC would repeat the same frame forever, so it fails.
    if (after.registers[WRKThreadState::kSP] == before.registers[WRKThreadState::kSP] &&
        after.registers[WRKThreadState::kPC] == before.registers[WRKThreadState::kPC]) {
        WRKSDKLogWarn("Error: Stack pointer hasn't changed\n");
        return WRKDwarfStep::Failed;
    }
    // Reports whether the CIE marked this frame as a signal frame ('S').
    if (signalFrame != nullptr) {
        *signalFrame = cie.signalFrame;
    }
    *state = after;
    return WRKDwarfStep::Stepped;
}

}  // namespace talvor::crash
