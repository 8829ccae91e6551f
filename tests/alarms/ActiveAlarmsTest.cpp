/*
 * Checks how the active alarms stored in the defaults are restored at launch and saved afterwards.
 * Each test archives alarms under keys::AcitveAlarmsStoredKey, sets the fake clock, and
 * relaunches, which builds a fresh alarm clock and restores into it. The assertions cover which
 * alarms are kept, dropped or redated, their order, how many synchronizes happen, how unreadable
 * archives are set aside and reported, and how a side file holds alarms the settings store could
 * not take until a later write succeeds. defaults_, clock_, store() and controller_ come from
 * AlarmsTest.
 */
#include "AlarmsTestSupport.h"

#include "alarms/ActiveAlarms.h"
#include "alarms/AlarmsKeys.h"
#include "alarms/SavedAlarms.h"
#include "alarms/UsersNotificationManager.h"
#include "platform/Paths.h"
#include "platform/PreferenceStore.h"
#include "platform/Preferences.h"
#include "platform/PropertyList.h"
#include "support/KeptAsideCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <bit>
#include <limits>

namespace talvor::test {
namespace {

class alarmsActive : public AlarmsTest {
  protected:
    // Replaces the whole stored value with the archive of the given list; nothing is synchronized
    // here.
    void archive(const AlarmList& alarms) {
        defaults_.setObject(QVariant(archivedAlarms(alarms)), keys::AcitveAlarmsStoredKey);
    }

    // What the next launch finds: a fresh alarm clock, restored.
    const AlarmList& relaunch() {
        // Builds the new clock first so that the restore fills it rather than the previous one.
        // The returned reference lives in that clock and is only good until the next
        // makeAlarmClock.
        makeAlarmClock();
        restoreActiveAlarms();
        return alarmClock().allAlarms();
    }
};

// Flags Monday first, as the record lists them.
std::shared_ptr<Alarm> weekdayAlarm(Date time, const char* flags, bool keptForever) {
    auto a = Alarm::initWithTime(time, QStringLiteral("weekday"));
    // Row 2 is the kind the tests treat as weekday alarms. The run time starts equal to the due
    // time, and the case loop checks that the restore keeps the two equal.
    a->setSelRowNo(2);
    a->setRunTime(time);
    // Needs at least seven characters; any character other than 'x' leaves the day off.
    a->setIsRunOnMon(flags[0] == 'x');
    a->setIsRunOnTue(flags[1] == 'x');
    a->setIsRunOnWed(flags[2] == 'x');
    a->setIsRunOnThu(flags[3] == 'x');
    a->setIsRunOnFri(flags[4] == 'x');
    a->setIsRunOnSat(flags[5] == 'x');
    a->setIsRunOnSun(flags[6] == 'x');
    a->setShouldUseForever(keptForever);
    return a;
}

QString flagsOf(const Alarm& a) {
    // Uses the same Monday-first order as weekdayAlarm, so the flags string round-trips.
    QString f;
    for (bool on : {a.isRunOnMon(), a.isRunOnTue(), a.isRunOnWed(), a.isRunOnThu(), a.isRunOnFri(),
                    a.isRunOnSat(), a.isRunOnSun()}) {
        f += on ? QLatin1Char('x') : QLatin1Char('.');
    }
    return f;
}

TEST_F(alarmsActive, RestoringKeepsDropsOrRedatesEachAlarm) {
    struct Case {
        const char* name;
        const char* locale;
        const char* launchedAt;
        std::function<std::shared_ptr<Alarm>()> make;
        bool kept;
        const char* time;   // the due time afterwards
        const char* flags;  // the weekday flags afterwards
    };
    // Worked example, Monday and Thursday: due Monday 07:00 and launched Wednesday 09:00, the
    // alarm is not kept forever, so Monday's flag goes and the next flagged day gives Thursday
    // 03-07 at 07:00. For the 60-minute relative alarm, a start of 09:25 plus 60 minutes is 10:25,
    // still ahead of a 10:00 launch.
    const std::vector<Case> cases = {
        {"a relative alarm that passed is gone", "en_US", "2024-03-04T12:00:00",
         [] { return relativeAlarm(30, true, at("2024-03-04T09:00:00")); }, false, "", ""},
        {"a date alarm that passed is gone", "en_US", "2024-03-04T12:00:00",
         [] { return dateAlarm(at("2024-03-04T09:00:00")); }, false, "", ""},
        {"a future date alarm stays as it was", "en_US", "2024-03-04T08:00:00",
         [] { return dateAlarm(at("2024-03-04T09:00:00")); }, true, "2024-03-04T09:00:00",
         "......."},
        {"a future weekday alarm stays as it was", "en_US", "2024-03-04T06:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), "x......", false); }, true,
         "2024-03-04T07:00:00", "x......"},
        {"a passed weekday alarm without days is gone", "en_US", "2024-03-04T09:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), ".......", true); }, false, "", ""},
        {"Monday only, missed on a Monday: its only day is gone, so is the alarm", "en_US",
         "2024-03-04T09:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), "x......", false); }, false, "", ""},
        {"missed on Monday, launched on Tuesday before its time: Monday's flag goes, today's "
         "ring stays",
         "en_US", "2024-03-05T06:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), "xx.....", false); }, true,
         "2024-03-05T07:00:00", ".x....."},
        {"missed on Monday, launched on Wednesday: Monday's flag goes, Thursday next", "en_US",
         "2024-03-06T09:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), "x..x...", false); }, true,
         "2024-03-07T07:00:00", "...x..."},
        {"a 60-minute alarm started 35 minutes before a relaunch is due 25 minutes after it",
         "en_US", "2024-03-04T10:00:00",
         [] { return relativeAlarm(60, true, at("2024-03-04T09:25:00")); }, true,
         "2024-03-04T10:25:00", "......."},
        {"a snoozed date alarm keeps its snooze", "en_US", "2024-03-04T10:00:00",
         [] {
             // The expected 10:05 is 09:50 plus 15, which is still after the 10:00 launch, so the
             // snooze survives.
             auto a = dateAlarm(at("2024-03-04T09:50:00"));
             a->snooze(15);
             return a;
         },
         true, "2024-03-04T10:05:00", "......."},
        {"a snoozed every-day alarm keeps its snooze, today", "en_US", "2024-03-04T10:00:00",
         [] {
             auto a = dateAlarm(at("2024-03-04T09:50:00"), true);
             a->snooze(15);
             return a;
         },
         true, "2024-03-04T10:05:00", "......."},
        {"an every-day alarm whose snooze ended while closed moves to tomorrow", "en_US",
         "2024-03-04T10:00:00",
         [] {
             // Snoozed from 09:30 to 09:40, which has passed by 10:00, so the alarm falls back to
             // its own 09:30 on the next day.
             auto a = dateAlarm(at("2024-03-04T09:30:00"), true);
             a->snooze(10);
             return a;
         },
         true, "2024-03-05T09:30:00", "......."},
        {"a snoozed weekday alarm keeps its snooze, and its hour for the next day", "en_US",
         "2024-03-04T07:06:00",
         [] {
             auto a = weekdayAlarm(at("2024-03-04T07:00:00"), "xx.....", true);
             a->snooze(10);
             return a;
         },
         true, "2024-03-04T07:10:00", "xx....."},
        {"snoozed past midnight and missed: the day it was due loses its flag", "en_US",
         "2024-03-05T09:00:00",
         [] {
             // Due Monday 23:55, the snooze makes it Tuesday 00:05, which is missed by the Tuesday
             // 09:00 launch. Monday's flag goes, and Wednesday, the next flagged day, gets the
             // original 23:55.
             auto a = weekdayAlarm(at("2024-03-04T23:55:00"), "x.x....", false);
             a->snooze(10);
             return a;
         },
         true, "2024-03-06T23:55:00", "..x...."},
        {"a repeating relative alarm skips the intervals missed while closed", "en_US",
         "2024-03-04T12:10:00",
         [] {
             // Started 09:00 at 30-minute steps: 09:30 through 12:00 passed while closed, so at
             // 12:10 the next step is 12:30.
             auto a = relativeAlarm(30, true, at("2024-03-04T09:00:00"));
             a->setShouldRepeat(true);
             return a;
         },
         true, "2024-03-04T12:30:00", "......."},
        {"an every-day alarm missed while closed moves to tomorrow", "en_US", "2024-03-04T09:00:00",
         [] { return dateAlarm(at("2024-03-04T07:00:00"), true); }, true, "2024-03-05T07:00:00",
         "......."},
        {"an every-day alarm missed for days moves to its next time to come", "en_US",
         "2024-03-04T06:00:00", [] { return dateAlarm(at("2024-03-01T07:00:00"), true); }, true,
         "2024-03-04T07:00:00", "......."},
        {"Monday only, kept forever: next Monday", "en_US", "2024-03-04T09:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), "x......", true); }, true,
         "2024-03-11T07:00:00", "x......"},
        {"Monday and Thursday, on a Monday: Thursday", "en_US", "2024-03-04T09:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), "x..x...", false); }, true,
         "2024-03-07T07:00:00", "...x..."},
        {"on a Sunday the search starts with Monday", "en_US", "2024-03-10T09:00:00",
         [] { return weekdayAlarm(at("2024-03-03T07:15:00"), "x.....x", true); }, true,
         "2024-03-11T07:15:00", "x.....x"},
        {"Sunday only, kept forever, on a Sunday: a week on", "en_US", "2024-03-10T09:00:00",
         [] { return weekdayAlarm(at("2024-03-03T07:15:00"), "......x", true); }, true,
         "2024-03-17T07:15:00", "......x"},
        {"missed for a week: the day after today", "en_US", "2024-03-13T09:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), "x...x..", true); }, true,
         "2024-03-15T07:00:00", "x...x.."},
        {"weekday names of another language change nothing", "de_DE", "2024-03-04T09:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), "x......", true); }, true,
         "2024-03-11T07:00:00", "x......"},
        {"nor does a Buddhist calendar", "th_TH", "2024-03-04T09:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), "x..x...", false); }, true,
         "2024-03-07T07:00:00", "...x..."},
        {"nor do those of a right-to-left one", "ar_EG", "2024-03-04T09:00:00",
         [] { return weekdayAlarm(at("2024-03-04T07:00:00"), "x..x...", false); }, true,
         "2024-03-07T07:00:00", "...x..."},
    };
    for (const Case& c : cases) {
        setIcuLocale(c.locale);
        // The clock stands before every case's due time while the alarm is built and archived, and
        // then jumps to the launch time.
        clock_.set(at("2024-03-01T00:00:00"));
        archive({c.make()});
        clock_.set(at(c.launchedAt));
        const AlarmList& restored = relaunch();
        ASSERT_EQ(restored.size(), c.kept ? 1u : 0u) << c.name;
        if (!c.kept) {
            continue;
        }
        const Alarm& a = *restored.front();
        EXPECT_EQ(wall(a.time()), QString::fromLatin1(c.time)) << c.name;
        EXPECT_EQ(flagsOf(a), QString::fromLatin1(c.flags)) << c.name;
        EXPECT_EQ(a.delegate(), &controller_) << c.name;
        // Only weekday alarms carry a run time that must match the stored time after the restore.
        if (a.selRowNo() == 2) {
            EXPECT_EQ(std::optional(a.runTime()), a.storedTime()) << c.name;
        }
    }
}

TEST_F(alarmsActive, RestoredAlarmsComeBackInReverseOrder) {
    // Archived as [A, B], the alarms are expected back as [B, A].
    auto a = dateAlarm(at("2024-03-04T11:00:00"));
    a->setTitle(QStringLiteral("A"));
    auto b = dateAlarm(at("2024-03-04T12:00:00"));
    b->setTitle(QStringLiteral("B"));
    archive({a, b});
    const AlarmList& restored = relaunch();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0]->title(), QStringLiteral("B"));
    EXPECT_EQ(restored[1]->title(), QStringLiteral("A"));
}

TEST_F(alarmsActive, TheRestoredListIsSavedOnceAsRestored) {
    auto gone = dateAlarm(at("2024-03-04T09:00:00"));
    auto moved = weekdayAlarm(at("2024-03-04T07:00:00"), "x..x...", false);
    archive({gone, moved});
    // Counts from after the archive, so the single extra synchronize is the restore's own write.
    // That write drops the passed date alarm and moves the weekday alarm to Thursday.
    const int syncs = store().synchronizeCount();
    relaunch();
    EXPECT_EQ(store().synchronizeCount(), syncs + 1);
    const std::optional<AlarmList> stored = storedAlarms();
    ASSERT_TRUE(stored && stored->size() == 1u);
    EXPECT_EQ(wall(*stored->front()->storedTime()), QStringLiteral("2024-03-07T07:00:00"));
    EXPECT_EQ(flagsOf(*stored->front()), QStringLiteral("...x..."));
}

// A start that changes nothing writes nothing: no file rewritten and synced on every start.
TEST_F(alarmsActive, AListTheRestoreLeavesAsItWasIsNotWrittenAgain) {
    struct Case {
        const char* name;
        AlarmList stored;
    };
    const Case cases[] = {
        {"none", {}},
        {"one for later", {dateAlarm(at("2024-03-04T11:00:00"))}},
    };
    // The first relaunch normalizes the list. Archiving what it produced gives a list the second
    // restore finds unchanged, so the synchronize count must not move, and this holds for an empty
    // list too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        archive(c.stored);
        relaunch();
        // What the restore made of it is what is stored now: the next start finds it unchanged.
        archive(alarmClock().allAlarms());
        const int syncs = store().synchronizeCount();
        relaunch();
        EXPECT_EQ(store().synchronizeCount(), syncs);
        EXPECT_EQ(alarmClock().allAlarms().size(), c.stored.size());
    }
}

TEST_F(alarmsActive, NothingOrSomethingUnreadableRestoresNothing) {
    LogCapture log;
    // With nothing stored, the restore creates no key and logs nothing.
    EXPECT_TRUE(relaunch().empty());
    EXPECT_FALSE(defaults_.objectForKey(keys::AcitveAlarmsStoredKey).isValid());
    EXPECT_TRUE(log.lines().isEmpty());

    // Each unreadable value is copied aside, as it was, before anything writes the key again.
    const QByteArray xmlArchive = *platform::PropertyList::serialize(
        *platform::PropertyList::parse(archivedAlarms({dateAlarm(at("2024-03-05T09:00:00"))})),
        platform::PropertyList::Format::Xml);
    const QDir config(platform::Paths::configDir());
    // The four values are raw bytes, a string, a number, and a readable archive re-serialized as
    // XML; each one is expected to count as unreadable.
    for (const QVariant& bad : {QVariant(QByteArray("garbage")), QVariant(QStringLiteral("text")),
                                QVariant(qint64(3)), QVariant(xmlArchive)}) {
        defaults_.setObject(bad, keys::AcitveAlarmsStoredKey);
        log.clear();
        const test::KeptAsideCapture told;
        EXPECT_TRUE(relaunch().empty());
        EXPECT_EQ(log.lines().size(), 1) << bad.typeName();
        EXPECT_TRUE(log.contains(QStringLiteral("cannot be read"))) << bad.typeName();
        // QDir::Time lists the newest first, so front() is the copy this round set aside.
        const QStringList aside = config.entryList(
            {QStringLiteral("AcitveAlarmsStoredKey.corrupt-*")}, QDir::Files, QDir::Time);
        ASSERT_FALSE(aside.isEmpty()) << bad.typeName();
        EXPECT_TRUE(log.contains(aside.front())) << bad.typeName();
        // The user is told too, in words of theirs: alarms that will not ring.
        ASSERT_EQ(told.told().size(), 1u) << bad.typeName();
        EXPECT_EQ(told.told()[0].first, QStringLiteral("Your alarms"));
        EXPECT_EQ(told.told()[0].second, config.filePath(aside.front()));
        QFile kept(config.filePath(aside.front()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The set-aside file must parse back to the bad value itself, not to anything derived from
        // it.
        EXPECT_EQ(platform::PropertyList::parse(kept.readAll()), bad) << bad.typeName();
        // Removing the copy keeps the next round from matching an older file.
        ASSERT_TRUE(kept.remove());
        // What a later save writes no longer matters.
        storeActiveAlarms();
    }
}

// The archive of `alarm` with the bytes of its stored time (a binary date) set to NaN.
QByteArray withNaNTime(const Alarm& alarm) {
    // Searches the archive for the 8 big-endian bytes of the stored time's double, with the byte
    // the code puts before them, and then overwrites only those 8 bytes with a quiet NaN. It
    // returns an empty array when the pattern is not found, and only the first match is changed.
    // The stored time must be set, because it is dereferenced.
    QByteArray data = archivedAlarms({alarm.copy()});
    QByteArray date(1, '\x33');
    const auto bits = std::bit_cast<uint64_t>(alarm.storedTime()->timeIntervalSinceReferenceDate());
    for (int i = 7; i >= 0; --i) {
        date.append(static_cast<char>((bits >> (8 * i)) & 0xff));
    }
    const qsizetype at = data.indexOf(date);
    if (at < 0) {
        return {};
    }
    const auto nan = std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN());
    for (int i = 0; i < 8; ++i) {
        data[at + 1 + i] = static_cast<char>((nan >> (8 * (7 - i))) & 0xff);
    }
    return data;
}

TEST_F(alarmsActive, AnAlarmWhoseTimeCannotBeReadIsDroppedAndSaidSo) {
    auto dentist = dateAlarm(at("2024-03-05T09:00:00"));
    dentist->setTitle(QStringLiteral("dentist"));
    auto gym = weekdayAlarm(at("2024-03-05T07:00:00"), ".x.....", true);
    gym->setTitle(QStringLiteral("gym"));
    auto untimed = dateAlarm(at("2024-03-05T09:00:00"));
    untimed->setTitle(QStringLiteral("untimed"));
    untimed->setTime(std::nullopt);
    // Covers a NaN time in a date alarm, a NaN time in a weekday alarm, and an alarm with no time
    // at all; each must restore to nothing with the "dropped" line logged.
    for (const QByteArray& archive :
         {withNaNTime(*dentist), withNaNTime(*gym), archivedAlarms({untimed})}) {
        ASSERT_FALSE(archive.isEmpty());
        defaults_.setObject(QVariant(archive), keys::AcitveAlarmsStoredKey);
        LogCapture log;
        EXPECT_TRUE(relaunch().empty());
        EXPECT_TRUE(log.contains(QStringLiteral("has no readable time; dropped")))
            << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

QStringList titlesOf(const AlarmList& alarms) {
    QStringList titles;
    for (const auto& a : alarms) {
        titles << a->title();
    }
    // Sorted so that comparisons ignore restore order, which reverses the list.
    titles.sort();
    return titles;
}

TEST_F(alarmsActive, AlarmsTheSettingsCannotTakeAreKeptInAFileOfTheirOwnUntilTheyCan) {
    const QString unsaved = unsavedAlarmsPath();
    auto kept = dateAlarm(at("2024-03-05T09:00:00"));
    kept->setTitle(QStringLiteral("kept"));
    // Every save now fails, so each insert ends up in the side file; the two inserts must log the
    // "kept in" line only once.
    store().setFailSynchronize(true);
    {
        LogCapture log;
        alarmClock().insertAlarm(kept);
        alarmClock().insertAlarm(dateAlarm(at("2024-03-06T09:00:00")));
        EXPECT_TRUE(QFile::exists(unsaved));
        EXPECT_EQ(log.lines().filter(QStringLiteral("are kept in")).size(), 1);
    }
    // The settings never got them; the next launch does, and the file goes.
    store().setFailSynchronize(false);
    // Leaves the settings empty, so everything the next launch finds comes from the side file,
    // which is removed once the alarms are stored.
    defaults_.removeObjectForKey(keys::AcitveAlarmsStoredKey);
    ASSERT_TRUE(defaults_.synchronize());
    EXPECT_EQ(relaunch().size(), 2u);
    EXPECT_EQ(storedAlarms()->size(), 2u);
    EXPECT_FALSE(QFile::exists(unsaved));
}

// Start-up holds the settings' writes until the first frame: a launch that restores the kept
// alarms does not count them as saved meanwhile, nor when the held write then fails.
TEST_F(alarmsActive, KeptAlarmsStayKeptUntilTheSettingsReallyHoldThem) {
    const QString unsaved = unsavedAlarmsPath();
    store().setFailSynchronize(true);
    alarmClock().insertAlarm(dateAlarm(at("2024-03-05T09:00:00")));
    ASSERT_TRUE(QFile::exists(unsaved));
    // The last run's settings never got it; this launch can read them.
    store().setFailSynchronize(false);
    defaults_.removeObjectForKey(keys::AcitveAlarmsStoredKey);
    ASSERT_TRUE(defaults_.synchronize());
    // Releases the held writes when the scope ends, even when an ASSERT returns early, so later
    // tests do not start with writes held.
    struct HeldWrites {
        HeldWrites() { platform::Preferences::holdWrites(); }
        ~HeldWrites() { platform::PreferenceStore::setWritesHeld(false); }
    };
    {
        const HeldWrites held;
        EXPECT_EQ(relaunch().size(), 1u);
        EXPECT_TRUE(QFile::exists(unsaved)) << "nothing was written yet";
        store().setFailSynchronize(true);
        // releaseWrites reports the failed held write, so the side file must survive it.
        EXPECT_FALSE(platform::Preferences::releaseWrites());
        EXPECT_TRUE(QFile::exists(unsaved)) << "the held write failed";
    }
    store().setFailSynchronize(false);
    // With a working store, the next save really lands and the side file goes.
    storeActiveAlarms();
    EXPECT_EQ(storedAlarms()->size(), 1u);
    EXPECT_FALSE(QFile::exists(unsaved));
}

// A FIFO where the kept alarms would be is passed over with one line, never waited on.
TEST_F(alarmsActive, AFifoInTheKeptAlarmsPlaceDoesNotHoldTheLaunch) {
    archive({dateAlarm(at("2024-03-05T09:00:00"))});
    ASSERT_TRUE(defaults_.synchronize());
    ASSERT_TRUE(platform::Paths::makePath(platform::Paths::dataDir()));
    // Reading a FIFO would block until a writer opens it; the relaunch must still return the one
    // archived alarm and log one line.
    ASSERT_EQ(::mkfifo(QFile::encodeName(unsavedAlarmsPath()).constData(), 0600), 0);
    LogCapture log;
    EXPECT_EQ(relaunch().size(), 1u);
    EXPECT_EQ(log.lines().filter(QStringLiteral("not a regular file")).size(), 1);
}

TEST_F(alarmsActive, SettingsUnreadableAtLaunchAreNeverWrittenOverAndNothingIsLost) {
    auto old = dateAlarm(at("2024-03-05T09:00:00"));
    old->setTitle(QStringLiteral("old"));
    archive({old});
    ASSERT_TRUE(defaults_.synchronize());
    const QVariant inSettings = defaults_.objectForKey(keys::AcitveAlarmsStoredKey);
    store().setFailSynchronize(true);
    // This failed synchronize marks the settings unreadable for the run that follows.
    defaults_.synchronize();
    ASSERT_TRUE(store().failure().has_value());
    relaunch();
    auto added = dateAlarm(at("2024-03-06T09:00:00"));
    added->setTitle(QStringLiteral("added"));
    alarmClock().insertAlarm(added);
    // Not even queued for the settings: they may hold alarms this run never saw.
    EXPECT_EQ(defaults_.objectForKey(keys::AcitveAlarmsStoredKey), inSettings);
    EXPECT_TRUE(QFile::exists(unsavedAlarmsPath()));
    // Readable again: both lists, each alarm once.
    store().setFailSynchronize(false);
    ASSERT_TRUE(defaults_.synchronize());
    // The "old" alarm from the settings and the "added" alarm from the side file are merged, each
    // appearing once, and the merged list is then stored.
    EXPECT_EQ(titlesOf(relaunch()), (QStringList{QStringLiteral("added"), QStringLiteral("old")}));
    EXPECT_EQ(titlesOf(*storedAlarms()),
              (QStringList{QStringLiteral("added"), QStringLiteral("old")}));
    EXPECT_FALSE(QFile::exists(unsavedAlarmsPath()));
}

TEST_F(alarmsActive, QuittingStoresTheListAndMirrorsIt) {
    // A notification with no matching alarm is expected to disappear when mirroring the empty
    // list.
    notifications_.scheduled.push_back(
        UserNotification{QStringLiteral("old"), {}, {}, at("2024-03-05T07:00:00")});
    const int syncs = store().synchronizeCount();
    // What the application does at quit.
    storeActiveAlarms();
    UsersNotificationManager::synchronizeWithAlarms(Clock::sharedClock().allAlarms());
    const std::optional<AlarmList> stored = storedAlarms();
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->empty());
    EXPECT_TRUE(notifications_.scheduled.empty());
    EXPECT_EQ(store().synchronizeCount(), syncs + 1);

    auto a = dateAlarm(at("2024-03-04T11:00:00"));
    Clock::sharedClock().insertAlarm(a);
    storeActiveAlarms();
    UsersNotificationManager::synchronizeWithAlarms(Clock::sharedClock().allAlarms());
    EXPECT_EQ(storedAlarms()->size(), 1u);
    EXPECT_EQ(notifications_.scheduled.size(), 1u);
}

TEST_F(alarmsActive, WeekdayCodesAreNumbersWhateverTheLanguage) {
    for (const char* locale : {"en_US", "de_DE", "ja_JP", "ar_EG"}) {
        setIcuLocale(locale);
        // 101 is Sunday through 107 Saturday in every locale; the 00:00:00 and 23:59:59 times
        // check that the day's edges stay on their own day.
        EXPECT_EQ(weekdayCode(at("2024-03-10T12:00:00")), 101) << locale;  // Sunday
        EXPECT_EQ(weekdayCode(at("2024-03-04T00:00:00")), 102) << locale;  // Monday
        EXPECT_EQ(weekdayCode(at("2024-03-09T23:59:59")), 107) << locale;  // Saturday
    }
}

}  // namespace
}  // namespace talvor::test
