/*
 * Installs the crash signal handlers and alternate signal stacks, records one signal report, and
 * hands the signal back to whatever handler was there before. WRKSignalInitialize resets the
 * signal file, reserves a pool of per-thread alternate stacks, sets this thread's stack and
 * installs the handlers, saving the earlier ones in the read context. In WRKSignalHandler,
 * WRKContextClaimCrash decides who records. The winning thread writes the signal section and then
 * the rest through WRKHandler, while other threads park. Afterwards the earlier handlers are put
 * back, and the signal is raised again when returning alone would not deliver it.
 */
#include "crash/WRKSignal.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "crash/WRKContext.h"
#include "crash/WRKFile.h"
#include "crash/WRKMachException.h"
#include "kit/KitLog.h"

namespace talvor::crash {

// Raised on entry to the handler and lowered before it re-raises or returns. A parked thread keeps
// its count.
std::atomic<int> WRKCaptureInProgress{0};

namespace {

// Alternate stacks for the application's own threads, set aside at capture start: one
// mapping, a guard page below each stack.
constexpr std::size_t kThreadStackCount = 64;
// With 4096-byte pages the stride is 69632 bytes, so the pool maps 64 × 69632 = 4456448 bytes.
constexpr std::size_t kThreadStackSize = 64 * 1024;

std::atomic<char*> threadStacks{nullptr};
// One bit per slot, so 64 slots fill the 64-bit mask exactly.
std::atomic<std::uint64_t> threadStacksInUse{0};
// This thread's slot from the pool, or -1 when it holds none.
thread_local int threadStackSlot = -1;

std::size_t threadStackStride() {
    return kThreadStackSize + WRKHostGetPageSize();
}

void reserveThreadStacks() {
    // Once a mapping is stored, later calls keep it.
    if (threadStacks.load() != nullptr) {
        return;
    }
    const std::size_t page = WRKHostGetPageSize();
    const std::size_t total = kThreadStackCount * threadStackStride();
    void* base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        kit::log(std::string("[Wreckord:Crash] Unable to set aside thread signal stacks: ") +
                 std::strerror(errno));
        return;
    }
    auto* bytes = static_cast<char*>(base);
    // The first page of each stride becomes inaccessible. A stack running off its low end then
    // faults instead of writing into the stack below.
    for (std::size_t i = 0; i < kThreadStackCount; ++i) {
        ::mprotect(bytes + i * threadStackStride(), page, PROT_NONE);
    }
    threadStacks.store(bytes);
}

pid_t currentThread() {
    // The kernel thread id, used both to claim the crash and to aim the re-raise at this thread.
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// A thread that faults while another is recording waits for the process to end: exiting
// here would cut the other record short.
[[noreturn]] void park() {
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        ::pause();
    }
}

bool isValidPointer(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) >= 0x1000;
}

// Whether returning alone would not deliver the signal again (see the header).
bool mustRaiseAgain(int signal, const siginfo_t* info) {
    // A fault with a positive si_code re-runs the faulting instruction when the handler returns. A
    // signal sent by a process (si_code <= 0) does not, so it is raised again. SIGTRAP, SIGSYS and
    // a missing info are always raised again.
    return !isValidPointer(info) || info->si_code <= 0 || signal == SIGTRAP || signal == SIGSYS;
}

void raiseAgain(int signal) {
    ::syscall(SYS_tgkill, ::getpid(), currentThread(), signal);
}

void writeSignalLine(WRKFile* file, int signal, const siginfo_t* info, int savedErrno) {
    WRKFileWriteSectionStart(file, "signal");
    WRKFileWriteHashStart(file);
    if (isValidPointer(info)) {
        const char* name = nullptr;
        const char* codeName = nullptr;
        WRKSignalNameLookup(signal, info->si_code, &name, &codeName);
        WRKFileWriteHashEntryUint64(file, "number", static_cast<std::uint64_t>(info->si_signo));
        // Signed: a signal sent by a process has a negative code.
        WRKFileWriteHashEntryInt64(file, "code", info->si_code);
        WRKFileWriteHashEntryUint64(file, "address",
                                    reinterpret_cast<std::uintptr_t>(info->si_addr));
        WRKFileWriteHashEntryString(file, "name", name);
        WRKFileWriteHashEntryString(file, "code_name", codeName);
        // The fault in the kernel-exception terms the report names crashes by.
        WRKMachExceptionWriteForSignal(file, signal, info->si_code,
                                       reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    WRKFileWriteHashEntryUint64(file, "errno", static_cast<std::uint64_t>(savedErrno));
    WRKFileWriteHashEntryUint64(file, "time", WRKCurrentTimeSeconds());
    WRKFileWriteHashEnd(file);
    WRKFileWriteSectionEnd(file);
}

}  // namespace

bool WRKSignalInitialize(WRKSignalReadContext* context, void* stack, std::size_t stackSize) {
    if (context == nullptr) {
        return false;
    }
    // Failure is only logged; installation goes on.
    if (!WRKUnlinkIfExists(context->signalPath)) {
        kit::log(std::string("[Wreckord:Crash] Unable to reset the signal log file ") +
                 (context->signalPath != nullptr ? context->signalPath : "(null)"));
    }
    reserveThreadStacks();
    bool ok = true;
    if (stack != nullptr) {
        stack_t ours{};
        ours.ss_sp = stack;
        ours.ss_size = stackSize;
        ours.ss_flags = 0;
        stack_t previous{};
        if (::sigaltstack(&ours, &previous) != 0) {
            kit::log(std::string("[Wreckord:Crash] Unable to setup stack ") + std::strerror(errno));
            ok = false;
        } else if (!(previous.ss_flags & SS_DISABLE)) {
            context->originalStack = previous;
            context->hasOriginalStack = true;
        }
    }
    WRKSignalEnumerateHandledSignals([&](std::size_t index, int signal) {
        struct sigaction action {};
        ::sigemptyset(&action.sa_mask);
        // SA_ONSTACK lets the handler run even after the thread's own stack has overflowed.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        action.sa_sigaction = WRKSignalHandler;
        struct sigaction previous {};
        if (::sigaction(signal, &action, &previous) != 0) {
            kit::log("[Wreckord:Crash] Unable to install handler for " + std::to_string(index) +
                     " (" + std::strerror(errno) + ")");
            ok = false;
            return;
        }
        // Anything but SIG_DFL counts as an earlier handler, SIG_IGN included, and is restored
        // later.
        const bool hasHandler = (previous.sa_flags & SA_SIGINFO) ? previous.sa_sigaction != nullptr
                                                                 : previous.sa_handler != SIG_DFL;
        if (hasHandler) {
            context->originalActions[index] = previous;
            context->hasOriginalAction[index] = true;
        }
    });
    return ok;
}

void WRKSignalHandler(int signal, siginfo_t* info, void* userContext) {
    // errno is restored on every return path; park() never returns.
    const int savedErrno = errno;
    errno = 0;
    WRKCaptureInProgress.fetch_add(1);
    const pid_t self = currentThread();

    switch (WRKContextClaimCrash(self)) {
        case WRKCrashClaim::OtherThread:
            // park() never returns, so this case does not fall through.
            park();
        case WRKCrashClaim::SameThread:
            // After this thread's complete record (an uncaught exception, then its abort) the
            // signal goes where it would have gone without the kit, with no second record.
            if (!WRKContextCrashRecorded()) {
                // A fault inside the capture itself: nothing more is recorded, the default
                // action ends the process.
                WRKSignalSafeRemoveHandlers(true);
                WRKCaptureInProgress.fetch_sub(1);
                raiseAgain(signal);
                errno = savedErrno;
                return;
            }
            break;
        // Nothing is recorded; the handlers are restored below and the signal takes its earlier
        // course.
        case WRKCrashClaim::NotInitialized:
            break;
        case WRKCrashClaim::Won: {
            const WRKContextReadOnly* ro = _clsContext.readonly;
            WRKFile file;
            // If the file cannot be opened, nothing is written, but the crash is still marked
            // recorded.
            if (WRKFileInitWithPath(&file, ro->signal.signalPath, false)) {
                writeSignalLine(&file, signal, info, savedErrno);
                WRKHandler(
                    &file, self,
                    isValidPointer(userContext) ? static_cast<ucontext_t*>(userContext) : nullptr);
                WRKFileClose(&file);
            }
            WRKContextMarkCrashRecorded();
            break;
        }
    }
    // Without a read context there is nothing saved to restore, so every handled signal goes to
    // its default action.
    if (_clsContext.readonly != nullptr) {
        WRKSignalSafeInstallPreexistingHandlers(&_clsContext.readonly->signal);
    } else {
        WRKSignalSafeRemoveHandlers(true);
    }
    WRKCaptureInProgress.fetch_sub(1);
    if (mustRaiseAgain(signal, info)) {
        // Blocked while this handler runs: delivered as it returns, to the handler put back.
        raiseAgain(signal);
    }
    errno = savedErrno;
}

void WRKSignalSafeRemoveHandlers(bool includingAbort) {
    WRKSignalEnumerateHandledSignals([&](std::size_t, int signal) {
        // With includingAbort false, the SIGABRT handler stays installed.
        if (signal == SIGABRT && !includingAbort) {
            return;
        }
        struct sigaction action {};
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
    });
}

bool WRKSignalSafeInstallPreexistingHandlers(const WRKSignalReadContext* context) {
    // Defaults are set first, so a signal with no saved handler ends in its default action.
    WRKSignalSafeRemoveHandlers(true);
    if (context == nullptr) {
        return false;
    }
    bool ok = true;
    // Fails while running on the alternate stack; the earlier one then comes back with the
    // thread's end, which is near.
    if (context->hasOriginalStack && ::sigaltstack(&context->originalStack, nullptr) != 0) {
        ok = false;
    }
    WRKSignalEnumerateHandledSignals([&](std::size_t index, int signal) {
        if (context->hasOriginalAction[index] &&
            ::sigaction(signal, &context->originalActions[index], nullptr) != 0) {
            ok = false;
        }
    });
    return ok;
}

void WRKSignalCheckHandlers() {
    // Skipped while a debugger is attached.
    if (_clsContext.readonly == nullptr || _clsContext.readonly->debuggerAttached) {
        return;
    }
    WRKSignalEnumerateHandledSignals([](std::size_t, int signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0) {
            kit::log("Unable to read signal handler");
            return;
        }
        // Reads whichever union member the flags select.
        const void* handler = (current.sa_flags & SA_SIGINFO)
                                  ? reinterpret_cast<const void*>(current.sa_sigaction)
                                  : reinterpret_cast<const void*>(current.sa_handler);
        if (handler == reinterpret_cast<const void*>(&WRKSignalHandler)) {
            return;
        }
        const char* name = nullptr;
        const char* codeName = nullptr;
        WRKSignalNameLookup(signal, 0, &name, &codeName);
        Dl_info info{};
        // The handler's symbol name, or "(null)" when dladdr finds none.
        const char* symbol = (::dladdr(handler, &info) != 0 && info.dli_sname != nullptr)
                                 ? info.dli_sname
                                 : "(null)";
        kit::log(std::string("[Wreckord] The signal ") + (name != nullptr ? name : "(null)") +
                 " has a non-Wreckord handler (" + symbol +
                 ").  This will interfere with reporting.");
    });
}

// The code argument is ignored; only SIGABRT gets a code name.
void WRKSignalNameLookup(int signal, int, const char** name, const char** codeName) {
    const char* text = "UNKNOWN";
    switch (signal) {
        case SIGILL:
            text = "SIGILL";
            break;
        case SIGTRAP:
            text = "SIGTRAP";
            break;
        case SIGABRT:
            text = "SIGABRT";
            break;
        case SIGFPE:
            text = "SIGFPE";
            break;
        case SIGBUS:
            text = "SIGBUS";
            break;
        case SIGSEGV:
            text = "SIGSEGV";
            break;
        case SIGSYS:
            text = "SIGSYS";
            break;
        default:
            break;
    }
    if (name != nullptr) {
        *name = text;
    }
    if (codeName != nullptr) {
        *codeName = signal == SIGABRT ? "ABORT" : nullptr;
    }
}

bool WRKSignalInstallThreadStack() {
    stack_t current{};
    // A thread that already has an enabled alternate stack keeps it and takes no slot.
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
        return true;  // the thread has one already
    }
    char* stacks = threadStacks.load();
    if (stacks == nullptr) {
        return false;
    }
    std::uint64_t inUse = threadStacksInUse.load();
    for (;;) {
        // All 64 bits set means the pool is exhausted.
        if (inUse == ~std::uint64_t{0}) {
            return false;
        }
        // Takes the lowest free slot: inUse 0b0111 gives slot 3. On failure compare_exchange_weak
        // reloads inUse and the loop tries again.
        const int slot = __builtin_ctzll(~inUse);
        if (threadStacksInUse.compare_exchange_weak(inUse, inUse | (std::uint64_t{1} << slot))) {
            stack_t ours{};
            // The stack starts just past its guard page: with 4096-byte pages, slot 3 starts 3 ×
            // 69632 + 4096 = 212992 bytes into the mapping.
            ours.ss_sp = stacks + static_cast<std::size_t>(slot) * threadStackStride() +
                         WRKHostGetPageSize();
            ours.ss_size = kThreadStackSize;
            if (::sigaltstack(&ours, nullptr) != 0) {
                // The bit is released so the slot can be taken again.
                threadStacksInUse.fetch_and(~(std::uint64_t{1} << slot));
                return false;
            }
            threadStackSlot = slot;
            return true;
        }
    }
}

void WRKSignalReleaseThreadStack() {
    if (threadStackSlot < 0) {
        return;
    }
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // The bit is cleared only after disabling succeeds. If disabling fails, the slot stays taken
    // and the thread keeps its stack.
    if (::sigaltstack(&off, nullptr) == 0) {
        threadStacksInUse.fetch_and(~(std::uint64_t{1} << threadStackSlot));
        threadStackSlot = -1;
    }
}

}  // namespace talvor::crash
