// Brings up a Qt application (offscreen unless a display is given) for every test binary.
#include "support/SkipInCI.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The switches the product reads from its environment: a developer's shell that sets one
// must not change what the tests see. Tests that need one set it themselves.
constexpr const char* kProductSwitches[] = {"TALVOR_NO_MOVE_OFFER", "TALVOR_SYSTEM_DATA_DIR",
                                            "TALVOR_INFO_PLIST"};

// On the CI machine a skip fails its test unless the test said why it may skip there
// (support/SkipInCI.h).
class UnexplainedSkipsFail : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { talvor::test::ciSkipReason().clear(); }
    // Before the printer's (the end events go in reverse order): it reports the failure.
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (info.result()->Skipped() && talvor::test::ciSkipReason().empty()) {
            ADD_FAILURE() << "skipped on the CI machine (CI=true), which must offer what this "
                             "test needs; a test that may truly skip there says why first "
                             "(talvor::test::maySkipInCI)";
        }
    }
};

// QTest's clicks with a modifier (Alt+click) leave that modifier as the application's held
// keys, and a shuffled whole run would hand them to whichever test comes next: each test
// starts with none held, as a program does. A key release without modifiers, sent as the
// window system would, is what clears them.
class NoHeldModifiers : public ::testing::EmptyTestEventListener {
    // Takes the release, so that QTest has nothing to warn about.
    class KeyReceiver : public QWidget {
        void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
    };

    void OnTestEnd(const ::testing::TestInfo&) override {
        if (QGuiApplication::keyboardModifiers() == Qt::NoModifier) {
            return;
        }
        KeyReceiver receiver;
        QTest::keyRelease(&receiver, Qt::Key_Escape, Qt::NoModifier);
    }
};

// The other threads of this process: their kernel ids and names.
struct OtherThread {
    long tid;
    std::string name;
    char state;
};
std::vector<OtherThread> otherThreads() {
    const auto self = static_cast<long>(::syscall(SYS_gettid));
    std::vector<OtherThread> found;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            const long tid = std::atol(entry->d_name);
            if (tid <= 0 || tid == self) {
                continue;
            }
            const std::string task = std::string("/proc/self/task/") + entry->d_name;
            std::string name;
            std::getline(std::ifstream(task + "/comm"), name);
            // "tid (name) S ...": the state follows the last parenthesis.
            std::string stat;
            std::getline(std::ifstream(task + "/stat"), stat);
            const auto close = stat.rfind(')');
            const char state =
                close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
            if (state != '\0') {
                found.push_back({tid, name, state});
            }
        }
        ::closedir(tasks);
    }
    return found;
}

// LeakSanitizer stops every thread for its check at exit and reads their stacks: a thread
// ending meanwhile can crash its tracer. Threads that are ending (Qt's pool threads are
// detached: its waitForDone() leaves them in their last steps) are given a moment; those
// still there, asleep, are named.
void settleThreadsAtExit() {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 3s;
    const auto asleep = [](const OtherThread& t) { return t.state == 'S' || t.state == 't'; };
    std::vector<OtherThread> threads = otherThreads();
    for (;;) {
        std::this_thread::sleep_for(10ms);
        std::vector<OtherThread> now = otherThreads();
        const bool settled =
            now.size() == threads.size() && std::all_of(now.begin(), now.end(), asleep);
        threads = std::move(now);
        if (settled || std::chrono::steady_clock::now() >= until) {
            break;
        }
    }
    if (!threads.empty()) {
        std::string names;
        for (const OtherThread& t : threads) {
            names += (names.empty() ? "" : ", ") + t.name + " (" + t.state + ")";
        }
        std::fprintf(stderr, "test: threads alive at exit: %s\n", names.c_str());
    }
}

struct xcb_connection_t;

// Over a whole run one virtual display serves thousands of test programs, and once it refused
// one for a moment: Qt aborts a program that cannot connect. Each program waits for the
// display (up to ten seconds), as no program of a desktop session ever has to.
void waitForTheDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (qEnvironmentVariableIsEmpty("DISPLAY") ||
        (!platform.isEmpty() && !platform.startsWith("xcb"))) {
        return;
    }
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr) {
        return;
    }
    using Connect = xcb_connection_t* (*)(const char*, int*);
    using HasError = int (*)(xcb_connection_t*);
    using Disconnect = void (*)(xcb_connection_t*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
        constexpr int kTries = 40;
        for (int tries = 1; tries <= kTries; ++tries) {
            xcb_connection_t* connection = connect(nullptr, nullptr);
            const bool connected = hasError(connection) == 0;
            disconnect(connection);
            if (connected) {
                if (tries > 1) {
                    std::fprintf(stderr, "test: the display answered at the %d. try\n", tries);
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    ::dlclose(xcb);
}

}  // namespace

int main(int argc, char** argv) {
    std::atexit(settleThreadsAtExit);
    ::testing::InitGoogleTest(&argc, argv);
    for (const char* name : kProductSwitches) {
        qunsetenv(name);
    }
    // Texts are compared as the C locale writes them, whatever the runner's language and
    // region; tests of another locale set theirs themselves.
    qputenv("LC_ALL", "C.UTF-8");
    qunsetenv("LANGUAGE");
    // Listing the tests (CTest does, with no test's environment) must work without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Test programs run side by side on one session bus: each hears only its own
    // distributed notifications (and those of the programs it starts).
    if (qEnvironmentVariableIsEmpty("TALVOR_NOTIFICATION_SCOPE")) {
        qputenv("TALVOR_NOTIFICATION_SCOPE",
                "test" + QByteArray::number(QCoreApplication::applicationPid()));
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoHeldModifiers);
    if (qEnvironmentVariable("CI") == QLatin1String("true")) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new UnexplainedSkipsFail);
    }
    if (!::testing::GTEST_FLAG(list_tests)) {
        waitForTheDisplay();
    }
    // No test writes into the runner's home (settings, the autostart entry of a started copy,
    // caches): each program has one of its own, gone at exit. Tests that need their own
    // sandbox nest theirs inside it. GStreamer keeps its plugin registry where every program
    // finds it, so that none scans the plugins again.
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY")) {
        qputenv("GST_REGISTRY", QFile::encodeName(QDir::tempPath()) +
                                    "/talvor-tests-gst-registry-" + QByteArray::number(::getuid()) +
                                    ".bin");
    }
    // The display's key is read from the home at the first connection: the runner's.
    if (qEnvironmentVariableIsEmpty("XAUTHORITY") && !qEnvironmentVariableIsEmpty("HOME")) {
        qputenv("XAUTHORITY", qgetenv("HOME") + "/.Xauthority");
    }
    static const talvor::test::XdgSandbox home;
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Qt's pool threads (images converted in parts) otherwise end on their own 30 s after
    // their last job, whenever that is.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
