#include "ProgramStart.h"

#include "foundation/IcuWarmUp.h"
#include "foundation/SystemTimeZone.h"
#include "kit/LogStream.h"
#include "platform/Clock.h"
#include "platform/FloatingWindows.h"
#include "platform/Log.h"
#include "platform/ModalWindows.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"
#include "platform/SessionBus.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "services/ProgramCopy.h"
#include "services/ReadableIndicatorStyle.h"
#include "shell/AppDelegate.h"
#include "shell/CalendarWindows.h"
#include "shell/SettingsSaving.h"
#include "shell/TalvorNSApplication.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace talvor {
namespace {

// A reader of the log that goes away (`talvor 2>&1 | head`, a closed terminal) costs only
// the lines it no longer takes: the write fails, where SIGPIPE would end the program, even
// in the middle of a quit that has alarms still to store and hand over. A handler that does
// nothing rather than SIG_IGN: the programs started from here get the default back.
void loseOnlyTheLinesOfAClosedLog() {
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

// Said on standard error as it stands (no time stamp), the way the log's lines go: the
// program's answers about its command line and its display.
void sayOnStandardError(const QString& line) {
    const QByteArray text = line.toLocal8Bit();
    kit::LogStream::standardError().writeLine(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

// Started with a standard stream closed (`talvor 2>&-`, a launcher that closes them), the
// next file opened would take its number: the X connection, whose protocol the log lines
// would then corrupt until the program hung in its first reply. Such a stream reads or
// writes nothing instead.
void openClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number: this one, those below being open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// While the main loop runs: what a quit keeps, for a process ended without coming back from
// it. Qt's X11 platform calls exit() when the connection to the X server breaks (a logout
// that takes the server away, a crashed server), and main's own quit never runs.
std::function<void()> gQuitAtExit;
std::thread::id gMainThread;

void quitAtExit() {
    // The objects it uses live on the main thread's stack, still unwound when exit() runs
    // there; from another thread they may be in use.
    if (gQuitAtExit && std::this_thread::get_id() == gMainThread) {
        std::exchange(gQuitAtExit, nullptr)();
    }
}

// Saves a picture of the primary screen once start-up has settled, for runs without a
// visible display.
void scheduleScreenshot(const QString& path) {
    QTimer::singleShot(1500, qApp, [path] {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr || !screen->grabWindow(0).save(path)) {
            platform::log(QStringLiteral("Could not save a screenshot to %1").arg(path));
            return;
        }
        platform::log(QStringLiteral("Screenshot saved to %1").arg(path));
    });
}

// The program's options; --help and --version are answered before any display is needed.
struct CommandLine {
    CommandLine() {
        parser.setApplicationDescription(QStringLiteral(
            "A clock, calendar and alarm utility that lives in a menu-bar strip: world clocks, "
            "floating clocks, alarms, timers, a stopwatch and month calendars."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(screenshot);
        parser.addOption(atLogin);
        parser.addOption(placedFiles);
        parser.addOption(uninstall);
    }
    static bool asksOnlyForText(int argc, char* argv[]) {
        for (int i = 1; i < argc; ++i) {
            const QByteArray arg(argv[i]);
            if (arg == "--") {
                return false;
            }
            if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" ||
                arg == "-v" || arg == "--version" || arg == "--placed-files" ||
                arg == "--uninstall") {
                return true;
            }
        }
        return false;
    }

    // What is wrong with the arguments, checked before the application exists (so also
    // without a display); nullopt when they are fine. Qt's own window-system options
    // (-platform, -display...) are taken as Qt takes them.
    std::optional<QString> mistake(int argc, char* argv[]) const {
        QCommandLineParser check;
        check.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        check.addHelpOption();
        check.addVersionOption();
        check.addOptions({screenshot, atLogin, placedFiles, uninstall});
        for (const char* name :
             {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
              "qwindowicon", "qwindowtitle", "session", "display", "geometry", "name", "title",
              "visual", "ncols", "cmap", "style", "stylesheet", "icon", "qmljsdebugger"}) {
            check.addOption({QString::fromLatin1(name), QString(), QStringLiteral("value")});
        }
        for (const char* name :
             {"reverse", "nograb", "dograb", "sync", "widgetcount", "testability"}) {
            check.addOption({QString::fromLatin1(name), QString()});
        }
        QStringList args;
        for (int i = 0; i < argc; ++i) {
            args << QString::fromLocal8Bit(argv[i]);
        }
        if (check.parse(args)) {
            return std::nullopt;
        }
        return check.errorText();
    }

    QCommandLineParser parser;
    const QCommandLineOption screenshot{
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the screen to <file> after start-up."),
        QStringLiteral("file")};
    const QCommandLineOption atLogin{
        QStringLiteral("at-login"),
        QStringLiteral("Started by the desktop at login (the login item).")};
    const QCommandLineOption placedFiles{
        QStringLiteral("placed-files"),
        QStringLiteral("List the files this copy placed for the user: its autostart and menu "
                       "entries and, for a copy that moved itself, the copy.")};
    const QCommandLineOption uninstall{
        QStringLiteral("uninstall"),
        QStringLiteral("Remove the files --placed-files lists. The user's data and settings "
                       "stay.")};
};

// --placed-files and --uninstall: what this copy placed for the user, listed or removed.
int answerPlacedFiles(bool remove) {
    using platform::Paths;
    const QString program = QCoreApplication::applicationFilePath();
    const QString binFolder = Paths::homeDir() + QStringLiteral("/.local/bin");
    const QList<PlacedFile> placed = placedFiles(program, binFolder);
    QStringList lines;
    if (!remove) {
        for (const PlacedFile& file : placed) {
            lines << file.what + QStringLiteral(": ") + file.path;
        }
        if (placed.isEmpty()) {
            lines << QStringLiteral("Nothing: this copy placed no files for you.");
        }
    } else {
        lines << removePlacedFiles(placed);
        if (placed.isEmpty()) {
            lines << QStringLiteral("Nothing to remove: this copy placed no files for you.");
        }
        if (std::none_of(placed.cbegin(), placed.cend(), [](const PlacedFile& file) {
                return file.what == QLatin1String("program");
            })) {
            lines << QStringLiteral(
                "The program itself was installed by a package or by cmake --install: remove it "
                "with the package manager or with cmake --build <build folder> --target "
                "uninstall.");
        }
        lines << QStringLiteral(
                     "Your settings and data stay in %1, %2 and %3; remove those "
                     "folders to remove them too.")
                     .arg(Paths::configDir(), Paths::dataDir(), Paths::cacheDir());
    }
    std::fputs(qPrintable(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    const bool failed = std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
        return line.startsWith(QLatin1String("Could not"));
    });
    return failed ? 1 : 0;
}

// Qt ends a start without a display with a fatal message and abort(): a paragraph about
// reinstalling, a core file and a crash report for what is no crash. While the application is
// made its messages are held: a fatal one after a display could not be reached is said in one
// line, any other with what Qt said before it; either way the program ends with 1.
class DisplayOpening {
  public:
    DisplayOpening() {
        // Where warnings are to abort, the developer sees them as Qt gives them.
        if (!qEnvironmentVariableIsSet("QT_FATAL_WARNINGS")) {
            previous_ = qInstallMessageHandler(&DisplayOpening::hold);
        }
    }
    ~DisplayOpening() {
        if (previous_ == nullptr) {
            return;
        }
        qInstallMessageHandler(previous_);
        const std::lock_guard<std::mutex> lock(mutex_);
        replay();
        previous_ = nullptr;
    }
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;

  private:
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static void replay() {
        for (const Held& message : held_) {
            const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
            previous_(message.type, context, message.text);
        }
        held_.clear();
    }

    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (type != QtFatalMsg) {
            held_.append({type, QByteArray(context.category), text});
            return;
        }
        const bool noDisplay = std::any_of(held_.cbegin(), held_.cend(), [](const Held& held) {
            return held.text.contains(QLatin1String("could not connect to display")) ||
                   held.text.contains(QLatin1String("Failed to create wl_display"));
        });
        if (!noDisplay) {
            held_.append({type, QByteArray(context.category), text});
            replay();
            kit::LogStream::standardError().finish();
            std::_Exit(1);
        }
        const auto variable = [](const char* name) {
            const QString value = qEnvironmentVariable(name);
            return value.isEmpty() ? QStringLiteral("%1 is not set").arg(QLatin1String(name))
                                   : QStringLiteral("%1 is '%2'").arg(QLatin1String(name), value);
        };
        sayOnStandardError(
            QStringLiteral("talvor: no display could be opened (%1, %2): Talvor shows its "
                           "windows on an X11 or Wayland desktop; --help and --version work "
                           "without one.")
                .arg(variable("DISPLAY"), variable("WAYLAND_DISPLAY")));
        kit::LogStream::standardError().finish();
        std::_Exit(1);
    }

    // Threads Qt starts while the application is made may log too.
    static inline std::mutex mutex_;
    static inline QtMessageHandler previous_ = nullptr;
    static inline QList<Held> held_;
};

// Read before anything is loaded from them: a large file takes a moment, and a quit asked for
// meanwhile ends the start here, with nothing loaded and nothing to write back (the alarms the
// last run handed over stay handed over).
bool quitAskedWhileReadingTheSettings(const platform::TerminationSignals& termination) {
    platform::Preferences::domain(platform::kMainBundleIdentifier);
    const std::optional<int> number = termination.pending();
    if (!number) {
        return false;
    }
    platform::log(QStringLiteral("Quitting on signal %1 before anything was loaded").arg(*number));
    platform::log(QStringLiteral("Talvor Pro quit"));
    return true;
}

}  // namespace

int runTalvor(int argc, char* argv[], ProgramStart start) {
    openClosedStandardStreams();
    loseOnlyTheLinesOfAClosedLog();
    platform::writeQtMessagesWithoutWaiting();
    platform::installSystemServices(std::move(start.services));
    // The bar repaints a few hundred pixels every second. Qt's shared-memory upload makes
    // each repaint wait for the X server first, a round trip that wakes two threads; a plain
    // upload of so little costs less. A value the user set is left alone.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    QCoreApplication::setApplicationName(QStringLiteral("Talvor Pro"));
    QCoreApplication::setApplicationVersion(start.version);
    QCoreApplication::setOrganizationDomain(QStringLiteral("larkspindle.com"));
    // Docks, task switchers and Wayland compositors (as its app id) match the windows with the
    // menu entry by this name, and show the entry's icon for them.
    QGuiApplication::setDesktopFileName(platform::kMainBundleIdentifier);
    CommandLine options;
    if (const std::optional<QString> mistake = options.mistake(argc, argv)) {
        sayOnStandardError(QStringLiteral("talvor: %1 See 'talvor --help'.").arg(*mistake));
        return 2;
    }
    if (options.asksOnlyForText(argc, argv)) {
        // Answered without a display: the GUI application would abort without one.
        QCoreApplication text(argc, argv);
        options.parser.process(text);
        if (options.parser.isSet(options.placedFiles) || options.parser.isSet(options.uninstall)) {
            return answerPlacedFiles(options.parser.isSet(options.uninstall));
        }
        return 0;
    }

    // Before Qt or a library asks for the session bus: with none, they would launch one.
    platform::SessionBus::pinAddress();
    // While the display is opened: the strip's first texts need ICU's data for the locale,
    // and their font the font configuration.
    const IcuWarmUp icuWarmUp;
    // What it reads is the font library's own, shared by every thread; the strip's first text
    // would otherwise read it on the main thread, some milliseconds before its first frame.
    OnceInTheBackground fontConfiguration(platform::systemServices().loadFontConfiguration);
    fontConfiguration.start();
    auto opening = std::make_unique<DisplayOpening>();
    TalvorNSApplication app(argc, argv);
    opening.reset();
    // Before the first font is asked for, which would read the configuration a second time.
    fontConfiguration.finish();
    QApplication::setQuitOnLastWindowClosed(false);
    ReadableIndicatorStyle::installOverFusion();
    // Before the first window shows: tiling compositors would tile it.
    const platform::FloatingWindows floating;
    const platform::ModalWindows modalWindows;
    options.parser.process(app);
    const QCommandLineOption& screenshot = options.screenshot;
    const QCommandLineOption& atLogin = options.atLogin;

    // Signals quit the same way as the Quit command. Installed before the hand-over so that
    // a newer copy asking this one to quit is answered cleanly from the start.
    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, &app,
                     [&app](int number) {
                         platform::log(QStringLiteral("Quitting on signal %1").arg(number));
                         app.terminate();
                     });

    // The copy already running saves its alarms and quits before this one reads them.
    platform::SingleInstance instance;
    instance.acquire();

    // ICU objects made without a zone of their own follow the system's zone rules too.
    SystemTimeZone::adoptAsIcuDefault(platform::Clock::shared());
    platform::Preferences::enableAutoSync(platform::Scheduler::shared());
    // Settings written before the strip's first frame (a first start writes its defaults)
    // reach the disk right after it; the delegate releases them.
    platform::Preferences::holdWrites();
    noticeSettingsThatCannotBeSaved();
    if (quitAskedWhileReadingTheSettings(termination)) {
        return 0;
    }
    app.finishLaunching();
    installUserCalendars(platform::UserDefaults::standard());
    AppDelegate delegate({.startedAtLogin = options.parser.isSet(atLogin)});
    delegate.applicationDidFinishLaunching();

    if (start.launched) {
        start.launched(delegate);
    }
    if (options.parser.isSet(screenshot)) {
        scheduleScreenshot(options.parser.value(screenshot));
    }
    platform::log(QStringLiteral("Talvor Pro %1 started").arg(QApplication::applicationVersion()));
    gMainThread = std::this_thread::get_id();
    gQuitAtExit = [&app, &delegate] {
        platform::log(
            QStringLiteral("Ending outside the main loop (the display went away?): "
                           "the alarms and settings are saved"));
        // Nothing that draws, waits on the display or runs a loop: the connection is gone.
        app.terminateWithoutDisplay();
        delegate.applicationWillTerminate();
        saveSettingsForQuit();
        platform::log(QStringLiteral("Talvor Pro quit"));
    };
    static const bool registered = std::atexit(quitAtExit) == 0;
    if (!registered) {
        platform::log(QStringLiteral("A quit forced by a lost display would not save"));
    }
    // A quit asked for during start-up has ended no loop yet: the main one is not entered.
    const int rc = app.terminationRequested() ? 0 : QApplication::exec();
    gQuitAtExit = nullptr;
    // A quit before the first frame: what was held is written with the rest.
    platform::Preferences::releaseWrites();
    // A quit that did not come through terminate() (the session ending) still saves.
    app.terminate();
    delegate.applicationWillTerminate();
    saveSettingsForQuit();
    platform::log(QStringLiteral("Talvor Pro quit"));
    return rc;
}

}  // namespace talvor
