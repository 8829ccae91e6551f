#include "ActiveAlarms.h"

#include "AlarmDates.h"
#include "AlarmMenuController.h"
#include "AlarmsKeys.h"
#include "Clock.h"
#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PreferenceStore.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace talvor {

namespace {

constexpr int32_t kSunday = 101;
constexpr int32_t kSaturday = 107;

// A date or weekday alarm counts from its stored time; a damaged one (a NaN date reads as
// none) would count from the reference date, long past, and vanish unnoticed.
bool lacksItsTime(const Alarm& alarm) {
    return (alarm.isTimeWithDate() || alarm.selRowNo() >= 2) && !alarm.storedTime();
}

}  // namespace

QString keepUnreadableArchiveAside(platform::UserDefaults& defaults, const QString& key,
                                   const QVariant& value, const QString& what) {
    const QString name =
        key + QStringLiteral(".corrupt-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString dir = platform::Paths::configDir();
    QString path = dir + QLatin1Char('/') + name;
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = dir + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(n);
    }
    QString why;
    const std::optional<QByteArray> bytes =
        platform::PropertyList::serialize(value, platform::PropertyList::Format::Xml, &why);
    if (bytes && platform::Paths::makePath(dir) &&
        platform::writeFileAtomically(path, *bytes, &why)) {
        platform::tellKeptAside(what, path);
        return path;
    }
    defaults.setObject(value, name);
    platform::tellKeptAside(what, QStringLiteral("the setting %1").arg(name));
    return QStringLiteral("the setting %1 (%2 could not be written: %3)").arg(name, path, why);
}

namespace {

// Whether this run knows the alarms the settings hold (it could read them at launch).
bool& settingsAlarmsKnown() {
    static bool known = true;
    return known;
}

// Whether the unsaved-alarms file may exist: it was there at launch or this run wrote it.
bool& unsavedAlarmsKept() {
    static bool kept = false;
    return kept;
}

const QString kUnsavedArchive = QStringLiteral("alarms");
const QString kUnsavedSettingsKnown = QStringLiteral("settingsKnown");

// While the settings cannot be written, the alarms go to a file of their own, so that a
// quit loses none of them; the next launch takes them from there.
void keepUnsavedAlarms(const QByteArray& archive, bool settingsKnown) {
    const QVariantMap contents = {{kUnsavedArchive, archive},
                                  {kUnsavedSettingsKnown, settingsKnown}};
    QString why;
    const std::optional<QByteArray> bytes = platform::PropertyList::serialize(
        QVariant(contents), platform::PropertyList::Format::Xml, &why);
    if (bytes && !platform::Paths::makePath(platform::Paths::dataDir())) {
        why = QStringLiteral("the folder %1 cannot be made").arg(platform::Paths::dataDir());
    }
    if (!bytes || !why.isEmpty() ||
        !platform::writeFileAtomically(unsavedAlarmsPath(), *bytes, &why)) {
        platform::log(QStringLiteral("The active alarms cannot be kept in %1 either: %2")
                          .arg(unsavedAlarmsPath(), why));
        return;
    }
    if (!unsavedAlarmsKept()) {
        platform::log(QStringLiteral("The active alarms are kept in %1 until the settings can be "
                                     "saved")
                          .arg(unsavedAlarmsPath()));
    }
    unsavedAlarmsKept() = true;
}

struct UnsavedAlarms {
    AlarmList alarms;
    // False when the run that wrote them could not read the settings' own alarms.
    bool settingsKnown = true;
};

std::optional<UnsavedAlarms> readUnsavedAlarms() {
    // Bounded and without blocking: a FIFO in the file's place must not hold the launch.
    const platform::BoundedRead read =
        platform::readRegularFile(unsavedAlarmsPath(), platform::kSettingsFileCap);
    unsavedAlarmsKept() = read.refusal != platform::ReadRefusal::Missing;
    if (!read.bytes) {
        return std::nullopt;
    }
    const QVariantMap contents =
        platform::PropertyList::parse(*read.bytes).value_or(QVariant()).toMap();
    std::optional<AlarmList> alarms =
        unarchivedAlarms(contents.value(kUnsavedArchive).toByteArray());
    if (!alarms) {
        platform::log(
            QStringLiteral("%1 cannot be read; moved aside as %2")
                .arg(unsavedAlarmsPath(), platform::moveAsideCorrupt(unsavedAlarmsPath())));
        unsavedAlarmsKept() = false;
        return std::nullopt;
    }
    return UnsavedAlarms{std::move(*alarms), contents.value(kUnsavedSettingsKnown).toBool()};
}

// Adds to `into` the alarms of `from` that it does not hold already: the same record, its
// run-time state (run time, snoozing) left out.
void addMissing(AlarmList& into, const AlarmList& from) {
    QSet<QByteArray> held;
    for (const auto& a : into) {
        held.insert(archivedAlarms({a->copy()}));
    }
    for (const auto& a : from) {
        if (!held.contains(archivedAlarms({a->copy()}))) {
            into.push_back(a);
        }
    }
}

// The alarms archived in the settings; none when there are none or they cannot be read.
std::optional<AlarmList> alarmsInSettings(platform::UserDefaults& defaults) {
    const QVariant archive = defaults.objectForKey(keys::AcitveAlarmsStoredKey);
    // Empty data holds nothing to lose.
    if (!archive.isValid() ||
        (archive.typeId() == QMetaType::QByteArray && archive.toByteArray().isEmpty())) {
        return std::nullopt;
    }
    std::optional<AlarmList> stored =
        unarchivedAlarms(defaults.dataForKey(keys::AcitveAlarmsStoredKey));
    if (!stored) {
        platform::log(
            QStringLiteral("The stored active alarms cannot be read; none restored. Kept as %1")
                .arg(keepUnreadableArchiveAside(defaults, keys::AcitveAlarmsStoredKey, archive,
                                                QObject::tr("Your alarms"))));
    }
    return stored;
}

}  // namespace

int32_t weekdayCode(Date date) {
    return 100 + AlarmDates::weekday(date);
}

bool isRunOnWeekday(const Alarm& alarm, int32_t code) {
    switch (code) {
        case 101:
            return alarm.isRunOnSun();
        case 102:
            return alarm.isRunOnMon();
        case 103:
            return alarm.isRunOnTue();
        case 104:
            return alarm.isRunOnWed();
        case 105:
            return alarm.isRunOnThu();
        case 106:
            return alarm.isRunOnFri();
        case 107:
            return alarm.isRunOnSat();
        default:
            return false;
    }
}

void setRunOnWeekday(Alarm& alarm, int32_t code, bool on) {
    switch (code) {
        case 101:
            alarm.setIsRunOnSun(on);
            break;
        case 102:
            alarm.setIsRunOnMon(on);
            break;
        case 103:
            alarm.setIsRunOnTue(on);
            break;
        case 104:
            alarm.setIsRunOnWed(on);
            break;
        case 105:
            alarm.setIsRunOnThu(on);
            break;
        case 106:
            alarm.setIsRunOnFri(on);
            break;
        case 107:
            alarm.setIsRunOnSat(on);
            break;
        default:
            break;
    }
}

bool hasAnyWeekday(const Alarm& alarm) {
    for (int32_t code = kSunday; code <= kSaturday; ++code) {
        if (isRunOnWeekday(alarm, code)) {
            return true;
        }
    }
    return false;
}

std::optional<Date> nextWeekdayAtOrAfter(const Alarm& alarm, Date after) {
    if (!hasAnyWeekday(alarm)) {
        return std::nullopt;
    }
    const Date run = alarm.runTime();
    AlarmDates::Change change;
    change.hour = AlarmDates::hourOfDay(run);
    change.minute = AlarmDates::minuteOfHour(run);
    change.second = 0;
    for (int64_t offset = 0; offset <= 7; ++offset) {
        change.addDays = offset;
        const Date candidate = AlarmDates::changed(after, change);
        if (isRunOnWeekday(alarm, weekdayCode(candidate)) && !(candidate < after)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool unsavedAlarmsCanBeKept() {
    // A byte, not an empty file: a full disk still takes one of those.
    const QString probe = unsavedAlarmsPath() + QStringLiteral(".probe");
    const bool written = platform::Paths::makePath(platform::Paths::dataDir()) &&
                         platform::writeFileAtomically(probe, QByteArrayLiteral("-"));
    QFile::remove(probe);
    return written;
}

QString unsavedAlarmsPath() {
    return platform::Paths::dataDir() + QStringLiteral("/UnsavedAlarms.plist");
}

namespace {

// Whether an alarm read at launch still has a time to come, moving a passed one that
// recurs on to it. A passed weekday alarm loses the day it was due (unless it is kept for
// ever) and takes its first day at or after now, today included; a passed repeating
// relative alarm skips the intervals that ran out while the program was closed; a passed
// every-day alarm is moved on when it is inserted; any other passed alarm is dropped.
bool restoredAlarmIsDue(Alarm& alarm, Date current) {
    if (!(alarm.time() < current)) {
        return true;
    }
    if (alarm.selRowNo() == 2) {
        if (!hasAnyWeekday(alarm)) {
            return false;
        }
        // The day it was due, whatever snooze ran past midnight.
        if (!alarm.shouldUseForever()) {
            setRunOnWeekday(alarm, weekdayCode(alarm.storedTime().value_or(alarm.time())), false);
        }
        const std::optional<Date> next = nextWeekdayAtOrAfter(alarm, current);
        if (!next) {
            return false;
        }
        alarm.setTime(next);
        alarm.setRunTime(next);
        return true;
    }
    if (alarm.isTimeWithDate()) {
        return alarm.shouldUseEveryDay();
    }
    if (!alarm.shouldRepeat() || alarm.ringWithinUnits() <= 0) {
        return false;
    }
    // Bounded: an interval of one minute missed for two years is about a million steps.
    for (int i = 0; i < 2'000'000 && alarm.time() < current; ++i) {
        alarm.setRunTime(alarm.time());
    }
    return !(alarm.time() < current);
}

}  // namespace

namespace {

// Puts stored alarms into the shared alarm clock, in reverse order, each moved on as a
// launch finds it (restoreActiveAlarms) and with the shared alarm menu controller as delegate;
// then saves the list where that changed what the settings hold.
void insertStoredAlarms(const AlarmList& stored) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    Clock& clock = Clock::sharedClock();
    AlarmDelegate* delegate = &AlarmMenuController::mainMenuController();
    // One save for the whole list: a crash half-way must not leave half the list stored.
    const bool saves = clock.savesChanges();
    clock.setSavesChanges(false);
    const Date current = platform::Clock::shared().now();
    for (const std::shared_ptr<Alarm>& alarm : stored) {
        if (lacksItsTime(*alarm)) {
            platform::log(QStringLiteral("A stored alarm (\"%1\") has no readable time; dropped")
                              .arg(alarm->title()));
            continue;
        }
        if (!restoredAlarmIsDue(*alarm, current)) {
            continue;
        }
        // The interval that ran before the quit goes on, snooze included.
        const std::optional<Date> run = alarm->storedRunTime();
        const uint64_t snoozed = alarm->snoozedMinutes();
        const std::optional<Date> dueTime = alarm->storedTime();
        // An every-day alarm snoozed past its time rings at the snooze's end, today, rather
        // than moving to tomorrow as a missed one does.
        const bool snoozeToCome = snoozed > 0 && current < alarm->time();
        clock.insertAlarm(alarm);
        if (alarm->selRowNo() != 2 && !alarm->isTimeWithDate() && run) {
            alarm->setRunTime(run);
            alarm->setSnoozedMinutes(snoozed);
        } else if (alarm->selRowNo() == 2) {
            // Its run time is its due time without the snooze (the next weekday takes its
            // hour and minute from it), and the snooze goes on rather than ringing at once.
            alarm->setRunTime(alarm->storedTime());
            alarm->setSnoozedMinutes(snoozed);
        } else if (!alarm->shouldUseEveryDay()) {
            alarm->setSnoozedMinutes(snoozed);
        } else if (snoozeToCome) {
            alarm->setTime(dueTime);
            alarm->setSnoozedMinutes(snoozed);
        }
        alarm->setDelegate(delegate);
    }
    clock.setSavesChanges(saves);
    // Saved when the restore changed the list: an unchanged one is not written (and synced
    // to disk) again on every start.
    if (archivedAlarms(clock.allAlarms()) != defaults.dataForKey(keys::AcitveAlarmsStoredKey)) {
        clock.noteAlarmsChanged();
    }
}

}  // namespace

void restoreActiveAlarms() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Settings that cannot be read hide the alarms they hold: never write over those.
    settingsAlarmsKnown() =
        !defaults.appDomain().failure().has_value() && !defaults.appDomain().unread();
    std::optional<AlarmList> stored = alarmsInSettings(defaults);
    if (std::optional<UnsavedAlarms> unsaved = readUnsavedAlarms()) {
        platform::log(QStringLiteral("Restoring the alarms kept in %1 while the settings could "
                                     "not be saved")
                          .arg(unsavedAlarmsPath()));
        if (!unsaved->settingsKnown && stored) {
            addMissing(unsaved->alarms, *stored);
        }
        stored = std::move(unsaved->alarms);
    }
    if (stored) {
        insertStoredAlarms(*stored);
    }
}

void takeInAlarmsOfSettings() {
    if (settingsAlarmsKnown()) {
        return;
    }
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (defaults.appDomain().unread()) {
        return;
    }
    settingsAlarmsKnown() = true;
    std::optional<AlarmList> stored = alarmsInSettings(defaults);
    if (stored) {
        // Those the running list holds already (kept aside by the last run) count once.
        AlarmList running = Clock::sharedClock().allAlarms();
        const std::size_t held = running.size();
        addMissing(running, *stored);
        insertStoredAlarms(
            AlarmList(running.begin() + static_cast<std::ptrdiff_t>(held), running.end()));
    }
    // The list reaches the settings where they do not hold it yet, and the copy kept aside
    // meanwhile goes.
    const AlarmList& all = Clock::sharedClock().allAlarms();
    const bool held = all.empty()
                          ? !stored.has_value()
                          : archivedAlarms(all) == defaults.dataForKey(keys::AcitveAlarmsStoredKey);
    if (!held || unsavedAlarmsKept()) {
        storeActiveAlarms();
    }
}

void storeActiveAlarms() {
    storeAlarms(Clock::sharedClock().allAlarms());
}

void storeAlarms(const AlarmList& alarms) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QByteArray data = archivedAlarms(alarms);
    if (data.isEmpty()) {
        platform::log(QStringLiteral("The active alarms could not be archived"));
        return;
    }
    if (!settingsAlarmsKnown()) {
        keepUnsavedAlarms(data, false);
        return;
    }
    defaults.setObject(QVariant(data), keys::AcitveAlarmsStoredKey);
    if (!defaults.synchronize()) {
        platform::log(QStringLiteral("The active alarms could not be saved"));
        keepUnsavedAlarms(data, true);
        return;
    }
    // While start-up holds the settings' writes, a synchronize writes nothing: the kept file
    // is the only copy on disk until the settings really hold the list.
    if (unsavedAlarmsKept() && !platform::PreferenceStore::writesHeld()) {
        QFile::remove(unsavedAlarmsPath());
        unsavedAlarmsKept() = false;
    }
}

}  // namespace talvor
