/*
 * Keeps local copies of the built-in public calendars' iCalendar feeds and turns them into month
 * events. events() and fileEvents() take the ticked built-in sources and call refresh() on each.
 * refresh() starts a CappedFetch only when the cached file is missing or older than the source's
 * refresh interval, and no recent failure is pausing it. fetched() checks the answer and writes it
 * atomically into a per-calendar folder, or records a Failure. The same folders are read through
 * one VdirCalendarStore that is made on first use, and a change there posts "loadCalendarEvents"
 * so months reload. stop() ends fetches and reading, and the destructor calls it.
 */
#include "PublicCalendarFeeds.h"

#include "CalMonth.h"
#include "CalendarFileLoader.h"
#include "VdirCalendarStore.h"
#include "foundation/StringsBundle.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace talvor {
namespace {

// Name of the cached copy inside each calendar's own folder under the cache folder.
const QString kFeedFile = QStringLiteral("basic.ics");
// Marker in a holiday calendar's identifier; calendarIdOf only swaps the language prefix of
// identifiers that contain it.
const QString kHolidayMark = QStringLiteral("#holiday@");

// Function-local static so it starts null with no ordering issue; setShared writes it, and
// shared() checks it before the real instance.
PublicCalendarFeeds*& replacement() {
    static PublicCalendarFeeds* feeds = nullptr;
    return feeds;
}

// The ticked built-in calendars that have a feed.
std::vector<CalSourcePtr> tickedSources() {
    std::vector<CalSourcePtr> out;
    for (const auto* list : {&CalSource::publicCalendars(), &CalSource::publicCalendars_Religious(),
                             &CalSource::publicCalendars_Misc()}) {
        for (const CalSourcePtr& s : *list) {
            if (s->enabled() && PublicCalendarFeeds::serves(*s)) {
                out.push_back(s);
            }
        }
    }
    return out;
}

// Matches by object identity, not by identifier, so a copy of a built-in source with the same
// identifier is not counted as built-in.
bool isBuiltIn(const CalSource& source) {
    for (const auto* list : {&CalSource::publicCalendars(), &CalSource::publicCalendars_Religious(),
                             &CalSource::publicCalendars_Misc()}) {
        for (const CalSourcePtr& s : *list) {
            if (s.get() == &source) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

QUrl PublicCalendarFeeds::defaultBase() {
    return QUrl(QStringLiteral("https://calendar.google.com/calendar/ical"));
}

CappedFetch::Limits PublicCalendarFeeds::defaultLimits() {
    CappedFetch::Limits limits;
    limits.maxBytes = kCalendarFileCap;  // the cap of a calendar file on disk
    return limits;
}

// Only fills defaults; the store and the cache folder are made later, on the first store() call.
PublicCalendarFeeds::PublicCalendarFeeds(Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    if (settings_.cacheFolder.isEmpty()) {
        settings_.cacheFolder = platform::Paths::cacheDir() + QStringLiteral("/PublicCalendars");
    }
    if (settings_.language.isEmpty()) {
        // The bundle's "iso" string gives the interface language; when the lookup yields nothing,
        // "en" is used.
        settings_.language = StringsBundle::mainBundle()
                                 .localizedString(QStringLiteral("iso"), QStringLiteral("iso"))
                                 .value_or(QStringLiteral("en"));
    }
}

PublicCalendarFeeds::~PublicCalendarFeeds() {
    stop();
}

PublicCalendarFeeds& PublicCalendarFeeds::shared() {
    // A replacement set by setShared always wins, even after the real instance has been made.
    if (replacement() != nullptr) {
        return *replacement();
    }
    // Never destroyed: its network manager must not outlive the application object's end.
    static PublicCalendarFeeds* const made = [] {
        auto* feeds = new PublicCalendarFeeds(Settings{});
        // With no application object, no stop hook is installed, and the instance runs until
        // stop() is called by hand.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, feeds,
                             [feeds] { feeds->stop(); });
            // Also where no event loop ran to its end: its reading threads end with the
            // application, not while the process exits.
            qAddPostRoutine([] { made->stop(); });
        }
        return feeds;
    }();
    return *made;
}

void PublicCalendarFeeds::setShared(PublicCalendarFeeds* feeds) {
    replacement() = feeds;
}

// Static and settings-free: a source with an empty identifier is never served, whatever list it is
// in.
bool PublicCalendarFeeds::serves(const CalSource& source) {
    return !source.identifier().isEmpty() && isBuiltIn(source);
}

QString PublicCalendarFeeds::calendarIdOf(const CalSource& source) const {
    // The holiday calendars come in the user's language: "<language>.<key>#holiday@...".
    const QString& id = source.identifier();
    const qsizetype dot = id.indexOf(QLatin1Char('.'));
    // Example: with language "fr", "aa.bb#holiday@cc" becomes "fr.bb#holiday@cc". An identifier
    // starting with a dot, or whose first dot comes after the mark, is returned unchanged. Because
    // the id carries the language, a language change gives another folder, cache file and failure
    // entry.
    if (id.contains(kHolidayMark) && dot > 0 && dot < id.indexOf(kHolidayMark)) {
        return settings_.language + id.mid(dot);
    }
    return id;
}

QString PublicCalendarFeeds::folderOf(const CalSource& source) const {
    // events() looks occurrences up by this exact string, so an occurrence whose store calendarId
    // differs from it is dropped there.
    return QDir::cleanPath(settings_.cacheFolder + QLatin1Char('/') + calendarIdOf(source));
}

QString PublicCalendarFeeds::cacheFileOf(const CalSource& source) const {
    return folderOf(source) + QLatin1Char('/') + kFeedFile;
}

QUrl PublicCalendarFeeds::feedUrl(const CalSource& source) const {
    QString base = settings_.base.toString(QUrl::FullyEncoded);
    // Trailing slashes are chopped so a base given with or without one yields a single separator.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    // The whole id is percent-encoded, so its '#' and '@' stay in the path instead of starting a
    // fragment or user info.
    return QUrl(base + QLatin1Char('/') +
                    QString::fromLatin1(QUrl::toPercentEncoding(calendarIdOf(source))) +
                    QStringLiteral("/public/basic.ics"),
                QUrl::StrictMode);
}

VdirCalendarStore& PublicCalendarFeeds::store() {
    if (!store_) {
        // The cache folder must exist before the store is pointed at it.
        QDir().mkpath(settings_.cacheFolder);
        store_ = std::make_unique<VdirCalendarStore>(QStringList{settings_.cacheFolder});
        // Reading in the background keeps the main thread free; changed fires when a read
        // completes or a newer one replaces it.
        store_->setReadsInBackground(true);
        // A feed read, or replaced by a newer one: the months are loaded again.
        connect(store_.get(), &platform::CalendarStore::changed, this, [] {
            platform::NotificationCenter::defaultCenter().post(
                QStringLiteral("loadCalendarEvents"));
        });
    }
    return *store_;
}

std::optional<QString> PublicCalendarFeeds::failure(const CalSource& source) const {
    // Looked up by calendar id, so a failure is forgotten for a source once the language changes
    // its id.
    const auto found = failures_.constFind(calendarIdOf(source));
    if (found == failures_.constEnd()) {
        return std::nullopt;
    }
    return found->message;
}

std::optional<QDateTime> PublicCalendarFeeds::fetchedAt(const CalSource& source) const {
    // The file's modification time is the fetch time because each successful fetch rewrites the
    // whole file.
    const QFileInfo cached(cacheFileOf(source));
    if (!cached.exists()) {
        return std::nullopt;
    }
    return cached.lastModified();
}

void PublicCalendarFeeds::refresh(const CalSourcePtr& source) {
    const QString id = calendarIdOf(*source);
    // At most one fetch per calendar id at a time; a second call while one runs does nothing.
    if (stopped_ || !source->enabled() || !serves(*source) || fetches_.contains(id)) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // After a failure, no new attempt until retryAfterFailure has passed since it was recorded.
    if (const auto failed = failures_.constFind(id);
        failed != failures_.constEnd() &&
        failed->at.secsTo(now) < std::chrono::seconds(settings_.retryAfterFailure).count()) {
        return;
    }
    // File times are the system's clock's: so is the age.
    const QFileInfo cached(cacheFileOf(*source));
    // refreshInterval is in minutes with a floor of one: 0 gives 60 seconds, 1440 gives 86,400
    // seconds.
    const qint64 maxAge = std::max<qint64>(1, source->refreshInterval()) * 60;
    if (cached.exists() && cached.lastModified().toUTC().secsTo(now) < maxAge) {
        return;
    }
    // Parented to this object and kept in fetches_ until fetched() takes it out; the callback
    // holds the source's shared pointer, so the source outlives the fetch.
    auto* fetch = new CappedFetch(this);
    fetches_.insert(id, fetch);
    fetch->get(feedUrl(*source), settings_.limits,
               [this, source](const CappedFetch::Result& r) { fetched(source, r); });
}

void PublicCalendarFeeds::fetched(const CalSourcePtr& source, const CappedFetch::Result& result) {
    const QString id = calendarIdOf(*source);
    // deleteLater, not delete: this runs from inside the fetch's own callback.
    if (CappedFetch* fetch = fetches_.take(id)) {
        fetch->deleteLater();
    }
    QString error = result.error;
    // Only an answer that begins, after whitespace, with "BEGIN:VCALENDAR" is written; any other
    // body replaces a transport success with an error.
    if (result.data && !result.data->trimmed().startsWith("BEGIN:VCALENDAR")) {
        error = QStringLiteral("the answer is no iCalendar file");
    }
    if (result.data && error.isEmpty()) {
        const QString folder = folderOf(*source);
        // The folder can be gone if the cache was cleared while the store was already made.
        if (!QDir().mkpath(folder) ||
            !platform::writeFileAtomically(cacheFileOf(*source), *result.data, &error)) {
            error = QStringLiteral("the cache cannot be written: %1").arg(error);
        }
    } else if (error.isEmpty()) {
        error = QStringLiteral("nothing came");
    }
    // On any failure the old cache file is left in place, so the last good copy is still shown,
    // and the recorded time starts the retry pause.
    if (!error.isEmpty()) {
        failures_.insert(id, {QDateTime::currentDateTimeUtc(), error});
        platform::log(QStringLiteral("Public calendars: \"%1\" could not be read from %2: %3")
                          .arg(source->name(), feedUrl(*source).toString(), error));
        emit fetchEnded();
        return;
    }
    failures_.remove(id);
    // Posted on success so months reload at once, without waiting for the store's own change
    // signal.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("loadCalendarEvents"));
    emit fetchEnded();
}

std::vector<CalEventPtr> PublicCalendarFeeds::events(Date from, Date to) {
    std::vector<CalEventPtr> out;
    const std::vector<CalSourcePtr> sources = tickedSources();
    // After stop(), or with nothing ticked, no fetch is started and the store is not touched.
    if (sources.empty() || stopped_) {
        return out;
    }
    QHash<QString, CalSourcePtr> byFolder;
    QStringList folders;
    for (const CalSourcePtr& s : sources) {
        // A fetch started here only shows up later, through the notification; this call returns
        // what is cached now.
        refresh(s);
        const QString folder = folderOf(*s);
        byFolder.insert(folder, s);
        folders << folder;
    }
    for (const platform::StoreOccurrence& o : store().events(from, to, folders)) {
        const CalSourcePtr source = byFolder.value(o.calendarId);
        if (!source) {
            continue;
        }
        CalEventPtr e = CalEvent::initWithStartTime(
            o.start, std::max(0.0, o.end.timeIntervalSince(o.start)), o.title, o.notes, source);
        e->setIsAllDay(o.allDay);
        out.push_back(std::move(e));
    }
    return out;
}

void PublicCalendarFeeds::fileEvents(CalMonth& month) {
    // Unticked calendars go too; a month loaded by two back ends keeps one copy.
    std::vector<CalSourcePtr> builtIn;
    for (const auto* list : {&CalSource::publicCalendars(), &CalSource::publicCalendars_Religious(),
                             &CalSource::publicCalendars_Misc()}) {
        builtIn.insert(builtIn.end(), list->begin(), list->end());
    }
    month.removeEventsFromSources(builtIn);
    for (const CalEventPtr& e : events(month.earliestDate(), month.latestDate())) {
        // A multi-day event yields one entry per day; days that fall outside this month's era,
        // year and month are skipped.
        for (const CalEventDay& day : e->adjustedDaysForCalendar(month.calendar())) {
            if (day.era() == month.era() && day.year() == month.year() &&
                day.month() == month.month()) {
                month.addEvent(day, day.day());
            }
        }
    }
}

void PublicCalendarFeeds::stop() {
    // Set first so any refresh() or events() call made while tearing down does nothing.
    stopped_ = true;
    // Destroying a fetch ends its reply unanswered; destroying the store ends its reading.
    qDeleteAll(std::exchange(fetches_, {}));
    store_.reset();
}

}  // namespace talvor
