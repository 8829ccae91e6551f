/*
 * Holds the calendar view's layout settings and the data it draws from: background pictures,
 * special-day labels and contact birthdays. A picture comes from a file, from a folder of month
 * pictures cached in bgThemeImage_, or from a web address fetched through fetch_, whose answers
 * are dropped once pictureGeneration_ has moved on. Special days come from an iCalendar file or
 * address, parsed into specialDays_ under "YYYYMMDD" or "xxMMDD" keys, or from the first readable
 * plain-text list when they are switched on with an empty table. Birthdays are read from vCard
 * files into Person records and folded once into bdays_ under "month-day" keys. Failures are kept
 * in err_ and calendarErr_, and changed() is emitted when a fetch answers.
 */
#include "myCalSettings.h"

#include "ICalEvents.h"
#include "ICalParser.h"
#include "ICalValues.h"
#include "foundation/AddressBook.h"
#include "foundation/CalendarFormat.h"
#include "foundation/Talvortsv.h"
#include "platform/BoundedFile.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>
#include <QTimeZone>

namespace talvor {
namespace {

bool isPictureAddress(const QString& text) {
    return text.startsWith(QLatin1String("file://")) || text.startsWith(QLatin1String("http://")) ||
           text.startsWith(QLatin1String("https://"));
}

// Text of a file or a download: a byte-order mark decides, else UTF-8 when the bytes are
// UTF-8, else Latin-1.
QString decodeText(const QByteArray& bytes) {
    // When the leading bytes identify an encoding, that encoding is used as it is.
    if (auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding);
        return decoder(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // One bad sequence anywhere discards the whole UTF-8 result. Latin-1 maps each byte to one
    // character and cannot fail: bytes 63 61 66 E9 are not UTF-8 and come out as "café".
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// A file's bytes, bounded: a FIFO or a device at the path is refused at once (opening a FIFO
// would wait for a writer for ever) and a file over `cap` is refused, both with one log
// line. The program's own resources (":/...") are read as they are.
platform::BoundedRead readTextFile(const QString& path, qint64 cap) {
    // Resources skip readRegularFile. read(cap) returns at most cap bytes, so a longer resource is
    // cut short rather than refused.
    if (path.startsWith(QLatin1String(":/"))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {std::nullopt, platform::ReadRefusal::Missing, {}, file.errorString()};
        }
        return {file.read(cap), platform::ReadRefusal::Unreadable, {}, {}};
    }
    return platform::readRegularFile(path, cap);
}

// The picture, or none with the reader's reason in `why`.
QImage readPicture(const QString& path, QString* why = nullptr) {
    QImageReader reader(path);
    // Applies orientation metadata such as EXIF, so a rotated photo is shown upright.
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    // On success `why` is left as it was.
    if (picture.isNull() && why != nullptr) {
        *why = reader.errorString();
    }
    return picture;
}

// Said on the calendar itself: the user chose the picture and sees none.
myCalSettings::Error unreadablePicture(const QString& path, const QString& why) {
    // A reader that gave no reason still yields a readable message.
    return myCalSettings::buildErrorWithDescription(
        path, why.isEmpty() ? QStringLiteral("The picture cannot be read") : why,
        QStringLiteral("Choose another picture, or Remove Picture."));
}

QString datedKey(const QDate& day) {
    // The key for 5 March 2024 is "20240305", the same form as a dated line in the special-days
    // text list.
    return QString::asprintf("%04d%02d%02d", day.year(), day.month(), day.day());
}

QString yearlyKey(int month, int day) {
    // The key for 5 March of every year is "xx0305". specialDayText tries this key before the
    // dated one.
    return QString::asprintf("xx%02d%02d", month, day);
}

ical::ZonePtr localZone() {
    // ZoneRules::system returns null for a zone id it cannot resolve. UTC is used then, so
    // floating times always have a zone.
    if (auto zone = ical::ZoneRules::system(QTimeZone::systemTimeZoneId().toStdString())) {
        return zone;
    }
    return ical::ZoneRules::utc();
}

QDate localDateOf(int64_t utcSeconds) {
    // The instant is read in the system zone, so an event near midnight UTC can land on the
    // neighbouring local day.
    return QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone::systemTimeZone()).date();
}

// A yearly rule that falls on the start's month and day every year, for ever: one every-year
// entry serves it. Anything else (a weekday rule, a count, an end, exceptions) is spread over
// dated entries.
bool isPlainYearly(const ical::CalendarEvent& event, const QDate& start) {
    // Extra dates, exclusions or a second rule all mean the days cannot be written as one fixed
    // month and day.
    if (event.rules.size() != 1 || !event.rdates.empty() || !event.exdates.empty()) {
        return false;
    }
    const ical::RecurrenceRule& rule = event.rules.front();
    // The list must be empty or hold only the start's value. For a start on 14 February, BYMONTH=2
    // with BYMONTHDAY=14 passes and BYMONTHDAY=15 fails.
    const auto onlyThe = [](const std::vector<int>& values, int wanted) {
        return values.empty() || (values.size() == 1 && values.front() == wanted);
    };
    return rule.frequency == ical::Frequency::Yearly && rule.interval == 1 && !rule.count &&
           !rule.until && rule.byDay.empty() && rule.byYearDay.empty() && rule.byWeekNo.empty() &&
           rule.bySetPos.empty() && onlyThe(rule.byMonth, start.month()) &&
           onlyThe(rule.byMonthDay, start.day());
}

std::optional<QDate> parseBirthday(QString text) {
    text = text.trimmed();
    // Drops a time part: "19850412T000000" becomes "19850412". The test is t > 0, so a leading 'T'
    // stays and fails the length check.
    if (const qsizetype t = text.indexOf(QLatin1Char('T')); t > 0) {
        text.truncate(t);
    }
    // "1985-04-12" becomes "19850412", and "--0412" becomes "0412".
    text.remove(QLatin1Char('-'));
    if (text.size() == 4) {  // "--MMDD": no year; a leap year keeps 29 February
        text.prepend(QLatin1String("2000"));
    }
    // Any other length, such as a two-digit year, is rejected.
    if (text.size() != 8) {
        return std::nullopt;
    }
    // Non-digits and impossible days, such as 20230230, give an invalid date and so no birthday.
    const QDate day = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

QString unescaped(const std::string& value) {
    return QString::fromStdString(ical::unescapeText(value));
}

// The parts of a structured value ("Last;First;Middle"), split on the semicolons that are not
// escaped, each unescaped.
QStringList structuredParts(const std::string& value) {
    QStringList parts;
    std::string part;
    // A backslash is kept together with the next character, so "\;" stays inside its part and is
    // left for unescaped. A lone backslash at the very end is kept as a plain character.
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            part += value[i];
            part += value[++i];
        } else if (value[i] == ';') {
            parts << unescaped(part);
            part.clear();
        } else {
            part += value[i];
        }
    }
    // The last part is always appended: an empty value gives one empty part, and a trailing
    // semicolon gives a trailing empty part.
    parts << unescaped(part);
    return parts;
}

}  // namespace

// The two setters run with 1, which also sets the title format to 3 and clears any start-month
// offset.
myCalSettings::myCalSettings(QObject* parent) : QObject(parent) {
    SetCntV(1);
    SetCntH(1);
    specialDaysFiles_ = defaultSpecialDaysFiles();
}

myCalSettings::~myCalSettings() {
    delete fetch_;  // before the members its answers would reach
    fetch_ = nullptr;
    // Drops the current picture and every cached month picture.
    freeImageCache();
}

// A zero count keeps the current value, but the title format is still reset. The previous count is
// returned.
int myCalSettings::SetCntH(int count) {
    const int old = cntH_;
    if (count != 0) {
        cntH_ = count;
    }
    // Every call to this setter, even with 0, sets the window-title format back to 3.
    SetDrawWindowTitleFormat(3);
    // A one-by-one grid shows a single month and keeps no start-month offset.
    if (startMonthOffset_ != 0 && cntH_ == 1 && cntV_ == 1) {
        startMonthOffset_ = 0;
    }
    return old;
}

int myCalSettings::SetCntV(int count) {
    const int old = cntV_;
    if (count != 0) {
        cntV_ = count;
    }
    SetDrawWindowTitleFormat(3);
    if (startMonthOffset_ != 0 && cntH_ == 1 && cntV_ == 1) {
        startMonthOffset_ = 0;
    }
    return old;
}

void myCalSettings::SetFirstDayOfWeek(int weekday) {
    // Any value outside 0 to 6 is stored as 6.
    firstDay_ = weekday >= 0 && weekday <= 6 ? weekday : 6;
}

int myCalSettings::weekdayOfStartDayIndex(qint64 index) {
    // Indexes outside 0 to 6 map to 0.
    return index >= 0 && index <= 6 ? static_cast<int>(index) : 0;
}

void myCalSettings::setStartMonthOffset(int offset) {
    // Unlike SetOffsetMonth, which stores any value, this gives 0 for a single-month grid.
    startMonthOffset_ = cntH_ == 1 && cntV_ == 1 ? 0 : offset;
}

int myCalSettings::SetOffsetMonth(int offset) {
    const int old = startMonthOffset_;
    startMonthOffset_ = offset;
    return old;
}

int myCalSettings::SetDropShadow(int shadow) {
    const int old = textDS_;
    textDS_ = shadow;
    return old;
}

void myCalSettings::SetGridLines(int horizontal, int vertical) {
    horGrid_ = horizontal;
    verGrid_ = vertical;
}

int myCalSettings::SethPosDay(int position) {
    const int old = dayHPos_;
    dayHPos_ = position;
    return old;
}

int myCalSettings::SetDrawWindowTitleFormat(int format) {
    const int old = drawWindowTitle_;
    drawWindowTitle_ = format;
    return old;
}

int myCalSettings::SetImageStyle(int style) {
    const int old = imageStyle_;
    // Styles 9 and above become 1. Values below 9 are stored as given.
    imageStyle_ = style >= 9 ? 1 : style;
    return old;
}

int myCalSettings::SetImageScaleType(int type) {
    const int old = imageScaleType_;
    imageScaleType_ = type;
    return old;
}

myCalSettings::Error myCalSettings::buildErrorWithDescription(const QString& description,
                                                              const QString& reason,
                                                              const QString& solution) {
    // Every error built here carries the same domain text and the code -1.
    return Error{QStringLiteral("Talvor Calendar"), -1, description, reason, solution};
}

// Pictures -------------------------------------------------------------------------------

void myCalSettings::setSImagePath(const std::optional<QString>& path) {
    // Both flags are recomputed from the new path. Raising the generation makes an answer to an
    // earlier picture fetch be ignored.
    imagePathIsDir_ = false;
    bgImageIsURL_ = false;
    ++pictureGeneration_;
    // With no path, the stored path becomes empty, and LoadMonthImage then does nothing.
    if (!path) {
        sImagePath_.clear();
        return;
    }
    // Addresses are kept exactly as written, since their date template is expanded at every load.
    if (isPictureAddress(*path)) {
        bgImageIsURL_ = true;
        sImagePath_ = *path;
        return;
    }
    const QFileInfo info(*path);
    // An existing path is stored in canonical form, with links resolved. A missing path is stored
    // as given.
    const QString resolved = info.exists() ? info.canonicalFilePath() : *path;
    sImagePath_ = resolved;
    // A folder switches the calendar to one picture per month, loaded by LoadMonthImage.
    imagePathIsDir_ = QFileInfo(resolved).isDir();
}

void myCalSettings::LoadImage(const std::optional<QString>& path) {
    // Clears the flags and the picture cache but leaves sImagePath_ as it is.
    if (!path || path->isEmpty()) {
        bgImageIsURL_ = false;
        imagePathIsDir_ = false;
        freeImageCache();
        return;
    }
    // Folders are loaded month by month elsewhere, never as a single picture.
    if (imagePathIsDir_ || QFileInfo(*path).isDir()) {
        return;
    }
    // A picture already held is kept. freeImageCache must run first for another one to load.
    if (!bgImage_.isNull()) {
        return;
    }
    LoadSingleImage(path);
}

void myCalSettings::LoadSingleImage(const std::optional<QString>& path) {
    // Clears an earlier picture error, so only this load's outcome is reported.
    err_.reset();
    QString why;
    if (!path || !isPictureAddress(*path)) {
        if (path) {
            bgImage_ = readPicture(*path, &why);
        }
    } else {
        // The address may hold date escapes. They are filled in with today's date on the shared
        // clock.
        const QString expanded = expandDateTemplate(*path, today());
        const QUrl url(expanded);
        if (!url.isValid()) {
            platform::log(QStringLiteral("URL error %1").arg(expanded));
            why = QStringLiteral("Not a valid address: %1").arg(url.errorString());
        } else if (url.isLocalFile()) {
            bgImage_ = readPicture(url.toLocalFile(), &why);
        } else {
            // Success or failure is reported later by the callback, which sets err_ and emits
            // changed().
            loadNetworkPicture(*path, expanded, true);
            return;  // the picture arrives later
        }
    }
    // On the invalid-address branch bgImage_ is not assigned, so an earlier picture suppresses the
    // error. Folders never produce a picture error here.
    if (path && bgImage_.isNull() && !QFileInfo(*path).isDir()) {
        err_ = unreadablePicture(*path, why);
        platform::log(QStringLiteral("Talvor: Failed loading Cal BG Picture %1\n%2")
                          .arg(*path, err_->reason));
    }
}

void myCalSettings::refreshNetworkPicture() {
    if (bgImageIsURL_ && !sImagePath_.isEmpty()) {
        const QString expanded = expandDateTemplate(sImagePath_, today());
        if (!QUrl(expanded).isLocalFile()) {
            loadNetworkPicture(sImagePath_, expanded, true);
        }
    }
}

void myCalSettings::loadNetworkPicture(const QString& pattern, const QString& address,
                                       bool firstTry) {
    // One fetcher, owned by this object, serves both picture and calendar requests.
    if (fetch_ == nullptr) {
        fetch_ = new CappedFetch(this);
    }
    // The generation is captured now and compared when the answer arrives.
    const int generation = pictureGeneration_;
    fetch_->get(QUrl(address), fetchLimits_,
                [this, pattern, address, firstTry, generation](const CappedFetch::Result& result) {
                    if (generation != pictureGeneration_) {
                        return;  // the picture path changed meanwhile
                    }
                    QImage picture;
                    if (result.data) {
                        // The format is detected from the bytes. Data that is not an image gives a
                        // null picture and counts as a failure.
                        picture = QImage::fromData(*result.data);
                    }
                    if (!picture.isNull()) {
                        bgImage_ = picture;
                        err_.reset();
                        emit changed();
                        return;
                    }
                    // Yesterday's picture is tried once, only on the first try and only when the
                    // pattern held a date escape (address differs from pattern). A fixed address,
                    // where address equals pattern, gets no second try.
                    const QString yesterday = expandDateTemplate(pattern, today().addDays(-1));
                    if (firstTry && address != pattern && yesterday != address) {
                        loadNetworkPicture(pattern, yesterday, false);
                        return;
                    }
                    // The last good picture, if any, stays.
                    err_ = buildErrorWithDescription(
                        address, QStringLiteral("Unable to load image from network URL"),
                        QStringLiteral("Enable network access or select another site."));
                    // Logs the suggestion text, not the reason.
                    platform::log(QStringLiteral("Talvor: Failed loading Cal BG Picture %1\n%2")
                                      .arg(address, err_->suggestion));
                    // Emitted even when an earlier picture stays, so the view can show err_.
                    emit changed();
                });
}

QString myCalSettings::expandDateTemplate(const QString& pattern, const QDate& day) {
    // Only the calendar-date escapes are replaced; a percent escape of a URL ("%20") is not
    // one and stays as written.
    return formatCalendarDate(pattern, Date::fromQDateTime(QDateTime(day, QTime(12, 0))),
                              QTimeZone::systemTimeZone(), QLocale::c());
}

QDate myCalSettings::today() const {
    // Reading the shared clock and its zone keeps "today" consistent with the rest of the program.
    const platform::Clock& clock = platform::Clock::shared();
    return clock.now().toQDateTime().toTimeZone(clock.currentZone()).date();
}

void myCalSettings::LoadMonthImage(int month) {
    // Acts only in folder mode. Otherwise the single picture stays untouched.
    if (sImagePath_.isEmpty() || !imagePathIsDir_) {
        return;
    }
    // Cleared first, so a month without a picture shows none instead of the previous month's
    // picture.
    bgImage_ = QImage();
    err_.reset();
    // Month 1 uses slot 7 and month -6 uses slot 0. Any value whose slot falls outside
    // bgThemeImage_ returns with no picture and no error.
    const int slot = month + 6;
    if (slot < 0 || slot >= static_cast<int>(bgThemeImage_.size())) {
        return;
    }
    if (bgThemeImage_[slot].isNull()) {
        // The file for month 3 is "3.jpg" in the chosen folder.
        const QString name = QStringLiteral("%1.jpg").arg(month);
        const QFileInfo file(QDir(sImagePath_).filePath(name));
        // Counts real disk reads; a cached slot skips this.
        ++monthPictureReads_;
        QString why;
        const QImage picture =
            readPicture(file.exists() ? file.canonicalFilePath() : file.filePath(), &why);
        if (picture.isNull()) {
            // A month left without a picture may be meant; one that is there but unreadable
            // is not.
            if (file.exists()) {
                err_ = unreadablePicture(file.filePath(), why);
            }
            platform::log(QStringLiteral("Missing Cal BG for Month %1: %2").arg(month).arg(name));
            return;
        }
        // The picture is stored already upscaled, so each later visit to this month costs no disk
        // read and no rescale.
        bgThemeImage_[slot] = fixResolution(picture);
    }
    bgImage_ = bgThemeImage_[slot];
}

QImage myCalSettings::fixResolution(const QImage& picture) {
    // Both sides are doubled together, which keeps the shape: 300×200 goes to 600×400, then to
    // 1200×800, where the loop stops.
    int width = picture.width();
    int height = picture.height();
    // Empty pictures, and any at least 1024 wide or 768 high, are returned unchanged.
    if (width <= 0 || height <= 0 || width >= 1024 || height >= 768) {
        return picture;
    }
    while (width < 1024 && height < 768) {
        width *= 2;
        height *= 2;
    }
    return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void myCalSettings::freeImageCache() {
    // Clears every month slot as well as the current picture, so the next load reads from disk.
    for (QImage& slot : bgThemeImage_) {
        slot = QImage();
    }
    bgImage_ = QImage();
}

// Special days ---------------------------------------------------------------------------

std::optional<QString> myCalSettings::specialDayText(const QDate& day) const {
    // The every-year key is checked first, so it wins over a dated label on the same day.
    if (auto it = specialDays_.constFind(yearlyKey(day.month(), day.day()));
        it != specialDays_.cend()) {
        return *it;
    }
    if (auto it = specialDays_.constFind(datedKey(day)); it != specialDays_.cend()) {
        return *it;
    }
    return std::nullopt;
}

bool myCalSettings::parseCALdata(const QString& text) {
    // The parser works on UTF-8 bytes.
    const std::string utf8 = text.toStdString();
    const ical::ParseResult parsed = ical::parse(utf8);
    // URLs are taken from the raw components and keyed by the component's line, then matched to
    // events through event.line below.
    QHash<int, QString> urlsByLine;
    bool isCalendar = false;
    for (const ical::Component& calendar : parsed.components) {
        if (calendar.name != "VCALENDAR") {
            continue;
        }
        isCalendar = true;
        for (const ical::Component& event : calendar.components) {
            if (const ical::Property* url = event.property("URL")) {
                urlsByLine.insert(event.line, QString::fromStdString(url->value));
            }
        }
    }
    if (!isCalendar) {
        // Without a VCALENDAR the text is not a calendar, and specialDays_ keeps its old contents.
        return false;
    }
    const ical::CalendarData data = ical::readEvents(parsed);
    // Floating times are read in the local zone, or in UTC when that zone is unknown.
    const ical::ZonePtr floating = localZone();
    const int thisYear = today().year();
    // Recurrences are expanded from 1 January of last year up to 1 January of the year after
    // kSpecialDayYearsAhead more years: for year Y and N years ahead, that is Y−1 to Y+N+1, in
    // local time.
    const int64_t from = QDateTime(QDate(thisYear - 1, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    const int64_t to = QDateTime(QDate(thisYear + kSpecialDayYearsAhead + 1, 1, 1), QTime(0, 0))
                           .toSecsSinceEpoch();

    QHash<QString, QString> table;
    table.reserve(50);
    for (const ical::CalendarEvent& event : data.events) {
        if (event.recurrenceId) {
            continue;  // an override: found through its series below
        }
        // The label is the summary and the description on two lines, plus the URL on a third line
        // when there is one.
        QString value = QStringLiteral("%1\n%2").arg(
            QString::fromStdString(event.summary.value_or(std::string())),
            QString::fromStdString(event.description.value_or(std::string())));
        if (auto url = urlsByLine.constFind(event.line); url != urlsByLine.cend()) {
            value += QLatin1Char('\n') + *url;
        }
        const QDate start = localDateOf(event.start.utc(*floating));
        if (!event.recurs()) {
            // A one-off event marks only its local start date.
            table.insert(datedKey(start), value);
        } else if (isPlainYearly(event, start)) {
            table.insert(yearlyKey(start.month(), start.day()), value);
        } else {
            // Overrides are the events with a recurrence id and the same UID, passed so that moved
            // or changed instances are honoured.
            std::vector<const ical::CalendarEvent*> overrides;
            for (const ical::CalendarEvent& other : data.events) {
                if (other.recurrenceId && other.uid == event.uid) {
                    overrides.push_back(&other);
                }
            }
            const ical::ExpandResult starts =
                ical::expand(event, overrides, from, to, 4000, *floating);
            for (int64_t at : starts.starts) {
                // QHash::insert replaces, so a later event on the same day overwrites an earlier
                // one's label.
                table.insert(datedKey(localDateOf(at)), value);
            }
        }
    }
    // The old table is replaced only once the whole calendar has been read.
    specialDays_ = std::move(table);
    platform::debugLog(QStringLiteral("done processing vcal events"));
    return true;
}

void myCalSettings::forgetCalendar() {
    // Raising the generation makes a pending calendar fetch drop its answer.
    ++calendarGeneration_;
    calendarErr_.reset();
}

bool myCalSettings::loadCALDesc(const QString& pathOrAddress) {
    forgetCalendar();
    QString text = pathOrAddress.trimmed();
    const bool webcal = text.startsWith(QLatin1String("webcal:"));
    if (webcal || text.startsWith(QLatin1String("http://")) ||
        text.startsWith(QLatin1String("https://"))) {
        // A web calendar is asked over https first; plain http only when that fails.
        QStringList addresses;
        if (webcal) {
            const QString rest = text.mid(7);
            addresses << QStringLiteral("https:") + rest << QStringLiteral("http:") + rest;
        } else {
            addresses << text;
        }
        // Only the first address is checked; the http form differs from it only in the scheme.
        if (const QUrl url(addresses.front()); !url.isValid()) {
            platform::log(QStringLiteral("Unable to create URL to calendar: %1").arg(text));
            platform::beep();
            calendarErr_ = buildErrorWithDescription(
                text, QStringLiteral("Not a web address: %1.").arg(url.errorString()),
                QStringLiteral("Check the address of the calendar of special days."));
            return false;
        }
        fetchCalendar(addresses, 0);
        // True here means only that the fetch started. The outcome arrives through calendarErr_
        // and changed().
        return true;
    }
    // 16 MiB.
    constexpr qint64 kMaxCalendarBytes = 16 << 20;
    const platform::BoundedRead read = readTextFile(text, kMaxCalendarBytes);
    if (!read.bytes) {
        calendarErr_ =
            buildErrorWithDescription(text, QStringLiteral("The file %1.").arg(read.reason),
                                      QStringLiteral("Choose a calendar file that can be read."));
        // Only a missing file is logged. Other refusals are logged by the bounded read.
        if (read.refusal == platform::ReadRefusal::Missing) {
            platform::log(QStringLiteral("error: %1 %2").arg(text, read.reason));
        }
        return false;
    }
    return takeCalendar(text, decodeText(*read.bytes));
}

bool myCalSettings::takeCalendar(const QString& where, const QString& text) {
    // Any text without a VCALENDAR lands in the error below.
    if (parseCALdata(text)) {
        return true;
    }
    // A web page or another kind of file marks no day: said, not left a mystery.
    calendarErr_ =
        buildErrorWithDescription(where, QStringLiteral("%1 is not a calendar.").arg(where),
                                  QStringLiteral("Choose an iCalendar (.ics) file or address."));
    return false;
}

void myCalSettings::fetchCalendar(const QStringList& addresses, int index) {
    if (fetch_ == nullptr) {
        fetch_ = new CappedFetch(this);
    }
    fetch_->get(
        QUrl(addresses[index]), fetchLimits_,
        [this, addresses, index,
         generation = calendarGeneration_](const CappedFetch::Result& result) {
            if (generation != calendarGeneration_) {
                return;  // another calendar, or none, was asked for meanwhile
            }
            // A fetch without data moves on to the next address. The last address falls through to
            // report its failure.
            if (!result.data && index + 1 < addresses.size()) {
                fetchCalendar(addresses, index + 1);
                return;
            }
            // An empty body counts as a failure even when the fetch itself succeeded.
            const QString body = result.data ? decodeText(*result.data) : QString();
            if (body.isEmpty()) {
                if (!result.error.isEmpty()) {
                    platform::log(QStringLiteral("error: %1").arg(result.error));
                }
                platform::log(QStringLiteral("Can't reach server: %1, no data returned")
                                  .arg(addresses[index]));
                platform::beep();
                // Said in the calendar, as an unreadable file is: a beep alone names
                // neither the address nor what to do.
                calendarErr_ = buildErrorWithDescription(
                    addresses[index],
                    result.error.isEmpty()
                        ? QStringLiteral("The calendar %1 sent no data.").arg(addresses[index])
                        : QStringLiteral("The calendar %1 could not be fetched: %2.")
                              .arg(addresses[index], result.error),
                    QStringLiteral("Check the address of the calendar of special days "
                                   "and the network connection."));
            } else {
                // takeCalendar sets calendarErr_ itself when the body is not a calendar.
                takeCalendar(addresses[index], body);
            }
            // Emitted on success and on failure alike, so the view redraws or shows the error.
            emit changed();
        });
}

bool myCalSettings::SetSpecialDay(bool on) {
    const bool old = bSpecialDays_;
    bSpecialDays_ = on;
    // Turning special days on loads the text list only when the table is empty, so a table read
    // from a calendar is kept.
    if (on) {
        if (specialDays_.isEmpty()) {
            specialDays_ = dictFromDateLabels();
        }
    } else {
        // Clearing means that turning it on again reloads from the text files, not from the
        // calendar.
        specialDays_.clear();
    }
    return old;
}

QStringList myCalSettings::defaultSpecialDaysFiles() {
    // The user's copy is tried first, then the system copy, then the built-in resource.
    const QString name = QStringLiteral("Holidays/SpecialDays.txt");
    return {QDir(platform::Paths::dataDir()).filePath(name),
            QDir(platform::Paths::systemDataDir()).filePath(name),
            QStringLiteral(":/talvor/SpecialDays.txt")};
}

QHash<QString, QString> myCalSettings::dictFromDateLabels() const {
    QHash<QString, QString> table;
    for (const QString& path : specialDaysFiles_) {
        const std::optional<QByteArray> bytes =
            readTextFile(path, platform::kSmallFileCap * 4).bytes;
        if (!bytes) {
            continue;
        }
        const QStringList lines =
            Talvortsv::vltComponentsSeparatedByLineSeparators(decodeText(*bytes));
        for (const QString& line : lines) {
            // Lines shorter than 8 characters cannot hold both a key and a label.
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.size() < 8) {
                continue;
            }
            // "YYYYMMDD label" marks one date; "xxMMDD label" every year.
            bool dated = line.size() >= 10;
            for (int i = 0; dated && i < 8; ++i) {
                dated = line.at(i).isDigit();
            }
            const int keyLength = dated ? 8 : 6;
            // mid(keyLength + 1) skips exactly one separator character after the key.
            table.insert(line.left(keyLength), line.mid(keyLength + 1));
        }
        // Only the first readable file is used, even when it marks no day.
        break;
    }
    return table;
}

// Birthdays ------------------------------------------------------------------------------

int myCalSettings::SetBirthday(int choice) {
    const int old = showAddressBDays_;
    // Choices 1 and 2 are kept. Anything else, negative or 3 and up, becomes 0.
    showAddressBDays_ = choice >= 3 || choice < 0 ? 0 : choice;
    if (showAddressBDays_ == 0) {
        // Turning birthdays off also makes GetBirthDay rebuild from its next list of people.
        bdays_.clear();
        bdaysBuilt_ = false;
    }
    return old;
}

QString myCalSettings::defaultContactsFolder() {
    return QDir(platform::Paths::dataDir()).filePath(QStringLiteral("Contacts"));
}

QList<myCalSettings::Person> myCalSettings::peopleOfVCards(const QString& text) {
    QList<Person> people;
    const ical::ParseResult parsed = ical::parse(text.toStdString());
    // Only VCARD components are read. Cards without a BDAY that parses are skipped.
    for (const ical::Component& card : parsed.components) {
        if (card.name != "VCARD") {
            continue;
        }
        const ical::Property* bday = card.property("BDAY");
        if (bday == nullptr) {
            continue;
        }
        const std::optional<QDate> birthday = parseBirthday(QString::fromStdString(bday->value));
        if (!birthday) {
            continue;
        }
        Person person;
        person.birthday = *birthday;
        if (const ical::Property* name = card.property("N")) {
            // The N value starts with the family name, then the given name.
            const QStringList parts = structuredParts(name->value);
            person.lastName = parts.value(0).trimmed();
            person.firstName = parts.value(1).trimmed();
        }
        if (person.firstName.isEmpty() && person.lastName.isEmpty()) {
            // Without a usable N value, the formatted name is stored as the first name.
            if (const ical::Property* formatted = card.property("FN")) {
                person.firstName = unescaped(formatted->value).trimmed();
            }
        }
        people << person;
    }
    return people;
}

QList<myCalSettings::Person> myCalSettings::BirthDaySearchStart() const {
    QList<Person> people;
    // An empty contactsFolder_ means the Contacts folder in the user's data folder.
    const QDir folder(contactsFolder_.isEmpty() ? defaultContactsFolder() : contactsFolder_);
    const QStringList files =
        AddressBook::cardFiles(folder.path(), {QStringLiteral(".vcf"), QStringLiteral(".vcard")});
    // 4 MiB per card file. Larger or unreadable files are skipped.
    constexpr qint64 kMaxCardFileBytes = 4 << 20;
    for (const QString& name : std::as_const(files)) {
        if (const std::optional<QByteArray> bytes =
                readTextFile(folder.filePath(name), kMaxCardFileBytes).bytes) {
            people << peopleOfVCards(decodeText(*bytes));
        }
    }
    return people;
}

QString myCalSettings::GetBirthDay(const QDate& day, const QList<Person>& people) {
    // Built once, from the first list of people passed in. Later calls ignore `people` until
    // SetBirthday(0) clears bdaysBuilt_.
    if (!bdaysBuilt_) {
        bdays_.clear();
        bdays_.reserve(50);
        for (const Person& person : people) {
            // The key is unpadded: 12 April gives "4-12", matching the lookup below.
            const QString key =
                QStringLiteral("%1-%2").arg(person.birthday.month()).arg(person.birthday.day());
            QString name;
            if (!person.firstName.isEmpty() && !person.lastName.isEmpty()) {
                name = person.firstName + QLatin1Char(' ') + person.lastName;
            } else {
                name = person.firstName.isEmpty() ? person.lastName : person.firstName;
            }
            // Names on the same day are joined with ",\r", and each ends with a space: two people
            // born on 12 April give "Ann Lee ,\rBo ".
            QString& value = bdays_[key];
            if (!value.isEmpty()) {
                value += QStringLiteral(",\r");
            }
            value += name + QLatin1Char(' ');
        }
        bdaysBuilt_ = true;
    }
    // A day with no birthday gives an empty string.
    return bdays_.value(QStringLiteral("%1-%2").arg(day.month()).arg(day.day()));
}

}  // namespace talvor
