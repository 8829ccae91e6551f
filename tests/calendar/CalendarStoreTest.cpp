// The calendar folders: listing, a month's occurrences, changes from outside, damaged files,
// writing and removing, and the access consent.
#include "calendar/CalSource.h"
#include "calendar/CalendarFileLoader.h"
#include "calendar/CalendarFolderListing.h"
#include "calendar/TalvorVCALENDAR.h"
#include "calendar/VdirCalendarStore.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"
#include "support/ByteNamed.h"
#include "support/FakeClock.h"
#include "support/PermissionsHold.h"
#include "support/ScopedMachineZone.h"
#include "support/TestEnvironment.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvor {
namespace {

using platform::RemoveScope;
using platform::StoreOccurrence;

Date berlin(const char* iso) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeZone(QTimeZone("Europe/Berlin"));
    return Date::fromQDateTime(t);
}

QString berlinText(Date date) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(date.timeIntervalSince1970()),
                                         QTimeZone("Europe/Berlin"))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray vevents(const QByteArray& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

class CalendarStore : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        platform::Clock::setShared(&clock);
        // The loader's workers log too.
        log_.emplace();
    }
    void TearDown() override {
        log_.reset();
        platform::Clock::setShared(nullptr);
    }
    QStringList logLines() const { return log_->lines(); }
    QString folder(const QString& name) const { return root.path() + QLatin1Char('/') + name; }
    // `count` files of one event each in the calendar `calendar`, every other on 5 March 2025,
    // the rest on 5 June.
    void writeMarchAndJune(const QString& calendar, int count) const {
        for (int i = 0; i < count; ++i) {
            writeFile(folder(calendar + QStringLiteral("/e%1.ics").arg(i)),
                      vevents("BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i) +
                              "\r\nSUMMARY:E\r\nDTSTART:2025" + (i % 2 == 0 ? "03" : "06") +
                              "05T080000Z\r\nEND:VEVENT\r\n"));
        }
    }

    // "title start end" lines of the occurrences, on Berlin's wall clock.
    static std::vector<std::string> listed(const std::vector<StoreOccurrence>& list) {
        std::vector<std::string> out;
        for (const auto& o : list) {
            out.push_back((o.title + QLatin1Char(' ') + berlinText(o.start) +
                           QStringLiteral(" - ") + berlinText(o.end) +
                           (o.allDay ? QStringLiteral(" all-day") : QString()))
                              .toStdString());
        }
        return out;
    }

    // One event in March 2025 in "home", beside the files a test puts there.
    void writeGoodEvent() const {
        writeFile(folder("home/good.ics"),
                  vevents("BEGIN:VEVENT\r\nUID:good\r\nSUMMARY:Good\r\nDTSTART:"
                          "20250305T080000Z\r\nEND:VEVENT\r\n"));
    }
    static void expectOnlyTheGoodEvent(const VdirCalendarStore& store) {
        const auto list =
            store.events(berlin("2025-03-01T00:00:00"), berlin("2025-04-01T00:00:00"), {});
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].title, "Good");
    }

    test::ScopedMachineZone machine{"Europe/Berlin", "en_US"};
    test::FakeClock clock{berlin("2025-03-04T15:40:00"), QTimeZone("Europe/Berlin")};
    QTemporaryDir root;
    std::optional<test::LogCapture> log_;
};

TEST_F(CalendarStore, ListsEachFolderAsACalendarWithItsNameAndColour) {
    struct Case {
        const char* folder;
        QByteArray displayname, color;  // empty: no file
        const char* title;
        QColor expected;
    };
    const std::vector<Case> cases = {
        {"a-work", "Work\n", "#FF000080", "Work", QColor(255, 0, 0, 128)},  // RRGGBBAA
        {"b-home", "Home", "#00ff00\n", "Home", QColor(0, 255, 0)},
        {"c-plain", "", "", "c-plain", CalSource::defaultColor()},
        {"d-odd", "Odd\nsecond line", "not a colour", "Odd", CalSource::defaultColor()},
    };
    for (const Case& c : cases) {
        QDir().mkpath(folder(c.folder));
        if (!c.displayname.isEmpty()) {
            writeFile(folder(c.folder) + "/displayname", c.displayname);
        }
        if (!c.color.isEmpty()) {
            writeFile(folder(c.folder) + "/color", c.color);
        }
    }
    writeFile(folder("loose.ics"), vevents(""));  // a file at the root is no calendar

    VdirCalendarStore store({root.path()});
    const auto calendars = store.calendars();
    ASSERT_EQ(calendars.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].folder);
        EXPECT_EQ(calendars[i].identifier, QDir::cleanPath(folder(cases[i].folder)));
        EXPECT_EQ(calendars[i].title, cases[i].title);
        EXPECT_EQ(calendars[i].color, cases[i].expected);
        EXPECT_EQ(calendars[i].type, platform::StoreCalendar::Type::Local);
    }
}

TEST_F(CalendarStore, AFileAtTheRootIsNamedOnceWithWhereCalendarsGo) {
    QDir().mkpath(folder("home"));
    writeFile(folder("dropped.ics"), vevents(""));
    VdirCalendarStore store({root.path()});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(store.calendars().size(), 1u);
    }
    const QString said =
        QStringLiteral(
            "%1 is not read: each calendar is a folder in %2; move "
            "the file into one")
            .arg(QDir::cleanPath(folder("dropped.ics")), QDir::cleanPath(root.path()));
    EXPECT_EQ(logLines().filter(said).size(), 1)
        << logLines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(CalendarStore, ExpandsTheOccurrencesOfAMonth) {
    writeFile(
        folder("work/weekly.ics"),
        vevents("BEGIN:VEVENT\r\nUID:weekly\r\nSUMMARY:Stand-up\r\n"
                "DTSTART;TZID=Europe/Berlin:20250203T093000\r\nDTEND;TZID=Europe/"
                "Berlin:20250203T094500\r\n"
                "RRULE:FREQ=WEEKLY;BYDAY=MO\r\nEXDATE;TZID=Europe/"
                "Berlin:20250317T093000\r\nEND:VEVENT\r\n"
                "BEGIN:VEVENT\r\nUID:weekly\r\nRECURRENCE-ID;TZID=Europe/Berlin:20250310T093000\r\n"
                "SUMMARY:Stand-up (late)\r\nDTSTART;TZID=Europe/Berlin:20250310T110000\r\n"
                "DTEND;TZID=Europe/Berlin:20250310T111500\r\nEND:VEVENT\r\n"));
    writeFile(folder("work/trip.ics"),
              vevents("BEGIN:VEVENT\r\nUID:trip\r\nSUMMARY:Trip\r\nDTSTART;VALUE=DATE:20250312\r\n"
                      "DTEND;VALUE=DATE:20250315\r\nEND:VEVENT\r\n"));
    writeFile(folder("home/party.ics"),
              vevents("BEGIN:VEVENT\r\nUID:party\r\nSUMMARY:Party\r\nDTSTART:20250321T220000Z\r\n"
                      "DURATION:PT4H\r\nEND:VEVENT\r\n"));
    writeFile(
        folder("home/holiday.ics"),
        vevents(  // started in February, ends in March
            "BEGIN:VEVENT\r\nUID:holiday\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:20250226\r\n"
            "DTEND;VALUE=DATE:20250303\r\nEND:VEVENT\r\n"));
    writeFile(folder("home/april.ics"),
              vevents("BEGIN:VEVENT\r\nUID:april\r\nSUMMARY:April\r\nDTSTART;VALUE=DATE:"
                      "20250401\r\nEND:VEVENT\r\n"));
    writeFile(folder("home/yearly.ics"),
              vevents(  // summer time from 30 March 2025
                  "BEGIN:VEVENT\r\nUID:yearly\r\nSUMMARY:Clocks\r\nDTSTART:20240331T080000\r\n"
                  "DTEND:20240331T090000\r\nRRULE:FREQ=YEARLY\r\nEND:VEVENT\r\n"));

    VdirCalendarStore store({root.path()});
    const auto march =
        store.events(berlin("2025-03-01T00:00:00"), berlin("2025-04-01T00:00:00"), {});
    const std::vector<std::string> expected = {
        "Holiday 2025-02-26 00:00 - 2025-03-03 00:00 all-day",
        "Stand-up 2025-03-03 09:30 - 2025-03-03 09:45",
        "Stand-up (late) 2025-03-10 11:00 - 2025-03-10 11:15",
        "Trip 2025-03-12 00:00 - 2025-03-15 00:00 all-day",
        "Stand-up 2025-03-24 09:30 - 2025-03-24 09:45",  // 17 March is excluded
        "Party 2025-03-21 23:00 - 2025-03-22 03:00",
        "Stand-up 2025-03-31 09:30 - 2025-03-31 09:45",
        "Clocks 2025-03-31 08:00 - 2025-03-31 09:00",  // on the wall clock after the change
    };
    std::vector<std::string> sortedExpected = expected;
    std::vector<std::string> got = listed(march);
    std::sort(sortedExpected.begin(), sortedExpected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, sortedExpected);
    for (size_t i = 1; i < march.size(); ++i) {
        EXPECT_LE(march[i - 1].start, march[i].start) << "in order of start";
    }
    const auto standUp = std::find_if(march.begin(), march.end(),
                                      [](const auto& o) { return o.title == "Stand-up"; });
    ASSERT_NE(standUp, march.end());
    EXPECT_TRUE(standUp->hasRecurrence);
    ASSERT_TRUE(standUp->occurrenceDate.has_value());
    EXPECT_EQ(*standUp->occurrenceDate, standUp->start);
    EXPECT_EQ(standUp->calendarId, QDir::cleanPath(folder("work")));

    // One calendar only.
    const auto home = store.events(berlin("2025-03-01T00:00:00"), berlin("2025-04-01T00:00:00"),
                                   {QDir::cleanPath(folder("home"))});
    EXPECT_EQ(home.size(), 3u);
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join('\n').toStdString();
}

// A TZID names its zone by any name the system's zone files know, links and old names
// included, with no VTIMEZONE beside it: each event starts at its own instant, as a window
// asks the store for it. A name no one knows reads as floating time, on the machine's clock,
// and is said.
TEST_F(CalendarStore, AZoneNamedByALinkOrAnOldNameGivesTheEventItsInstant) {
    struct Case {
        const char* tzid;
        const char* utcStart;
    };
    const Case cases[] = {
        {"US/Eastern", "2026-06-15 14:00"},
        {"Asia/Calcutta", "2026-06-15 04:30"},
        {"Etc/GMT+5", "2026-06-15 15:00"},  // POSIX's sign: five hours behind
        {"Europe/Kiev", "2026-06-15 07:00"},
        {"Mars", "2026-06-15 08:00"},  // floating: 10:00 in Berlin
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QByteArray tzid(cases[i].tzid);
        writeFile(folder(QStringLiteral("zones/e%1.ics").arg(i)),
                  vevents("BEGIN:VEVENT\r\nUID:e" + QByteArray::number(qulonglong(i)) +
                          "\r\nSUMMARY:" + tzid + "\r\nDTSTART;TZID=" + tzid +
                          ":20260615T100000\r\nDURATION:PT1H\r\nEND:VEVENT\r\n"));
    }
    VdirCalendarStore store({root.path()});
    QObject window;
    std::optional<std::vector<StoreOccurrence>> answer;
    store.requestEvents(berlin("2026-06-01T00:00:00"), berlin("2026-07-01T00:00:00"), {}, &window,
                        [&](std::vector<StoreOccurrence> list) { answer = std::move(list); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    std::map<std::string, std::string> starts;
    for (const StoreOccurrence& o : *answer) {
        starts[o.title.toStdString()] =
            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(o.start.timeIntervalSince1970()),
                                          QTimeZone::utc())
                .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                .toStdString();
    }
    for (const Case& c : cases) {
        EXPECT_EQ(starts[c.tzid], c.utcStart) << c.tzid;
    }
    const QStringList said = logLines().filter(QStringLiteral("unknown time zone"));
    ASSERT_EQ(said.size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(said.front().contains(QStringLiteral("\"Mars\""))) << said.front().toStdString();
}

TEST_F(CalendarStore, AFileAddedOrChangedByHandShowsWithoutARestart) {
    writeFile(folder("home/displayname"), "Home");
    VdirCalendarStore store({root.path()});
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    EXPECT_TRUE(store.events(from, to, {}).empty());

    QSignalSpy changed(&store, &platform::CalendarStore::changed);
    // The way a sync writes: a temporary name, then a rename into place.
    writeFile(folder("home/.new.tmp"),
              vevents("BEGIN:VEVENT\r\nUID:new\r\nSUMMARY:Dentist\r\nDTSTART:"
                      "20250305T080000Z\r\nEND:VEVENT\r\n"));
    ASSERT_TRUE(QFile::rename(folder("home/.new.tmp"), folder("home/new.ics")));
    ASSERT_TRUE(changed.wait(5000));
    ASSERT_EQ(listed(store.events(from, to, {})),
              std::vector<std::string>{"Dentist 2025-03-05 09:00 - 2025-03-05 09:00"});

    // An edit in place (no rename) is seen too.
    changed.clear();
    writeFile(
        folder("home/new.ics"),
        vevents("BEGIN:VEVENT\r\nUID:new\r\nSUMMARY:Dentist, moved\r\nDTSTART:20250306T080000Z\r\n"
                "END:VEVENT\r\n"));
    ASSERT_TRUE(changed.wait(5000)) << "an edit in place fires a change";
    EXPECT_EQ(listed(store.events(from, to, {})),
              std::vector<std::string>{"Dentist, moved 2025-03-06 09:00 - 2025-03-06 09:00"});

    // A new calendar folder, and a file in it.
    changed.clear();
    QDir().mkpath(folder("work"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(store.calendars().size(), 2u);
    changed.clear();
    writeFile(folder("work/w.ics"), vevents("BEGIN:VEVENT\r\nUID:w\r\nSUMMARY:Review\r\nDTSTART:"
                                            "20250307T080000Z\r\nEND:VEVENT\r\n"));
    ASSERT_TRUE(changed.wait(5000)) << "the new folder is watched too";
    EXPECT_EQ(store.events(from, to, {}).size(), 2u);
    EXPECT_EQ(store.keptFiles(), 2);

    // Removed files are forgotten, also when only their calendar is asked for.
    ASSERT_TRUE(QFile::remove(folder("home/new.ics")));
    EXPECT_TRUE(store.events(from, to, {QDir::cleanPath(folder("home"))}).empty());
    EXPECT_EQ(store.keptFiles(), 1);
    ASSERT_TRUE(QDir(folder("work")).removeRecursively());
    EXPECT_TRUE(store.events(from, to, {QDir::cleanPath(folder("home"))}).empty());
    EXPECT_EQ(store.keptFiles(), 0) << "and those of a calendar that went away";
}

// A calendar's folder may be a link (to a sync tool's folder, a shared drive). Pointed at
// another folder while the program runs, the calendar shows what that folder holds, and
// follows its changes.
TEST_F(CalendarStore, ACalendarLinkPointedElsewhereShowsItsNewFolder) {
    QTemporaryDir away;
    const auto event = [](const QByteArray& title) {
        return vevents("BEGIN:VEVENT\r\nUID:" + title + "\r\nSUMMARY:" + title +
                       "\r\nDTSTART:20250305T080000Z\r\nEND:VEVENT\r\n");
    };
    writeFile(away.filePath(QStringLiteral("old/o.ics")), event("Old"));
    writeFile(away.filePath(QStringLiteral("new/n.ics")), event("New"));
    ASSERT_TRUE(QFile::link(away.filePath(QStringLiteral("old")), folder("work")));
    VdirCalendarStore store({root.path()});
    const auto titles = [&] {
        QStringList out;
        for (const StoreOccurrence& o :
             store.events(berlin("2025-03-01T00:00:00"), berlin("2025-04-01T00:00:00"), {})) {
            out << o.title;
        }
        out.sort();
        return out;
    };
    ASSERT_EQ(titles(), QStringList{"Old"});

    // As `ln -sfn` does it: a new link renamed over the old one.
    ASSERT_TRUE(QFile::link(away.filePath(QStringLiteral("new")), folder("work-new")));
    ASSERT_EQ(::rename(QFile::encodeName(folder("work-new")).constData(),
                       QFile::encodeName(folder("work")).constData()),
              0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles() == QStringList{"New"}; }, 10000))
        << titles().join(',').toStdString();
    writeFile(away.filePath(QStringLiteral("new/m.ics")), event("More"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return titles() == QStringList({"More", "New"});
        },
        10000))
        << titles().join(',').toStdString();
}

// The calendars folder itself may be a link, or lie under one (the program's data folder, the
// whole data folder moved to another disk). Pointed elsewhere while the program runs, the
// calendars are those of the new place, the old place's go, and the new place's changes show.
TEST_F(CalendarStore, TheCalendarsFolderFollowsALinkOnItsWayPointedElsewhere) {
    const auto event = [](const QByteArray& title) {
        return vevents("BEGIN:VEVENT\r\nUID:" + title + "\r\nSUMMARY:" + title +
                       "\r\nDTSTART:20250305T080000Z\r\nEND:VEVENT\r\n");
    };
    struct Case {
        const char* name;
        const char* link;  // under the data folder's place
        const char* rest;  // from the link's target to the calendars folder
    };
    const Case cases[] = {
        {"the calendars folder is the link", "data/talvor/Calendars", ""},
        {"the program's data folder is the link", "data/talvor", "/Calendars"},
        {"the data folder is the link", "data", "/talvor/Calendars"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir place;
        const QString old = place.filePath(QStringLiteral("old")) + QLatin1String(c.rest);
        const QString now = place.filePath(QStringLiteral("new")) + QLatin1String(c.rest);
        writeFile(old + QStringLiteral("/work/o.ics"), event("Old"));
        writeFile(old + QStringLiteral("/gone/g.ics"), event("Gone"));
        writeFile(now + QStringLiteral("/work/n.ics"), event("New"));
        writeFile(now + QStringLiteral("/fresh/f.ics"), event("Fresh"));
        const QString link = place.filePath(QLatin1String(c.link));
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(place.filePath(QStringLiteral("old")), link));
        const test::ScopedEnvVar data("XDG_DATA_HOME", place.filePath(QStringLiteral("data")));
        platform::MemoryPreferenceStore prefs{QStringLiteral("test")};
        const platform::UserDefaults defaults{prefs};

        VdirCalendarStore store(VdirCalendarStore::configuredRoots(defaults));
        const auto shown = [&] {
            QStringList out;
            for (const platform::StoreCalendar& calendar : store.calendars()) {
                out << calendar.title;
            }
            for (const StoreOccurrence& o :
                 store.events(berlin("2025-03-01T00:00:00"), berlin("2025-04-01T00:00:00"), {})) {
                out << o.title;
            }
            out.sort();
            return out;
        };
        ASSERT_EQ(shown(), QStringList({"Gone", "Old", "gone", "work"}));

        // As `ln -sfn` does it: a new link renamed over the old one.
        ASSERT_TRUE(QFile::link(place.filePath(QStringLiteral("new")), link + ".new"));
        ASSERT_EQ(::rename(QFile::encodeName(link + ".new").constData(),
                           QFile::encodeName(link).constData()),
                  0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return shown() == QStringList({"Fresh", "New", "fresh", "work"});
            },
            10000))
            << shown().join(',').toStdString();
        writeFile(now + QStringLiteral("/work/m.ics"), event("More"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return shown() == QStringList({"Fresh", "More", "New", "fresh", "work"});
            },
            10000))
            << shown().join(',').toStdString();
        // Every change made so far is known at a look: none from the old place.
        writeFile(old + QStringLiteral("/work/x.ics"), event("Stale"));
        EXPECT_EQ(shown(), QStringList({"Fresh", "More", "New", "fresh", "work"}))
            << "the old place is no longer read";
    }
}

// An event file whose name is not UTF-8 (made under a Latin-1 locale, unpacked from an old
// archive) is read, followed when edited by hand, and written like any other.
TEST_F(CalendarStore, AFileNamedInAnotherEncodingIsShownAndEdited) {
    ASSERT_TRUE(QDir().mkpath(folder("home")));
    const QByteArray path = QFile::encodeName(folder("home")) + "/caf\xe9.ics";
    // Qt's own removal of the temporary folder cannot name it.
    const struct Unlinked {
        QByteArray path;
        ~Unlinked() { ::unlink(path.constData()); }
    } unlinked{path};
    const auto write = [&](const QByteArray& rule) {
        const QByteArray text = vevents(
            "BEGIN:VEVENT\r\nUID:cafe\r\nSUMMARY:Caf\xc3\xa9\r\nDTSTART:20250304T080000Z\r\n" +
            rule + "END:VEVENT\r\n");
        std::FILE* file = std::fopen(path.constData(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(text.constData(), 1, text.size(), file), size_t(text.size()));
        std::fclose(file);
    };
    write(QByteArray());
    VdirCalendarStore store({root.path()});
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    EXPECT_EQ(listed(store.events(from, to, {})),
              std::vector<std::string>{"Café 2025-03-04 09:00 - 2025-03-04 09:00"});

    QSignalSpy changed(&store, &platform::CalendarStore::changed);
    write("RRULE:FREQ=WEEKLY;COUNT=2\r\n");
    ASSERT_TRUE(changed.wait(5000));
    const std::vector<StoreOccurrence> both = store.events(from, to, {});
    ASSERT_EQ(both.size(), 2u);

    EXPECT_EQ(store.removeEvent(both[0], RemoveScope::ThisEvent), std::nullopt);
    EXPECT_EQ(listed(store.events(from, to, {})),
              std::vector<std::string>{"Café 2025-03-11 09:00 - 2025-03-11 09:00"});
    EXPECT_TRUE(readFile(QFile::decodeName(path)).isEmpty()) << "no file under a name made up";
    EXPECT_EQ(store.removeEvent(both[1], RemoveScope::All), std::nullopt);
    EXPECT_TRUE(store.events(from, to, {}).empty());
    EXPECT_NE(::access(path.constData(), F_OK), 0) << "the file went with its last event";
    EXPECT_EQ(QDir(folder("home")).entryList(QDir::Files | QDir::Hidden),
              QStringList{".talvor.lock"})
        << "nothing left of the writes";
}

// Names that are not UTF-8 wherever the store lists a folder: a calendar's folder, and files put
// straight into the calendars folder (named to the user, who moves them). Two such names that
// differ in those bytes stay two.
TEST_F(CalendarStore, FoldersAndLooseFilesNamedInAnotherEncodingKeepTheirNames) {
    const QByteArray top = QFile::encodeName(root.path());
    const test::ByteNamed one(top + "/caf\xe9.ics", vevents(""));
    const test::ByteNamed other(top + "/caf\xe8.ics", vevents(""));
    const test::ByteNamed calendar(top + "/caf\xe9", std::nullopt);
    const test::ByteNamed event(
        top + "/caf\xe9/r\xe9union.ics",
        vevents("BEGIN:VEVENT\r\nUID:r\r\nSUMMARY:R\xc3\xa9union\r\nDTSTART:20250305T080000Z\r\n"
                "END:VEVENT\r\n"));
    ASSERT_TRUE(one.made() && other.made() && calendar.made() && event.made());

    const QStringList loose = VdirCalendarStore::looseFiles({root.path()});
    ASSERT_EQ(loose.size(), 2) << loose.join(',').toStdString();
    QSet<QByteArray> named;
    for (const QString& path : loose) {
        named.insert(platform::encodeFileName(path));
    }
    EXPECT_EQ(named, (QSet<QByteArray>{top + "/caf\xe9.ics", top + "/caf\xe8.ics"}));

    VdirCalendarStore store({root.path()});
    const auto calendars = store.calendars();
    ASSERT_EQ(calendars.size(), 1u);
    EXPECT_EQ(platform::encodeFileName(calendars[0].identifier), top + "/caf\xe9");
    EXPECT_EQ(calendars[0].title, QStringLiteral("caf\uFFFD"));
    EXPECT_TRUE(calendars[0].allowsModifications);
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    EXPECT_EQ(listed(store.events(from, to, {})),
              std::vector<std::string>{"Réunion 2025-03-05 09:00 - 2025-03-05 09:00"});
    QSignalSpy changed(&store, &platform::CalendarStore::changed);
    const test::ByteNamed more(
        top + "/caf\xe9/more.ics",
        vevents("BEGIN:VEVENT\r\nUID:m\r\nSUMMARY:More\r\nDTSTART:20250306T080000Z\r\n"
                "END:VEVENT\r\n"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(store.events(from, to, {}).size(), 2u);
    EXPECT_EQ(logLines().filter(QStringLiteral("is not read")).size(), 2)
        << "each loose file said once: " << logLines().join('\n').toStdString();
}

// A calendar folder the user may not read (mode 000, or without leave to search it) shows no
// events: said once in the log with why, not again while it stays so, whether it was so from
// the start or became so while the program ran; once it can be read, its events show.
TEST_F(CalendarStore, ACalendarFolderThatCannotBeReadIsSaidOnceAndShowsOnceMended) {
    struct Case {
        const char* name;
        mode_t mode;
        bool fromTheStart;
    };
    const Case cases[] = {
        {"mode 000 from the start", 0, true},
        {"no leave to search it from the start", 0644, true},
        {"mode 000 while running", 0, false},
    };
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    const QString why = QString::fromLocal8Bit(std::strerror(EACCES));
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString top = folder(QStringLiteral("case%1").arg(++round));
        const QString home = top + QStringLiteral("/home");
        writeFile(home + QStringLiteral("/displayname"), "Home");
        writeFile(home + QStringLiteral("/good.ics"),
                  vevents("BEGIN:VEVENT\r\nUID:good\r\nSUMMARY:Good\r\nDTSTART:"
                          "20250305T080000Z\r\nEND:VEVENT\r\n"));
        const auto chmod = [&](mode_t mode) {
            ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), mode), 0);
        };
        const auto mended = qScopeGuard([&] { chmod(0755); });
        const auto titles = [](const std::vector<StoreOccurrence>& list) {
            QStringList out;
            for (const StoreOccurrence& o : list) {
                out << o.title;
            }
            return out;
        };
        const auto said = [&] { return logLines().filter(home).size(); };
        const test::PermissionsHold asAUser;
        std::optional<VdirCalendarStore> store;
        if (!c.fromTheStart) {
            store.emplace(QStringList{top});
            ASSERT_EQ(titles(store->events(from, to, {})), QStringList{"Good"});
        }
        chmod(c.mode);
        if (c.fromTheStart) {
            store.emplace(QStringList{top});
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return store->events(from, to, {}).empty(); }, 10000));
        for (int look = 0; look < 3; ++look) {
            const auto calendars = store->calendars();
            ASSERT_EQ(calendars.size(), 1u);
            EXPECT_EQ(calendars[0].title, QStringLiteral("home")) << "named by its folder";
            EXPECT_TRUE(store->events(from, to, {}).empty());
        }
        EXPECT_EQ(said(), 1) << logLines().join('\n').toStdString();
        EXPECT_TRUE(logLines().filter(home).value(0).contains(why))
            << logLines().join('\n').toStdString();
        const auto notRead = store->foldersNotRead();
        ASSERT_EQ(notRead.size(), 1u);
        EXPECT_EQ(notRead[0].calendarId, QDir::cleanPath(home));
        EXPECT_EQ(notRead[0].reason, why);

        chmod(0755);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return titles(store->events(from, to, {})) == QStringList{"Good"}; }, 10000))
            << titles(store->events(from, to, {})).join(',').toStdString();
        EXPECT_TRUE(store->foldersNotRead().empty());
        EXPECT_EQ(store->calendars().at(0).title, QStringLiteral("Home"));
        EXPECT_EQ(said(), 1) << logLines().join('\n').toStdString();
        store.reset();
    }
}

// A calendar made while the program runs can be asked for before its folder is watched (the
// watch comes a moment after the root reports it): a file written in between still shows.
TEST_F(CalendarStore, ACalendarListedBeforeItsWatchMissesNothingWrittenMeanwhile) {
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    VdirCalendarStore store({root.path()});
    EXPECT_TRUE(store.events(from, to, {}).empty());
    QSignalSpy changed(&store, &platform::CalendarStore::changed);
    ASSERT_TRUE(QDir().mkpath(folder("late")));
    EXPECT_TRUE(store.events(from, to, {}).empty()) << "listed, not watched yet";
    writeFile(folder("late/l.ics"), vevents("BEGIN:VEVENT\r\nUID:l\r\nSUMMARY:Late\r\nDTSTART:"
                                            "20250308T080000Z\r\nEND:VEVENT\r\n"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(store.events(from, to, {}).size(), 1u);
}

// Sync tools and editors write files in place as often as they rename them into place.
TEST_F(CalendarStore, EditsInPlaceFireOneChangePerBurst) {
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    auto event = [](const char* uid, const char* title, const char* day) {
        return vevents(QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nSUMMARY:" + title +
                       "\r\nDTSTART;VALUE=DATE:202503" + day + "\r\nEND:VEVENT\r\n");
    };
    writeFile(folder("home/displayname"), "Home");
    writeFile(folder("home/a.ics"), event("a", "A", "03"));
    writeFile(folder("home/b.ics"), event("b", "B", "04"));
    VdirCalendarStore store({root.path()});
    QSignalSpy changed(&store, &platform::CalendarStore::changed);
    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& o : store.events(from, to, {})) {
            out.push_back(o.title.toStdString());
        }
        return out;
    };
    ASSERT_EQ(titles(), (std::vector<std::string>{"A", "B"}));

    struct Case {
        const char* name;
        std::function<void()> edit;
        std::vector<std::string> titles;  // afterwards
        const char* calendarTitle;
    };
    auto overwrite = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));  // no truncation: the same inode
        file.write(bytes);
        file.resize(bytes.size());
    };
    auto append = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder(name));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    };
    const std::vector<Case> cases = {
        {"rewritten in place",
         [&] { overwrite("home/a.ics", event("a", "A2", "03")); },
         {"A2", "B"},
         "Home"},
        {"appended to",
         [&] {
             append("home/b.ics",
                    "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:c\r\nSUMMARY:C\r\n"
                    "DTSTART;VALUE=DATE:20250305\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
         },
         {"A2", "B", "C"},
         "Home"},
        {"replaced by a rename",
         [&] {
             writeFile(folder("home/.a.tmp"), event("a", "A3", "03"));
             // Over the old file, as a sync does (QFile::rename would refuse).
             ASSERT_EQ(std::rename(QFile::encodeName(folder("home/.a.tmp")).constData(),
                                   QFile::encodeName(folder("home/a.ics")).constData()),
                       0);
         },
         {"A3", "B", "C"},
         "Home"},
        {"then edited in place: the watch follows the new file",
         [&] { overwrite("home/a.ics", event("a", "A4", "03")); },
         {"A4", "B", "C"},
         "Home"},
        {"rewritten in place keeping its size and time stamp, as rsync does",
         [&] {
             const QDateTime stamp = QFileInfo(folder("home/a.ics")).lastModified();
             overwrite("home/a.ics", event("a", "A5", "03"));
             QFile file(folder("home/a.ics"));
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));  // setFileTime needs it open
             ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
         },
         {"A5", "B", "C"},
         "Home"},
        {"the calendar's name edited in place",
         [&] { overwrite("home/displayname", "Haus"); },
         {"A5", "B", "C"},
         "Haus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        c.edit();
        ASSERT_TRUE(changed.wait(5000));
        EXPECT_EQ(titles(), c.titles);
        ASSERT_EQ(store.calendars().size(), 1u);
        EXPECT_EQ(store.calendars()[0].title, c.calendarTitle);
    }

    // A sync rewriting many files in place reloads once, after the last.
    changed.clear();
    for (int i = 0; i < 5; ++i) {
        overwrite("home/a.ics", event("a", "A6", "03"));
        overwrite("home/b.ics", event("b", "B6", "04"));
    }
    ASSERT_TRUE(changed.wait(5000));
    QTest::qWait(600);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"A6", "B6"}));
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join('\n').toStdString();
}

TEST_F(CalendarStore, DamagedFilesAreSkippedWithOneLineAndNeverRewritten) {
    writeGoodEvent();
    const std::vector<std::pair<QString, QByteArray>> damaged = {
        {"home/binary.ics", QByteArray("\x00\xff\xfe garbage \x01", 14)},
        {"home/cut.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:cut\r\nSUMMARY:Cut\r\n"},
        {"home/nodate.ics",
         vevents("BEGIN:VEVENT\r\nUID:nodate\r\nSUMMARY:No date\r\nEND:VEVENT\r\n")},
    };
    for (const auto& [name, bytes] : damaged) {
        writeFile(folder(name), bytes);
    }
    VdirCalendarStore store({root.path()});
    for (int load = 0; load < 2; ++load) {
        expectOnlyTheGoodEvent(store);
    }
    EXPECT_EQ(logLines().size(), static_cast<qsizetype>(damaged.size()))
        << "one line per damaged file, not per load: " << logLines().join('\n').toStdString();
    for (const auto& [name, bytes] : damaged) {
        EXPECT_EQ(readFile(folder(name)), bytes) << name.toStdString();
        EXPECT_TRUE(logLines().join('\n').contains(name)) << name.toStdString();
    }

    // Removing from a damaged file is refused and leaves it as it is.
    StoreOccurrence cut;
    cut.eventId = folder("home/cut.ics") + "#cut";
    EXPECT_TRUE(store.removeEvent(cut, RemoveScope::All).has_value());
    EXPECT_EQ(readFile(folder("home/cut.ics")), damaged[1].second);
}

// The to-dos of a big calendar are read on a loading thread and handed over from the event
// loop, the same as a read at once: a floating due time in the clock's zone (here not the
// machine's), a cancelled one left out; never to an asker that is gone.
TEST_F(CalendarStore, ToDosAskedForAreReadOffTheWindowsThread) {
    clock.setZone(QTimeZone("Asia/Tokyo"));
    const auto vtodo = [](const QByteArray& uid, const QByteArray& extra) {
        return vevents("BEGIN:VTODO\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\n" + extra +
                       "END:VTODO\r\n");
    };
    writeGoodEvent();
    writeFile(folder("home/floating.ics"), vtodo("floating", "DUE:20250310T090000\r\n"));
    writeFile(folder("home/utc.ics"), vtodo("utc", "DUE:20250310T090000Z\r\nPRIORITY:2\r\n"));
    writeFile(folder("home/cancelled.ics"), vtodo("cancelled", "STATUS:CANCELLED\r\n"));
    writeFile(folder("work/done.ics"),
              vtodo("done", "STATUS:COMPLETED\r\nCOMPLETED:20250301T100000Z\r\n"));
    const auto text = [](const std::vector<platform::StoreTodo>& todos) {
        std::set<std::string> out;
        for (const platform::StoreTodo& t : todos) {
            out.insert(
                (t.title + QLatin1Char(' ') +
                 (t.due ? QDateTime::fromSecsSinceEpoch(
                              static_cast<qint64>(t.due->timeIntervalSince1970()), QTimeZone::utc())
                              .toString(Qt::ISODate)
                        : QStringLiteral("-")) +
                 QStringLiteral(" p%1").arg(t.priority) +
                 (t.completed ? QStringLiteral(" done") : QString()))
                    .toStdString());
        }
        return out;
    };
    const std::set<std::string> expected = {"done - p0 done",
                                            "floating 2025-03-10T00:00:00+00:00 p0",
                                            "utc 2025-03-10T09:00:00+00:00 p2"};

    VdirCalendarStore store({root.path()});
    EXPECT_EQ(text(store.todos({})), expected);
    store.setExpandsInBackground(true);
    QObject asker;
    std::optional<std::vector<platform::StoreTodo>> answered;
    store.requestTodos(
        {}, &asker, [&](std::vector<platform::StoreTodo> todos) { answered = std::move(todos); });
    EXPECT_FALSE(answered) << "answered inside the call: read on the window's thread";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 10000));
    EXPECT_EQ(text(*answered), expected);
    answered.reset();
    store.requestTodos({folder("work")}, &asker, [&](std::vector<platform::StoreTodo> todos) {
        answered = std::move(todos);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 10000));
    EXPECT_EQ(text(*answered), std::set<std::string>{"done - p0 done"}) << "one calendar";

    // An asker gone before the answer gets none.
    bool late = false;
    {
        QObject gone;
        store.requestTodos({}, &gone, [&](std::vector<platform::StoreTodo>) { late = true; });
    }
    answered.reset();
    store.requestTodos(
        {}, &asker, [&](std::vector<platform::StoreTodo> todos) { answered = std::move(todos); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 10000));
    QTest::qWait(300);  // the two may be read side by side, the gone one's answer last
    EXPECT_FALSE(late);
}

// Files a calendar folder may hold by accident or malice: a link to /dev/zero, a FIFO, a
// huge sparse file, a FIFO for a name. None is read (nothing hangs or fills memory), each is
// named once in the log, and the rest of the calendar shows.
TEST_F(CalendarStore, SpecialAndHugeFilesAreRefusedWithOneLineEach) {
    writeGoodEvent();
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(folder("home/zero.ics")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder("home/fifo.ics")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder("home/displayname")).constData(), 0600), 0);
    {
        QFile huge(folder("home/huge.ics"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(65LL * 1024 * 1024));
    }
    VdirCalendarStore store({root.path()});
    for (int load = 0; load < 2; ++load) {
        expectOnlyTheGoodEvent(store);
        EXPECT_TRUE(store.todos({}).empty());
        ASSERT_EQ(store.calendars().size(), 1u);
        EXPECT_EQ(store.calendars()[0].title, "home");
    }
    const QString log = logLines().join('\n');
    for (const char* name : {"zero.ics", "huge.ics"}) {
        EXPECT_EQ(log.count(QLatin1String(name)), 1) << name << "\n" << log.toStdString();
    }
    EXPECT_LE(log.count(QLatin1String("fifo.ics")), 1) << log.toStdString();
}

// An export of 100,000 single events in one file (17 MB): read off the windows' thread, the
// store showing nothing of it at first rather than making the caller wait, then every event
// of the month once it is read. Matching each event against every other (to find a series'
// overrides) took hours on such a file.
TEST_F(CalendarStore, AHugeExportIsReadInTheBackground) {
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
    int inMarch = 0;
    const QDate first(2024, 1, 1);
    for (int i = 0; i < 100000; ++i) {
        const QDate day = first.addDays((i * 7919) % 731);
        inMarch += day.year() == 2025 && day.month() == 3 ? 1 : 0;
        text += "BEGIN:VEVENT\r\nUID:ev-" + QByteArray::number(i) +
                "@export\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" +
                day.toString(QStringLiteral("yyyyMMdd")).toLatin1() +
                "T100000Z\r\nDURATION:PT30M\r\nSUMMARY:Exported event " + QByteArray::number(i) +
                "\r\nEND:VEVENT\r\n";
    }
    writeFile(folder("home/export.ics"), text + "END:VCALENDAR\r\n");
    writeGoodEvent();
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");

    VdirCalendarStore store({root.path()});
    QSignalSpy changed(&store, &platform::CalendarStore::changed);
    EXPECT_TRUE(store.events(from, to, {}).empty()) << "nothing is read on the caller's thread";
    EXPECT_TRUE(store.loading());
    store.waitUntilLoaded();
    EXPECT_FALSE(changed.isEmpty()) << "the windows hear that more is there";
    EXPECT_EQ(store.events(from, to, {}).size(), static_cast<size_t>(inMarch) + 1);

    // Gone while loading: it stops after the file in hand, however much is left.
    auto another = std::make_unique<VdirCalendarStore>(QStringList{root.path()});
    another->events(from, to, {});
    EXPECT_TRUE(another->loading());
    another.reset();

    // Kept for the process, it stops loading for good as the application ends: its threads
    // are gone at once, and nothing starts them again.
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    };
    const QStringList before = threads();
    // The threads listed that were not before. A thread joined can still be listed for a
    // moment, until the kernel has reaped it (on a busy machine, long enough to be seen); a
    // worker started lives on for a minute.
    const auto added = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            QStringList out = threads();
            out.removeIf([&](const QString& t) { return before.contains(t); });
            if (out.isEmpty() || std::chrono::steady_clock::now() >= until) {
                return out;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    VdirCalendarStore kept({root.path()});
    kept.events(from, to, {});
    ASSERT_TRUE(kept.loading());
    QStringList started = threads();
    started.removeIf([&](const QString& t) { return before.contains(t); });
    EXPECT_FALSE(started.isEmpty());
    kept.stopLoading();
    EXPECT_EQ(added(), QStringList());
    writeFile(folder("home/later.ics"), text + "END:VCALENDAR\r\n");
    kept.events(from, to, {});
    EXPECT_EQ(added(), QStringList());
}

TEST_F(CalendarStore, SavedEventsReadBackAndRemoveByScope) {
    QDir().mkpath(folder("home"));
    VdirCalendarStore store({root.path()});
    const QString home = QDir::cleanPath(folder("home"));
    platform::NewStoreEvent weekly;
    weekly.calendarId = home;
    weekly.title = QStringLiteral(
        "Choir; tenors, basses\nand a very long title that goes on past "
        "the width of one content line — with ünïcödé");
    weekly.notes = QStringLiteral("Bring the score");
    weekly.start = berlin("2025-03-04T19:00:00");
    weekly.end = berlin("2025-03-04T21:00:00");
    weekly.recurrence = platform::StoreFrequency::Weekly;
    weekly.alarmOffset = -900;
    const auto savedWeekly = store.saveEvent(weekly);
    ASSERT_TRUE(savedWeekly.ok()) << savedWeekly.error->toStdString();

    platform::NewStoreEvent trip;
    trip.calendarId = home;
    trip.title = QStringLiteral("Trip");
    trip.start = berlin("2025-03-12T00:00:00");
    trip.end = berlin("2025-03-15T00:00:00");
    trip.allDay = true;
    ASSERT_TRUE(store.saveEvent(trip).ok());

    platform::NewStoreEvent nowhere = trip;
    nowhere.calendarId = folder("missing");
    EXPECT_FALSE(store.saveEvent(nowhere).ok());

    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    auto list = store.events(from, to, {});
    ASSERT_EQ(list.size(), 5u);  // four Tuesdays and the trip
    EXPECT_EQ(list[0].title, weekly.title);
    EXPECT_EQ(list[0].notes, weekly.notes);
    EXPECT_EQ(list[0].start, weekly.start);
    EXPECT_EQ(list[0].end, weekly.end);
    EXPECT_EQ(listed({list[2]}),
              std::vector<std::string>{"Trip 2025-03-12 00:00 - 2025-03-15 00:00 all-day"});

    const QStringList files = QDir(home).entryList({"*.ics"}, QDir::Files);
    ASSERT_EQ(files.size(), 2);
    for (const QString& name : files) {
        const QByteArray text = readFile(home + "/" + name);
        for (const QByteArray& line : text.split('\n')) {
            EXPECT_LE(line.size(), 76) << "folded: " << line.toStdString();
        }
    }

#ifdef TALVOR_LIBICAL_PEER
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "Europe/Berlin");
    peer.setProcessEnvironment(env);
    QStringList args{"--from", "2025-03-01T00:00:00Z", "--to", "2025-04-01T00:00:00Z"};
    for (const QString& name : files) {
        args << home + "/" + name;
    }
    peer.start(QStringLiteral(TALVOR_LIBICAL_PEER), args);
    ASSERT_TRUE(peer.waitForFinished(30000));
    const QJsonObject cases =
        QJsonDocument::fromJson(peer.readAllStandardOutput()).object().value("cases").toObject();
    ASSERT_EQ(cases.size(), 2);
    QStringList summaries;
    for (const QJsonValue& c : cases) {
        const QJsonObject report = c.toObject();
        EXPECT_TRUE(report.value("error").isNull())
            << report.value("error").toString().toStdString();
        const QJsonObject event = report.value("events").toArray().at(0).toObject();
        summaries << event.value("summary").toString();
        if (event.value("all_day").toBool()) {
            EXPECT_EQ(event.value("start").toString(), "2025-03-12");
            EXPECT_EQ(event.value("end").toString(), "2025-03-15");
        } else {
            EXPECT_EQ(event.value("description").toString(), weekly.notes);
            EXPECT_EQ(event.value("occurrences").toArray().size(), 4);
            EXPECT_EQ(event.value("start").toString(), "2025-03-04T18:00:00Z");
        }
    }
    summaries.sort();
    EXPECT_EQ(summaries, QStringList({weekly.title, trip.title}));
#endif

    // This occurrence only, then this and the following ones, then the whole series.
    auto tuesdays = [&] {
        std::vector<StoreOccurrence> out;
        for (const auto& o : store.events(from, to, {})) {
            if (o.hasRecurrence) {
                out.push_back(o);
            }
        }
        return out;
    };
    ASSERT_EQ(tuesdays().size(), 4u);
    EXPECT_EQ(store.removeEvent(tuesdays()[1], RemoveScope::ThisEvent), std::nullopt);
    auto left = tuesdays();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(berlinText(left[1].start), "2025-03-18 19:00");
    EXPECT_EQ(store.removeEvent(left[1], RemoveScope::ThisAndFuture), std::nullopt);
    left = tuesdays();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(berlinText(left[0].start), "2025-03-04 19:00");
    EXPECT_EQ(store.removeEvent(left[0], RemoveScope::All), std::nullopt);
    EXPECT_TRUE(tuesdays().empty());
    EXPECT_EQ(QDir(home).entryList({"*.ics"}, QDir::Files).size(), 1) << "the series' file is gone";
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join('\n').toStdString();
}

TEST_F(CalendarStore, AccessIsAskedOnceAndKept) {
    platform::MemoryPreferenceStore prefs{QStringLiteral("test")};
    platform::UserDefaults defaults{prefs};
    VdirCalendarStore store({root.path()});
    store.setDefaults(&defaults);
    int asked = 0;
    bool answer = false;
    platform::CalendarStore::setConsentPrompt([&](QWidget*, std::function<void(bool)> reply) {
        ++asked;
        reply(answer);
    });
    struct Result {
        bool granted = false;
        std::optional<QString> text;
    };
    auto request = [&] {
        Result r;
        store.requestAccess([&](bool granted, std::optional<QString> text) {
            r = {granted, std::move(text)};
        });
        return r;
    };
    EXPECT_EQ(store.authorizationStatus(), platform::CalendarAccess::NotDetermined);
    Result refused = request();
    EXPECT_FALSE(refused.granted);
    EXPECT_TRUE(refused.text.has_value());
    EXPECT_EQ(store.authorizationStatus(), platform::CalendarAccess::Denied);
    answer = true;
    EXPECT_FALSE(request().granted) << "a refusal is kept, not asked again";
    EXPECT_EQ(asked, 1);

    platform::CalendarStore::setAuthorizationStatus(defaults,
                                                    platform::CalendarAccess::NotDetermined);
    EXPECT_TRUE(request().granted);
    EXPECT_EQ(store.authorizationStatus(), platform::CalendarAccess::Authorized);
    EXPECT_TRUE(request().granted);
    EXPECT_EQ(asked, 2);

    platform::CalendarStore::setConsentPrompt(nullptr);
    platform::CalendarStore::setAuthorizationStatus(defaults,
                                                    platform::CalendarAccess::NotDetermined);
    EXPECT_FALSE(request().granted) << "no way to ask: refused";
}

TEST_F(CalendarStore, RootsComeFromTheSettingsAndAnEmptyRootGetsACalendar) {
    platform::MemoryPreferenceStore prefs{QStringLiteral("test")};
    platform::UserDefaults defaults{prefs};
    const QString standard = TalvorVCALENDAR::TalvorLoadVCALPath();
    EXPECT_EQ(VdirCalendarStore::configuredRoots(defaults), QStringList{standard});
    defaults.setObject(QVariantList{folder("synced"), standard, folder("synced/"), QString()},
                       QStringLiteral("CalendarFolders"));
    EXPECT_EQ(VdirCalendarStore::configuredRoots(defaults),
              QStringList({standard, QDir::cleanPath(folder("synced"))}))
        << "the standard folder first, no repeats, no empty paths";

    VdirCalendarStore fresh({folder("fresh")});
    fresh.ensureDefaultCalendar();
    auto calendars = fresh.calendars();
    ASSERT_EQ(calendars.size(), 1u);
    EXPECT_EQ(calendars[0].title, "Personal");
    fresh.ensureDefaultCalendar();
    EXPECT_EQ(fresh.calendars().size(), 1u) << "made once";

    QDir().mkpath(folder("used/work"));
    VdirCalendarStore used({folder("used")});
    used.ensureDefaultCalendar();
    ASSERT_EQ(used.calendars().size(), 1u);
    EXPECT_EQ(used.calendars()[0].title, "work") << "a root with calendars is left alone";
}

TEST_F(CalendarStore, RemovalByScopeOnHandWrittenFiles) {
    const QByteArray dailyAllDay = vevents(
        "BEGIN:VEVENT\r\nUID:walk\r\nSUMMARY:Walk\r\nDTSTART;VALUE=DATE:20250310\r\n"
        "RRULE:FREQ=DAILY;COUNT=5\r\nEND:VEVENT\r\n");
    const QByteArray twoSeries = vevents(
        "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:A\r\nDTSTART:20250305T080000Z\r\n"
        "RRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:B\r\nDTSTART:20250306T080000Z\r\nEND:VEVENT\r\n");
    struct Case {
        const char* name;
        QByteArray text;
        const char* title;  // of the occurrence removed
        int index;          // its place among that title's occurrences
        RemoveScope scope;
        std::vector<std::string> left;  // titles and days left in March
        bool fileKept;
        std::vector<QByteArray> stillInFile = {};
    };
    // Other writers fold long lines, some inside a character (here the e acute's two bytes).
    const QByteArray foldInACharacter = vevents(
        "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Caf\xc3\r\n \xa9 with Ren\u00e9e\r\n"
        "DTSTART:20250305T080000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:B\r\nDTSTART:20250306T080000Z\r\nEND:VEVENT\r\n");
    const QByteArray eventAndTodo =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//hand//EN\r\n"
        "BEGIN:VEVENT\r\nUID:walk\r\nSUMMARY:Walk\r\nDTSTART;VALUE=DATE:20250310\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VTODO\r\nUID:milk\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n"
        "END:VCALENDAR\r\n";
    const std::vector<Case> cases = {
        {"all-day, one day",
         dailyAllDay,
         "Walk",
         2,
         RemoveScope::ThisEvent,
         {"Walk 10", "Walk 11", "Walk 13", "Walk 14"},
         true},
        {"all-day, from a day on",
         dailyAllDay,
         "Walk",
         2,
         RemoveScope::ThisAndFuture,
         {"Walk 10", "Walk 11"},
         true},
        {"from the first on is all", dailyAllDay, "Walk", 0, RemoveScope::ThisAndFuture, {}, false},
        {"one series of two", twoSeries, "A", 1, RemoveScope::All, {"B 06"}, true},
        {"single event of two",
         twoSeries,
         "B",
         0,
         RemoveScope::ThisEvent,
         {"A 05", "A 12", "A 19", "A 26"},
         true},
        {"the other event's text is kept whole",
         foldInACharacter,
         "B",
         0,
         RemoveScope::All,
         {"Caf\u00e9 with Ren\u00e9e 05"},
         true,
         {"SUMMARY:Caf\u00e9 with Ren\u00e9e\r\n"}},
        {"the last event beside a to-do",
         eventAndTodo,
         "Walk",
         0,
         RemoveScope::All,
         {},
         true,
         {"BEGIN:VTODO\r\nUID:milk\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n"}},
    };
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder("cal")).removeRecursively();
        writeFile(folder("cal/file.ics"), c.text);
        VdirCalendarStore store({root.path()});
        std::vector<StoreOccurrence> mine;
        for (const auto& o : store.events(from, to, {})) {
            if (o.title == QLatin1String(c.title)) {
                mine.push_back(o);
            }
        }
        ASSERT_GT(mine.size(), static_cast<size_t>(c.index));
        ASSERT_EQ(store.removeEvent(mine[c.index], c.scope), std::nullopt);
        std::vector<std::string> left;
        for (const auto& o : store.events(from, to, {})) {
            left.push_back(o.title.toStdString() + " " +
                           berlinText(o.start).mid(8, 2).toStdString());
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(QFile::exists(folder("cal/file.ics")), c.fileKept);
        const QByteArray after = readFile(folder("cal/file.ics"));
        for (const QByteArray& text : c.stillInFile) {
            EXPECT_TRUE(after.contains(text)) << after.toStdString();
        }
    }
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join('\n').toStdString();

    // Text that is not UTF-8 (here Latin-1) could not be written back as it was: the file is
    // left alone and the removal says why.
    const QByteArray latin1 = vevents(
        "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Caf\xe9\r\nDTSTART:20250305T080000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:B\r\nDTSTART:20250306T080000Z\r\nEND:VEVENT\r\n");
    writeFile(folder("cal/file.ics"), latin1);
    VdirCalendarStore store({root.path()});
    const auto events = store.events(from, to, {});
    const auto b = std::find_if(events.begin(), events.end(),
                                [](const StoreOccurrence& o) { return o.title == "B"; });
    ASSERT_NE(b, events.end());
    EXPECT_TRUE(store.removeEvent(*b, RemoveScope::All).has_value());
    EXPECT_EQ(readFile(folder("cal/file.ics")), latin1);
}

// Ending a series at an occurrence also takes off its later moved occurrences (by the
// occurrence they replace) and its later RDATEs and EXDATEs; earlier ones stay.
TEST_F(CalendarStore, EndingASeriesDropsItsLaterOverridesAndDates) {
    struct Case {
        const char* name;
        QByteArray text;
        const char* title;                   // of the occurrence removed from on
        int index;                           // its place among that title's occurrences
        std::vector<std::string> left;       // titles and days left in March
        std::vector<QByteArray> gone, kept;  // text no longer in the file, and still in it
    };
    const std::vector<Case> cases = {
        {"zoned weekly series",
         vevents("BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:S\r\n"
                 "DTSTART;TZID=Europe/Berlin:20250303T093000\r\nRRULE:FREQ=WEEKLY\r\n"
                 "RDATE;TZID=Europe/Berlin:20250312T120000,20250326T120000\r\n"
                 "EXDATE;TZID=Europe/Berlin:20250331T093000\r\nEND:VEVENT\r\n"
                 // moved from before the cut to after it: stays
                 "BEGIN:VEVENT\r\nUID:s\r\nRECURRENCE-ID;TZID=Europe/Berlin:20250310T093000\r\n"
                 "SUMMARY:S early\r\nDTSTART;TZID=Europe/Berlin:20250325T100000\r\nEND:VEVENT\r\n"
                 // moved from after the cut to before it: goes
                 "BEGIN:VEVENT\r\nUID:s\r\nRECURRENCE-ID;TZID=Europe/Berlin:20250324T093000\r\n"
                 "SUMMARY:S late\r\nDTSTART;TZID=Europe/Berlin:20250314T100000\r\nEND:VEVENT\r\n"
                 "BEGIN:VEVENT\r\nUID:other\r\nSUMMARY:Other\r\nDTSTART:20250320T080000Z\r\n"
                 "END:VEVENT\r\n"),
         "S",
         2,  // 3, 12 (RDATE), 17
         {"S 03", "S 12", "Other 20", "S early 25"},
         {"20250324", "20250326", "20250331", "EXDATE"},
         {"RDATE;TZID=Europe/Berlin:20250312T120000\r\n", "UNTIL=20250317T082959Z\r\n",
          "20250310T093000", "UID:other"}},
        {"all-day series",
         vevents("BEGIN:VEVENT\r\nUID:w\r\nSUMMARY:Walk\r\nDTSTART;VALUE=DATE:20250310\r\n"
                 "RRULE:FREQ=DAILY;COUNT=10\r\nEXDATE;VALUE=DATE:20250311\r\n"
                 "RDATE;VALUE=DATE:20250325\r\nEND:VEVENT\r\n"
                 "BEGIN:VEVENT\r\nUID:w\r\nRECURRENCE-ID;VALUE=DATE:20250315\r\n"
                 "SUMMARY:Walk moved\r\nDTSTART;VALUE=DATE:20250308\r\nEND:VEVENT\r\n"),
         "Walk",
         2,  // 10, 12, 13
         {"Walk 10", "Walk 12"},
         {"20250315", "20250308", "RDATE", "COUNT"},
         {"EXDATE;VALUE=DATE:20250311\r\n", "UNTIL=20250312\r\n"}},
        {"floating series of dates only",
         vevents("BEGIN:VEVENT\r\nUID:r\r\nSUMMARY:R\r\nDTSTART:20250303T180000\r\n"
                 "RDATE:20250310T180000,20250317T180000,20250324T180000\r\nEND:VEVENT\r\n"),
         "R",
         2,
         {"R 03", "R 10"},
         {"20250317", "20250324", "RRULE"},
         {"RDATE:20250310T180000\r\n"}},
        {"from a moved occurrence on",
         vevents("BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:A\r\nDTSTART:20250305T080000Z\r\n"
                 "RRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\n"
                 "BEGIN:VEVENT\r\nUID:a\r\nRECURRENCE-ID:20250319T080000Z\r\n"
                 "SUMMARY:A moved\r\nDTSTART:20250320T080000Z\r\nEND:VEVENT\r\n"),
         "A moved",
         0,
         {"A 05", "A 12"},
         {"RECURRENCE-ID", "A moved"},
         {"RRULE:FREQ=WEEKLY;UNTIL=20250319T075959Z\r\n"}},
    };
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder("cal")).removeRecursively();
        writeFile(folder("cal/file.ics"), c.text);
        VdirCalendarStore store({root.path()});
        std::vector<StoreOccurrence> mine;
        for (const auto& o : store.events(from, to, {})) {
            if (o.title == QLatin1String(c.title)) {
                mine.push_back(o);
            }
        }
        ASSERT_GT(mine.size(), static_cast<size_t>(c.index));
        ASSERT_EQ(store.removeEvent(mine[c.index], RemoveScope::ThisAndFuture), std::nullopt);
        std::vector<std::string> left;
        for (const auto& o : store.events(from, to, {})) {
            left.push_back(o.title.toStdString() + " " +
                           berlinText(o.start).mid(8, 2).toStdString());
        }
        EXPECT_EQ(left, c.left);
        const QByteArray text = readFile(folder("cal/file.ics"));
        for (const QByteArray& gone : c.gone) {
            EXPECT_FALSE(text.contains(gone)) << gone.toStdString() << " in\n"
                                              << text.toStdString();
        }
        for (const QByteArray& kept : c.kept) {
            EXPECT_TRUE(text.contains(kept)) << kept.toStdString() << " not in\n"
                                             << text.toStdString();
        }
    }
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join('\n').toStdString();
}

// A series' end and its excluded occurrences are written in the form of its start, and read
// back: a floating series keeps its wall-clock end when the calendar is shown in another zone.
TEST_F(CalendarStore, SeriesEndsAndExclusionsTakeTheFormOfTheStart) {
    struct Case {
        const char* name;
        const char* start;   // the DTSTART line of a daily series from 3 March
        const char* rule;    // the RRULE line after removing from 5 March on
        const char* exdate;  // the EXDATE line after removing 4 March
    };
    const std::vector<Case> cases = {
        {"date", "DTSTART;VALUE=DATE:20250303", "RRULE:FREQ=DAILY;UNTIL=20250304",
         "EXDATE;VALUE=DATE:20250304"},
        {"floating", "DTSTART:20250303T090000", "RRULE:FREQ=DAILY;UNTIL=20250305T085959",
         "EXDATE:20250304T090000"},
        {"zoned", "DTSTART;TZID=America/New_York:20250303T090000",
         "RRULE:FREQ=DAILY;UNTIL=20250305T135959Z", "EXDATE:20250304T140000Z"},
        {"UTC", "DTSTART:20250303T090000Z", "RRULE:FREQ=DAILY;UNTIL=20250305T085959Z",
         "EXDATE:20250304T090000Z"},
    };
    const Date from = berlin("2025-02-01T00:00:00");
    const Date to = berlin("2025-05-01T00:00:00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.setZone(QTimeZone("Europe/Berlin"));
        QDir(folder("cal")).removeRecursively();
        writeFile(folder("cal/file.ics"),
                  vevents(QByteArray("BEGIN:VEVENT\r\nUID:d\r\nSUMMARY:D\r\n") + c.start +
                          "\r\nRRULE:FREQ=DAILY;COUNT=10\r\nEND:VEVENT\r\n"));
        VdirCalendarStore store({root.path()});
        auto occurrences = store.events(from, to, {});
        ASSERT_EQ(occurrences.size(), 10u);
        ASSERT_EQ(store.removeEvent(occurrences[2], RemoveScope::ThisAndFuture), std::nullopt);
        ASSERT_EQ(store.removeEvent(occurrences[1], RemoveScope::ThisEvent), std::nullopt);
        QStringList lines;
        for (const QByteArray& line : readFile(folder("cal/file.ics")).split('\n')) {
            lines << QString::fromUtf8(line).trimmed();
        }
        EXPECT_TRUE(lines.contains(c.rule)) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(c.exdate)) << lines.join('\n').toStdString();

#ifdef TALVOR_LIBICAL_PEER
        {  // another reader agrees
            QProcess peer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TZ", "Europe/Berlin");
            peer.setProcessEnvironment(env);
            peer.start(QStringLiteral(TALVOR_LIBICAL_PEER),
                       {"--from", "2025-02-01T00:00:00Z", "--to", "2025-05-01T00:00:00Z",
                        folder("cal/file.ics")});
            ASSERT_TRUE(peer.waitForFinished(30000));
            const QJsonObject report = QJsonDocument::fromJson(peer.readAllStandardOutput())
                                           .object()
                                           .value("cases")
                                           .toObject()
                                           .begin()
                                           ->toObject();
            EXPECT_TRUE(report.value("error").isNull())
                << report.value("error").toString().toStdString();
            EXPECT_EQ(report.value("events")
                          .toArray()
                          .at(0)
                          .toObject()
                          .value("occurrences")
                          .toArray()
                          .size(),
                      1);
        }
#endif
        for (const char* zone : {"Europe/Berlin", "Asia/Tokyo", "America/Los_Angeles"}) {
            SCOPED_TRACE(zone);
            clock.setZone(QTimeZone(zone));
            occurrences = store.events(from, to, {});
            EXPECT_EQ(occurrences.size(), 1u) << "the first day only";
        }
    }
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join('\n').toStdString();
}

// A look at a few days skips the files that cannot reach them; none that can is missed, in
// any shown zone: far east and west of the times written, series ended by a count, an UNTIL
// or never, dates before the start, moved occurrences, an end in another zone than its start.
TEST_F(CalendarStore, AShortLookMissesNoFileThatReachesIt) {
    const QByteArray files[] = {
        "UID:east\r\nDTSTART;TZID=Pacific/Kiritimati:20250101T020000\r\nDURATION:PT1H\r\n",
        "UID:floating\r\nDTSTART:20250115T233000\r\nDTEND:20250116T000000\r\n",
        "UID:days\r\nDTSTART;VALUE=DATE:20250131\r\nDTEND;VALUE=DATE:20250203\r\n",
        "UID:counted\r\nDTSTART:20250106T090000Z\r\nDURATION:PT30M\r\n"
        "RRULE:FREQ=WEEKLY;COUNT=5\r\n",
        "UID:until\r\nDTSTART:20250105T080000Z\r\nDURATION:PT30M\r\n"
        "RRULE:FREQ=DAILY;UNTIL=20250110T000000Z\r\n",
        "UID:early\r\nDTSTART:20250220T100000Z\r\nDURATION:PT1H\r\nRDATE:20241228T100000Z\r\n",
        "UID:endless\r\nDTSTART;VALUE=DATE:20241130\r\nRRULE:FREQ=MONTHLY\r\n",
        "UID:long\r\nDTSTART;TZID=Pacific/Pago_Pago:20250227T200000\r\nDURATION:P2D\r\n",
        "UID:flight\r\nDTSTART;TZID=Pacific/Kiritimati:20250120T060000\r\n"
        "DTEND;TZID=Pacific/Pago_Pago:20250119T100000\r\n",
    };
    int n = 0;
    for (const QByteArray& body : files) {
        writeFile(folder(QStringLiteral("cal/%1.ics").arg(++n)),
                  vevents("BEGIN:VEVENT\r\nSUMMARY:E\r\n" + body + "END:VEVENT\r\n"));
    }
    writeFile(folder("cal/moved.ics"),
              vevents("BEGIN:VEVENT\r\nUID:moved\r\nSUMMARY:E\r\nDTSTART:20250107T090000Z\r\n"
                      "DURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n"
                      "BEGIN:VEVENT\r\nUID:moved\r\nRECURRENCE-ID:20250114T090000Z\r\n"
                      "SUMMARY:E\r\nDTSTART:20250305T090000Z\r\nDURATION:PT1H\r\nEND:VEVENT\r\n"));
    const auto key = [](const StoreOccurrence& o) {
        return o.eventId.toStdString() + "@" + std::to_string(o.start.timeIntervalSince1970());
    };
    VdirCalendarStore store({root.path()});
    for (const char* zone : {"Europe/Berlin", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        SCOPED_TRACE(zone);
        clock.setZone(QTimeZone(zone));
        const std::vector<StoreOccurrence> all =
            store.events(berlin("2024-06-01T00:00:00"), berlin("2025-06-01T00:00:00"), {});
        ASSERT_GT(all.size(), 20u);
        for (Date day = berlin("2024-12-20T00:00:00"); day < berlin("2025-03-12T00:00:00");
             day = day.addingTimeInterval(86'400)) {
            const Date next = day.addingTimeInterval(86'400);
            std::set<std::string> expected;
            for (const StoreOccurrence& o : all) {
                if ((o.end > day || (o.end == o.start && o.start >= day)) && o.start < next) {
                    expected.insert(key(o));
                }
            }
            std::set<std::string> got;
            for (const StoreOccurrence& o : store.events(day, next, {})) {
                got.insert(key(o));
            }
            EXPECT_EQ(got, expected) << berlinText(day).toStdString();
        }
    }
    // Only the endless series is looked at in a summer after them all.
    const int64_t june =
        static_cast<int64_t>(berlin("2025-06-01T00:00:00").timeIntervalSince1970());
    for (const QString& name : QDir(folder("cal")).entryList({"*.ics"})) {
        const auto file = ParsedCalendarFile::read(folder("cal/") + name);
        const bool endless = file->data.events.front().uid == "endless";
        EXPECT_EQ(file->mayTouch(june, june + 30 * 86'400), endless) << name.toStdString();
    }
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join('\n').toStdString();
}

// What each file can touch is kept between runs: a later start reads only the files that can
// touch the dates asked for and shows the same; a file changed meanwhile, and anything of a
// damaged index, is not trusted. A file read logs a line here (it has a damaged part), so the
// log tells which were read.
TEST_F(CalendarStore, ALaterStartReadsOnlyTheFilesThatCanTouchTheDatesAsked) {
    const auto damagedEventOn = [](const char* uid, const char* start) {
        return vevents("BEGIN:VEVENT\r\nUID:" + QByteArray(uid) + "\r\nSUMMARY:" + uid +
                       "\r\nDTSTART:" + start +
                       "\r\nDURATION:PT1H\r\nEND:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nUID:nodate\r\nSUMMARY:No date\r\nEND:VEVENT\r\n");
    };
    writeFile(folder("home/march.ics"), damagedEventOn("March", "20250305T080000Z"));
    writeFile(folder("home/old.ics"), damagedEventOn("Old", "20200105T080000Z"));
    writeFile(folder("work/weekly.ics"),
              vevents("BEGIN:VEVENT\r\nUID:weekly\r\nSUMMARY:Weekly\r\nDTSTART:"
                      "20240102T080000Z\r\nRRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\n"));
    QTemporaryDir index;
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    // A start: what it shows of March, the files it read, and how many it keeps.
    struct Start {
        std::vector<std::string> shown;
        QStringList read;
        int kept = 0;
    };
    const auto start = [&] {
        log_->clear();
        VdirCalendarStore store({root.path()});
        store.setIndexFolder(index.path());
        Start out;
        out.shown = listed(store.events(from, to, {}));
        out.kept = store.keptFiles();
        for (const QString& line : logLines()) {
            out.read << QFileInfo(
                            line.section(QLatin1Char(':'), 1, 1).section(QLatin1Char(' '), -1))
                            .fileName();
        }
        out.read.sort();
        return out;
    };

    const Start first = start();
    ASSERT_EQ(first.shown.size(), 5u) << "March and four Tuesdays";
    EXPECT_EQ(first.read, QStringList({"march.ics", "old.ics"}));
    EXPECT_EQ(first.kept, 2) << "the contents of a file of other dates are not kept";
    ASSERT_EQ(QDir(index.path()).entryList(QDir::Files).size(), 2) << "one index a calendar";

    const Start later = start();
    EXPECT_EQ(later.shown, first.shown);
    EXPECT_EQ(later.read, QStringList({"march.ics"})) << "the file of 2020 is left unread";
    EXPECT_EQ(later.kept, 2);

    // Moved into March while the program was not running.
    writeFile(folder("home/old.ics"), damagedEventOn("Old, moved", "20250310T080000Z"));
    const Start afterEdit = start();
    EXPECT_EQ(afterEdit.shown.size(), 6u);
    EXPECT_EQ(afterEdit.read, QStringList({"march.ics", "old.ics"}));

    // A damaged or foreign index is read as none.
    for (const QString& name : QDir(index.path()).entryList(QDir::Files)) {
        writeFile(index.filePath(name), QByteArray("\x00\x00\xff\xff garbage", 12));
    }
    const Start afterDamage = start();
    EXPECT_EQ(afterDamage.shown, afterEdit.shown);
    EXPECT_EQ(afterDamage.read, QStringList({"march.ics", "old.ics"}));

    // The index of a calendar that went away goes at the next save.
    ASSERT_TRUE(QDir(folder("work")).removeRecursively());
    writeFile(folder("home/march.ics"), damagedEventOn("March, moved", "20250306T080000Z"));
    EXPECT_EQ(start().shown.size(), 2u);
    EXPECT_EQ(QDir(index.path()).entryList(QDir::Files).size(), 1);
}

// A file rewritten while the program was not running, at its old size and with its time set
// back (cp -p, rsync -t, a backup put back), is read again: its event shows in its new month.
TEST_F(CalendarStore, AFileRewrittenWithItsTimeSetBackIsReadAgain) {
    const QString path = folder("home/moved.ics");
    const auto eventOn = [](const QByteArray& day) {
        return vevents("BEGIN:VEVENT\r\nUID:moved\r\nSUMMARY:Moved\r\nDTSTART:" + day +
                       "T080000Z\r\nDURATION:PT1H\r\nEND:VEVENT\r\n");
    };
    writeFile(path, eventOn("20250305"));
    QTemporaryDir index;
    const auto shown = [&](const char* from, const char* to) {
        VdirCalendarStore store({root.path()});
        store.setIndexFolder(index.path());
        return listed(store.events(berlin(from), berlin(to), {}));
    };
    const std::vector<std::string> march = {"Moved 2025-03-05 09:00 - 2025-03-05 10:00"};
    ASSERT_EQ(shown("2025-03-01T00:00:00", "2025-04-01T00:00:00"), march);
    ASSERT_EQ(QDir(index.path()).entryList(QDir::Files).size(), 1);

    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    // Past the file system clock's grain: the rewrite's change time is a later one.
    const QString probe = root.filePath(QStringLiteral("probe"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            writeFile(probe, "x");
            struct stat st {};
            return ::stat(QFile::encodeName(probe).constData(), &st) == 0 &&
                   (st.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                    st.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
        },
        10000));
    writeFile(path, eventOn("20250605"));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    EXPECT_EQ(shown("2025-06-01T00:00:00", "2025-07-01T00:00:00"),
              std::vector<std::string>{"Moved 2025-06-05 10:00 - 2025-06-05 11:00"});
    EXPECT_TRUE(shown("2025-03-01T00:00:00", "2025-04-01T00:00:00").empty());
}

// A listing keeps every file's name in one block of its own: files going and coming, and a
// round through the index, leave each name, version and reach with its own file.
TEST(CalendarFolderListing, NamesAndReachesStayWithTheirFilesThroughChangesAndTheIndex) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("cal"));
    const QString index = dir.filePath(QStringLiteral("index"));
    const auto reachOf = [](const QString& name) {
        const int64_t n = qHash(name) % 100000;
        return CalendarReach{n, n + 3600};
    };
    std::set<QString> expected;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("event-%1.ics").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(folder + QLatin1Char('/') + name, QByteArray(1 + i, 'x'));
        expected.insert(name);
    }
    writeFile(folder + QStringLiteral("/.hidden.ics"), "x");
    writeFile(folder + QStringLiteral("/notes.txt"), "x");
    CalendarFolderListing listing = CalendarFolderListing::read(folder, QString());
    for (const ListedCalendarFile& file : listing.files()) {
        const QString name = listing.nameOf(file).toString();
        ASSERT_TRUE(listing.learn(name, file.version, reachOf(name)));
    }

    // Most go one by one (their names' room is taken back on the way), a few come, with
    // names of other scripts, and one is changed in place.
    for (int i = 0; i < 40; i += 4) {
        for (int j = i; j < i + 3; ++j) {
            const QString name = QStringLiteral("event-%1.ics").arg(j, 2, 10, QLatin1Char('0'));
            ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + name));
            listing.refresh(name);
            expected.erase(name);
        }
    }
    for (const QString& name : {QStringLiteral("Müller straße.ics"), QStringLiteral("日本.ics"),
                                QStringLiteral("a.ics"), QStringLiteral("zz-late.ics")}) {
        writeFile(folder + QLatin1Char('/') + name, "new");
        listing.refresh(name);
        expected.insert(name);
    }
    const QString changed = QStringLiteral("event-07.ics");
    writeFile(folder + QLatin1Char('/') + changed, "changed in place");
    listing.refresh(changed);

    const auto expectFiles = [&](const CalendarFolderListing& l, const char* when) {
        SCOPED_TRACE(when);
        std::vector<QString> names;
        for (const ListedCalendarFile& file : l.files()) {
            names.push_back(l.nameOf(file).toString());
            const QString name = names.back();
            const QFileInfo info(folder + QLatin1Char('/') + name);
            EXPECT_EQ(file.version.size, info.size()) << name.toStdString();
            const bool isNew = name == changed || !name.startsWith(QLatin1String("event-"));
            EXPECT_EQ(file.reach(), isNew ? std::nullopt : std::optional(reachOf(name)))
                << name.toStdString();
        }
        EXPECT_EQ(names, std::vector<QString>(expected.begin(), expected.end()));
        for (const QString& name : expected) {
            EXPECT_NE(const_cast<CalendarFolderListing&>(l).find(name), nullptr)
                << name.toStdString();
        }
        EXPECT_EQ(const_cast<CalendarFolderListing&>(l).find(QStringLiteral("event-00.ics")),
                  nullptr);
    };
    expectFiles(listing, "refreshed");
    ASSERT_TRUE(listing.save(index));
    expectFiles(CalendarFolderListing::read(folder, index), "listed again with the index");
}

// The index is a file of the user's cache, hence read as outside data: whatever it holds, cut
// anywhere or made by hand, what is shown from it is a set of whole entries it holds, each a
// name a file of that folder can have, each once, in order.
TEST(CalendarFolderListing, AnIndexCutOrForgedGivesOnlyWholeEntriesWithNamesAFileCanHave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("cal"));
    const QString index = dir.filePath(QStringLiteral("index"));
    struct Entry {
        QString name;
        CalendarFileVersion version{1'700'000'000'000'000'000, 10, 12345,
                                    1'700'000'000'000'000'000};
        CalendarReach reach{100, 200};
    };
    // Laid out as the program saves it; `count` as written, whatever the entries are.
    const auto indexOf = [&](const std::vector<Entry>& entries, const QString& of, quint32 count) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << quint32(0x54434932) << of << count;
        for (const Entry& e : entries) {
            out << e.name << e.version.modifiedNs << e.version.size << e.version.inode
                << e.version.changedNs << qint64(e.reach.from) << qint64(e.reach.to);
        }
        return bytes;
    };
    // As an earlier version saved it: no inode, no change time.
    const auto versionlessIndexOf = [&](const std::vector<Entry>& entries) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << quint32(0x54434931) << folder << quint32(entries.size());
        for (const Entry& e : entries) {
            out << e.name << e.version.modifiedNs << e.version.size << qint64(e.reach.from)
                << qint64(e.reach.to);
        }
        return bytes;
    };
    const auto shown = [&](const QByteArray& bytes) {
        writeFile(index, bytes);
        QStringList out;
        if (const auto listing = CalendarFolderListing::fromIndex(folder, index)) {
            EXPECT_TRUE(listing->provisional());
            for (const ListedCalendarFile& file : listing->files()) {
                out << listing->nameOf(file).toString();
                EXPECT_EQ(file.version.size, 10);
                EXPECT_EQ(file.reach(), std::optional(CalendarReach{100, 200}));
            }
        }
        return out;
    };

    // Cut at every byte: the entries before the cut, and nothing of the one cut.
    const std::vector<Entry> whole = {
        {QStringLiteral("Grüße 日本.ics")}, {QStringLiteral("a.ics")}, {QStringLiteral("z.ics")}};
    const QByteArray bytes = indexOf(whole, folder, 3);
    QStringList last;
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        const QStringList names = shown(bytes.left(cut));
        ASSERT_GE(names.size(), last.size()) << cut;
        ASSERT_EQ(names.mid(0, last.size()), last) << cut;
        last = names;
    }
    EXPECT_EQ(last, QStringList({"Grüße 日本.ics", "a.ics", "z.ics"}));

    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList names;
    };
    QByteArray oddName = indexOf({{QStringLiteral("b.ics")}}, folder, 1);
    oddName[oddName.size() - 48 - 10 - 1] = 9;  // the name's length in bytes: half a letter
    const std::vector<Case> cases = {
        {"another folder's", indexOf(whole, folder + QStringLiteral("-other"), 3), {}},
        {"more entries said than there are room for", indexOf(whole, folder, 1'000'000), {}},
        {"fewer said than there are", indexOf(whole, folder, 2), {"Grüße 日本.ics", "a.ics"}},
        {"a name of half a letter", oddName, {}},
        {"names no file of the folder has",
         indexOf({{QStringLiteral("../x.ics")},
                  {QStringLiteral(".hidden.ics")},
                  {QStringLiteral("notes.txt")},
                  {QStringLiteral(".ics")},
                  {QString()},
                  {QStringLiteral("nul\0.ics")},
                  {QStringLiteral("kept.ics")}},
                 folder, 7),
         {"kept.ics"}},
        {"out of order and twice",
         indexOf({{QStringLiteral("c.ics")}, {QStringLiteral("a.ics")}, {QStringLiteral("c.ics")}},
                 folder, 3),
         {"a.ics", "c.ics"}},
        {"of the layout without inodes",
         versionlessIndexOf(whole),
         {"Grüße 日本.ics", "a.ics", "z.ics"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(c.bytes), c.names) << c.what;
    }

    // A listing of the folder takes the reaches of an index out of order too.
    writeFile(folder + QStringLiteral("/a.ics"), "0123456789");
    writeFile(folder + QStringLiteral("/c.ics"), "0123456789");
    std::vector<Entry> listed;
    const CalendarFolderListing plain = CalendarFolderListing::read(folder, QString());
    for (const ListedCalendarFile& file : plain.files()) {
        listed.insert(listed.begin(), {plain.nameOf(file).toString(), file.version});
    }
    ASSERT_EQ(listed.size(), 2U);
    writeFile(index, indexOf(listed, folder, 2));
    const CalendarFolderListing withIndex = CalendarFolderListing::read(folder, index);
    ASSERT_EQ(withIndex.files().size(), 2U);
    for (const ListedCalendarFile& file : withIndex.files()) {
        EXPECT_EQ(file.reach(), std::optional(CalendarReach{100, 200}));
    }
    // Entries of the older layout say too little of a version: each file counts as changed.
    writeFile(index, versionlessIndexOf(listed));
    const CalendarFolderListing withVersionlessIndex = CalendarFolderListing::read(folder, index);
    ASSERT_EQ(withVersionlessIndex.files().size(), 2U);
    for (const ListedCalendarFile& file : withVersionlessIndex.files()) {
        EXPECT_EQ(file.reach(), std::nullopt);
    }
}

// A big folder is listed on a loading thread: the first look shows what is known without
// waiting on the listing, and `changed` brings the rest.
// A range of many files is worked out on a loading thread and answered from the event loop;
// an answer worked out from a file that changed meanwhile is dropped and the range worked out
// again, so the one answer given holds the file as it is now.
TEST_F(CalendarStore, ARangeIsAnsweredLaterAndNeverFromAFileChangedMeanwhile) {
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    writeFile(folder("home/series.ics"),
              vevents("BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:Weekly\r\nDTSTART:20250303T070000Z\r\n"
                      "RRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n"));
    auto dentist = [&](const char* summary, const char* start) {
        writeFile(folder("home/dentist.ics"),
                  vevents(QByteArray("BEGIN:VEVENT\r\nUID:d\r\nSUMMARY:") + summary +
                          "\r\nDTSTART:" + start + "\r\nEND:VEVENT\r\n"));
    };
    dentist("Dentist", "20250305T080000Z");
    VdirCalendarStore store({root.path()});
    store.setExpandsInBackground(true);  // else only a range of many files
    std::vector<std::vector<std::string>> answers;
    QObject asker;
    auto ask = [&] {
        store.requestEvents(from, to, {}, &asker, [&](std::vector<StoreOccurrence> list) {
            answers.push_back(listed(list));
        });
    };
    ask();
    EXPECT_TRUE(answers.empty()) << "answered from the event loop, not within the call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 5000));
    EXPECT_EQ(answers, std::vector<std::vector<std::string>>{listed(store.events(from, to, {}))});
    ASSERT_EQ(answers.front().size(), 4u);

    answers.clear();
    ask();
    dentist("Dentist, moved", "20250306T080000Z");
    // Another look at the calendars (the reminders', say) sees the change before the answer
    // worked out from the old file is back.
    store.events(from, to, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{{
                           "Weekly 2025-03-03 08:00 - 2025-03-03 08:00",
                           "Dentist, moved 2025-03-06 09:00 - 2025-03-06 09:00",
                           "Weekly 2025-03-10 08:00 - 2025-03-10 08:00",
                           "Weekly 2025-03-17 08:00 - 2025-03-17 08:00",
                       }}));

    // A store that goes with a range in hand ends its work and answers nothing.
    auto gone = std::make_unique<VdirCalendarStore>(QStringList{root.path()});
    gone->setExpandsInBackground(true);
    gone->requestEvents(from, to, {}, &asker, [&](std::vector<StoreOccurrence>) { FAIL(); });
    gone.reset();
    QTest::qWait(50);
}

// A range of hundreds of files is worked out in parts on several threads and put together:
// in the order one pass over the files gives, events of one start too.
TEST_F(CalendarStore, ARangeWorkedOutInPartsComesAsOnePassGivesIt) {
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    std::vector<std::pair<QByteArray, QString>> byStart;  // in the order of the files
    for (int i = 0; i < 600; ++i) {
        // Thirty starts between them, so that most share theirs with files of other parts.
        const QByteArray start = QStringLiteral("202503%1T%2%3000Z")
                                     .arg(1 + i % 10, 2, 10, QLatin1Char('0'))
                                     .arg(8 + i % 3, 2, 10, QLatin1Char('0'))
                                     .arg(i % 2 == 0 ? "00" : "30")
                                     .toLatin1();
        const QString title = QStringLiteral("E%1").arg(i);
        writeFile(folder(QStringLiteral("home/e%1.ics").arg(i, 3, 10, QLatin1Char('0'))),
                  vevents("BEGIN:VEVENT\r\nUID:" + title.toLatin1() + "\r\nSUMMARY:" +
                          title.toLatin1() + "\r\nDTSTART:" + start + "\r\nEND:VEVENT\r\n"));
        byStart.emplace_back(start, title);
    }
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList expected;
    for (const auto& [start, title] : byStart) {
        expected << title;
    }
    const auto titles = [](const std::vector<StoreOccurrence>& list) {
        QStringList out;
        for (const StoreOccurrence& o : list) {
            out << o.title;
        }
        return out;
    };

    VdirCalendarStore store({root.path()});
    store.setExpandsInBackground(true);
    store.events(from, to, {});  // starts the load
    store.waitUntilLoaded();
    EXPECT_EQ(titles(store.events(from, to, {})), expected) << "at once";
    std::optional<QStringList> inParts;
    QObject asker;
    store.requestEvents(from, to, {}, &asker,
                        [&](const std::vector<StoreOccurrence>& list) { inParts = titles(list); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return inParts.has_value(); }, 5000));
    EXPECT_EQ(*inParts, expected) << "in parts";
}

// A first look at more files than are handed to the loading threads in one pass gets them all
// read over the next passes, for every range asked for meanwhile, shows meanwhile what the
// other calendars have read, and leaves nothing to hand over once the store stops loading.
TEST_F(CalendarStore, FilesHandedOverInPassesAreAllRead) {
    for (int i = 0; i < 60; ++i) {
        const QByteArray month = i % 3 == 0 ? "04" : "03";
        writeFile(folder(i % 2 == 0 ? "home" : "work") + QStringLiteral("/e%1.ics").arg(i),
                  vevents("BEGIN:VEVENT\r\nUID:u" + QByteArray::number(i) +
                          "\r\nSUMMARY:E\r\nDTSTART:2025" + month + "1" +
                          QByteArray::number(i % 10) + "T100000Z\r\nEND:VEVENT\r\n"));
    }
    const Date march = berlin("2025-03-01T00:00:00");
    const Date april = berlin("2025-04-01T00:00:00");
    const Date may = berlin("2025-05-01T00:00:00");

    VdirCalendarStore store({root.path()});
    store.setReadsInBackground(true);
    store.setReadJobsPerPass(7);
    store.events(march, april, {});
    store.events(april, may, {});
    EXPECT_TRUE(store.loading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.loading(); }, 10000));
    EXPECT_EQ(store.events(march, april, {}).size(), 40u);
    EXPECT_EQ(store.events(april, may, {}).size(), 20u);

    // "work" read whole first; then "home", listed before it, has more to read than a pass.
    VdirCalendarStore partly({root.path()});
    partly.setReadsInBackground(true);
    partly.setReadJobsPerPass(7);
    const QString work = QDir::cleanPath(folder("work"));
    partly.events(march, may, {work});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !partly.loading(); }, 10000));
    EXPECT_EQ(partly.events(march, may, {}).size(), 30u) << "work's events, while home is read";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !partly.loading(); }, 10000));
    EXPECT_EQ(partly.events(march, may, {}).size(), 60u);

    VdirCalendarStore stopped({root.path()});
    stopped.setReadsInBackground(true);
    stopped.setReadJobsPerPass(7);
    stopped.events(march, may, {});
    stopped.stopLoading();
    QCoreApplication::processEvents();
    EXPECT_FALSE(stopped.loading());
}

// A range of a few thousand files is shared out between the loading threads, and comes back
// as one pass over the files gives it (occurrences at the same start in the files' order).
TEST_F(CalendarStore, ARangeSharedOutBetweenThreadsComesBackAsOnePassGivesIt) {
    for (int i = 0; i < 2500; ++i) {
        writeFile(
            folder(i % 2 == 0 ? "home" : "work") +
                QStringLiteral("/e%1.ics").arg(i, 4, 10, QLatin1Char('0')),
            vevents("BEGIN:VEVENT\r\nUID:u" + QByteArray::number(i) + "\r\nSUMMARY:E" +
                    QByteArray::number(i) + "\r\nDTSTART:202503" + QByteArray::number(10 + i % 3) +
                    "T0" + QByteArray::number(i % 4) + "0000Z\r\nEND:VEVENT\r\n"));
    }
    VdirCalendarStore store({root.path()});
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    store.events(from, to, {});  // so many are read in the background
    store.waitUntilLoaded();
    const std::vector<std::string> onePass = listed(store.events(from, to, {}));
    ASSERT_EQ(onePass.size(), 2500u);
    std::optional<std::vector<std::string>> answer;
    QObject asker;
    store.requestEvents(from, to, {}, &asker,
                        [&](std::vector<StoreOccurrence> list) { answer = listed(list); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(*answer, onePass);
}

TEST_F(CalendarStore, AMonthReadAheadIsWholeAtItsFirstAsk) {
    constexpr int kFiles = 3000;  // a folder listed in the background
    writeMarchAndJune(QStringLiteral("big"), kFiles);
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    VdirCalendarStore store({root.path()});
    store.readAhead(from, to, {});
    while (store.loading()) {
        store.waitUntilLoaded();
    }
    EXPECT_EQ(store.keptFiles(), kFiles / 2) << "March's files, not June's";
    QSignalSpy changed(&store, &platform::CalendarStore::changed);
    EXPECT_EQ(store.events(from, to, {}).size(), size_t{kFiles / 2});
    EXPECT_FALSE(store.loading()) << "nothing left to read at the ask";
    EXPECT_TRUE(changed.isEmpty());

    store.stopLoading();
    store.readAhead(berlin("2025-06-01T00:00:00"), berlin("2025-07-01T00:00:00"), {});
    EXPECT_FALSE(store.loading()) << "nothing is read once the application ends";
}

TEST_F(CalendarStore, AMonthReadAheadIsKeptUntilAWindowAsksForIt) {
    writeMarchAndJune(QStringLiteral("home"), 40);
    const Date march = berlin("2025-03-01T00:00:00");
    const Date april = berlin("2025-04-01T00:00:00");
    const Date june = berlin("2025-06-01T00:00:00");
    const Date july = berlin("2025-07-01T00:00:00");
    VdirCalendarStore store({root.path()});
    store.setLooksKeptFor(std::chrono::milliseconds(20));
    store.readAhead(march, april, {});
    EXPECT_EQ(store.keptFiles(), 20);
    // Long after, the reminders look at other dates (every hour, after each change).
    QTest::qWait(60);
    EXPECT_EQ(store.events(june, july, {}).size(), 20u);
    EXPECT_EQ(store.keptFiles(), 40) << "March is still kept for the window that opens on it";

    std::optional<size_t> answered;
    QObject window;
    store.requestEvents(march, april, {}, &window,
                        [&](std::vector<StoreOccurrence> list) { answered = list.size(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 5000));
    EXPECT_EQ(*answered, 20u);
    // Asked for, it is kept as any other range: for a while after its last look.
    QTest::qWait(60);
    EXPECT_EQ(store.events(june, july, {}).size(), 20u);
    EXPECT_EQ(store.keptFiles(), 20) << "March's contents went";
}

TEST_F(CalendarStore, ABigFolderIsListedInTheBackground) {
    constexpr int kFiles = 3000;
    writeMarchAndJune(QStringLiteral("big"), kFiles);
    QTemporaryDir index;
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    {
        VdirCalendarStore first({root.path()});
        first.setIndexFolder(index.path());
        // As the windows do: asked again at each change until all is in.
        while (first.events(from, to, {}).size() < size_t{kFiles / 2} && first.loading()) {
            first.waitUntilLoaded();
        }
        EXPECT_EQ(first.events(from, to, {}).size(), size_t{kFiles / 2});
        // A store kept for the process is never destroyed: the end of its loading, as the
        // application ends, keeps what was learnt.
        first.stopLoading();
        EXPECT_EQ(QDir(index.path()).entryList(QDir::Files).size(), 1);
    }
    VdirCalendarStore later({root.path()});
    later.setIndexFolder(index.path());
    QSignalSpy changed(&later, &platform::CalendarStore::changed);
    EXPECT_TRUE(later.events(from, to, {}).empty());
    EXPECT_TRUE(later.loading());
    later.waitUntilLoaded();
    EXPECT_FALSE(changed.isEmpty());
    // The listing in, the windows ask again: the month's files are read.
    later.events(from, to, {});
    later.waitUntilLoaded();
    EXPECT_EQ(later.events(from, to, {}).size(), size_t{kFiles / 2});
    EXPECT_EQ(later.keptFiles(), kFiles / 2) << "June's files were not read";

    // A file added is taken into the listing as it is reported.
    changed.clear();
    writeFile(folder("big/added.ics"),
              vevents("BEGIN:VEVENT\r\nUID:added\r\nSUMMARY:Added\r\nDTSTART:"
                      "20250306T080000Z\r\nEND:VEVENT\r\n"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(later.events(from, to, {}).size(), size_t{kFiles / 2 + 1});
    EXPECT_FALSE(later.loading()) << "the folder is not listed again for one file";

    // The to-dos read every file, here before the folder's listing is in: what they read
    // shows in its months once it is.
    VdirCalendarStore withTasks({root.path()});
    EXPECT_TRUE(withTasks.events(from, to, {}).empty());
    EXPECT_TRUE(withTasks.todos({}).empty());
    while (withTasks.events(from, to, {}).size() < size_t{kFiles / 2 + 1} && withTasks.loading()) {
        withTasks.waitUntilLoaded();
    }
    EXPECT_EQ(withTasks.events(from, to, {}).size(), size_t{kFiles / 2 + 1});
}

// A later start reads the files of the month shown as the last run left them while the big
// folder is listed, and the listing then brings what changed meanwhile: a file gone, one moved
// out of the month, one moved in, one edited, one new.
TEST_F(CalendarStore, ALaterStartShowsWhatTheLastRunKnewAndThenWhatChanged) {
    constexpr int kFiles = 3000;
    const auto eventIn = [](const QByteArray& uid, const char* month) {
        return vevents("BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART:2025" +
                       month + "05T080000Z\r\nEND:VEVENT\r\n");
    };
    for (int i = 0; i < kFiles; ++i) {
        writeFile(folder(QStringLiteral("big/e%1.ics").arg(i)),
                  eventIn("e" + QByteArray::number(i), i % 2 == 0 ? "03" : "06"));
    }
    QTemporaryDir index;
    const Date from = berlin("2025-03-01T00:00:00");
    const Date to = berlin("2025-04-01T00:00:00");
    const auto marchTitles = [&](VdirCalendarStore& store) {
        // As the windows do: asked again at each change until all is in.
        for (int round = 0; round < 100; ++round) {
            store.events(from, to, {});
            if (!store.loading()) {
                break;
            }
            store.waitUntilLoaded();
        }
        std::set<QString> titles;
        for (const StoreOccurrence& o : store.events(from, to, {})) {
            titles.insert(o.title);
        }
        return titles;
    };
    {
        VdirCalendarStore first({root.path()});
        first.setIndexFolder(index.path());
        first.events(from, to, {});
        EXPECT_EQ(marchTitles(first).size(), size_t{kFiles / 2});
        first.stopLoading();
    }
    ASSERT_TRUE(QFile::remove(folder("big/e0.ics")));
    writeFile(folder("big/e2.ics"), eventIn("e2 moved to June", "06"));
    writeFile(folder("big/e1.ics"), eventIn("e1 moved to March", "03"));
    writeFile(folder("big/e4.ics"), eventIn("e4 edited", "03"));
    writeFile(folder("big/new.ics"), eventIn("new", "03"));

    std::set<QString> expected;
    for (int i = 6; i < kFiles; i += 2) {
        expected.insert(QStringLiteral("e%1").arg(i));
    }
    expected.insert(QStringLiteral("e4 edited"));
    expected.insert(QStringLiteral("e1 moved to March"));
    expected.insert(QStringLiteral("new"));
    // The last starts only lose a file, or find one edited: nothing is read after their
    // listings, and still the index they leave knows what changed.
    for (const char* start :
         {"the start after the changes", "the start after a removal", "the start after an edit"}) {
        SCOPED_TRACE(start);
        if (start == std::string("the start after a removal")) {
            ASSERT_TRUE(QFile::remove(folder("big/e6.ics")));
            expected.erase(QStringLiteral("e6"));
        }
        if (start == std::string("the start after an edit")) {
            writeFile(folder("big/e8.ics"), eventIn("e8 moved to June", "06"));
            expected.erase(QStringLiteral("e8"));
        }
        log_->clear();
        VdirCalendarStore later({root.path()});
        later.setIndexFolder(index.path());
        // As the windows do: each change brings a new look at the month.
        QObject::connect(&later, &platform::CalendarStore::changed,
                         [&] { later.events(from, to, {}); });
        later.events(from, to, {});
        EXPECT_EQ(marchTitles(later), expected);
        EXPECT_EQ(later.keptFiles(), static_cast<int>(expected.size())) << "June's are not kept";
        EXPECT_TRUE(logLines().isEmpty())
            << "a file gone since is no news: " << logLines().join(QLatin1Char('\n')).toStdString();
        later.stopLoading();
        // What the next start begins with: the folder as it is now.
        std::optional<CalendarFolderListing> kept = CalendarFolderListing::fromIndex(
            folder("big"), CalendarFolderListing::indexPathOf(index.path(), folder("big")));
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->find(QStringLiteral("e0.ics")), nullptr);
        EXPECT_EQ(kept->find(QStringLiteral("e6.ics")) != nullptr,
                  start == std::string("the start after the changes"));
        ASSERT_NE(kept->find(QStringLiteral("new.ics")), nullptr);
        const std::optional<CalendarReach> moved = kept->find(QStringLiteral("e2.ics"))->reach();
        ASSERT_TRUE(moved.has_value());
        const auto unix = [](Date d) { return static_cast<int64_t>(d.timeIntervalSince1970()); };
        EXPECT_FALSE(moved->touches(unix(from), unix(to))) << "e2 lies in June now";
        if (start == std::string("the start after an edit")) {
            const std::optional<CalendarReach> edited =
                kept->find(QStringLiteral("e8.ics"))->reach();
            ASSERT_TRUE(edited.has_value());
            EXPECT_FALSE(edited->touches(unix(from), unix(to))) << "e8 lies in June now";
        }
    }
}

}  // namespace
}  // namespace talvor

namespace talvor {
namespace {

int threadsOfThisProcess() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// `count` files of one event each in `dir`, as jobs ticketed by their number.
std::vector<CalendarFileLoader::Job> oneEventFiles(const QTemporaryDir& dir, int count) {
    std::vector<CalendarFileLoader::Job> jobs;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("e%1.ics").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            break;
        }
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x" +
                   QByteArray::number(i) +
                   "\r\nDTSTART:20261211T100000Z\r\nSUMMARY:s\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        jobs.push_back({path, static_cast<quint64>(i), std::nullopt});
    }
    return jobs;
}

}  // namespace

// The loader is made at start-up for every user, most with no calendar files: it starts its
// threads with the first files to read, and reads each file it is given once.
TEST(CalendarFileLoaderThreads, StartWithTheFirstFilesAndReadEachOnce) {
    const int before = threadsOfThisProcess();
    CalendarFileLoader loader;
    EXPECT_LE(threadsOfThisProcess(), before);

    QTemporaryDir dir;
    const std::vector<CalendarFileLoader::Job> jobs = oneEventFiles(dir, 12);
    ASSERT_EQ(jobs.size(), 12U);
    std::vector<quint64> tickets;
    QObject::connect(&loader, &CalendarFileLoader::loaded,
                     [&](const std::vector<CalendarFileLoader::Result>& batch) {
                         for (const auto& r : batch) {
                             EXPECT_EQ(r.file->data.events.size(), 1U);
                             tickets.push_back(r.job.ticket);
                         }
                     });
    loader.load(jobs);
    EXPECT_GT(threadsOfThisProcess(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tickets.size() >= jobs.size(); }, 5000));
    std::sort(tickets.begin(), tickets.end());
    EXPECT_EQ(tickets, (std::vector<quint64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // A second round while the workers wait is read by them.
    loader.load({jobs.front()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tickets.size() == jobs.size() + 1; }, 5000));
}

// A folder to list (thousands of files looked at) waits behind the files to read, which are
// what a month shown from the index waits for; files to read that come while a folder is being
// listed are read in the middle of it. One thread, so that the order is the one taken.
TEST(CalendarFileLoaderThreads, AFolderToListNeverHoldsUpTheFilesToRead) {
    // What a task holding the thread waits on: alive until the loader's threads are joined.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    CalendarFileLoader loader;
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);

    QTemporaryDir dir;
    const std::vector<CalendarFileLoader::Job> files = oneEventFiles(dir, 600);
    ASSERT_EQ(files.size(), 600U);
    std::vector<quint64> tickets;
    QObject::connect(&loader, &CalendarFileLoader::loaded,
                     [&](const std::vector<CalendarFileLoader::Result>& batch) {
                         for (const auto& r : batch) {
                             tickets.push_back(r.job.ticket);
                             if (r.listing) {
                                 EXPECT_EQ(r.listing->files().size(), 600U);
                             }
                         }
                     });
    std::vector<CalendarFileLoader::Job> jobs(files.begin(), files.begin() + 20);
    jobs.insert(jobs.begin() + 5, {dir.path(), 1000, QString()});
    loader.load(jobs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tickets.size() >= jobs.size(); }, 5000));
    EXPECT_EQ(tickets.back(), 1000U) << "listed behind the files";

    // The thread held by a task while two folders are put ahead of five files to read.
    tickets.clear();
    loader.run([&]() -> CalendarFileLoader::Finish {
        held = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {};
    });
    // Taken: no task waits, so no thread is added for what comes next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 5000));
    loader.list({dir.path(), 2000, QString()});
    loader.list({dir.path(), 2001, QString()});  // put first: listed first
    loader.load({files.begin() + 20, files.begin() + 25});
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return tickets.size() >= 7; }, 5000));
    EXPECT_EQ(tickets, (std::vector<quint64>{20, 21, 22, 23, 24, 2001, 2000}))
        << "the files read in the middle of the first listing, past the second";
}

// The workers' batches come in together; a slow owner takes them a slice at a time, its
// event loop (a click, a redraw) running in between, and still gets every file once.
TEST(CalendarFileLoaderThreads, AHugeLoadIsHandedOverWithTheLoopRunningBetween) {
    QTemporaryDir dir;
    const std::vector<CalendarFileLoader::Job> jobs = oneEventFiles(dir, 2000);
    ASSERT_EQ(jobs.size(), 2000U);
    CalendarFileLoader loader;
    std::vector<quint64> tickets;
    std::optional<size_t> takenWhenTheLoopRan;
    QObject::connect(&loader, &CalendarFileLoader::loaded,
                     [&](const std::vector<CalendarFileLoader::Result>& batch) {
                         if (tickets.empty()) {
                             QTimer::singleShot(0, [&] { takenWhenTheLoopRan = tickets.size(); });
                         }
                         for (const auto& r : batch) {
                             tickets.push_back(r.job.ticket);
                         }
                         std::this_thread::sleep_for(std::chrono::milliseconds(4));
                     });
    loader.load(jobs);
    // Whatever the workers have read by then waits for the loop all at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tickets.size() >= jobs.size(); }, 20000));
    ASSERT_TRUE(takenWhenTheLoopRan.has_value());
    EXPECT_LT(*takenWhenTheLoopRan, jobs.size());
    std::sort(tickets.begin(), tickets.end());
    EXPECT_EQ(std::adjacent_find(tickets.begin(), tickets.end()), tickets.end());
    EXPECT_EQ(tickets.size(), jobs.size());
}

// A receiver may wait in an event loop of its own (a store's waitUntilLoaded called by one who
// hears its news): the rest of the load reaches it there.
TEST(CalendarFileLoaderThreads, AReceiverWaitingInItsOwnLoopGetsTheRest) {
    QTemporaryDir dir;
    const std::vector<CalendarFileLoader::Job> jobs = oneEventFiles(dir, 2000);
    ASSERT_EQ(jobs.size(), 2000U);
    CalendarFileLoader loader;
    size_t taken = 0;
    bool waited = false;
    bool allCameWhileWaiting = false;
    QObject::connect(&loader, &CalendarFileLoader::loaded,
                     [&](const std::vector<CalendarFileLoader::Result>& batch) {
                         taken += batch.size();
                         if (!std::exchange(waited, true)) {
                             allCameWhileWaiting =
                                 QTest::qWaitFor([&] { return taken >= jobs.size(); }, 20000);
                         }
                     });
    loader.load(jobs);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return waited; }, 20000));
    EXPECT_TRUE(allCameWhileWaiting);
    EXPECT_EQ(taken, jobs.size());
}

// A folder with an index comes back as the index says it was (what the last run knew of each
// file), without being listed; with none, as it is.
TEST(CalendarFileLoaderThreads, AFolderWithAnIndexComesAsItWasWithoutOneAsItIs) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cal"));
    const QString index = dir.filePath(QStringLiteral("index"));
    QDir().mkpath(folder);
    const auto write = [&](const QString& name) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    for (const QString& name : {QStringLiteral("a.ics"), QStringLiteral("b.ics")}) {
        write(name);
    }
    CalendarFolderListing saved = CalendarFolderListing::read(folder, QString());
    for (const ListedCalendarFile& file : saved.files()) {
        ASSERT_TRUE(saved.learn(saved.nameOf(file), file.version, {10, 20}));
    }
    ASSERT_TRUE(saved.save(index));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/a.ics")));
    write(QStringLiteral("c.ics"));

    CalendarFileLoader loader;
    std::vector<std::shared_ptr<CalendarFolderListing>> listings;
    QObject::connect(&loader, &CalendarFileLoader::loaded,
                     [&](const std::vector<CalendarFileLoader::Result>& batch) {
                         for (const auto& r : batch) {
                             EXPECT_EQ(r.job.ticket, 7U);
                             listings.push_back(r.listing);
                         }
                     });
    const auto described = [](const CalendarFolderListing& l) {
        QStringList out;
        for (const ListedCalendarFile& file : l.files()) {
            out << l.nameOf(file).toString() +
                       (file.reach() ? QStringLiteral(" known") : QStringLiteral(" unknown"));
        }
        return out;
    };
    struct Case {
        const char* name;
        QString index;
        bool provisional;
        QStringList files;
    };
    const std::vector<Case> cases = {
        {"its index", index, true, {"a.ics known", "b.ics known"}},
        {"no index asked for", QString(), false, {"b.ics unknown", "c.ics unknown"}},
        {"an index missing",
         dir.filePath(QStringLiteral("none")),
         false,
         {"b.ics unknown", "c.ics unknown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listings.clear();
        loader.list({folder, 7, c.index});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !listings.empty(); }, 5000));
        QTest::qWait(50);
        ASSERT_EQ(listings.size(), 1U);
        EXPECT_EQ(listings[0]->provisional(), c.provisional);
        EXPECT_EQ(described(*listings[0]), c.files);
    }
}

}  // namespace talvor
