/*
 * Tests the platform layer used while crashing. Memory at any address is read without faulting,
 * once through the kernel copy and once through a forced pipe fallback. Every other thread is
 * parked by a signal and its registers are captured. Threads are listed with their names, and the
 * page size and the clock are read. GuardedPages places a readable page directly before a page
 * with no access, so reads can be aimed at that exact edge. MarkedThread spins with a known value
 * in a callee-saved register, so a captured register state can be checked against it.
 * WRKPlatformInitialize is called before reads and suspensions.
 */
#include "crash/WRKPlatform.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace talvor::crash {
namespace {

using namespace std::chrono_literals;

// Two pages: the first readable, the second unreadable.
class GuardedPages {
  public:
    // Maps two private anonymous pages read-write and fills the first with 'x'. The second then
    // loses all access, so the last readable byte sits directly before an address that faults.
    GuardedPages() {
        page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* base =
            ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(base, MAP_FAILED);
        base_ = static_cast<char*>(base);
        std::memset(base_, 'x', page_);
        ::mprotect(base_ + page_, page_, PROT_NONE);
    }
    // Unmaps both pages at once, as they were mapped as one region.
    ~GuardedPages() { ::munmap(base_, 2 * page_); }
    char* readable() const { return base_; }
    char* unreadable() const { return base_ + page_; }
    std::size_t page() const { return page_; }

  private:
    std::size_t page_ = 0;
    char* base_ = nullptr;
};

// Every read runs once through the kernel copy and once through the pipe fallback.
class ReadMemoryTest : public ::testing::TestWithParam<bool> {
  protected:
    // A parameter of true forces every read through the pipe; TearDown restores the kernel copy so
    // that later tests are not affected.
    void SetUp() override {
        ASSERT_TRUE(WRKPlatformInitialize());
        WRKPlatformForcePipeReads(GetParam());
    }
    void TearDown() override { WRKPlatformForcePipeReads(false); }
};

TEST_P(ReadMemoryTest, BadAddressesFailWithoutFaulting) {
    GuardedPages pages;
    // The page is mapped and then unmapped at once, giving an address known to be unmapped now.
    void* unmapped = ::mmap(nullptr, pages.page(), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    ::munmap(unmapped, pages.page());
    struct Row {
        const char* what;
        const void* address;
        std::size_t length;
    };
    // Each row must fail rather than fault. The read that starts 4 readable bytes before the
    // no-access page and asks for 8 fails as a whole, and the 16 bytes starting 3 below the top of
    // the address space wrap past zero.
    const Row rows[] = {
        {"null", nullptr, 1},
        {"below the first page", reinterpret_cast<const void*>(0xfff), 1},
        {"unmapped page", unmapped, 8},
        {"no-access page", pages.unreadable(), 8},
        {"running into the no-access page", pages.unreadable() - 4, 8},
        {"wrapping round the address space", reinterpret_cast<const void*>(~std::uintptr_t{0} - 3),
         16},
        {"kernel half", reinterpret_cast<const void*>(std::uintptr_t{0xffff800000001000}), 8},
    };
    for (const Row& row : rows) {
        // 16 bytes, the largest row length.
        char out[16] = {};
        EXPECT_FALSE(WRKReadMemory(row.address, out, row.length)) << row.what;
    }
    // Still usable afterwards (the pipe holds no left-over bytes).
    const std::uint64_t value = 0x1122334455667788;
    std::uint64_t copy = 0;
    EXPECT_TRUE(WRKReadMemory(&value, &copy, sizeof copy));
    EXPECT_EQ(copy, value);
}

TEST_P(ReadMemoryTest, GoodAddressesAreCopiedWhole) {
    // 3 * 4096 + 17 = 12305 bytes, several pages long, with a byte pattern (i * 7 mod 256) that
    // exposes any misplaced byte.
    std::vector<unsigned char> source(3 * 4096 + 17);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<unsigned char>(i * 7);
    }
    std::vector<unsigned char> copy(source.size());
    ASSERT_TRUE(WRKReadMemory(source.data(), copy.data(), copy.size()));
    EXPECT_EQ(copy, source);
    GuardedPages pages;
    char last[4] = {};
    // The last 4 readable bytes end exactly at the no-access page and must be read.
    EXPECT_TRUE(WRKReadMemory(pages.unreadable() - 4, last, 4));  // up to the edge
    EXPECT_EQ(std::string(last, 4), "xxxx");
}

TEST_P(ReadMemoryTest, StringsAreProbedUpToTheirEnd) {
    GuardedPages pages;
    char* edge = pages.unreadable() - 6;
    // "hello" and its terminating zero fill the last 6 readable bytes.
    std::memcpy(edge, "hello", 6);
    const char* out = nullptr;
    EXPECT_TRUE(WRKReadString(edge, &out, 64));
    // out is set to the start address itself, not to a copy, once the terminator has been found.
    EXPECT_EQ(out, edge);
    // No zero before the no-access page.
    std::memcpy(edge, "abcdef", 6);
    out = nullptr;
    EXPECT_FALSE(WRKReadString(edge, &out, 64));
    // With a maximum of 6, the probe ends at the edge without touching the no-access page.
    EXPECT_TRUE(WRKReadString(edge, &out, 6));  // the maximum ends the probe first
    EXPECT_FALSE(WRKReadString(reinterpret_cast<const char*>(0x10), &out, 4));
    // A null string with a maximum of 0 succeeds, as nothing needs to be read.
    EXPECT_TRUE(WRKReadString(nullptr, &out, 0));
}

// Names the two instantiations "kernel_copy" and "pipe" after the parameter.
INSTANTIATE_TEST_SUITE_P(crashPlatform, ReadMemoryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? std::string("pipe") : std::string("kernel_copy");
                         });

// A thread that spins in a loop with a marker in a callee-saved register, counting its turns.
struct MarkedThread {
    // The value loaded into kRegister and looked for in the captured register state.
    static constexpr std::uint64_t kMarker = 0x5eedc0de600df00d;
#if defined(__x86_64__)
    static constexpr const char* kRegister = "r12";
#elif defined(__aarch64__)
    static constexpr const char* kRegister = "x19";
#endif
    // Both are volatile so that C++ code rereads them each time; the assembly loop updates turns
    // in memory and reads stop from memory on each turn.
    volatile std::uint64_t turns = 0;
    volatile std::uint8_t stop = 0;
    // When set, the thread blocks the parking signal before it starts spinning, so it can never be
    // parked.
    bool blockParking = false;
    // Atomic because the spinning thread writes it and the test thread reads it.
    std::atomic<pid_t> id{0};
    std::thread thread;

    void start() {
        thread = std::thread([this] {
            if (blockParking) {
                sigset_t set;
                ::sigemptyset(&set);
                ::sigaddset(&set, WRKParkingSignal());
                ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
            }
            id.store(WRKCurrentThread());
            spin();
        });
        // The wait ends after the first turn of the loop, so the marker is already in its register
        // and id is set before any suspension.
        while (turns == 0) {
            std::this_thread::yield();
        }
    }
    void spin() {
#if defined(__x86_64__)
        // Loads the marker into r12 once, then each turn increments turns and tests stop.
        // Declaring r12 clobbered makes the compiler save and restore it around the statement.
        asm volatile(
            "movq %[marker], %%r12\n"
            "1:\n\t"
            "incq %[turns]\n\t"
            "cmpb $0, %[stop]\n\t"
            "je 1b\n"
            : [turns] "+m"(turns)
            : [marker] "r"(kMarker), [stop] "m"(stop)
            : "r12", "memory", "cc");
#elif defined(__aarch64__)
        // Does the same with x19 holding the marker; x9 and x10 are scratch registers and are
        // declared clobbered too.
        asm volatile(
            "mov x19, %[marker]\n"
            "1:\n\t"
            "ldr x9, [%[turns]]\n\t"
            "add x9, x9, #1\n\t"
            "str x9, [%[turns]]\n\t"
            "ldrb w10, [%[stop]]\n\t"
            "cbz w10, 1b\n"
            :
            : [marker] "r"(kMarker), [turns] "r"(&turns), [stop] "r"(&stop)
            : "x19", "x9", "x10", "memory", "cc");
#endif
    }
    void finish() {
        // A non-zero stop ends the assembly loop, so join can return.
        stop = 1;
        thread.join();
    }
};

// A linear search over the first count entries; gives null when the thread is not listed.
const WRKSuspendedThread* entryFor(const WRKSuspension& suspension, pid_t thread) {
    for (std::size_t i = 0; i < suspension.count; ++i) {
        if (suspension.threads[i].thread == thread) {
            return &suspension.threads[i];
        }
    }
    return nullptr;
}

// Returns kRegisterCount when no register has that name, which the caller checks for as "not
// found".
std::size_t registerIndex(const std::string& name) {
    for (std::size_t i = 0; i < WRKThreadState::kRegisterCount; ++i) {
        if (WRKThreadStateRegisterName(i) == name) {
            return i;
        }
    }
    return WRKThreadState::kRegisterCount;
}

// Shared by the suspension tests, each of which fills it again.
WRKSuspension suspension;  // large: not on the test's stack

TEST(crashPlatform, AParkedThreadHoldsStillWithTheRegistersItSet) {
    ASSERT_TRUE(WRKPlatformInitialize());
    MarkedThread marked;
    marked.start();
    // 2000 is the time-out for the other threads to stop.
    ASSERT_TRUE(WRKSuspendOtherThreads(2000, &suspension));
    // turns is read twice, 50 ms apart, while the thread is parked; equal counts show that it did
    // not run.
    const std::uint64_t turnsWhenStopped = marked.turns;
    std::this_thread::sleep_for(50ms);
    const std::uint64_t turnsLater = marked.turns;
    const WRKSuspendedThread* entry = entryFor(suspension, marked.id.load());
    WRKResumeOtherThreads();

    EXPECT_EQ(turnsLater, turnsWhenStopped) << "the thread ran on while parked";
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->stopped);
    const std::size_t index = registerIndex(MarkedThread::kRegister);
    ASSERT_LT(index, WRKThreadState::kRegisterCount);
    EXPECT_EQ(entry->state.registers[index], MarkedThread::kMarker);
    // The stack pointer lies on the thread's own stack, not on the caller's.
    int here = 0;
    const auto callerStack = reinterpret_cast<std::uintptr_t>(&here);
    // Both addresses are masked to their 1 MiB region (the low 20 bits cleared); the parked
    // thread's stack pointer must lie in a different region from a local of the test thread.
    EXPECT_NE(entry->state.registers[WRKThreadState::kSP] & ~std::uintptr_t{0xfffff},
              callerStack & ~std::uintptr_t{0xfffff});
    EXPECT_EQ(entryFor(suspension, WRKCurrentThread()), nullptr) << "the caller listed itself";

    // Released, it goes on.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Waits up to 5 s for turns to advance after resuming, rather than for a fixed time.
    while (marked.turns == turnsLater && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_GT(marked.turns, turnsLater);
    marked.finish();
}

TEST(crashPlatform, AThreadBlockingTheParkingSignalTimesOutAndTheOthersStillStop) {
    ASSERT_TRUE(WRKPlatformInitialize());
    MarkedThread deaf;
    deaf.blockParking = true;
    deaf.start();
    MarkedThread answering;
    answering.start();
    // The deaf thread holds the wait to its end: long enough that the answering one is run in
    // it however busy the machine (200 ms was not, beside a sanitizer build and the suite).
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(WRKSuspendOtherThreads(2000, &suspension));
    // The whole time taken by WRKSuspendOtherThreads is measured, including the full wait for the
    // deaf thread.
    const auto waited = std::chrono::steady_clock::now() - started;
    const WRKSuspendedThread* deafEntry = entryFor(suspension, deaf.id.load());
    const WRKSuspendedThread* answeringEntry = entryFor(suspension, answering.id.load());
    const std::size_t stopped = suspension.stopped;
    const std::size_t count = suspension.count;
    WRKResumeOtherThreads();

    // The deaf thread never answers, so the call takes at least the full 2000 ms but must still
    // return well within 10 s.
    EXPECT_GE(waited, 2000ms);
    EXPECT_LT(waited, 10s);
    ASSERT_NE(deafEntry, nullptr);
    EXPECT_FALSE(deafEntry->stopped);
    ASSERT_NE(answeringEntry, nullptr);
    EXPECT_TRUE(answeringEntry->stopped);
    // Every listed thread stopped except the deaf one.
    EXPECT_EQ(stopped, count - 1);
    deaf.finish();
    answering.finish();
    // A second suspension works after the time-out.
    ASSERT_TRUE(WRKSuspendOtherThreads(200, &suspension));
    WRKResumeOtherThreads();
}

TEST(crashPlatform, ThreadsAreListedAscendingWithTheirNames) {
    std::atomic<pid_t> worker{0};
    std::atomic<bool> done{false};
    std::thread thread([&] {
        ::pthread_setname_np(::pthread_self(), "talvor-listed");
        worker.store(WRKCurrentThread());
        while (!done.load()) {
            std::this_thread::sleep_for(1ms);
        }
    });
    while (worker.load() == 0) {
        std::this_thread::yield();
    }
    // Room for 64 thread ids; the count returned tells how many were filled.
    pid_t threads[64];
    const std::size_t count = WRKListThreads(threads, 64);
    EXPECT_TRUE(std::is_sorted(threads, threads + count));
    EXPECT_NE(std::find(threads, threads + count, WRKCurrentThread()), threads + count);
    EXPECT_NE(std::find(threads, threads + count, worker.load()), threads + count);
    // The main thread too; not always the lowest number, as thread ids wrap around.
    EXPECT_NE(std::find(threads, threads + count, ::getpid()), threads + count);
    char name[16];
    // 16 bytes is the largest Linux thread name, terminator included; "talvor-listed" fits.
    ASSERT_TRUE(WRKThreadName(worker.load(), name, sizeof name));
    EXPECT_STREQ(name, "talvor-listed");
    // An id with no such thread in this process must fail.
    EXPECT_FALSE(WRKThreadName(0x7ffffff0, name, sizeof name));
    pid_t one[1];
    EXPECT_EQ(WRKListThreads(one, 1), 1u);  // capped at the capacity
    done.store(true);
    thread.join();
}

TEST(crashPlatform, PageSizeAndClockComeFromTheKernel) {
    ASSERT_TRUE(WRKPlatformInitialize());
    // The page size must match sysconf once the platform is initialized.
    EXPECT_EQ(WRKPlatformPageSize(), static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    const std::uint64_t before = WRKAbsoluteTimeNanoseconds();
    std::this_thread::sleep_for(2ms);
    // A 2 ms sleep must move the nanosecond clock forward by at least 2,000,000.
    EXPECT_GE(WRKAbsoluteTimeNanoseconds() - before, 2000000u);
}

}  // namespace
}  // namespace talvor::crash
