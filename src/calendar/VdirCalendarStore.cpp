#include "VdirCalendarStore.h"

#include "CalSource.h"
#include "CivilTime.h"
#include "TalvorVCALENDAR.h"
#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/FileNames.h"
#include "platform/FolderWatcher.h"
#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace talvor {
namespace {

using platform::StoreCalendar;
using platform::StoreOccurrence;

constexpr int64_t kDay = 86400;
constexpr size_t kOccurrenceCap = 5000;  // of one series in one range
// A range of up to this many files and events between them is expanded at once (a few
// milliseconds); more on a loading thread, so that a full month never holds up the windows.
constexpr size_t kExpandAtOnce = 1000;
// The to-dos of this many files at most are read at once, on the main thread.
constexpr size_t kTodosAtOnce = 300;
// Shared out between up to this many loading threads, each with this many files at least.
constexpr size_t kExpandParts = 4;
constexpr size_t kExpandFilesPerPart = 128;  // about 1.5 ms of work
// Up to this much changed data is read at once (an edit, a sync of a few events); more goes
// to the loading thread, so that the windows never wait on it.
constexpr qint64 kReadAtOnceBytes = 1024 * 1024;
constexpr int kReadAtOnceFiles = 100;

// A folder of more than about 2,000 files is listed on a loading thread: listing and looking at
// 50,000 takes 100 ms and more. Known from its last listing, else from its index (some 76
// bytes a file) or from the size of the folder itself (file systems grow it with its entries:
// 20 to 40 bytes each).
constexpr size_t kListAtOnceFiles = 2000;
constexpr qint64 kListAtOnceIndexBytes = 152 * 1024;
constexpr qint64 kListAtOnceFolderBytes = 64 * 1024;
// A writer holds a calendar's lock for milliseconds; a holder past this is stuck.
constexpr int kLockWaitMs = 2000;
// Loads that read this many files leave megabytes freed in the loading threads' heaps (tens
// of them after a first start over a big calendar): they go back to the system once the load
// is over.
constexpr int kReturnMemoryAfterFiles = 250;

// One lock per calendar folder; hidden, so it is neither a calendar nor an event.
QString lockPathOf(const QString& folder) {
    return folder + QStringLiteral("/.talvor.lock");
}

// A root's entries looked at for loose files: a root holds a few calendar folders, and one
// that holds a whole export unpacked is not listed to its end for a note.
constexpr int kLooseFilesLookedAt = 10000;

// An iCalendar file put straight into a root is no calendar: said once per file, with where
// calendars go, rather than ignored without a word.
void sayLooseFiles(const QDir& root) {
    static std::mutex mutex;
    static QSet<QString> said;
    for (const QString& path : VdirCalendarStore::looseFiles({root.path()})) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!said.contains(path)) {
            said.insert(path);
            platform::log(QStringLiteral("calendar: %1 is not read: each calendar is a folder in "
                                         "%2; move the file into one")
                              .arg(path, QDir::cleanPath(root.absolutePath())));
        }
    }
}

QStringList calendarFolders(const QStringList& roots) {
    QStringList out;
    for (const QString& root : roots) {
        QDir dir(root);
        sayLooseFiles(dir);
        // Every folder, also one that cannot be read: the calendar is listed, and says why it
        // shows nothing.
        QStringList names;
        for (const platform::FolderEntry& entry :
             platform::readFolder(root).value_or(QList<platform::FolderEntry>())) {
            if (entry.kind == platform::EntryKind::Folder && !entry.name.startsWith(u'.')) {
                names << entry.name;
            }
        }
        std::sort(names.begin(), names.end());
        for (const QString& name : std::as_const(names)) {
            out << QDir::cleanPath(dir.absoluteFilePath(name));
        }
    }
    return out;
}

// 0 when the folder's files can be listed and read, else why not (an errno value).
int folderReadError(const QString& folder) {
    const int fd =
        ::open(platform::encodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat st {};
    const int error = ::fstatat(fd, ".", &st, 0) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// The size of the folder itself (file systems grow it with its entries), 0 when unknown.
qint64 folderBytes(const QString& folder) {
    struct stat st {};
    return ::stat(platform::encodeFileName(folder).constData(), &st) == 0 ? st.st_size : 0;
}

// A calendar's "displayname" or "color": never a FIFO or a device, which would block or
// never end.
// The paths of a folder's ".ics" files, by name, from the listing alone (no look at each).
QStringList listCalendarFiles(const QString& folder) {
    QStringList out;
    DIR* dir = ::opendir(platform::encodeFileName(folder).constData());
    if (dir == nullptr) {
        return out;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() > 4 && name.front() != '.' && name.substr(name.size() - 4) == ".ics" &&
            entry->d_type != DT_DIR) {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    const QString prefix = folder + QLatin1Char('/');
    out.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) {
        out << prefix + platform::decodeFileName(name.c_str());
    }
    return out;
}

QString readSmallFile(const QString& path) {
    const std::optional<QByteArray> bytes =
        platform::readRegularFile(path, platform::kSmallFileCap).bytes;
    return bytes ? QString::fromUtf8(bytes->left(4096)).trimmed() : QString();
}

// "#RRGGBB" or "#RRGGBBAA", the way vdirsyncer writes it (QColor reads 8 digits as ARGB).
QColor parseColor(const QString& text) {
    if (text.size() == 9 && text.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint rgba = text.mid(1).toUInt(&ok, 16);
        if (ok) {
            return QColor((rgba >> 24) & 0xff, (rgba >> 16) & 0xff, (rgba >> 8) & 0xff,
                          rgba & 0xff);
        }
    }
    const QColor color = QColor::fromString(text);
    return color.isValid() ? color : CalSource::defaultColor();
}

ical::ZonePtr shownZone() {
    const QByteArray id = platform::Clock::shared().currentZone().id();
    ical::ZonePtr zone = ical::ZoneRules::system(id.toStdString());
    return zone ? zone : ical::ZoneRules::utc();
}

int64_t toUnix(Date date) {
    return static_cast<int64_t>(std::floor(date.timeIntervalSince1970()));
}

QString eventIdOf(const QString& path, const std::string& uid) {
    return path + QLatin1Char('#') + QString::fromStdString(uid);
}

// The file and UID of an event id; none for an id of something else.
std::optional<std::pair<QString, QString>> splitEventId(const QString& id) {
    const qsizetype hash = id.lastIndexOf(QLatin1Char('#'));
    if (hash <= 0 || !id.left(hash).endsWith(QLatin1String(".ics"))) {
        return std::nullopt;
    }
    return std::make_pair(id.left(hash), id.mid(hash + 1));
}

// --- Writing -----------------------------------------------------------------------------

QString utcStamp(int64_t unix) {
    return QString::fromStdString(ical::formatUtc(unix))
        .remove(QLatin1Char('-'))
        .remove(QLatin1Char(':'));
}

// A floating time: wall-clock seconds without a zone.
QString localStamp(int64_t local) {
    return utcStamp(local).chopped(1);
}

QString dateStamp(int64_t day) {
    return QString::fromStdString(ical::formatDate(day)).remove(QLatin1Char('-'));
}

// Content lines folded at 75 octets, never inside a UTF-8 sequence, ended by CRLF.
QByteArray foldedLine(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    QByteArray out;
    qsizetype start = 0;
    qsizetype room = 75;
    while (utf8.size() - start > room) {
        qsizetype cut = start + room;
        while (cut > start && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out += utf8.mid(start, cut - start) + "\r\n ";
        start = cut;
        room = 74;
    }
    out += utf8.mid(start) + "\r\n";
    return out;
}

QByteArray joinLines(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        out += foldedLine(line);
    }
    return out;
}

QString offsetText(int64_t seconds) {
    return (seconds < 0 ? QStringLiteral("-PT") : QStringLiteral("PT")) +
           QString::number(seconds < 0 ? -seconds : seconds) + QLatin1Char('S');
}

QStringList eventLines(const platform::NewStoreEvent& event, const QString& uid,
                       const ical::ZoneRules& zone, int64_t nowUnix) {
    using TalvorVCALENDAR::escapeText;
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"),
                      QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Talvor//Talvor Pro//EN"),
                      QStringLiteral("BEGIN:VEVENT"),
                      QStringLiteral("UID:") + uid,
                      QStringLiteral("DTSTAMP:") + utcStamp(nowUnix)};
    const int64_t start = toUnix(event.start);
    const int64_t end = std::max(start, toUnix(event.end));
    if (event.allDay) {
        const int64_t first = civil::floorDiv(zone.toLocal(start), kDay);
        // The end is exclusive: an event ending at midnight does not cover the next day.
        const int64_t last = civil::floorDiv(zone.toLocal(end) - 1, kDay);
        lines << QStringLiteral("DTSTART;VALUE=DATE:") + dateStamp(first)
              << QStringLiteral("DTEND;VALUE=DATE:") + dateStamp(std::max(first, last) + 1);
    } else {
        lines << QStringLiteral("DTSTART:") + utcStamp(start)
              << QStringLiteral("DTEND:") + utcStamp(end);
    }
    lines << QStringLiteral("SUMMARY:") + escapeText(event.title);
    if (!event.notes.isEmpty()) {
        lines << QStringLiteral("DESCRIPTION:") + escapeText(event.notes);
    }
    if (event.recurrence) {
        static const char* const kFreq[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
        lines << QStringLiteral("RRULE:FREQ=") +
                     QLatin1String(kFreq[static_cast<int>(*event.recurrence)]);
    }
    if (event.alarmOffset) {
        lines << QStringLiteral("BEGIN:VALARM") << QStringLiteral("ACTION:DISPLAY")
              << QStringLiteral("DESCRIPTION:") + escapeText(event.title)
              << QStringLiteral("TRIGGER:") + offsetText(*event.alarmOffset)
              << QStringLiteral("END:VALARM");
    }
    lines << QStringLiteral("END:VEVENT") << QStringLiteral("END:VCALENDAR");
    return lines;
}

// --- Editing a file's text ---------------------------------------------------------------

// A file's lines unfolded, and whether they are its text exactly: text that is not UTF-8
// comes out with replacement characters, and written back would damage the file's other
// events. Unfolded before it is decoded, since a writer may fold a line inside a character.
struct UnfoldedText {
    QStringList lines;
    bool exact = true;
};

UnfoldedText unfoldedLines(QByteArray bytes) {
    bytes.replace("\r\n", "\n");
    bytes.replace("\n ", "").replace("\n\t", "");
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    UnfoldedText out{QString(decode(bytes)).split(QLatin1Char('\n')), !decode.hasError()};
    while (!out.lines.isEmpty() && out.lines.last().isEmpty()) {
        out.lines.removeLast();
    }
    return out;
}

QString propertyName(const QString& line) {
    const qsizetype end = line.indexOf(QRegularExpression(QStringLiteral("[;:]")));
    return (end < 0 ? line : line.left(end)).toUpper();
}

QString propertyValue(const QString& line) {
    // The first colon outside a quoted parameter value.
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (line[i] == QLatin1Char(':') && !quoted) {
            return line.mid(i + 1);
        }
    }
    return {};
}

// One VEVENT of a file's lines: [begin, end] inclusive, its UID and whether it overrides one
// occurrence.
struct EventBlock {
    qsizetype begin = 0, end = 0;
    QString uid;
    bool isOverride = false;
};

std::vector<EventBlock> eventBlocks(const QStringList& lines) {
    std::vector<EventBlock> out;
    int depth = 0;
    EventBlock current;
    bool inEvent = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString name = propertyName(lines[i]);
        if (name == QLatin1String("BEGIN")) {
            ++depth;
            if (!inEvent &&
                propertyValue(lines[i]).trimmed().toUpper() == QLatin1String("VEVENT")) {
                inEvent = true;
                current = EventBlock{i, i, {}, false};
                depth = 1;
            }
        } else if (name == QLatin1String("END") && inEvent) {
            if (--depth == 0) {
                current.end = i;
                out.push_back(current);
                inEvent = false;
            }
        } else if (inEvent && depth == 1 && name == QLatin1String("UID")) {
            current.uid = propertyValue(lines[i]);
        } else if (inEvent && depth == 1 && name == QLatin1String("RECURRENCE-ID")) {
            current.isOverride = true;
        }
    }
    return out;
}

// Whether the calendar's parts are all events and time zones: a file that also keeps to-dos
// or journals stays when its events go.
bool holdsOnlyEventsAndZones(const QStringList& lines) {
    int depth = 0;
    for (const QString& line : lines) {
        const QString name = propertyName(line);
        if (name == QLatin1String("BEGIN")) {
            const QString part = propertyValue(line).trimmed().toUpper();
            if (depth == 1 && part != QLatin1String("VEVENT") &&
                part != QLatin1String("VTIMEZONE")) {
                return false;
            }
            ++depth;
        } else if (name == QLatin1String("END")) {
            --depth;
        }
    }
    return true;
}

// The lines of a VEVENT's own properties, not those of its alarms.
std::vector<qsizetype> ownLines(const QStringList& lines, const EventBlock& block) {
    std::vector<qsizetype> out;
    int depth = 0;
    for (qsizetype i = block.begin + 1; i < block.end; ++i) {
        const QString name = propertyName(lines[i]);
        if (name == QLatin1String("BEGIN")) {
            ++depth;
        } else if (name == QLatin1String("END")) {
            --depth;
        } else if (depth == 0) {
            out.push_back(i);
        }
    }
    return out;
}

// The UTC second of a time of a series (an RDATE, EXDATE or RECURRENCE-ID): a floating one
// is on the series' clock, the way the recurrence engine reads it.
int64_t seriesUtc(const ical::EventTime& t, const ical::CalendarEvent& series,
                  const ical::ZoneRules& floating) {
    const ical::ZoneRules& zone =
        t.zone ? *t.zone : (series.start.zone ? *series.start.zone : floating);
    return zone.toUtc(t.localSeconds());
}

// Times written into a series take the form of its start: a date for a date, a floating time
// for a floating one (so the series keeps its wall clock when the shown zone changes), UTC for
// a start in a zone or in UTC.
enum class TimeForm { Date, Floating, Utc };

TimeForm formOf(const ical::EventTime& start) {
    if (start.value.isDate) {
        return TimeForm::Date;
    }
    return start.zone ? TimeForm::Utc : TimeForm::Floating;
}

// The EXDATE line of the occurrence at `utc`.
QString exdateLine(TimeForm form, int64_t utc, const ical::ZoneRules& floating) {
    switch (form) {
        case TimeForm::Date:
            return QStringLiteral("EXDATE;VALUE=DATE:") +
                   dateStamp(civil::floorDiv(floating.toLocal(utc), kDay));
        case TimeForm::Floating:
            return QStringLiteral("EXDATE:") + localStamp(floating.toLocal(utc));
        case TimeForm::Utc:
            break;
    }
    return QStringLiteral("EXDATE:") + utcStamp(utc);
}

// The UNTIL that ends a series just before its occurrence at `utc`: the day before for dates.
QString untilBefore(TimeForm form, int64_t utc, const ical::ZoneRules& floating) {
    switch (form) {
        case TimeForm::Date:
            return dateStamp(civil::floorDiv(floating.toLocal(utc), kDay) - 1);
        case TimeForm::Floating:
            // The second before on the wall clock; the smaller of the two readings when the
            // occurrence's wall time was skipped by a change to summer time.
            return localStamp(std::min(floating.toLocal(utc) - 1, floating.toLocal(utc - 1)));
        case TimeForm::Utc:
            break;
    }
    return utcStamp(utc - 1);
}

// The RRULE line ended at `until` (COUNT and an earlier UNTIL dropped).
QString endedRule(const QString& line, const QString& until) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    QStringList parts;
    for (const QString& part : line.mid(colon + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0).toUpper();
        if (key != QLatin1String("COUNT") && key != QLatin1String("UNTIL")) {
            parts << part;
        }
    }
    parts << QStringLiteral("UNTIL=") + until;
    return line.left(colon + 1) + parts.join(QLatin1Char(';'));
}

// Whether each VEVENT of the text has its counterpart, in order, in what the reader made of it.
bool pairedWithRead(const std::vector<EventBlock>& blocks, const ical::CalendarData& data) {
    if (blocks.size() != data.events.size()) {
        return false;
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].uid != QString::fromStdString(data.events[i].uid) ||
            blocks[i].isOverride != data.events[i].recurrenceId.has_value()) {
            return false;
        }
    }
    return true;
}

// Takes the series `uid` out of the lines; false when nothing else would be left, and the
// file is to go.
bool removeSeriesBlocks(QStringList& lines, const std::vector<EventBlock>& blocks,
                        const QString& uid) {
    const bool alone = std::all_of(blocks.begin(), blocks.end(),
                                   [&](const EventBlock& b) { return b.uid == uid; }) &&
                       holdsOnlyEventsAndZones(lines);
    if (alone) {
        return false;
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (it->uid == uid) {
            lines.erase(lines.begin() + it->begin, lines.begin() + it->end + 1);
        }
    }
    return true;
}

// The removal of an occurrence (or more) of the series `uid` from a file's text: the lines of
// the file edited, the file removed when nothing else is left in it, or why not.
platform::FileEdit removalEdit(const QByteArray& bytes, const QString& uid,
                               const StoreOccurrence& occurrence, platform::RemoveScope scope) {
    using platform::FileEdit;
    const auto unsafe = [] {
        return FileEdit::refuse(
            QStringLiteral("The event's file cannot be edited safely; it is left as it is."));
    };
    UnfoldedText text = unfoldedLines(bytes);
    QStringList& lines = text.lines;
    const std::vector<EventBlock> blocks = eventBlocks(lines);
    // Each VEVENT of the text beside what the reader made of it, for the times of its
    // RDATEs, EXDATEs and RECURRENCE-ID; a file where the two do not pair up is left alone.
    const ical::CalendarData data =
        ical::readEvents(std::string_view(bytes.constData(), bytes.size()));
    if (!data.errors.empty()) {
        return FileEdit::refuse(
            QStringLiteral("The event's file is damaged; it is left as it is."));
    }
    if (!pairedWithRead(blocks, data)) {
        return unsafe();
    }
    const auto master = std::find_if(blocks.begin(), blocks.end(), [&](const EventBlock& b) {
        return b.uid == uid && !b.isOverride;
    });
    if (master == blocks.end()) {
        return FileEdit::refuse(QStringLiteral("The event is no longer in its calendar."));
    }
    const ical::CalendarEvent& series = data.events[static_cast<size_t>(master - blocks.begin())];

    const ical::ZonePtr zone = shownZone();
    const TimeForm form = formOf(series.start);
    bool wholeSeries = scope == platform::RemoveScope::All || !occurrence.hasRecurrence ||
                       !occurrence.occurrenceDate;
    const int64_t original = occurrence.occurrenceDate ? toUnix(*occurrence.occurrenceDate) : 0;
    if (!wholeSeries && scope == platform::RemoveScope::ThisAndFuture) {
        wholeSeries = original <= series.start.utc(*zone);
    }

    if (wholeSeries) {
        if (!removeSeriesBlocks(lines, blocks, uid)) {
            return FileEdit::removeFile();
        }
    } else if (scope == platform::RemoveScope::ThisEvent) {
        lines.insert(master->end, exdateLine(form, original, *zone));
    } else {
        // Ends the rule before this occurrence, and takes off what the rule no longer
        // bounds: the later RDATEs and EXDATEs and the overrides of later occurrences (by
        // the occurrence they replace, wherever they were moved to).
        auto before = [&](const ical::EventTime& t) {
            return seriesUtc(t, series, *zone) < original;
        };
        const QString until = untilBefore(form, original, *zone);
        std::vector<qsizetype> dropped;
        size_t nextRdate = 0;
        size_t nextExdate = 0;
        bool ruled = false;
        for (qsizetype i : ownLines(lines, *master)) {
            const QString name = propertyName(lines[i]);
            if (name == QLatin1String("RRULE")) {
                lines[i] = endedRule(lines[i], until);
                ruled = true;
                continue;
            }
            const bool rdate = name == QLatin1String("RDATE");
            if (!rdate && name != QLatin1String("EXDATE")) {
                continue;
            }
            const std::vector<ical::EventTime>& times = rdate ? series.rdates : series.exdates;
            size_t& next = rdate ? nextRdate : nextExdate;
            const QString value = propertyValue(lines[i]);
            const QStringList items = value.split(QLatin1Char(','));
            if (next + static_cast<size_t>(items.size()) > times.size()) {
                return unsafe();
            }
            QStringList kept;
            for (const QString& item : items) {
                if (before(times[next++])) {
                    kept << item;
                }
            }
            if (kept.isEmpty()) {
                dropped.push_back(i);
            } else if (kept.size() != items.size()) {
                lines[i] =
                    lines[i].left(lines[i].size() - value.size()) + kept.join(QLatin1Char(','));
            }
        }
        if (nextRdate != series.rdates.size() || nextExdate != series.exdates.size()) {
            return unsafe();
        }
        if (!ruled && series.rdates.empty()) {
            return FileEdit::refuse(QStringLiteral("The event does not repeat."));
        }
        for (size_t b = 0; b < blocks.size(); ++b) {
            const ical::CalendarEvent& e = data.events[b];
            if (blocks[b].isOverride && blocks[b].uid == uid && !before(*e.recurrenceId)) {
                for (qsizetype i = blocks[b].begin; i <= blocks[b].end; ++i) {
                    dropped.push_back(i);
                }
            }
        }
        std::sort(dropped.begin(), dropped.end(), std::greater<>());
        for (qsizetype i : dropped) {
            lines.removeAt(i);
        }
    }
    if (!text.exact) {
        return unsafe();
    }
    return FileEdit::replaceWith(joinLines(lines));
}

void appendOccurrences(const QString& calendarId, const QString& path,
                       const ParsedCalendarFile& file, int64_t fromUtc, int64_t toUtc,
                       const ical::ZoneRules& floating, std::vector<StoreOccurrence>& out) {
    const auto& events = file.data.events;
    // The occurrences of one event share its texts: a month of a weekly series holds one copy.
    const ical::CalendarEvent* textsOf = nullptr;
    StoreOccurrence texts;
    auto occurrence = [&](const ical::CalendarEvent& e, int64_t start, int64_t end,
                          std::optional<int64_t> original, bool recurs) {
        if (!(end > fromUtc || (end == start && start >= fromUtc)) || start >= toUtc) {
            return;
        }
        if (textsOf != &e) {
            textsOf = &e;
            texts.eventId = eventIdOf(path, e.uid);
            texts.title = QString::fromStdString(e.summary.value_or(std::string()));
            texts.notes = QString::fromStdString(e.description.value_or(std::string()));
            texts.alarms.clear();
            for (const ical::Component& alarm : e.alarms) {
                texts.alarms.push_back(TalvorVCALENDAR::dictionaryOfComponent(alarm));
            }
        }
        StoreOccurrence o;
        o.eventId = texts.eventId;
        o.calendarId = calendarId;
        o.title = texts.title;
        o.notes = texts.notes;
        o.alarms = texts.alarms;
        o.start = Date::fromUnix(static_cast<double>(start));
        o.end = Date::fromUnix(static_cast<double>(end));
        o.allDay = e.allDay;
        o.hasRecurrence = recurs;
        if (original) {
            o.occurrenceDate = Date::fromUnix(static_cast<double>(*original));
        }
        out.push_back(std::move(o));
    };
    // The end of an occurrence starting at `start`: all-day events keep their count of days
    // on the shown wall clock, timed ones their length.
    auto endOf = [&](const ical::CalendarEvent& e, int64_t start) {
        const int64_t first = e.start.utc(floating);
        const int64_t last = e.endUtc(floating);
        if (e.allDay) {
            const int64_t days = std::max<int64_t>(
                1, (civil::floorDiv(floating.toLocal(last) - floating.toLocal(first) + kDay / 2,
                                    kDay)));
            return floating.toUtc(floating.toLocal(start) + days * kDay);
        }
        return start + std::max<int64_t>(0, last - first);
    };
    for (const ical::CalendarEvent& e : events) {
        if (e.recurrenceId) {
            continue;
        }
        const std::vector<const ical::CalendarEvent*>& overrides = file.overrides->of(e.uid);
        if (!e.recurs()) {
            const int64_t start = e.start.utc(floating);
            occurrence(e, start, endOf(e, start), std::nullopt, false);
            continue;
        }
        const int64_t length = endOf(e, e.start.utc(floating)) - e.start.utc(floating);
        const ical::ExpandResult r =
            ical::expand(e, overrides, fromUtc - length, toUtc, kOccurrenceCap, floating);
        if (r.error) {
            platform::log(QStringLiteral("calendar store: %1: %2")
                              .arg(path, QString::fromStdString(*r.error)));
        }
        for (int64_t start : r.starts) {
            occurrence(e, start, endOf(e, start), start, true);
        }
        for (const ical::CalendarEvent* o : overrides) {
            const int64_t original = seriesUtc(*o->recurrenceId, e, floating);
            const bool removed = std::any_of(
                e.exdates.begin(), e.exdates.end(),
                [&](const ical::EventTime& x) { return seriesUtc(x, e, floating) == original; });
            if (!removed) {
                const int64_t start = o->start.utc(floating);
                occurrence(*o, start, endOf(*o, start), original, true);
            }
        }
    }
}

}  // namespace

VdirCalendarStore::VdirCalendarStore(QStringList roots, QObject* parent)
    : CalendarStore(parent), roots_(std::move(roots)) {
    watcher_ = new platform::FolderWatcher(this);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(250);  // a sync writes many files at once: one reload for all
    connect(watcher_, &platform::FolderWatcher::changed, this, &VdirCalendarStore::fileChanged);
    connect(settle_, &QTimer::timeout, this, [this] {
        watchFolders();
        emit changed();
    });
    loader_ = new CalendarFileLoader(this);
    connect(loader_, &CalendarFileLoader::loaded, this, &VdirCalendarStore::takeLoaded);
    // The batches of the loading threads come in bursts: the windows redraw once for each.
    announce_ = new QTimer(this);
    announce_->setSingleShot(true);
    announce_->setInterval(100);
    connect(announce_, &QTimer::timeout, this, &VdirCalendarStore::changed);
    // What was learnt in a load is written once the load is over, not at each batch.
    saveIndexes_ = new QTimer(this);
    saveIndexes_->setSingleShot(true);
    saveIndexes_->setInterval(2000);
    connect(saveIndexes_, &QTimer::timeout, this, &VdirCalendarStore::saveIndexes);
    // A while after the load, once the windows have made their months of it.
    returnMemory_ = new QTimer(this);
    returnMemory_->setSingleShot(true);
    returnMemory_->setInterval(250);
    connect(returnMemory_, &QTimer::timeout, this, [this] {
        if (!loading()) {
            readSinceReturn_ = 0;
            // A few tens of milliseconds over a big heap: not on the GUI thread.
            loader_->run([] {
                platform::returnFreedMemory();
                return CalendarFileLoader::Finish();
            });
        }
    });
    askMore_ = new QTimer(this);
    askMore_->setSingleShot(true);
    askMore_->setInterval(0);
    connect(askMore_, &QTimer::timeout, this, &VdirCalendarStore::askMore);
    watchFolders();
}

VdirCalendarStore::~VdirCalendarStore() {
    // No task of the loading threads may finish on a store half gone.
    loader_->stop();
    saveIndexes();
}

void VdirCalendarStore::stopLoading() {
    loadingStopped_ = true;
    loader_->stop();
    // Nothing handed over comes back now, and nothing more is handed over.
    loading_.clear();
    listing_.clear();
    changedWhileListed_.clear();
    askLater_.clear();
    askMore_->stop();
    saveIndexes();
}

QStringList VdirCalendarStore::configuredRoots(const platform::UserDefaults& defaults) {
    // As named, not resolved: a link on the way pointed elsewhere is followed while running.
    QStringList roots{TalvorVCALENDAR::calendarsFolder()};
    for (const QVariant& v : defaults.objectForKey(QStringLiteral("CalendarFolders")).toList()) {
        const QString path = QDir::cleanPath(v.toString());
        if (!path.isEmpty() && !roots.contains(path)) {
            roots << path;
        }
    }
    return roots;
}

QStringList VdirCalendarStore::looseFiles(const QStringList& roots, int most) {
    QStringList out;
    for (const QString& root : roots) {
        const QDir dir(root);
        for (const platform::FolderEntry& entry :
             platform::readFolder(root, nullptr, kLooseFilesLookedAt)
                 .value_or(QList<platform::FolderEntry>())) {
            if (out.size() >= most) {
                break;
            }
            // Names are matched here, not by a name filter, which would compile a regular
            // expression (and map its library) at every start.
            if (entry.kind == platform::EntryKind::File && !entry.name.startsWith(u'.') &&
                entry.name.endsWith(QLatin1String(".ics"), Qt::CaseInsensitive)) {
                out << QDir::cleanPath(dir.absoluteFilePath(entry.name));
            }
        }
    }
    return out;
}

void VdirCalendarStore::ensureDefaultCalendar() {
    if (roots_.isEmpty() || !calendarFolders({roots_.first()}).isEmpty()) {
        return;
    }
    const QString folder = roots_.first() + QStringLiteral("/personal");
    if (!QDir().mkpath(folder)) {
        platform::log(QStringLiteral("calendar store: cannot make %1").arg(folder));
        return;
    }
    QString error;
    if (!platform::writeFileAtomically(folder + QStringLiteral("/displayname"), "Personal\n",
                                       &error)) {
        platform::log(QStringLiteral("calendar store: %1").arg(error));
    }
    watchFolders();
}

void VdirCalendarStore::watchFolders() {
    // The roots show calendars added and removed; a calendar's folder shows its files added,
    // removed, renamed and edited in place.
    QStringList folders;
    for (const QString& root : roots_) {
        if (QFileInfo(root).isDir()) {
            folders << root;
        }
    }
    folders << calendarFolders(roots_);
    QSet<QString> seen;
    for (const QString& folder : std::as_const(folders)) {
        if (watcher_->seesEveryChange(folder)) {
            seen.insert(folder);
        }
    }
    watcher_->setFolders(folders);
    // A calendar listed before its watch was in place (one just made, or swapped in) may have
    // changed in between: listed once more, not trusted as watched.
    for (const QString& folder : std::as_const(folders)) {
        if (!seen.contains(folder) && watcher_->seesEveryChange(folder) &&
            listings_.contains(folder)) {
            staleListings_.insert(folder);
        }
    }
}

void VdirCalendarStore::fileChanged(const QString& folder, const QString& name) {
    // Hidden entries are our own and other writers' temporary files and locks: what they
    // become shows when they are renamed into place.
    if (name.startsWith(QLatin1Char('.'))) {
        return;
    }
    filesChanged();
    if (!name.isEmpty()) {
        // Read again even when its time and size look the same (a sync that keeps time
        // stamps, or two writes within the clock's grain); a load of it under way is stale.
        const QString path = folder + QLatin1Char('/') + name;
        files_.remove(path);
        notWhole_.remove(path);  // what it holds now is known once it is read again
        loading_.remove(path);
        // One file looked at again, not the whole folder: a sync of a few events into a
        // calendar of thousands costs a few files.
        const auto kept = listings_.find(folder);
        if (kept != listings_.end()) {
            kept->refresh(name);
        }
        // The listing on its way may have looked before the change: looked at again in it.
        if (listing_.contains(folder)) {
            changedWhileListed_[folder].insert(name);
        }
    } else {
        // The folder itself changed, or changes were lost (the kernel's queue ran over): it
        // is listed again, the last listing shown meanwhile.
        const QString prefix = folder + QLatin1Char('/');
        files_.removeIf([&](const auto& it) { return it.key().startsWith(prefix); });
        loading_.removeIf([&](const auto& it) { return it.key().startsWith(prefix); });
        staleListings_.insert(folder);
        if (listing_.contains(folder)) {
            changedWhileListed_[folder].insert(QString());
        }
    }
    settle_->start();
}

void VdirCalendarStore::takeLoaded(const std::vector<CalendarFileLoader::Result>& batch) {
    bool taken = false;
    bool provisional = false;
    bool read = false;
    for (const CalendarFileLoader::Result& r : batch) {
        if (r.listing && r.listing->provisional()) {
            // What the last run knew of a folder not listed yet, shown until the listing is in.
            const auto asked = listing_.constFind(r.job.path);
            if (asked != listing_.constEnd() && asked.value() == r.job.ticket) {
                if (!listings_.contains(r.job.path)) {
                    takeListing(r.job.path, std::move(*r.listing));
                    taken = true;
                    provisional = true;
                }
                readRecentDatesThenList(r.job.path, r.job.ticket);
            }
            continue;
        }
        if (r.listing) {
            const auto asked = listing_.constFind(r.job.path);
            if (asked != listing_.constEnd() && asked.value() == r.job.ticket) {
                listing_.erase(asked);
                const auto kept = listings_.constFind(r.job.path);
                const bool news = kept == listings_.constEnd() ||
                                  staleListings_.contains(r.job.path) ||
                                  !kept->sameFilesAs(*r.listing);
                takeListing(r.job.path, std::move(*r.listing));
                taken = taken || news || changedWhileListed_.contains(r.job.path);
                lookAgainAtChangesWhileListed(r.job.path);
                readAheadOfListed();
            }
            continue;
        }
        const auto found = loading_.constFind(r.job.path);
        if (found != loading_.constEnd() && found.value() == r.job.ticket) {
            loading_.erase(found);
            takeRead(r.job.path, r.file);
            taken = true;
            read = true;
            ++readSinceReturn_;
        }
    }
    if (!loading() && readSinceReturn_ >= kReturnMemoryAfterFiles) {
        returnMemory_->start();
    }
    if (!taken) {
        return;
    }
    if (!loading() || provisional || (read && loading_.isEmpty() && askLater_.empty())) {
        // The last of a load, the files of a calendar to ask for while it is listed, or the
        // last of the files asked for while a folder is listed: said at once, the windows have
        // nothing more to wait for.
        announce_->stop();
        emit changed();
    } else if (!announce_->isActive()) {
        announce_->start();
    }
}

void VdirCalendarStore::lookAgainAtChangesWhileListed(const QString& folder) {
    const QSet<QString> names = changedWhileListed_.take(folder);
    CalendarFolderListing& listing = listings_[folder];
    for (const QString& name : names) {
        if (name.isEmpty()) {
            // The folder itself: listed again at the next look.
            staleListings_.insert(folder);
        } else {
            listing.refresh(name);
            // What was read of it since the report (which dropped the older read) is
            // current: what it can touch is learnt again, or it is read as any changed file.
            const auto kept = files_.constFind(folder + QLatin1Char('/') + name);
            if (kept != files_.constEnd() && !kept.value()->unreadable) {
                const ParsedFile& file = *kept.value();
                listing.learn(name, file.version, {file.reachFrom, file.reachTo});
            }
        }
    }
}

void VdirCalendarStore::readRecentDatesThenList(const QString& folder, quint64 ticket) {
    std::vector<CalendarFileLoader::Job> jobs;
    for (const RecentDates& d : recentDates_) {
        const size_t before = jobs.size();
        if (!readJobsFor({folder}, {}, d.fromUtc, d.toUtc, jobs, nullptr)) {
            askLater(d.fromUtc, d.toUtc, {folder});
        }
        // Handed over before the next range is looked at, which may hold the same files.
        for (size_t i = before; i < jobs.size(); ++i) {
            loading_.insert(jobs[i].path, jobs[i].ticket);
        }
    }
    // Behind them: the threads take the jobs in turn.
    jobs.push_back({folder, ticket, QString()});
    loader_->load(std::move(jobs));
}

void VdirCalendarStore::takeRead(const QString& path, const FilePtr& file) const {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const auto listing = listings_.find(path.left(slash));
    if (listing != listings_.end() && listing->provisional()) {
        // Read as it is now, whatever the index said (changed or gone since): not asked for
        // again until the folder's listing says it changed.
        listing->takeRead(QStringView(path).mid(slash + 1), file->version,
                          file->unreadable
                              ? std::nullopt
                              : std::optional(CalendarReach{file->reachFrom, file->reachTo}));
    } else if (!file->unreadable) {
        if (listing != listings_.end() &&
            listing->learn(path.mid(slash + 1), file->version, {file->reachFrom, file->reachTo}) &&
            listing->unsaved() && !indexFolder_.isEmpty() && !saveIndexes_->isActive()) {
            saveIndexes_->start();
        }
    }
    if (file->unreadable || file->damaged) {
        notWhole_.insert(path);
    } else {
        notWhole_.remove(path);
    }
    // An unreadable file is kept (it takes no room) so that it is not tried again until it
    // changes.
    if (file->unreadable || touchesRecentDates(*file)) {
        files_.insert(path, file);
    } else {
        files_.remove(path);
    }
}

bool VdirCalendarStore::touchesRecentDates(const ParsedFile& file) const {
    return std::any_of(recentDates_.begin(), recentDates_.end(), [&](const RecentDates& dates) {
        return file.mayTouch(dates.fromUtc, dates.toUtc);
    });
}

void VdirCalendarStore::rememberDates(int64_t fromUtc, int64_t toUtc) const {
    const auto now = std::chrono::steady_clock::now();
    const auto known = std::find_if(recentDates_.begin(), recentDates_.end(), [&](const auto& d) {
        return d.fromUtc == fromUtc && d.toUtc == toUtc;
    });
    if (known != recentDates_.end()) {
        known->asked = now;
    } else {
        recentDates_.push_back({fromUtc, toUtc, now});
    }
    const auto old = std::remove_if(recentDates_.begin(), recentDates_.end(), [&](const auto& d) {
        return !d.untilAsked && now - d.asked > looksKept_;
    });
    if (old == recentDates_.end()) {
        return;
    }
    recentDates_.erase(old, recentDates_.end());
    // Contents that touch none of the dates asked for lately go: their reach is kept, so a
    // look at their dates again reads them again.
    files_.removeIf([&](const auto& it) {
        return !it.value()->unreadable && !touchesRecentDates(*it.value());
    });
}

void VdirCalendarStore::saveIndexes() {
    if (indexFolder_.isEmpty()) {
        return;
    }
    bool saved = false;
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
        QString error;
        // A provisional listing's news are saved with the listing that follows it.
        if (!it->unsaved() || it->provisional()) {
            continue;
        }
        if (it->save(indexPathOf(it.key()), &error)) {
            saved = true;
        } else {
            // Only a cost: the files are read again at the next start.
            platform::log(QStringLiteral("calendar store: cannot keep what %1 holds: %2")
                              .arg(it.key(), error));
        }
    }
    if (!saved) {
        return;
    }
    // The indexes of calendars that went away (removed, renamed, a root no longer set).
    QSet<QString> current;
    for (const QString& folder : calendarFolders(roots_)) {
        current.insert(QFileInfo(indexPathOf(folder)).fileName());
    }
    for (const QString& name : QDir(indexFolder_).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (!current.contains(name)) {
            QFile::remove(indexFolder_ + QLatin1Char('/') + name);
        }
    }
}

QString VdirCalendarStore::indexPathOf(const QString& folder) const {
    return indexFolder_.isEmpty() ? QString()
                                  : CalendarFolderListing::indexPathOf(indexFolder_, folder);
}

void VdirCalendarStore::waitUntilLoaded() {
    for (;;) {
        while (loading()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (!announce_->isActive()) {
            return;
        }
        // Those who hear it may ask for what the news brings (a listing: its files).
        announce_->stop();
        emit changed();
    }
}

std::vector<StoreCalendar> VdirCalendarStore::calendars() const {
    std::vector<StoreCalendar> out;
    for (const QString& folder : calendarFolders(roots_)) {
        StoreCalendar calendar;
        calendar.identifier = folder;
        // A folder that cannot be read is named by its folder, without a word for each of its
        // files: the folder is said once.
        const int error = folderReadError(folder);
        noteFolderRead(folder, error);
        const QString name =
            error == 0 ? readSmallFile(folder + QStringLiteral("/displayname")) : QString();
        calendar.title = name.isEmpty() ? platform::readableFileName(QFileInfo(folder).fileName())
                                        : name.section(QLatin1Char('\n'), 0, 0);
        calendar.color = error == 0 ? parseColor(readSmallFile(folder + QStringLiteral("/color")))
                                    : CalSource::defaultColor();
        calendar.allowsModifications =
            error == 0 && ::access(platform::encodeFileName(folder).constData(), W_OK) == 0;
        out.push_back(std::move(calendar));
    }
    return out;
}

void VdirCalendarStore::noteFolderRead(const QString& folder, int error) const {
    // A folder gone meanwhile is no calendar any more: nothing to say of it.
    if (error == 0 || error == ENOENT || error == ENOTDIR) {
        foldersNotRead_.remove(folder);
        return;
    }
    const QString why = QString::fromLocal8Bit(std::strerror(error));
    const auto said = foldersNotRead_.constFind(folder);
    if (said != foldersNotRead_.constEnd() && said.value() == why) {
        return;
    }
    foldersNotRead_.insert(folder, why);
    platform::log(
        QStringLiteral("calendar store: the calendar folder %1 cannot be read (%2); its events "
                       "are not shown")
            .arg(folder, why));
}

std::vector<platform::FolderNotRead> VdirCalendarStore::foldersNotRead() const {
    std::vector<platform::FolderNotRead> out;
    for (const QString& folder : calendarFolders(roots_)) {
        // Looked at again: mended since, it is no longer said.
        if (foldersNotRead_.contains(folder)) {
            noteFolderRead(folder, folderReadError(folder));
        }
        const auto said = foldersNotRead_.constFind(folder);
        if (said != foldersNotRead_.constEnd()) {
            out.push_back({folder, said.value()});
        }
    }
    return out;
}

const CalendarFolderListing* VdirCalendarStore::listingOf(const QString& folder) const {
    // A watched folder's listing holds until the watch reports the folder itself; a change
    // of one of its files is taken into it as it is reported.
    const auto kept = listings_.constFind(folder);
    const bool known = kept != listings_.constEnd();
    if (known && !staleListings_.contains(folder) && watcher_->seesEveryChange(folder)) {
        return &kept.value();
    }
    if (listing_.contains(folder)) {
        return known ? &kept.value() : nullptr;
    }
    const QString index = known ? QString() : indexPathOf(folder);
    const bool big =
        known ? kept->files().size() > kListAtOnceFiles
              : folderBytes(folder) > kListAtOnceFolderBytes ||
                    (!index.isEmpty() && QFileInfo(index).size() > kListAtOnceIndexBytes);
    if (big) {
        // Shown as it was listed last (or not yet) until the new listing is in.
        const quint64 ticket = nextTicket_++;
        listing_.insert(folder, ticket);
        loader_->list({folder, ticket, index});
        return known ? &kept.value() : nullptr;
    }
    takeListing(folder, CalendarFolderListing::read(folder, index));
    return &listings_.constFind(folder).value();
}

void VdirCalendarStore::takeListing(const QString& folder, CalendarFolderListing listing) const {
    const auto kept = listings_.find(folder);
    const QString prefix = folder + QLatin1Char('/');
    if (kept != listings_.end()) {
        // A provisional listing holds the files read meanwhile at the versions read.
        listing.keepReachesOf(*kept);
    }
    if (listing.unsaved() && !indexFolder_.isEmpty() && !saveIndexes_->isActive()) {
        saveIndexes_->start();
    }
    if (kept == listings_.end() || !kept->sameFilesAs(listing)) {
        filesChanged();
    }
    // The files that went away from it are forgotten, and their reads in hand are for nobody.
    const auto gone = [&](const auto& it) {
        return it.key().startsWith(prefix) &&
               listing.find(QStringView(it.key()).mid(prefix.size())) == nullptr;
    };
    files_.removeIf(gone);
    loading_.removeIf(gone);
    staleListings_.remove(folder);
    if (!listing.provisional()) {
        noteFolderRead(folder, listing.error());
    }
    listings_[folder] = std::move(listing);
}

void VdirCalendarStore::forgetGoneCalendars(const QStringList& folders) const {
    // One that comes back unreadable is said again.
    foldersNotRead_.removeIf([&](const auto& it) { return !folders.contains(it.key()); });
    for (auto it = listings_.begin(); it != listings_.end();) {
        if (folders.contains(it.key())) {
            ++it;
            continue;
        }
        filesChanged();
        const QString prefix = it.key() + QLatin1Char('/');
        files_.removeIf([&](const auto& file) { return file.key().startsWith(prefix); });
        loading_.removeIf([&](const auto& file) { return file.key().startsWith(prefix); });
        listing_.remove(it.key());
        staleListings_.remove(it.key());
        changedWhileListed_.remove(it.key());
        it = listings_.erase(it);
    }
}

std::vector<StoreOccurrence> VdirCalendarStore::events(Date start, Date end,
                                                       const QStringList& calendarIds) const {
    return expand(filesOf(start, end, calendarIds));
}

void VdirCalendarStore::requestEvents(Date start, Date end, const QStringList& calendarIds,
                                      QObject* context, EventsAnswer answer) {
    // The windows ask here: what was read ahead for them is kept as long as any other range.
    for (RecentDates& dates : recentDates_) {
        dates.untilAsked = false;
    }
    auto range = std::make_shared<const RangeFiles>(filesOf(start, end, calendarIds));
    if (loadingStopped_ ||
        (!expandsInBackground_ && range->files.size() + range->events <= kExpandAtOnce)) {
        answer(expand(*range));
        return;
    }
    // The files are shared out between the loading threads; the last part to end puts the
    // occurrences together in the order one pass over the files gives.
    struct Parts {
        std::shared_ptr<const RangeFiles> range;
        std::vector<std::vector<StoreOccurrence>> out;
        std::atomic<size_t> left{0};
    };
    const size_t count =
        std::clamp<size_t>(range->files.size() / kExpandFilesPerPart, 1, kExpandParts);
    auto parts = std::make_shared<Parts>();
    parts->range = std::move(range);
    parts->out.resize(count);
    parts->left = count;
    const quint64 generation = generation_;
    const QPointer<QObject> asker(context);
    for (size_t part = 0; part < count; ++part) {
        loader_->run([this, parts, part, count, generation, asker, start, end, calendarIds,
                      answer]() -> CalendarFileLoader::Finish {
            const size_t files = parts->range->files.size();
            expandFiles(*parts->range, files * part / count, files * (part + 1) / count,
                        parts->out[part]);
            if (parts->left.fetch_sub(1, std::memory_order_acq_rel) != 1) {
                return {};
            }
            auto out = std::make_shared<std::vector<StoreOccurrence>>(byStart(parts->out));
            parts->out.clear();
            parts->range.reset();  // the files' contents are let go of here, not on the windows'
            return [this, out, generation, asker, start, end, calendarIds, answer] {
                if (asker.isNull()) {
                    return;
                }
                if (generation != generation_) {
                    requestEvents(start, end, calendarIds, asker.data(), answer);
                    return;
                }
                answer(std::move(*out));
            };
        });
    }
}

void VdirCalendarStore::readAhead(Date start, Date end, const QStringList& calendarIds) {
    if (loadingStopped_) {
        return;
    }
    (void)filesOf(start, end, calendarIds);
    // Kept until a window asks, not only the minute a range is kept after its last look: the
    // reminders look at other dates every hour and after each change, which would drop it.
    const int64_t fromUtc = toUnix(start);
    const int64_t toUtc = toUnix(end);
    for (RecentDates& dates : recentDates_) {
        dates.untilAsked = dates.untilAsked || (dates.fromUtc == fromUtc && dates.toUtc == toUtc);
    }
    // No window asks again when the folders still being listed are in: the store does.
    readAhead_ = LaterAsk{fromUtc, toUtc, calendarIds};
    if (allListed(calendarIds)) {
        readAhead_.reset();
    }
}

bool VdirCalendarStore::allListed(const QStringList& calendarIds) const {
    const QStringList folders = calendarFolders(roots_);
    return std::all_of(folders.begin(), folders.end(), [&](const QString& f) {
        return (!calendarIds.isEmpty() && !calendarIds.contains(f)) || listings_.contains(f);
    });
}

void VdirCalendarStore::readAheadOfListed() {
    if (!readAhead_) {
        return;
    }
    askLater(readAhead_->fromUtc, readAhead_->toUtc, readAhead_->calendarIds);
    if (allListed(readAhead_->calendarIds)) {
        readAhead_.reset();
    }
}

void VdirCalendarStore::expandFiles(const RangeFiles& range, size_t from, size_t to,
                                    std::vector<StoreOccurrence>& out) {
    for (size_t i = from; i < to; ++i) {
        const RangeFiles::File& f = range.files[i];
        appendOccurrences(f.calendarId, f.path, *f.file, range.fromUtc, range.toUtc,
                          *range.floating, out);
    }
}

std::vector<StoreOccurrence> VdirCalendarStore::byStart(
    std::vector<std::vector<StoreOccurrence>>& parts) {
    // An occurrence is heavy to move (a month of 16,000 took 20 ms to put together and sort
    // as such): the starts are sorted with where each lies, and each is moved once.
    struct Place {
        Date start;
        uint32_t part;
        uint32_t at;
    };
    size_t total = 0;
    for (const std::vector<StoreOccurrence>& some : parts) {
        total += some.size();
    }
    std::vector<Place> places;
    places.reserve(total);
    for (size_t part = 0; part < parts.size(); ++part) {
        for (size_t at = 0; at < parts[part].size(); ++at) {
            places.push_back(
                {parts[part][at].start, static_cast<uint32_t>(part), static_cast<uint32_t>(at)});
        }
    }
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        if (a.start != b.start) {
            return a.start < b.start;
        }
        return a.part != b.part ? a.part < b.part : a.at < b.at;
    });
    std::vector<StoreOccurrence> out;
    out.reserve(places.size());
    for (const Place& p : places) {
        out.push_back(std::move(parts[p.part][p.at]));
    }
    return out;
}

std::vector<StoreOccurrence> VdirCalendarStore::expand(const RangeFiles& range) {
    std::vector<std::vector<StoreOccurrence>> out(1);
    expandFiles(range, 0, range.files.size(), out.front());
    return byStart(out);
}

bool VdirCalendarStore::readJobsFor(const QStringList& folders, const QStringList& calendarIds,
                                    int64_t fromUtc, int64_t toUtc,
                                    std::vector<CalendarFileLoader::Job>& jobs,
                                    QStringList* looked) const {
    bool all = true;
    for (const QString& folder : folders) {
        if (!calendarIds.isEmpty() && !calendarIds.contains(folder)) {
            continue;
        }
        const CalendarFolderListing* listing = listingOf(folder);
        if (listing == nullptr) {
            continue;  // listed in the background: `changed` fires when it is in
        }
        if (looked != nullptr) {
            *looked << folder;  // what it has read shows, whatever is left to hand over
        }
        if (!all) {
            continue;
        }
        const QString prefix = folder + QLatin1Char('/');
        for (const ListedCalendarFile& file : listing->files()) {
            const std::optional<CalendarReach> reach = file.reach();
            if (reach ? !reach->touches(fromUtc, toUtc) : file.asked) {
                continue;  // known to touch other dates, or being read
            }
            if (jobs.size() >= readJobsPerPass_) {
                all = false;
                break;
            }
            const QString path = QString(prefix).append(listing->nameOf(file));
            const auto kept = files_.constFind(path);
            const bool current = kept != files_.constEnd() && kept.value()->isCurrent(file.version);
            if (current && !reach && !kept.value()->unreadable) {
                // Read while its folder was not listed (the to-dos read every file), or at
                // another version than listed then: this version's reach is the one read.
                // Left unknown, the file would be taken as being read, and never shown.
                if (listings_.find(folder)->learn(
                        listing->nameOf(file), file.version,
                        {kept.value()->reachFrom, kept.value()->reachTo}) &&
                    !indexFolder_.isEmpty() && !saveIndexes_->isActive()) {
                    saveIndexes_->start();
                }
                continue;
            }
            if (!current && !loading_.contains(path)) {
                jobs.push_back({path, nextTicket_++, std::nullopt, listing->provisional()});
            }
            file.asked = !reach;
        }
    }
    return all;
}

void VdirCalendarStore::askLater(int64_t fromUtc, int64_t toUtc,
                                 const QStringList& calendarIds) const {
    const bool known = std::any_of(askLater_.begin(), askLater_.end(), [&](const LaterAsk& a) {
        return a.fromUtc == fromUtc && a.toUtc == toUtc && a.calendarIds == calendarIds;
    });
    if (!known) {
        askLater_.push_back({fromUtc, toUtc, calendarIds});
    }
    if (!askMore_->isActive()) {
        askMore_->start();
    }
}

void VdirCalendarStore::askMore() {
    if (loadingStopped_) {
        askLater_.clear();
        return;
    }
    const QStringList folders = calendarFolders(roots_);
    std::vector<CalendarFileLoader::Job> jobs;
    std::vector<LaterAsk> still;
    for (const LaterAsk& a : askLater_) {
        if (!readJobsFor(folders, a.calendarIds, a.fromUtc, a.toUtc, jobs, nullptr)) {
            still.push_back(a);
        }
    }
    askLater_ = std::move(still);
    if (!jobs.empty()) {
        loading_.reserve(loading_.size() + static_cast<qsizetype>(jobs.size()));
        for (const CalendarFileLoader::Job& job : jobs) {
            loading_.insert(job.path, job.ticket);
        }
        loader_->load(std::move(jobs));
    }
    if (!askLater_.empty()) {
        askMore_->start();
    }
}

VdirCalendarStore::RangeFiles VdirCalendarStore::filesOf(Date start, Date end,
                                                         const QStringList& calendarIds) const {
    RangeFiles range;
    range.floating = shownZone();
    const int64_t fromUtc = range.fromUtc = toUnix(start);
    const int64_t toUtc = range.toUtc = toUnix(end);
    const QStringList folders = calendarFolders(roots_);
    watcher_->poll();  // every change made so far is known before anything is taken as current
    forgetGoneCalendars(folders);
    // The files of the calendars looked at, each with what is known of it: read and current,
    // stale (shown until its new version is read), or not read yet.
    // The listings of the calendars looked at (shared copies: later listings may move the
    // kept ones). Two passes over them and no list of every file: a look at 10,000 files
    // happens several times while a window opens.
    rememberDates(fromUtc, toUtc);
    // The calendars looked at with their listings (which the reads below may change: looked
    // up again by name). Two passes over them and no list of every file: a look at 50,000
    // files happens several times while a window opens.
    QStringList looked;
    std::vector<CalendarFileLoader::Job> toRead;
    if (!readJobsFor(folders, calendarIds, fromUtc, toUtc, toRead, &looked)) {
        askLater(fromUtc, toUtc, calendarIds);
    }
    if (!toRead.empty()) {
        // A few files of modest size are read at once; the sizes are looked at only then.
        qint64 bytesToRead = 0;
        const bool atOnce = !readsInBackground_ && toRead.size() <= kReadAtOnceFiles;
        for (size_t i = 0; i < toRead.size() && atOnce; ++i) {
            const std::optional<platform::FileVersion> v = platform::versionOf(toRead[i].path);
            // One past the cap is refused unread: no cost to wait for.
            bytesToRead += v && v->size <= kCalendarFileCap ? v->size : 0;
        }
        if (atOnce && bytesToRead <= kReadAtOnceBytes) {
            for (const CalendarFileLoader::Job& job : toRead) {
                takeRead(job.path, ParsedFile::read(job.path, nullptr, job.mayBeGone));
            }
        } else {
            loading_.reserve(loading_.size() + static_cast<qsizetype>(toRead.size()));
            for (const CalendarFileLoader::Job& job : toRead) {
                loading_.insert(job.path, job.ticket);
            }
            loader_->load(std::move(toRead));
        }
    }
    // What is read, current or not yet read again (shown until it is).
    for (const QString& folder : std::as_const(looked)) {
        const QString prefix = folder + QLatin1Char('/');
        const CalendarFolderListing& listing = listings_.constFind(folder).value();
        for (const ListedCalendarFile& file : listing.files()) {
            // One whose reach is still unknown is being read, could not be, or is still to be
            // handed over.
            const std::optional<CalendarReach> reach = file.reach();
            if (!reach || !reach->touches(fromUtc, toUtc)) {
                continue;
            }
            const QString path = QString(prefix).append(listing.nameOf(file));
            const auto kept = files_.constFind(path);
            if (kept != files_.constEnd() && !kept.value()->unreadable &&
                kept.value()->mayTouch(fromUtc, toUtc)) {
                range.events += kept.value()->data.events.size();
                range.files.push_back({folder, path, kept.value()});
            }
        }
    }
    return range;
}

platform::StoreSaveResult VdirCalendarStore::saveEvent(const platform::NewStoreEvent& event) {
    const QStringList folders = calendarFolders(roots_);
    if (!folders.contains(event.calendarId)) {
        return {QString(), QStringLiteral("The calendar of the event no longer exists.")};
    }
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = event.calendarId + QLatin1Char('/') + uid + QStringLiteral(".ics");
    const ical::ZonePtr zone = shownZone();
    const QByteArray text =
        joinLines(eventLines(event, uid, *zone, toUnix(platform::Clock::shared().now())));
    QString error;
    if (!platform::writeFileAtomically(path, text, &error)) {
        platform::log(QStringLiteral("calendar store: cannot save %1: %2").arg(path, error));
        return {QString(), QStringLiteral("The event could not be saved: %1").arg(error)};
    }
    return {eventIdOf(path, uid.toStdString()), std::nullopt};
}

std::optional<QString> VdirCalendarStore::removeEvent(const StoreOccurrence& occurrence,
                                                      platform::RemoveScope scope) {
    const auto id = splitEventId(occurrence.eventId);
    if (!id || !calendarFolders(roots_).contains(QFileInfo(id->first).absolutePath())) {
        return QStringLiteral("The event is not in a calendar of this computer.");
    }
    const QString& path = id->first;
    // Two copies of the program (or any writer that takes the lock) take turns; a sync tool
    // that does not is caught by the edit itself, which never replaces a version it did not
    // read.
    const platform::FileLock lock(lockPathOf(QFileInfo(path).absolutePath()), kLockWaitMs);
    if (lock.state() == platform::FileLock::State::Busy) {
        return QStringLiteral("Another program is changing this calendar; try again in a moment.");
    }
    const platform::FileEditResult r = platform::editFileAtomically(
        path, kCalendarFileCap,
        [&](const QByteArray& bytes) { return removalEdit(bytes, id->second, occurrence, scope); });
    files_.remove(path);
    filesChanged();
    if (r.missing) {
        return QStringLiteral("The event is no longer in its calendar.");
    }
    if (r.refused) {
        return r.error;
    }
    if (!r.ok) {
        platform::log(QStringLiteral("calendar store: cannot edit %1: %2").arg(path, r.error));
        return QStringLiteral("The event could not be removed: %1").arg(r.error);
    }
    return std::nullopt;
}

QStringList VdirCalendarStore::todoFolders(const QStringList& calendarIds) const {
    QStringList folders;
    for (const QString& folder : calendarFolders(roots_)) {
        if (calendarIds.isEmpty() || calendarIds.contains(folder)) {
            folders << folder;
        }
    }
    return folders;
}

QStringList VdirCalendarStore::filesNotRead(int most) const {
    QStringList paths;
    for (const QString& path : notWhole_) {
        if (platform::versionOf(path)) {  // gone with its folder meanwhile
            paths << path;
        }
    }
    paths.sort();
    return paths.mid(0, most);
}

QSet<QString> VdirCalendarStore::unreadableFiles() const {
    // A file that cannot be read is said in the log once, by the events' reading; its to-dos
    // are not looked for again.
    watcher_->poll();
    QSet<QString> unreadable;
    for (auto kept = files_.constBegin(); kept != files_.constEnd(); ++kept) {
        if (kept.value()->unreadable) {
            unreadable.insert(kept.key());
        }
    }
    return unreadable;
}

std::vector<platform::StoreTodo> VdirCalendarStore::readTodos(const QStringList& folders,
                                                              const QSet<QString>& unreadable,
                                                              const ical::ZoneRules& floating,
                                                              const std::atomic<bool>* stop) {
    std::vector<platform::StoreTodo> out;
    for (const QString& folder : folders) {
        for (const QString& path : listCalendarFiles(folder)) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
                return {};  // for nobody: the program ends
            }
            if (unreadable.contains(path)) {
                continue;
            }
            const std::optional<QByteArray> read =
                platform::readRegularFile(path, kCalendarFileCap).bytes;
            if (!read) {
                continue;
            }
            const QByteArray& bytes = *read;
            // Most files hold events only: those are not parsed again for the list of to-dos.
            if (!bytes.toUpper().contains("BEGIN:VTODO")) {
                continue;
            }
            const QVariantList parts =
                TalvorVCALENDAR::arrayFromVCALENDAR(QString::fromUtf8(bytes));
            for (const QVariant& part : parts.value(1).toList()) {
                const QVariantMap todo = part.toMap();
                const QString status = todo.value(QStringLiteral("STATUS")).toString().trimmed();
                if (status.compare(QLatin1String("CANCELLED"), Qt::CaseInsensitive) == 0) {
                    continue;
                }
                platform::StoreTodo item;
                item.uid = todo.value(QStringLiteral("UID")).toString();
                item.calendarId = folder;
                item.title = todo.value(QStringLiteral("SUMMARY")).toString();
                const QString due = todo.value(QStringLiteral("DUE")).toString();
                if (!due.isEmpty()) {
                    item.due = TalvorVCALENDAR::dateFromVCALENDAR(due, floating);
                }
                item.completed =
                    status.compare(QLatin1String("COMPLETED"), Qt::CaseInsensitive) == 0 ||
                    todo.contains(QStringLiteral("COMPLETED"));
                const int priority = todo.value(QStringLiteral("PRIORITY")).toString().toInt();
                item.priority = priority >= 0 && priority <= 9 ? priority : 0;
                item.notes = todo.value(QStringLiteral("DESCRIPTION")).toString();
                const QString completedAt = todo.value(QStringLiteral("COMPLETED")).toString();
                if (!completedAt.isEmpty()) {
                    item.completedAt = TalvorVCALENDAR::dateFromVCALENDAR(completedAt, floating);
                }
                out.push_back(std::move(item));
            }
        }
    }
    return out;
}

std::vector<platform::StoreTodo> VdirCalendarStore::todos(const QStringList& calendarIds) const {
    return readTodos(todoFolders(calendarIds), unreadableFiles(), *shownZone());
}

void VdirCalendarStore::requestTodos(const QStringList& calendarIds, QObject* context,
                                     TodosAnswer answer) {
    const QStringList folders = todoFolders(calendarIds);
    // Every file is read for its to-dos: a folder of a long history is read on a loading
    // thread, so that the windows never wait on it.
    size_t listed = 0;
    for (const QString& folder : folders) {
        const auto kept = listings_.constFind(folder);
        if (kept != listings_.constEnd()) {
            listed += kept->files().size();
        } else if (folderBytes(folder) > kListAtOnceFolderBytes) {
            listed += kTodosAtOnce + 1;  // not listed yet, and big
        }
    }
    if (loadingStopped_ || (!expandsInBackground_ && listed <= kTodosAtOnce)) {
        answer(readTodos(folders, unreadableFiles(), *shownZone()));
        return;
    }
    const QPointer<QObject> asker(context);
    loader_->run([folders, unreadable = unreadableFiles(), floating = shownZone(), asker, answer,
                  stop = loader_->stopFlag()]() -> CalendarFileLoader::Finish {
        auto out = std::make_shared<std::vector<platform::StoreTodo>>(
            readTodos(folders, unreadable, *floating, stop));
        return [out, asker, answer] {
            if (!asker.isNull()) {
                answer(std::move(*out));
            }
        };
    });
}

}  // namespace talvor
