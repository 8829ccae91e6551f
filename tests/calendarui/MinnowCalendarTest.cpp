// The mini calendar on an in-memory calendar store: its months, events, clicks, day view,
// reloads, the day check and its status view.
#include "calendar/AppleCal.h"
#include "calendar/CalendarBackEnd.h"
#include "calendar/GCalender.h"
#include "calendarui/CalWindow.h"
#include "calendarui/CalendarApplication.h"
#include "calendarui/EditEventController.h"
#include "calendarui/GadgetController.h"
#include "calendarui/MinnowCalendarController.h"
#include "calendarui/MinnowStatusView.h"
#include "foundation/CalendarExtras.h"
#include "foundation/StringsBundle.h"
#include "platform/Clock.h"
#include "platform/ColorContrast.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/ProcessLauncher.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeClock.h"
#include "support/FakeScreens.h"
#include "support/FakeSystemEvents.h"
#include "support/FakeWorkspace.h"
#include "support/ScopedMachineZone.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using platform::StoreOccurrence;

// Parses an ISO date-time without an offset, then sets the zone to UTC while keeping the wall
// time, so "2025-03-10T10:00:00" means 10:00 UTC whatever the machine zone is.
Date utc(const char* iso) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeZone(QTimeZone::utc());
    return Date::fromQDateTime(t);
}

// Builds a store occurrence whose event id and title are both the given title, so two occurrences
// with one title share an id unless the caller renames them, as the busy-day test does.
StoreOccurrence occurrence(const char* calendar, const char* title, const char* start,
                           const char* end, bool allDay = false) {
    StoreOccurrence o;
    o.eventId = QString::fromLatin1(title);
    o.calendarId = QString::fromLatin1(calendar);
    o.title = QString::fromLatin1(title);
    o.start = utc(start);
    o.end = utc(end);
    o.allDay = allDay;
    return o;
}

// Each round delivers pending and posted events, so work that a handler queues while running is
// delivered in a later round, up to three levels deep.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

// Puts the date status item at x 1000, 24 points high, so a window placed beneath it has its
// top-left at (1000, 24), the home point the drag and status-view tests expect; closing does
// nothing.
class RecordingDelegate : public MinnowCalendarDelegate {
  public:
    QRectF dateStatusItemRect() const override { return QRectF(1000, 0, 90, 24); }
    void closeMinnowCalendar() override {}
};

// Every test starts from a fake clock at 15:40:30 UTC on 4 March 2025, preferences held in memory,
// authorized access, two local calendars and four occurrences; TearDown clears the shared
// singletons that SetUp and the tests install, so one test's clock, back end or consent prompt
// never reaches the next.
class MinnowCalendar : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock is shared before any controller exists, so every read of "now" in the code
        // under test comes from the fake and moves only with advance(), set() or setZone().
        platform::Clock::setShared(&clock);
        store.setDefaults(&defaults);
        // The access status is kept in the defaults, so it is written to the same defaults object
        // the controller is later given.
        platform::CalendarStore::setAuthorizationStatus(defaults,
                                                        platform::CalendarAccess::Authorized);
        // Home is green (0, 120, 0) and Work red; the band test checks the Trip band against
        // Home's colour.
        store.calendarList = {
            {"work", "Work", platform::StoreCalendar::Type::Local, QColor(200, 0, 0), true},
            {"home", "Home", platform::StoreCalendar::Type::Local, QColor(0, 120, 0), true}};
        // Hour and Dinner fall on 10 March, Review on 5 March, and Trip is all-day from 12 March
        // to an exclusive end at midnight on the 15th, so it covers the 12th to the 14th.
        store.occurrences = {
            occurrence("work", "Hour", "2025-03-10T10:00:00", "2025-03-10T11:00:00"),
            occurrence("home", "Dinner", "2025-03-10T18:00:00", "2025-03-10T20:00:00"),
            occurrence("home", "Trip", "2025-03-12T00:00:00", "2025-03-15T00:00:00", true),
            occurrence("work", "Review", "2025-03-05T09:00:00", "2025-03-05T09:30:00"),
        };
        // The same AppleCal over the fake store is both the shared interface and the installed
        // Apple back end, so loads go through it and are counted by store.eventCalls.
        AppleCal::setSharedInterface(&apple);
        CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &apple);
    }
    void TearDown() override {
        CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);
        AppleCal::setSharedInterface(nullptr);
        platform::CalendarStore::setConsentPrompt(nullptr);
        platform::Clock::setShared(nullptr);
        // Restores the static first weekday to 1, the Sunday-first default that
        // SettingsRelayTheMonths reads as "S", because tests that set FirstDayOfWeek to 2 could
        // change it for later tests.
        CalMonth::setFirstWeekDay(1);
        CalendarExtras::resetForTesting();
    }
    // Building the controller only queues its loads, so settle() runs them before the months are
    // inspected; without it the tooltips and cells would still be empty.
    std::unique_ptr<MinnowCalendarController> makeController() {
        auto mini = std::make_unique<MinnowCalendarController>(clock, defaults, screens);
        settle();  // the queued loads
        return mini;
    }
    // Month titles in the order of monthViews(), which the grid test also checks is reading order.
    static QStringList titles(const CalWindow& window) {
        QStringList out;
        for (const CalMonthView* view : window.monthViews()) {
            out << view->titleText();
        }
        return out;
    }

    // Members are built in declaration order: the machine zone first, prefs before defaults, which
    // wraps it, and store before apple, which holds a pointer to it. Destruction runs in reverse,
    // so nothing outlives what it refers to.
    test::ScopedMachineZone machine{"UTC", "en_US"};
    // Tuesday 4 March 2025.
    test::FakeClock clock{utc("2025-03-04T15:40:30"), QTimeZone::utc()};
    platform::MemoryPreferenceStore prefs{QStringLiteral("test")};
    platform::UserDefaults defaults{prefs};
    test::FakeScreens screens;
    test::FakeCalendarStore store;
    AppleCal apple{&store};
};

// With today in March 2025, a full 3 x 4 grid shows the whole year, 1 x 3 puts March in the
// middle, 1 x 1 shows March alone, and 2 x 2 starts at March.
TEST_F(MinnowCalendar, MonthCentersPlaceTheGrid) {
    struct Case {
        int rows, cols;
        QStringList expected;
        // The number of columns actually laid out when the settings are clamped: 0 x 40 becomes
        // one row of 12.
        int shownCols = 0;  // 0: cols
    };
    const std::vector<Case> cases = {
        {3,
         4,
         {"January 2025", "February 2025", "March 2025", "April 2025", "May 2025", "June 2025",
          "July 2025", "August 2025", "September 2025", "October 2025", "November 2025",
          "December 2025"}},
        {1, 3, {"February 2025", "March 2025", "April 2025"}},
        {1, 1, {"March 2025"}},
        {2, 2, {"March 2025", "April 2025", "May 2025", "June 2025"}},  // no entry: this month
        // Hand-edited settings out of range: 1 x 12 at most.
        {0,
         40,
         {"January 2025", "February 2025", "March 2025", "April 2025", "May 2025", "June 2025",
          "July 2025", "August 2025", "September 2025", "October 2025", "November 2025",
          "December 2025"},
         12},
    };
    for (const Case& c : cases) {
        // The trace tag is rows * 10 + cols, for example 34 for 3 x 4 and 40 for 0 x 40.
        SCOPED_TRACE(c.rows * 10 + c.cols);
        defaults.setInteger(c.rows, QStringLiteral("TtNumRows"));
        defaults.setInteger(c.cols, QStringLiteral("TtNumCols"));
        auto mini = makeController();
        EXPECT_EQ(titles(*mini->calWindow()), c.expected);
        const auto& views = mini->calWindow()->monthViews();
        // Reading order: the first row on top, left to right.
        for (size_t i = 1; i < views.size(); ++i) {
            const QRect a = views[i - 1]->geometry();
            const QRect b = views[i]->geometry();
            // A view opens a new row when its index is a multiple of the laid-out column count.
            // For 2 x 2, views 1 and 3 share the top of the view before them and sit to its right,
            // while view 2 lies below view 1.
            if (i % (c.shownCols != 0 ? c.shownCols : c.cols) != 0) {
                EXPECT_EQ(a.top(), b.top());
                EXPECT_LT(a.right(), b.left());
            } else {
                EXPECT_LT(a.bottom(), b.top());
            }
        }
        const QRect frame = mini->calWindow()->geometry();
        // The window frame must reach the last view's right and bottom edges, so no month is
        // clipped.
        EXPECT_GE(frame.width(), views.back()->geometry().right());
        EXPECT_GE(frame.height(), views.back()->geometry().bottom());
        // The current month gets a shadowed view exactly when three or more months are shown: 3 x
        // 4 and 1 x 3 have one, 1 x 1 does not.
        EXPECT_EQ(mini->calWindow()->shadowedMonthView() != nullptr, views.size() >= 3)
            << "the current month stands out among three or more";
    }
}

// On 10 March, Dinner (Home) comes before Hour (Work) in the tooltip although Hour starts first; a
// day with no events gives an empty tooltip rather than a placeholder.
TEST_F(MinnowCalendar, DaysCarryTheirEventsAndToolTips) {
    auto mini = makeController();
    const CalMonthView* march = mini->calWindow()->monthViews().front();
    // Grouped by calendar (Home before Work), not by time.
    EXPECT_EQ(march->toolTipForDay(10), "Dinner (Home)\nHour (Work)");
    EXPECT_EQ(march->toolTipForDay(5), "Review (Work)");
    EXPECT_EQ(march->toolTipForDay(6), "");
    // The trip is one band over three days: open to the right, then both ways, then closed.
    struct Band {
        int day;
        bool first, last;
    };
    // Trip from the 12th to the 15th gives one represented event per day: isFirst only on the
    // 12th, isLast only on the 14th, neither on the 13th, all in Home's colour.
    for (const Band& b :
         std::vector<Band>{{12, true, false}, {13, false, false}, {14, false, true}}) {
        const CalFieldCell* cell = march->cellOfDay(b.day);
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(cell->representedEvents().size(), 1u) << b.day;
        EXPECT_EQ(cell->representedEvents()[0].isFirst, b.first) << b.day;
        EXPECT_EQ(cell->representedEvents()[0].isLast, b.last) << b.day;
        EXPECT_EQ(cell->representedEvents()[0].displayColor, QColor(0, 120, 0));
    }
    // Day 15 has nothing because the all-day end at 00:00 on the 15th is not counted as a day of
    // the trip.
    EXPECT_TRUE(march->cellOfDay(15)->representedEvents().empty()) << "the end is exclusive";
}

TEST_F(MinnowCalendar, AClickPostsTheDayAndOpensTheDayView) {
    auto mini = makeController();
    CalMonthView* march = mini->calWindow()->monthViews().front();
    std::vector<std::pair<const void*, int>> posted;
    // Records each posted day selection as the notification's object pointer and its SelectedDay
    // value, so the test can check both the sender and the day.
    platform::Observation seen = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DaySelectedNotitifcation"), QVariant(),
        [&](const platform::Notification& n) {
            posted.emplace_back(n.object.value<const void*>(),
                                n.userInfo.value(QStringLiteral("SelectedDay")).toInt());
        });
    const int heightBefore = mini->calWindow()->targetFrame().height();
    // A click at the centre of day 10's frame posts exactly one selection, sent by the month model
    // (currMonth) rather than the view, with day 10.
    QTest::mouseClick(march, Qt::LeftButton, {}, march->frameOfDay(10)->center().toPoint());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, march->currMonth().get());
    EXPECT_EQ(posted[0].second, 10);

    CalWindow* window = mini->calWindow();
    EXPECT_TRUE(window->isDayViewShown());
    EXPECT_EQ(window->viewedDay(), 10);
    // The window's target frame grows when the day view opens, so it is read before the click and
    // compared after it.
    EXPECT_GT(window->targetFrame().height(), heightBefore) << "the window grows by the day view";
    QStringList rows;
    for (QLabel* label :
         window->editEventController()->view()->findChildren<QLabel*>("eventTitle")) {
        if (label->isVisibleTo(window->editEventController()->view())) {
            rows << label->text();
        }
    }
    // The day view lists by time, Hour at 10:00 before Dinner at 18:00, unlike the tooltip's
    // grouping by calendar.
    EXPECT_EQ(rows, QStringList({"Hour", "Dinner"}));
    EXPECT_EQ(window->editEventController()->dateField()->text(), "Monday, March 10, 2025");

    // A neighbouring month's day (the first cell: 23 February) and the header post nothing.
    QTest::mouseClick(march, Qt::LeftButton, {},
                      QPoint(static_cast<int>(march->frameOfDay(1)->left()) - 2,
                             static_cast<int>(march->frameOfDay(1)->center().y())));
    // Together with the click just left of day 1's frame, in the leading cell of the previous
    // month, a click 2 pixels below the top edge in the header adds nothing to the recorded
    // selections.
    QTest::mouseClick(march, Qt::LeftButton, {}, QPoint(march->width() / 2, 2));
    EXPECT_EQ(posted.size(), 1u);

    // An empty day says so.
    QTest::mouseClick(march, Qt::LeftButton, {}, march->frameOfDay(20)->center().toPoint());
    // After a click on day 20, which has no events, the only visible eventTitle label is the "No
    // events" placeholder.
    const auto labels = window->editEventController()->view()->findChildren<QLabel*>("eventTitle");
    QStringList shown;
    for (QLabel* label : labels) {
        if (label->isVisibleTo(window->editEventController()->view())) {
            shown << label->text();
        }
    }
    EXPECT_EQ(shown, QStringList({"No events"}));

    // Dimmed, yet it reads: its darkest ink against the row's background, as drawn.
    QLabel* none = labels.front();
    QWidget* top = none->window();
    const QImage drawn = top->grab().toImage();
    const QRect box = QRect(none->mapTo(top, QPoint(0, 0)), none->size()).intersected(drawn.rect());
    ASSERT_FALSE(box.isEmpty());
    // Counts pixels by colour. The most frequent colour is taken as the background, and ink is the
    // highest contrast ratio any pixel has against it, starting at 1.0, the ratio of a colour with
    // itself. The dimmed placeholder must reach 4.5.
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            ++counts[drawn.pixel(x, y)];
        }
    }
    const QColor background(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first);
    double ink = 1.0;
    for (const auto& [rgb, n] : counts) {
        ink = std::max(ink, platform::contrastRatio(QColor(rgb), background));
    }
    EXPECT_GE(ink, 4.5) << "on " << background.name().toStdString();
}

// Google refused the sign-in during a load in the background: the calendar says so when it is
// on screen (at once, or the next time it shows), once, with the way to the settings.
TEST_F(MinnowCalendar, ASignInGoogleRefusedIsSaidWhenTheCalendarShows) {
    // With "Google" selected, the sign-in notification is posted while the window is hidden. No
    // alert may appear until the window shows, and then one appears within ten seconds, saying
    // "Sign in", with OK and a settings button.
    defaults.setObject(QStringLiteral("Google"), QStringLiteral("SelectedCalendar"));
    auto mini = makeController();
    mini->window()->hide();
    platform::NotificationCenter::defaultCenter().post(kSignInLostNotification);
    QCoreApplication::processEvents();
    EXPECT_EQ(mini->accessAlert(), nullptr) << "nobody looks";
    mini->window()->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mini->accessAlert() != nullptr; }, 10000));
    EXPECT_TRUE(mini->accessAlert()->informativeText().contains(QLatin1String("Sign in")));
    EXPECT_EQ(mini->accessAlert()->buttons().size(), 2) << "OK and the way to the settings";
    mini->accessAlert()->close();
    // Runs pending deferred deletions, so the alert closed just before is gone before
    // accessAlert() is checked again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Hiding and showing again brings no second alert for the same refusal. A refusal posted while
    // the window is on screen shows its alert synchronously, with no event processing in between.
    mini->window()->hide();
    mini->window()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(mini->accessAlert(), nullptr) << "said once";
    platform::NotificationCenter::defaultCenter().post(kSignInLostNotification);
    ASSERT_NE(mini->accessAlert(), nullptr) << "on screen: at once";
    mini->accessAlert()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Google no longer shown by the time the calendar opens: nothing is said.
    mini->window()->hide();
    // The refusal arrives while the window is hidden, and the selection then changes to "Apple"
    // before the window shows, so no alert appears.
    platform::NotificationCenter::defaultCenter().post(kSignInLostNotification);
    defaults.setObject(QStringLiteral("Apple"), QStringLiteral("SelectedCalendar"));
    mini->window()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(mini->accessAlert(), nullptr);
}

// A day of more rows than the screen has room for scrolls within the window: the window stays
// on the screen (also one that shrinks), the rows fit beside the scroll bar, and the last one
// can be scrolled to; the calendars read again keep the place, another day starts at its top.
TEST_F(MinnowCalendar, ABusyDaysRowsScrollWithinTheScreen) {
    // Adds 80 five-minute occurrences titled with a two-digit suffix from "00" to "79", each
    // starting 600 seconds after the one before. The last starts 79 * 600 = 47400 s = 13 h 10 min
    // after 06:00, at 19:10, so all stay on the same day.
    const auto busy = [&](const char* title, const char* start, const char* end) {
        for (int i = 0; i < 80; ++i) {
            StoreOccurrence o = occurrence("work", title, start, end);
            o.eventId = o.title =
                QStringLiteral("%1 %2").arg(QLatin1String(title)).arg(i, 2, 10, QLatin1Char('0'));
            o.start = o.start.addingTimeInterval(i * 600.0);
            o.end = o.end.addingTimeInterval(i * 600.0);
            store.occurrences.push_back(o);
        }
    };
    busy("Meeting", "2025-03-11T06:00:00", "2025-03-11T06:05:00");
    busy("Call", "2025-03-18T06:00:00", "2025-03-18T06:05:00");
    auto mini = makeController();
    // The window frame is calculated first so that screenArea() is known. The test fails at once
    // if the area is empty, because every containment check below depends on it.
    mini->calculateWindowFrame();
    CalWindow* window = mini->calWindow();
    const QRectF area = window->screenArea();
    ASSERT_FALSE(area.isEmpty());
    window->show();
    CalMonthView* march = window->monthViews().front();
    const auto click = [&](int day) {
        QTest::mouseClick(march, Qt::LeftButton, {}, march->frameOfDay(day)->center().toPoint());
        QCoreApplication::processEvents();
    };
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("dayScroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    QWidget* dayView = window->editEventController()->view();

    // Day 10 has two rows, so the scroll area is exactly as tall as the day view and its bar has
    // nothing to scroll.
    click(10);  // two events: all shown, nothing to scroll
    EXPECT_EQ(scroll->height(), dayView->height());
    EXPECT_EQ(bar->maximum(), 0);

    // Its rows are made once, beside the scroll bar: not first at the full width as well.
    struct Made : QObject {
        int rows = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            rows += event->type() == QEvent::ChildAdded;
            return false;
        }
    } made;
    dayView->installEventFilter(&made);
    click(11);
    dayView->removeEventFilter(&made);
    EXPECT_EQ(made.rows, 80);
    ASSERT_TRUE(window->isDayViewShown());
    // Even with 80 rows, the window's target frame stays inside the screen area and the rows
    // scroll instead.
    EXPECT_TRUE(area.contains(QRectF(window->targetFrame())))
        << window->targetFrame().height() << " in " << area.height();
    EXPECT_GT(bar->maximum(), 0);
    // Collects the visible eventTitle labels and checks that each right edge lies left of the
    // viewport's width, so no title runs under the scroll bar.
    const auto shownTitles = [&] {
        QList<QLabel*> titles;
        for (QLabel* title : dayView->findChildren<QLabel*>("eventTitle")) {
            if (title->isVisibleTo(dayView)) {
                titles << title;
            }
        }
        for (const QLabel* title : titles) {
            const QRect inView(title->mapTo(scroll->viewport(), QPoint(0, 0)), title->size());
            EXPECT_LT(inView.right(), scroll->viewport()->width()) << title->text().toStdString();
        }
        return titles;
    };
    const QList<QLabel*> titles = shownTitles();
    ASSERT_EQ(titles.size(), 80);
    QLabel* last = titles.back();
    // Rows are in time order, so the last visible row is the latest meeting, at 19:10.
    EXPECT_EQ(last->text(), QStringLiteral("Meeting 79"));
    scroll->ensureWidgetVisible(last);
    const QRect lastInView(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(lastInView));

    // After scrolling to the last row, updateEvents() re-reads the calendars for the same day. The
    // scroll offset must survive, and all 80 rows must still be shown.
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    window->updateEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), scrolled) << "the calendars read again keep the place";
    EXPECT_EQ(shownTitles().size(), 80);
    // Day 18 has its own 80 Call rows. Opening it resets the scroll bar to the top.
    click(18);
    EXPECT_EQ(bar->value(), 0) << "another day starts at its top";

    // A panel that takes half the screen: the window shrinks with it.
    const QRectF smaller(area.left(), area.top(), area.width(), area.height() / 2);
    // Re-anchors with an empty item rect and a screen area of half the height. The window must fit
    // inside that smaller area and still scroll.
    window->setAnchor(QRectF(), smaller, false);
    EXPECT_TRUE(smaller.contains(QRectF(window->targetFrame())))
        << window->targetFrame().height() << " in " << smaller.height();
    EXPECT_GT(bar->maximum(), 0);
    window->hide();
}

// Selections are posted directly from the month model at times set by the fake clock. Two posts
// for the same day 0.1 s apart ask for a new event on that day, and a third post 0.1 s after a
// double click asks again.
TEST_F(MinnowCalendar, DoubleClicksAskForANewEventAndTheDayViewCountsDays) {
    defaults.setBool(true, QStringLiteral("ShowDateCalulations"));
    auto mini = makeController();
    std::vector<Date> asked;
    mini->setCreateEventHandler([&](Date d) { asked.push_back(d); });
    CalWindow* window = mini->calWindow();
    const CalMonthPtr march = window->monthViews().front()->currMonth();
    auto click = [&](int day, double afterSeconds) {
        // The clock is advanced before the post, so the gap between two selections is exactly
        // afterSeconds.
        clock.advance(afterSeconds);
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("DaySelectedNotitifcation"), platform::senderObject(march.get()),
            {{QStringLiteral("SelectedDay"), day}});
    };
    click(10, 0);
    EXPECT_TRUE(asked.empty());
    click(10, 0.1);  // a double click
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], march->dateOfDay(10));
    click(10, 0.1);  // right after a double click: again one
    EXPECT_EQ(asked.size(), 2u);
    // A second day 11 post 5 s after the first (which came 0.1 s after a day 10 post) asks for
    // nothing: the first changed the day and the second came too late.
    click(11, 0.1);  // another day
    click(11, 5.0);  // too slow
    EXPECT_EQ(asked.size(), 2u);

    // The day view's extra line: how far the day is from today (4 March).
    auto auxLines = [&] {
        QStringList out;
        for (QLabel* l : window->editEventController()->view()->findChildren<QLabel*>("auxLine")) {
            if (l->isVisibleTo(window->editEventController()->view())) {
                out << l->text();
            }
        }
        return out;
    };
    // The day view still shows day 11, which is 11 - 4 = 7 days after today, 4 March, so the extra
    // line reads "in 7 days".
    EXPECT_EQ(auxLines(), QStringList{"in 7 days"});
    // 16:00 on the same day keeps today at the 4th, so day 4 gets no phrase. Day 3, selected 5 s
    // later so that no double click is seen, reads "yesterday".
    clock.set(utc("2025-03-04T16:00:00"));
    click(4, 0);
    EXPECT_TRUE(auxLines().isEmpty()) << "today has no phrase";
    click(3, 5);
    EXPECT_EQ(auxLines(), QStringList{"yesterday"});

    // Without access to a calendar a double click asks for nothing.
    store.calendarList.clear();
    // With the calendar list emptied, a proper double click on day 20 (a first post, then a second
    // 0.1 s later) leaves the count at two.
    click(20, 5);
    click(20, 0.1);
    EXPECT_EQ(asked.size(), 2u);
}

// Only account type 2 with a well-formed address outside the gmail domain gets the hosted page for
// that domain; the domain compare ignores case. Every other type, and addresses with two @ signs
// or nothing after the @, get the plain calendar page.
TEST_F(MinnowCalendar, TheGooglePageOfTheAccount) {
    struct Case {
        int accountType;
        const char* user;
        const char* url;
    };
    for (const Case& c : std::vector<Case>{
             {0, "", "https://calendar.google.com/calendar"},
             {2, "anna@example.org", "https://calendar.google.com/calendar/hosted/example.org"},
             {2, "anna@GMAIL.com", "https://calendar.google.com/calendar"},
             {1, "anna@example.org", "https://calendar.google.com/calendar"},
             {2, "anna@a@b", "https://calendar.google.com/calendar"},
             {2, "anna@", "https://calendar.google.com/calendar"},
         }) {
        defaults.setInteger(c.accountType, QStringLiteral("AccountType"));
        defaults.setObject(QString::fromLatin1(c.user), QStringLiteral("Username"));
        EXPECT_EQ(MinnowCalendarController::googleCalendarUrl(defaults).toString(), c.url)
            << c.user;
    }
}

TEST_F(MinnowCalendar, ADragMovesTheWindowOnlyWhileTheButtonIsDown) {
    auto mini = makeController();
    RecordingDelegate delegate;
    mini->setDelegate(&delegate);
    mini->calculateWindowFrame();
    CalWindow* window = mini->calWindow();
    window->show();
    const QPoint home = window->geometry().topLeft();
    // The delegate's item rect starts at x 1000 and is 24 high, so the computed frame puts the
    // window's top-left just beneath it.
    ASSERT_EQ(home, QPoint(1000, 24));
    // Sends the event straight to the window. The local position is the global point minus the
    // window's current top-left, so it stays right while the window moves.
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(global - window->geometry().topLeft()), QPointF(global),
                          Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    };
    const QPoint start = home + QPoint(100, 5);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // A move of 15 points on each axis is not yet a drag, and the window stays put. A later move
    // of 16 points on one axis starts the drag.
    send(QEvent::MouseMove, start + QPoint(15, 15), Qt::LeftButton);
    EXPECT_FALSE(window->isDragging());
    EXPECT_EQ(window->geometry().topLeft(), home) << "15 points is not yet a drag";
    send(QEvent::MouseMove, start + QPoint(16, 0), Qt::LeftButton);
    EXPECT_TRUE(window->isDragging());
    send(QEvent::MouseMove, start + QPoint(-200, 300), Qt::LeftButton);
    // While dragging, the window moves by the pointer's offset from where the button went down:
    // (-200, 300) from the start puts the top-left at home + (-200, 300).
    EXPECT_EQ(window->geometry().topLeft(), home + QPoint(-200, 300));
    send(QEvent::MouseButtonRelease, start + QPoint(-200, 300), Qt::NoButton);
    EXPECT_FALSE(window->isDragging());
    // Releasing the button ends the drag and puts the window back at its home under the date item,
    // so a drag never moves it for good.
    EXPECT_EQ(window->geometry().topLeft(), home) << "back under the date item";
}

// Day 5 is opened first, so the test can check that a reload keeps the same month view and the
// open day view.
TEST_F(MinnowCalendar, LoadsRedrawTheEventsWithoutClosingTheDayView) {
    auto mini = makeController();
    CalWindow* window = mini->calWindow();
    CalMonthView* march = window->monthViews().front();
    QTest::mouseClick(march, Qt::LeftButton, {}, march->frameOfDay(5)->center().toPoint());
    ASSERT_TRUE(window->isDayViewShown());

    // A new event arrives: the store's change reloads, the month keeps its view, the day view
    // stays open and lists it.
    store.occurrences.push_back(
        occurrence("home", "Dentist", "2025-03-05T14:00:00", "2025-03-05T15:00:00"));
    // eventCalls is read before the reload notifications, so an increase shows that the store was
    // queried again.
    const int loadsBefore = store.eventCalls;
    // One load request is followed by five EventsLoaded posts, and settle() then runs whatever
    // they queued.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("loadCalendarEvents"));
    for (int i = 0; i < 5; ++i) {
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("EventsLoaded"));
    }
    settle();
    EXPECT_GT(store.eventCalls, loadsBefore);
    EXPECT_EQ(window->monthViews().front(), march) << "not rebuilt";
    EXPECT_TRUE(window->isDayViewShown());
    EXPECT_EQ(window->viewedDay(), 5);
    // The new Dentist event shows in both places: the tooltip lists Home before Work, and the day
    // view lists by time, Review at 09:00 before Dentist at 14:00.
    EXPECT_EQ(march->toolTipForDay(5), "Dentist (Home)\nReview (Work)");
    QStringList rows;
    for (QLabel* label :
         window->editEventController()->view()->findChildren<QLabel*>("eventTitle")) {
        if (label->isVisibleTo(window->editEventController()->view())) {
            rows << label->text();
        }
    }
    EXPECT_EQ(rows, QStringList({"Review", "Dentist"}));
}

// FirstDayOfWeek 2 makes weeks start on Monday. Week numbers are off at first, so the plain width
// is measured with no number column.
TEST_F(MinnowCalendar, WeekNumbersWidenEachMonth) {
    defaults.setInteger(2, QStringLiteral("FirstDayOfWeek"));
    auto mini = makeController();
    const int plainWidth = mini->calWindow()->monthViews().front()->width();
    EXPECT_TRUE(mini->calWindow()->monthViews().front()->weekNumbers().empty());

    defaults.setBool(true, QStringLiteral("ShowWeekNumbers"));
    mini->updateMonths();
    const CalMonthView* march = mini->calWindow()->monthViews().front();
    // Monday-first March 2025: ISO weeks 9 to 14, the first row included.
    EXPECT_EQ(march->weekNumbers(), (std::vector<int32_t>{9, 10, 11, 12, 13, 14}));
    EXPECT_GT(march->leftMarginWidth(), 0);
    // The month view widens by exactly the number column's width, and day 3's cell starts at or
    // beyond that margin.
    EXPECT_EQ(march->width(), plainWidth + static_cast<int>(march->leftMarginWidth()));
    EXPECT_GE(march->frameOfDay(3)->left(), march->leftMarginWidth()) << "the grid moves right";
}

// With access denied, the controller shows the refusal text, the months carry no events, and the
// store is never asked for them.
TEST_F(MinnowCalendar, RefusedAccessShowsTheTextAndNoEvents) {
    platform::CalendarStore::setAuthorizationStatus(defaults, platform::CalendarAccess::Denied);
    auto mini = makeController();
    EXPECT_EQ(mini->lastAlertText(),
              "Talvor Pro may not read your calendars. Allow it to show their events and "
              "reminders.");
    EXPECT_EQ(mini->calWindow()->monthViews().front()->toolTipForDay(10), "");
    EXPECT_EQ(store.eventCalls, 0);

    // The alert's first button asks again; a yes loads the events.
    QMessageBox* alert = mini->accessAlert();
    // The test replaces the consent prompt with one that counts calls and answers yes; TearDown
    // removes it. Clicking the alert's first button must prompt exactly once, store Authorized,
    // and load the events.
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->buttons().front()->text(), "Ask Again");
    int asked = 0;
    platform::CalendarStore::setConsentPrompt([&](QWidget*, std::function<void(bool)> reply) {
        ++asked;
        reply(true);
    });
    alert->buttons().front()->click();
    settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(store.authorizationStatus(), platform::CalendarAccess::Authorized);
    EXPECT_EQ(mini->calWindow()->monthViews().front()->toolTipForDay(10),
              "Dinner (Home)\nHour (Work)");
}

// Returns the days of the first month whose cells are bordered, which marks today, checking days 1
// to 31 and skipping those without a cell.
TEST_F(MinnowCalendar, TheDayCheckMovesTodayAndANewMonthRebuilds) {
    auto mini = makeController();
    auto bordered = [&] {
        std::vector<int> days;
        const CalMonthView* view = mini->calWindow()->monthViews().front();
        for (int d = 1; d <= 31; ++d) {
            if (const CalFieldCell* cell = view->cellOfDay(d); cell && cell->isBordered()) {
                days.push_back(d);
            }
        }
        return days;
    };
    EXPECT_EQ(bordered(), std::vector<int>{4});
    // 30 seconds past midnight on the 5th moves the border to the 5th, and March is still the only
    // month shown.
    clock.set(utc("2025-03-05T00:00:30"));
    mini->checkDate();
    EXPECT_EQ(bordered(), std::vector<int>{5});
    EXPECT_EQ(titles(*mini->calWindow()), QStringList{"March 2025"});
    // On 1 April, checkDate() rebuilds the months, so bordered() reads the new April view and
    // finds the 1st.
    clock.set(utc("2025-04-01T00:00:30"));
    mini->checkDate();
    EXPECT_EQ(titles(*mini->calWindow()), QStringList{"April 2025"});
    EXPECT_EQ(bordered(), std::vector<int>{1});
}

// Travelling: the months become the new zone's, with their events, and an event of the last
// evening of the month there shows on that day (in UTC it falls on the 1st of the next).
TEST_F(MinnowCalendar, AZoneChangeMakesTheMonthsOfTheNewZone) {
    store.occurrences.push_back(
        occurrence("work", "Late", "2025-04-01T02:00:00", "2025-04-01T03:00:00"));
    auto mini = makeController();
    const auto lastDay = [&] {
        QStringList out;
        const CalMonthView* march = mini->calWindow()->monthViews().front();
        // eventsForDay may return null for a day without events, which reads as an empty list.
        if (const auto* events = march->currMonth()->eventsForDay(31)) {
            for (const CalEventDay& e : *events) {
                out << e.title();
            }
        }
        return out;
    };
    ASSERT_EQ(titles(*mini->calWindow()), QStringList{"March 2025"});
    EXPECT_TRUE(lastDay().isEmpty());
    // A zone change on the fake clock makes the controller reload in the background. The test
    // polls for up to five seconds until the 31st has its event. Today is still 4 March in New
    // York, so March stays the month shown.
    clock.setZone(QTimeZone(QByteArrayLiteral("America/New_York")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lastDay().isEmpty(); }, 5000));
    EXPECT_EQ(lastDay(), QStringList{"Late"});
    EXPECT_EQ(titles(*mini->calWindow()), QStringList{"March 2025"});
}

TEST_F(MinnowCalendar, SettingsRelayTheMonths) {
    auto mini = makeController();
    // weekDays(true) gives the short names: "S" first with the default first weekday, "M" after
    // FirstDayOfWeek is set to 2.
    EXPECT_EQ(mini->calWindow()->monthViews().front()->currMonth()->weekDays(true).front(), "S");
    defaults.setInteger(2, QStringLiteral("FirstDayOfWeek"));
    mini->updateMonths();
    EXPECT_EQ(mini->calWindow()->monthViews().front()->currMonth()->weekDays(true).front(), "M");
    // monthIndexCount() stays at 1 after each update, so old months are not kept beside the
    // current one.
    EXPECT_EQ(mini->monthIndexCount(), 1);

    // Bigger numbers and titles make bigger months.
    const QSize small = mini->calWindow()->monthViews().front()->size();
    defaults.setInteger(16, QStringLiteral("NumberFontSize"));
    defaults.setInteger(18, QStringLiteral("TitleFontSize"));
    mini->updateMonths();
    const QSize large = mini->calWindow()->monthViews().front()->size();
    EXPECT_GT(large.width(), small.width());
    EXPECT_GT(large.height(), small.height());

    // Switching CustomCalendar to "hebrew" replaces the months: the count stays 1, and the title
    // carries the Hebrew year 5785 for March 2025.
    defaults.setObject(QStringLiteral("hebrew"), QStringLiteral("CustomCalendar"));
    mini->updateMonths();
    EXPECT_EQ(mini->monthIndexCount(), 1) << "the old calendar's months are dropped";
    EXPECT_TRUE(titles(*mini->calWindow()).front().contains("5785"))
        << titles(*mini->calWindow()).front().toStdString();
}

// Future and Past tables are picked by sign, and the count is shown as a positive number. Key "1"
// matches exactly one day. "ends in 1" matches counts ending in 1, such as 21 giving "in 21 day".
// "default" takes the rest. Without tables, built-in English phrases are used.
TEST_F(MinnowCalendar, RelativeDayPhrases) {
    StringsBundle bundle;
    bundle.setTable("Future",
                    {{"1", "tomorrow"}, {"ends in 1", "in %d day"}, {"default", "in %d days"}});
    bundle.setTable("Past", {{"1", "yesterday"}, {"default", "%d days ago"}});
    struct Case {
        int days;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{{1, "tomorrow"},
                                           {21, "in 21 day"},
                                           {3, "in 3 days"},
                                           {-1, "yesterday"},
                                           {-21, "21 days ago"}}) {
        EXPECT_EQ(relativeString(c.days, bundle), c.expected) << c.days;
    }
    StringsBundle empty;
    EXPECT_EQ(relativeString(-2, empty), "2 days ago") << "built-in phrases without tables";
    EXPECT_EQ(relativeString(1, empty), "tomorrow");
}

// A desktop of the test's own: XDG folders of its own, and programs and an opener that
// record what they are asked.
struct OwnDesktop {
    // The body runs after all members are built, so the fake launcher and workspace exist before
    // they are installed as shared. The destructor removes them before the members are destroyed.
    OwnDesktop() {
        platform::ProcessLauncher::setShared(&launcher);
        platform::Workspace::setShared(&workspace);
    }
    ~OwnDesktop() {
        platform::Workspace::setShared(nullptr);
        platform::ProcessLauncher::setShared(nullptr);
    }
    OwnDesktop(const OwnDesktop&) = delete;
    OwnDesktop& operator=(const OwnDesktop&) = delete;

    // Member order matters: root is read from the sandbox after the sandbox is built, and the XDG
    // variables built from it are restored when the object goes.
    test::XdgSandbox sandbox;
    const QString root = sandbox.root();
    test::ScopedEnvVar configDirs{"XDG_CONFIG_DIRS", root + "/etc"};
    test::ScopedEnvVar dataDirs{"XDG_DATA_DIRS", root + "/usr"};
    test::FakeProcessLauncher launcher;
    test::FakeWorkspace workspace;
};

// calendarApplicationEntry() takes config folders and application folders. With no mimeapps.list,
// it falls back to any entry whose MimeType list includes text/calendar.
TEST_F(MinnowCalendar, TheCalendarApplicationIsTheDefaultForCalendarFiles) {
    QTemporaryDir dir;
    const QString config = dir.filePath("config");
    const QString apps = dir.filePath("apps");
    QDir().mkpath(config);
    QDir().mkpath(apps + "/kde");
    // An ASSERT inside the lambda returns only from the lambda, so a file that fails to open stops
    // the write but not the test.
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(apps + "/handles.desktop",
          "[Desktop Entry]\nName=Any\nMimeType=text/plain;text/calendar;\n");
    EXPECT_EQ(calendarApplicationEntry({config}, {apps}), apps + "/handles.desktop")
        << "no default: an application that handles calendars";

    write(apps + "/kde/cal.desktop", "[Desktop Entry]\nName=K\n");
    // Only the Default Applications list is followed; the Added Associations entry is not.
    // missing.desktop does not exist and is skipped. kde-cal.desktop names the file cal.desktop in
    // the kde subfolder, which wins over handles.desktop.
    write(config + "/mimeapps.list",
          "[Added Associations]\ntext/calendar=other.desktop;\n[Default Applications]\n"
          "text/calendar=missing.desktop;kde-cal.desktop;\n");
    EXPECT_EQ(calendarApplicationEntry({config}, {apps}), apps + "/kde/cal.desktop");

    QFile::remove(apps + "/handles.desktop");
    QFile::remove(apps + "/kde/cal.desktop");
    // With both entries removed, no application is found, even though mimeapps.list still names
    // one.
    EXPECT_EQ(calendarApplicationEntry({config}, {apps}), std::nullopt);
}

// The desktop's calendar application starts by its own command line; its entry file is never
// handed to an opener (which would show the file in an editor).
TEST_F(MinnowCalendar, TheCalendarApplicationStartsByItsCommand) {
    OwnDesktop desktop;
    const QString& root = desktop.root;
    test::FakeProcessLauncher& launcher = desktop.launcher;
    test::FakeWorkspace& workspace = desktop.workspace;
    const QString apps = root + "/data/applications";
    QDir().mkpath(apps + "/kde");
    QDir().mkpath(root + "/config");
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(apps + "/kde/cal.desktop",
          "[Desktop Entry]\nType=Application\nName=K\nExec=kcal --open %U\n");
    write(root + "/config/mimeapps.list",
          "[Default Applications]\ntext/calendar=kde-cal.desktop;\n");

    // The desktop id is read from the sandbox's mimeapps.list, and its entry's Exec line is "kcal
    // --open %U".
    EXPECT_EQ(CalendarApplication::defaultHandlerId(), QStringLiteral("kde-cal.desktop"));
    EXPECT_TRUE(openCalendarApplication());
    EXPECT_TRUE(CalendarApplication::launch()) << "one way to start it";
    // openCalendarApplication() and launch() each launch once, so there are two launches. Each
    // runs the program kcal with only "--open", because the %U field code is dropped when nothing
    // is handed over.
    ASSERT_EQ(launcher.launches.size(), 2u);
    for (const auto& launch : launcher.launches) {
        EXPECT_EQ(launch.program, QStringLiteral("kcal"));
        EXPECT_EQ(launch.arguments, QStringList{QStringLiteral("--open")});
    }

    launcher.launches.clear();
    // A launch of kcal that is made to fail makes the open report false.
    launcher.failing = QStringList{QStringLiteral("kcal")};
    EXPECT_FALSE(openCalendarApplication()) << "it would not start";
    QFile::remove(apps + "/kde/cal.desktop");
    launcher.launches.clear();
    // With the entry removed, no launch is tried, and nothing is passed to the workspace opener as
    // a URL or a file.
    EXPECT_FALSE(openCalendarApplication()) << "none installed";
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_TRUE(workspace.openedURLs.empty());
    EXPECT_TRUE(workspace.openedFiles.empty());
}

// The window's buttons to the calendar application and to Google Calendar say in the window
// when nothing opens, not only in the log.
TEST_F(MinnowCalendar, TheOutsideCalendarButtonsSayWhenNothingOpens) {
    // The cases run in order on one desktop, so each keeps what the earlier ones set up: the entry
    // file and its failing launch stay, and the fourth case clears the failing opens set by the
    // third.
    OwnDesktop desktop;
    const QString entry = desktop.root + "/data/applications/cal.desktop";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool google;
        const char* says;
        // When set, the click itself shows nothing; the alert appears only after this runs,
        // reporting a failure that comes later.
        std::function<void()> later = {};  // what the desktop says after the click
    };
    const std::vector<Case> cases = {
        {"no calendar application", [] {}, false, "No application on this computer opens"},
        {"it will not start",
         [&] {
             // Writes an application entry for text/calendar into the sandbox and makes its
             // program, cal, fail to launch.
             QDir().mkpath(QFileInfo(entry).path());
             QFile f(entry);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(
                 "[Desktop Entry]\nType=Application\nName=Cal\nExec=cal %U\n"
                 "MimeType=text/calendar;\n");
             desktop.launcher.failing = QStringList{QStringLiteral("cal")};
         },
         false, "could not be started"},
        {"no browser for Google",
         [&] {
             // The Google page URL is computed from the same defaults the controller reads, so the
             // workspace refuses exactly the URL the button opens.
             desktop.workspace.failingOpens
                 << MinnowCalendarController::googleCalendarUrl(defaults).toString();
         },
         true, "no web browser started"},
        {"the opener finds no browser for Google", [&] { desktop.workspace.failingOpens.clear(); },
         true, "no web browser started",
         [&] {
             desktop.workspace.sayNotOpened(MinnowCalendarController::googleCalendarUrl(defaults));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The selected calendar decides which of the day view's buttons is used, and both must be
        // shown for their case.
        defaults.setObject(c.google ? QStringLiteral("Google") : QStringLiteral("Apple"),
                           QStringLiteral("SelectedCalendar"));
        auto mini = makeController();
        EditEventController* day = mini->calWindow()->editEventController();
        QAbstractButton* button = c.google ? day->googleButton() : day->appleButton();
        ASSERT_FALSE(button->isHidden());
        button->click();
        if (c.later) {
            EXPECT_EQ(mini->accessAlert(), nullptr) << "nothing is known yet";
            c.later();
        }
        QMessageBox* alert = mini->accessAlert();
        ASSERT_NE(alert, nullptr);
        // The alert belongs to the calendar window, not a separate top-level window, and it
        // carries a non-empty explanation under its main text.
        EXPECT_EQ(alert->parentWidget()->window(), mini->window());
        EXPECT_TRUE(alert->text().contains(QLatin1String(c.says))) << alert->text().toStdString();
        EXPECT_FALSE(alert->informativeText().isEmpty());
    }
}

TEST_F(MinnowCalendar, StatusViewOpensOnClickAndClosesOnHoldOrOtherApplications) {
    auto mini = makeController();
    MinnowStatusView view;
    view.setWindow(mini->calWindow());
    // The provider returns the status item's rect and the screen area below the bar, from which
    // the window is placed at (1000, 24).
    view.setAnchorProvider(
        [] { return std::make_pair(QRectF(1000, 0, 30, 24), QRectF(0, 24, 1280, 776)); });
    struct Case {
        double down, up;
        bool open;
    };
    // A press and release 0.1 s apart opens the window. Holds of 0.3 s and 1.0 s do not.
    // hideWindow() runs first each time, so every case starts closed.
    for (const Case& c :
         std::vector<Case>{{10.0, 10.1, true}, {20.0, 20.3, false}, {30.0, 31.0, false}}) {
        view.hideWindow();
        view.mouseDownAt(c.down);
        view.mouseUpAt(c.up);
        EXPECT_EQ(view.isVisible(), c.open) << c.up - c.down;
        EXPECT_EQ(mini->calWindow()->isVisible(), c.open);
    }
    view.showWindow();
    EXPECT_EQ(mini->calWindow()->geometry().topLeft(), QPoint(1000, 24));
    // A press while the window is open closes it at once, without waiting for the release.
    view.mouseDownAt(40.0);  // a click while open closes
    EXPECT_FALSE(view.isVisible());

    view.showWindow();
    // Application switches are given as (new application, own application). The first other
    // application seen does not close the window, nor does switching to our own. A different
    // second application closes it.
    view.applicationSwitched("org.example.first", "talvor");
    EXPECT_TRUE(view.isVisible()) << "the first one seen is remembered only";
    view.applicationSwitched("talvor", "talvor");
    EXPECT_TRUE(view.isVisible());
    view.applicationSwitched("org.example.second", "talvor");
    EXPECT_FALSE(view.isVisible());

    view.showWindow();
    // Menu clicks from our own process id or from pid 0 leave the window open; a click from any
    // other pid closes it.
    view.menuClicked(QCoreApplication::applicationPid());
    EXPECT_TRUE(view.isVisible()) << "our own menus leave it open";
    view.menuClicked(0);
    EXPECT_TRUE(view.isVisible());
    view.menuClicked(QCoreApplication::applicationPid() + 1);
    EXPECT_FALSE(view.isVisible());

    mini->updateStatusDay();  // no status view set: nothing happens
    mini->setStatusView(&view);
    mini->updateStatusDay();
    // With a status view set, it shows the day of the month, "4" for 4 March. Adding top and
    // bottom strings makes it wider.
    EXPECT_EQ(view.stringValue(), "4");
    const int narrow = view.width();
    view.setTopString("Tue");
    view.setBottomString("March");
    EXPECT_GT(view.width(), narrow);
}

// An event with a web gadget is a button in the day view's strip, not a row; its window hangs
// on the button and closes with the calendar window.
TEST_F(MinnowCalendar, AGadgetEventIsAButtonWhoseWindowClosesWithTheCalendar) {
    // The window is shown first, because the gadget window is attached to the button only while it
    // is on screen.
    auto mini = makeController();
    CalWindow* window = mini->calWindow();
    window->show();
    auto march = window->monthViews().front()->currMonth();
    ASSERT_NE(march, nullptr);
    // Builds a 24-hour all-day Weather event with a 300 x 200 gadget, splits it into days of
    // March's calendar, and appends the days of a one-hour event on the same date.
    auto weather = CalEvent::initWithStartTime(utc("2025-03-10T00:00:00"), 86400,
                                               QStringLiteral("Weather"), QString(), nullptr);
    weather->setIsAllDay(true);
    weather->setGadget(Gadget{300, 200, QStringLiteral("https://example.org/weather"), QString()});
    std::vector<CalEventDay> day = weather->adjustedDaysForCalendar(march->calendar());
    const auto hour = CalEvent::initWithStartTime(utc("2025-03-10T10:00:00"), 3600,
                                                  QStringLiteral("Hour"), QString(), nullptr);
    for (const CalEventDay& d : hour->adjustedDaysForCalendar(march->calendar())) {
        day.push_back(d);
    }
    EXPECT_TRUE(day.front().mark().hasGadget);
    EditEventController* dayView = window->editEventController();
    // The day view is filled directly with those days. The gadget event becomes a button in the
    // strip with its title as tooltip, while only Hour remains as a row.
    dayView->showDate(QStringLiteral("Monday, March 10, 2025"), {}, &day, false);
    QStringList rows;
    for (QLabel* label : dayView->view()->findChildren<QLabel*>("eventTitle")) {
        if (!label->isHidden()) {
            rows << label->text();
        }
    }
    EXPECT_EQ(rows, QStringList{"Hour"});
    ASSERT_EQ(dayView->gadgetButtons().size(), 1u);
    QToolButton* button = dayView->gadgetButtons().front();
    EXPECT_EQ(button->toolTip(), "Weather");

    // The gadget controller is one shared instance. The test waits up to ten seconds for it to
    // attach after the click, then checks that its window is visible and opened the gadget's URL.
    GadgetController& gadgets = GadgetController::controller();
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gadgets.isAttached(); }, 10000));
    ASSERT_NE(gadgets.window(), nullptr);
    EXPECT_TRUE(gadgets.window()->isVisible());
    EXPECT_EQ(gadgets.initialURL(), QUrl(QStringLiteral("https://example.org/weather")));
    // Closing the calendar window also hides the gadget window attached to its button.
    mini->closeWindow();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(gadgets.window()->isVisible()) << "closed with its calendar window";
}

}  // namespace
}  // namespace talvor
