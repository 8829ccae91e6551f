// The first open of the two calendar windows from the menu-bar date item, over calendars that
// hold no event and over calendars of 10,000 event files over two years
// (TALVOR_BENCH_EVENT_FILES: another count, TALVOR_BENCH_EVENT_YEARS: over more years), side
// by side, with the ratios at the end (the aim: a first open within 1.5x of the
// empty one).
//
// An open is what the date item's click runs: StatusItemsController::showCal, the delegate's
// CalendarWindows::showCal, which makes the chosen shared controller (the mini calendar,
// MinnowCalendarController, or the big one, ztCalendarController, after
// "SelectedMenuCalendar") and shows its window under the date item, over the store that
// installUserCalendars puts in place (a new VdirCalendarStore on the folder, access granted).
// Offscreen, on a fake clock (4 March 2025, Berlin) and fake screens. Cases: mini; big as a first
// start shows it, its events part hidden (it then reads no events itself); big_list, the part shown
// with today's events.
//
// Time: from the click until the window's first frame has been painted and flushed, with
// whatever the store had read by then; a big folder goes on loading in the background and
// is not part of it. The counter whole_month_ms is the time from the same click until the
// last frame drawn once everything is read (the store's waitUntilLoaded, then the reloads its
// `changed` brings, until the window draws nothing more for 300 ms and the store has nothing
// more to read). shown_first and
// shown_whole: the events in the mini calendar's month (each day of one), or the events listed
// for today under the big one, at those two frames; expected: the same asked of the back end
// again once all is in, and shown until the window draws nothing more. An open whose whole
// month shows another count than that, or than libical's reading of the same files
// (libical_events), fails the run (an error and a non-zero exit).
//
// longest_gui_ms: the longest the GUI thread went without coming back to its event loop
// between the click's return and the whole month (a timer of 1 ms notes each pass of the loop;
// a user's click or key waits that long at most), median of the opens; longest_gui_max_ms the
// worst open's.
//
// resident_mib: the process's resident memory a second after everything is read. The full
// cases open as an everyday start does, with the store's cache of what each file can touch
// made by an earlier start (one untimed open of the case makes it); *_first_start without it,
// as the very first start over those calendars.
//
// The cases above click at once, on a store that has read nothing: the strictest open. The
// running program's start has its reminders look at the days ahead first, which lists the
// folders and reads those days' files, and reads the files of today's month ahead of the
// calendars' first open; a user clicks after that. The *_after_start cases do the same (an
// everyday start, its reminders' look and the month's read made and the store idle again,
// then the click), beside an empty calendar that did too. The reminders read again half a second
// after the window's notices, after the whole month: that read is not in these figures.
//
// Each open runs in a process of its own (this program started again with --open): the
// program opens a calendar for the first time once per process, and the fonts, style, ICU
// calendars and zone rules a first open loads would make a second open in one process a warm
// one. The folders are made once, before any timing (so their files are in the page cache).
// The store's loading threads share the cores with the window's: pin the run (taskset) to
// say how many.
#include "calendar/AppleCal.h"
#include "calendar/Reminder.h"
#include "calendar/VdirCalendarStore.h"
#include "calendarui/CalMonthView.h"
#include "calendarui/CalWindow.h"
#include "calendarui/MinnowCalendarController.h"
#include "calendarui/ztCalendarController.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorDateSettings.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/CalendarStore.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/StatusBar.h"
#include "platform/UserDefaults.h"
#include "shell/CalendarWindows.h"
#include "shell/StatusItemsController.h"
#include "support/FakeClock.h"
#include "support/FakeScreens.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"

#include "EventFolder.h"
#include "KeptRuns.h"
#include "LibicalEvents.h"
#include "PeakMemory.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace talvor;
using Steady = std::chrono::steady_clock;

// A positive count from the environment variable `name`, else `fallback`.
int countFromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}
// The event files of the full calendars: 10,000 unless TALVOR_BENCH_EVENT_FILES says.
int eventFiles() {
    static const int files = countFromEnvironment("TALVOR_BENCH_EVENT_FILES", 10000);
    return files;
}
// The years they lie over, up to 2025: 2 unless TALVOR_BENCH_EVENT_YEARS says (the same files
// over more years: a long history, a month as full as the files a year make it).
int eventYears() {
    static const int years = countFromEnvironment("TALVOR_BENCH_EVENT_YEARS", 2);
    return years;
}
constexpr int kOpensPerCase = 5;
const QRectF kDateItem(800, 0, 90, 24);

double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// --- One open, in a process of its own -----------------------------------------------------

// The application delegate's side of the date item: its click opens the calendars.
class DateItemOwner : public StatusItemsDelegate {
  public:
    std::shared_ptr<platform::Menu> timeMenu() override { return menu_; }
    void setLastDay(qint64) override {}
    void setupASMMenu() override {}
    void updateTimeDate() override {}
    void moonUpdate() override {}
    void showCal() override { windows->showCal(); }
    QString timeItemText(Date) override { return QStringLiteral("15:40"); }
    QString dateItemText(Date) override { return QStringLiteral("Tue 4 Mar"); }

    CalendarWindows* windows = nullptr;

  private:
    std::shared_ptr<platform::Menu> menu_ = platform::Menu::create(QStringLiteral("Time"));
};

class NoMoon : public ztCalendarMenuExtra {
  public:
    QImage mooonImage(Date) override { return QImage(); }
    QString addNextMoons(const std::optional<QString>&, Date) override { return QString(); }
    void showMenubarCalendarPrefs() override {}
};

// The frames a window paints (itself or any widget in it), each stamped once the event that
// painted it (an expose or an update request) has been handled: its backing store is flushed
// by then, the frame on its way to the screen. A paint of another window before the
// calendar's is known is counted apart.
class FrameStamps : public QObject {
  public:
    explicit FrameStamps(Steady::time_point start) : start_(start) {
        qApp->installEventFilter(this);
    }
    void watch(QWidget* window) { window_ = window; }
    // The application's word that an event, and all it sent in turn, has been handled.
    void delivered() {
        if (painted_) {
            painted_ = false;
            ms.push_back(msSince(start_));
            if (onFrame) {
                onFrame();
            }
        }
    }

    std::function<void()> onFrame;
    std::vector<double> ms;  // since the click
    int strayPaints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(watched)->window();
            if (window_ != nullptr && window == window_) {
                painted_ = true;
            } else if (window->isVisible()) {
                ++strayPaints;
            }
        }
        return false;
    }

  private:
    Steady::time_point start_;
    QWidget* window_ = nullptr;
    bool painted_ = false;
};

// The longest stretch between two passes of the event loop, from a timer of 1 ms: each tick
// comes at the first pass after the millisecond, so the gap between two is how long the
// thread was held (to a millisecond).
class LoopGaps {
  public:
    LoopGaps() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Steady::time_point now = Steady::now();
            longestMs =
                std::max(longestMs, std::chrono::duration<double, std::milli>(now - last_).count());
            last_ = now;
        });
        last_ = Steady::now();
        timer_.start();
    }
    double longestMs = 0;

  private:
    QTimer timer_;
    Steady::time_point last_;
};

// Tells the frame stamps when an event that came from the loop has been handled whole.
class StampingApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        if (--depth_ == 0 && frames != nullptr) {
            frames->delivered();
        }
        return handled;
    }
    FrameStamps* frames = nullptr;

  private:
    int depth_ = 0;
};

// What the window shows of the events: the mini calendar's events in its months (each day of
// one counted), or the big calendar's events listed for the picked day (today).
int shownEvents(bool big) {
    if (big) {
        const QStringList rows = ztCalendarController::sharedInstance().listedItems();
        return rows == QStringList{QStringLiteral("No events")} ? 0 : static_cast<int>(rows.size());
    }
    int events = 0;
    for (const CalMonthView* view :
         MinnowCalendarController::sharedInstance().calWindow()->monthViews()) {
        for (const int32_t day : view->currMonth()->allEventDays()) {
            events += static_cast<int>(view->currMonth()->eventsForDay(day)->size());
        }
    }
    return events;
}

// The first and last day whose events shownEvents counts.
std::pair<QDate, QDate> shownDays(bool big) {
    if (big) {
        const QDate day = ztCalendarController::sharedInstance().selectedDay();
        return {day, day};
    }
    const std::vector<CalMonthView*>& views =
        MinnowCalendarController::sharedInstance().calWindow()->monthViews();
    if (views.empty()) {
        return {};
    }
    const auto day = [](Date at) { return at.toQDateTime().toLocalTime().date(); };
    return {day(views.front()->currMonth()->earliestDate()),
            day(views.back()->currMonth()->latestDate().addingTimeInterval(-1))};
}

// Runs the event loop until the window's first frame, or fails after a minute.
bool waitForFirstFrame(FrameStamps& frames) {
    if (frames.ms.empty()) {
        QEventLoop loop;
        frames.onFrame = [&loop] { loop.quit(); };
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        frames.onFrame = nullptr;
    }
    return !frames.ms.empty();
}

// Runs the event loop until the window has drawn nothing new for `quiet`.
void settle(FrameStamps& frames, std::chrono::milliseconds quiet) {
    QEventLoop loop;
    QTimer still;
    still.setSingleShot(true);
    QObject::connect(&still, &QTimer::timeout, &loop, &QEventLoop::quit);
    frames.onFrame = [&] { still.start(quiet); };
    still.start(quiet);
    loop.exec();
    frames.onFrame = nullptr;
}

// Runs the event loop until the window's month is whole. What a load brings makes the windows
// ask again, later, for files not read yet: the month is whole once the store stays idle
// through a quiet spell of the window, with no month being worked out or made meanwhile.
void waitForWholeMonth(FrameStamps& frames) {
    auto* store = qobject_cast<VdirCalendarStore*>(&platform::CalendarStore::shared());
    do {
        store->waitUntilLoaded();
        settle(frames, std::chrono::milliseconds(300));
    } while (store->loading() || AppleCal::sharedInterface().loading());
}

// The same once everything is read, asked of the back end again: the month is made, and the
// big calendar's list drawn a few rows a pass, from the loop.
int expectedEvents(bool big, FrameStamps& frames) {
    if (big) {
        ztCalendarController::sharedInstance().reloadList();
    } else {
        for (const CalMonthView* view :
             MinnowCalendarController::sharedInstance().calWindow()->monthViews()) {
            AppleCal::sharedInterface().loadEventsInBatch(view->currMonth());
        }
    }
    waitForWholeMonth(frames);
    return shownEvents(big);
}

// Opens the chosen calendar once over the calendars in `root`; prints the figures. `started`:
// the program's start runs first (its reminders' look ahead) and the store is idle again.
int openOnce(StampingApplication& app, const QString& which, const QString& root, bool started) {
    const bool big = which.startsWith(QLatin1String("big"));
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    platform::UserDefaults defaults{domain.store()};
    platform::UserDefaults::setStandard(&defaults);
    test::FakeClock clock{Date::fromUnix(1741102830), QTimeZone("Europe/Berlin")};  // 4 Mar 2025
    platform::Clock::setShared(&clock);
    test::FakeScreens screens;
    platform::StatusBar bar;

    platform::CalendarStore::setAuthorizationStatus(defaults, platform::CalendarAccess::Authorized);
    defaults.setObject(QVariantList{root}, QStringLiteral("CalendarFolders"));
    if (big) {
        defaults.setObject(QStringLiteral("BigCal"), QStringLiteral("SelectedMenuCalendar"));
    }
    installUserCalendars(defaults);
    TalvorDateSettings& date = TalvorDateSettings::sharedInstance();
    date.showDateMenu = true;
    date.showDateInMenu = true;
    // A first start hides the big calendar's events part; "big-list" shows it.
    date.hideToDoEventSection = which != QLatin1String("big-list");
    DateItemOwner owner;
    StatusItemsController items{owner, TalvorTimeSettings::sharedInstance(), date, bar, defaults,
                                clock};
    items.updateMenuBarItems();
    items.TalvorDate()->setWindowFrame(kDateItem);
    NoMoon moon;
    CalendarWindows windows{items, moon, defaults, screens};
    owner.windows = &windows;
    std::shared_ptr<ReminderFeed> reminders;
    if (started) {
        reminders = ReminderFeed::start(defaults);
        AppleCal::sharedInterface().readTodaysMonthAhead();
        auto* store = qobject_cast<VdirCalendarStore*>(&platform::CalendarStore::shared());
        // Quiet for longer than the reminders wait after a load's notice: their read, too,
        // is over before the click.
        const int quietMs = static_cast<int>(ReminderFeed::kReloadDelay * 1000) + 300;
        do {
            store->waitUntilLoaded();
            QEventLoop loop;
            QTimer::singleShot(quietMs, &loop, &QEventLoop::quit);
            loop.exec();
        } while (store->loading() || AppleCal::sharedInterface().loading());
    }

    const Steady::time_point click = Steady::now();
    FrameStamps frames(click);
    app.frames = &frames;
    items.showCal();
    std::optional<LoopGaps> gaps(std::in_place);
    QWidget* window = big ? ztCalendarController::sharedInstance().window()
                          : MinnowCalendarController::sharedInstance().window();
    frames.watch(window);
    const bool shown = window != nullptr && window->isVisible() && frames.strayPaints == 0;
    if (!shown || !waitForFirstFrame(frames)) {
        std::fprintf(stderr, "the %s calendar did not show its first frame\n", qPrintable(which));
        app.frames = nullptr;
        return 1;
    }
    const double firstMs = frames.ms.front();
    const int shownFirst = shownEvents(big);

    waitForWholeMonth(frames);
    const double wholeMs = frames.ms.back();
    const double longestGuiMs = gaps->longestMs;
    gaps.reset();
    const int shownWhole = shownEvents(big);
    // What the process keeps: a big load's freed heap goes back a moment after it (on a
    // loading thread); before the check below reads the month again, whose memory is let go
    // of later.
    {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double residentMiB = bench::statusMiB("VmRSS:");
    const int expected = expectedEvents(big, frames);
    app.frames = nullptr;
    // The big calendar's first start hides its list: no events shown, none to check.
    const auto [firstDay, lastDay] =
        which == QLatin1String("big") ? std::pair<QDate, QDate>() : shownDays(big);
    const auto iso = [](QDate day) {
        return day.isValid() ? day.toString(Qt::ISODate) : QStringLiteral("-");
    };

    std::printf("%.3f %.3f %d %d %d %.2f %.3f %s %s\n", firstMs, wholeMs, shownFirst, shownWhole,
                expected, residentMiB, longestGuiMs, qPrintable(iso(firstDay)),
                qPrintable(iso(lastDay)));
    std::fflush(stdout);
    // The shared controllers are never destroyed; their windows must go before the
    // application object.
    if (MinnowCalendarController* mini = MinnowCalendarController::sharedInstanceIfMade()) {
        mini->releaseWindow();
    }
    if (big) {
        ztCalendarController::sharedInstance().releaseWindow();
    }
    platform::Clock::setShared(nullptr);
    platform::UserDefaults::setStandard(nullptr);
    return 0;
}

// The offscreen platform's notices of what it cannot do (raise a window, ...) are no news.
QtMessageHandler gQtMessages = nullptr;
void dropPlatformNotices(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support")) ||
        text.contains(QLatin1String("XDG_RUNTIME_DIR"))) {
        return;
    }
    gQtMessages(type, context, text);
}

// --- The benchmarks: each open run as a process of this program -----------------------------

struct Folders {
    QTemporaryDir dir;
    QString empty = dir.path() + QStringLiteral("/empty");
    QString full = dir.path() + QStringLiteral("/full");
    Folders() {
        const QStringList calendars{QStringLiteral("work"), QStringLiteral("home"),
                                    QStringLiteral("sport"), QStringLiteral("family")};
        bench::makeEventFolders(empty, calendars, 0);
        bench::makeEventFolders(full, calendars, eventFiles(), 20250301, eventYears());
    }
};

Folders& folders() {
    static Folders f;
    return f;
}

struct Open {
    double firstMs = 0;
    double wholeMs = 0;
    int shownFirst = 0;
    int shownWhole = 0;
    int expected = 0;
    double residentMiB = 0;
    double longestGuiMs = 0;
    // The days whose events are counted; none when the window shows no events.
    QDate firstDay;
    QDate lastDay;
};

std::optional<Open> openInProcess(const char* which, const QString& root, const QString& cache,
                                  bool started) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TALVOR_BENCH_CACHE"), cache);
    environment.insert(QStringLiteral("TALVOR_BENCH_STARTED"),
                       started ? QStringLiteral("1") : QString());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--open"), QString::fromLatin1(which), root});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        return std::nullopt;
    }
    Open o;
    const QByteArray line = child.readAllStandardOutput();
    char firstDay[11] = {};
    char lastDay[11] = {};
    if (std::sscanf(line.constData(), "%lf %lf %d %d %d %lf %lf %10s %10s", &o.firstMs, &o.wholeMs,
                    &o.shownFirst, &o.shownWhole, &o.expected, &o.residentMiB, &o.longestGuiMs,
                    firstDay, lastDay) != 9) {
        return std::nullopt;
    }
    o.firstDay = QDate::fromString(QString::fromLatin1(firstDay), Qt::ISODate);
    o.lastDay = QDate::fromString(QString::fromLatin1(lastDay), Qt::ISODate);
    return o;
}

// libical's reading of the events on the days [first, last] of the calendars in `root`, read
// once for each.
size_t libicalEvents(const QString& root, QDate first, QDate last) {
    static std::map<std::tuple<QString, QDate, QDate>, size_t> read;
    const auto [count, isNew] = read.try_emplace({root, first, last}, 0);
    if (isNew) {
        count->second = bench::libicalEventDays(root, first, last);
    }
    return count->second;
}

// Why the open's whole month is not to be trusted, or no value when it is: it must show the
// events the back end gives once all is read, and those libical reads on the same days.
std::optional<std::string> untrustedWhole(const Open& o, const QString& root, bool full) {
    const std::string shown = "the whole month shows " + std::to_string(o.shownWhole) + " events";
    if (o.shownWhole != o.expected) {
        return shown + ", the back end asked again " + std::to_string(o.expected);
    }
    if (!o.firstDay.isValid()) {
        return std::nullopt;  // no events shown
    }
    const size_t reference = libicalEvents(root, o.firstDay, o.lastDay);
    if (static_cast<size_t>(o.shownWhole) != reference) {
        return shown + ", libical's reading " + std::to_string(reference) + " (" +
               o.firstDay.toString(Qt::ISODate).toStdString() + " to " +
               o.lastDay.toString(Qt::ISODate).toStdString() + ")";
    }
    if (full && reference == 0) {
        return std::string("the full calendars hold no event on the days shown");
    }
    return std::nullopt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of each case, for the ratios printed at the end.
struct Medians {
    double firstMs = 0;
    double wholeMs = 0;
    double residentMiB = 0;
};
std::map<std::string, Medians>& medians() {
    static std::map<std::string, Medians> m;
    return m;
}

enum class Start { Everyday, First, AfterStart };

void firstOpen(benchmark::State& state, const char* which, bool full, Start start) {
    std::vector<double> first;
    std::vector<double> whole;
    std::vector<double> resident;
    std::vector<double> longestGui;
    Open last;
    const QString root = full ? folders().full : folders().empty;
    // Each case its own cache: an everyday start finds what an earlier one left.
    QTemporaryDir kept;
    const bool everyday = start != Start::First;
    const bool started = start == Start::AfterStart;
    const QString cache = everyday ? kept.path() : QString();
    if (everyday && !openInProcess(which, root, cache, started)) {
        state.SkipWithError("the open failed");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir fresh;
        const std::optional<Open> o =
            openInProcess(which, root, everyday ? cache : fresh.path(), started);
        if (!o) {
            state.SkipWithError("the open failed");
            return;
        }
        if (const std::optional<std::string> why = untrustedWhole(*o, root, full)) {
            state.SkipWithError(why->c_str());
            return;
        }
        state.SetIterationTime(o->firstMs / 1000);
        first.push_back(o->firstMs);
        whole.push_back(o->wholeMs);
        resident.push_back(o->residentMiB);
        longestGui.push_back(o->longestGuiMs);
        last = *o;
    }
    const char* const kinds[][2] = {
        {"/empty", "/full"}, {"/empty", "/full-first"}, {"/empty-started", "/full-started"}};
    const std::string key = std::string(which) + kinds[static_cast<int>(start)][full ? 1 : 0];
    medians()[key] = {median(first), median(whole), median(resident)};
    state.counters["first_frame_median_ms"] = median(first);
    state.counters["whole_month_ms"] = median(whole);
    state.counters["shown_first"] = last.shownFirst;
    state.counters["shown_whole"] = last.shownWhole;
    state.counters["expected"] = last.expected;
    state.counters["libical_events"] =
        last.firstDay.isValid()
            ? static_cast<double>(libicalEvents(root, last.firstDay, last.lastDay))
            : 0;
    state.counters["files"] = full ? eventFiles() : 0;
    state.counters["years"] = full ? eventYears() : 0;
    state.counters["resident_mib"] = median(resident);
    state.counters["longest_gui_ms"] = median(longestGui);
    state.counters["longest_gui_max_ms"] =
        longestGui.empty() ? 0 : *std::max_element(longestGui.begin(), longestGui.end());
}
#define FIRST_OPEN(name, which, full, start)               \
    BENCHMARK_CAPTURE(firstOpen, name, which, full, start) \
        ->Iterations(kOpensPerCase)                        \
        ->UseManualTime()                                  \
        ->Unit(benchmark::kMillisecond)
FIRST_OPEN(mini_empty, "mini", false, Start::Everyday);
FIRST_OPEN(mini_full, "mini", true, Start::Everyday);
FIRST_OPEN(mini_full_first_start, "mini", true, Start::First);
FIRST_OPEN(big_empty, "big", false, Start::Everyday);
FIRST_OPEN(big_full, "big", true, Start::Everyday);
FIRST_OPEN(big_full_first_start, "big", true, Start::First);
FIRST_OPEN(big_list_empty, "big-list", false, Start::Everyday);
FIRST_OPEN(big_list_full, "big-list", true, Start::Everyday);
FIRST_OPEN(big_list_full_first_start, "big-list", true, Start::First);
FIRST_OPEN(mini_empty_after_start, "mini", false, Start::AfterStart);
FIRST_OPEN(mini_full_after_start, "mini", true, Start::AfterStart);
FIRST_OPEN(big_list_empty_after_start, "big-list", false, Start::AfterStart);
FIRST_OPEN(big_list_full_after_start, "big-list", true, Start::AfterStart);

void printRatios() {
    struct Pair {
        const char* empty;
        const char* full;
        const char* label;
    };
    const Pair pairs[] = {{"/empty", "/full", ""},
                          {"/empty", "/full-first", " (first start)"},
                          {"/empty-started", "/full-started", " (after the start's look)"}};
    for (const char* which : {"mini", "big", "big-list"}) {
        for (const Pair& pair : pairs) {
            const auto empty = medians().find(std::string(which) + pair.empty);
            const auto full = medians().find(std::string(which) + pair.full);
            if (empty == medians().end() || empty->second.firstMs <= 0 || full == medians().end()) {
                continue;
            }
            std::printf(
                "%s%s: %d files over %d years against none (medians): first frame %.0f / %.0f ms = "
                "%.2fx (aim: within 1.5x); whole month %.0f / %.0f ms = %.2fx; resident "
                "%.1f / %.1f MiB (+%.1f)\n",
                which, pair.label, eventFiles(), eventYears(), full->second.firstMs,
                empty->second.firstMs, full->second.firstMs / empty->second.firstMs,
                full->second.wholeMs, empty->second.wholeMs,
                full->second.wholeMs / empty->second.wholeMs, full->second.residentMiB,
                empty->second.residentMiB, full->second.residentMiB - empty->second.residentMiB);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "Europe/Berlin");
    if (argc == 4 && std::string(argv[1]) == "--open") {
        // HOME and the XDG folders of its own: the store makes its default calendar there.
        const test::XdgSandbox sandbox;
        // The cache an earlier start of the case left (see firstOpen).
        if (const QByteArray cache = qgetenv("TALVOR_BENCH_CACHE"); !cache.isEmpty()) {
            qputenv("XDG_CACHE_HOME", cache);
        }
        gQtMessages = qInstallMessageHandler(dropPlatformNotices);
        StampingApplication app(argc, argv);
        platform::setLogSink([](const QString&) {});
        return openOnce(app, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        !qEnvironmentVariableIsEmpty("TALVOR_BENCH_STARTED"));
    }
    QCoreApplication app(argc, argv);
    bench::KeptRuns runs;
    // The folders are made before the timing starts.
    const int status = bench::runBenchmarks(argc, argv, runs, [] { folders(); });
    printRatios();
    return status;
}
