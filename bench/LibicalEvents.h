#pragma once

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <libical/ical.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The events of calendar folders as libical reads and expands them: the reference the
// calendar benchmarks' answers are checked against.
namespace talvor::bench {

// Hands each occurrence that libical finds in [from, to] (Unix seconds) of the events in the
// ".ics" files of the calendar folders under `root` to `take(span, allDay)`. libical's span of
// an all-day occurrence runs on to the end of the day it ends on, a day past its end.
template <typename Take>
void forEachLibicalOccurrence(const QString& root, int64_t from, int64_t to, Take&& take) {
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    struct Call {
        Take* take;
        bool allDay;
    } call{&take, false};
    const auto one = [](icalcomponent*, icaltime_span* span, void* data) {
        auto* c = static_cast<Call*>(data);
        (*c->take)(*span, c->allDay);
    };
    for (const QString& folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(root + QLatin1Char('/') + folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray bytes = file.readAll();
            icalcomponent* top = icalparser_parse_string(bytes.constData());
            for (icalcomponent* c = icalcomponent_get_first_component(top, ICAL_VEVENT_COMPONENT);
                 c != nullptr; c = icalcomponent_get_next_component(top, ICAL_VEVENT_COMPONENT)) {
                call.allDay = icaltime_is_date(icalcomponent_get_dtstart(c)) != 0;
                icalcomponent_foreach_recurrence(c, icaltime_from_timet_with_zone(from, 0, utc),
                                                 icaltime_from_timet_with_zone(to, 0, utc), one,
                                                 &call);
            }
            icalcomponent_free(top);
        }
    }
}

// The events the calendars show on the days [first, last] of the folders under `root`, as
// libical reads them: one for each day an occurrence covers, in the process's zone (an
// all-day one: its dates, the last one excluded).
inline size_t libicalEventDays(const QString& root, QDate first, QDate last) {
    constexpr int64_t kDay = 86400;
    // A day wider each side: which occurrences libical takes at the edges matters not.
    const int64_t from = QDateTime(first.addDays(-1), QTime(0, 0)).toSecsSinceEpoch();
    const int64_t to = QDateTime(last.addDays(2), QTime(0, 0)).toSecsSinceEpoch();
    const QDate epoch(1970, 1, 1);
    size_t days = 0;
    forEachLibicalOccurrence(root, from, to, [&](const icaltime_span& span, bool allDay) {
        QDate day;
        QDate end;  // the last day it covers
        if (allDay) {
            day = epoch.addDays(span.start / kDay);
            end = epoch.addDays((span.end + 1 - kDay) / kDay - 1);
        } else {
            day = QDateTime::fromSecsSinceEpoch(span.start).date();
            end = QDateTime::fromSecsSinceEpoch(std::max(span.start, span.end - 1)).date();
        }
        for (; day <= end; day = day.addDays(1)) {
            days += day >= first && day <= last ? 1 : 0;
        }
    });
    return days;
}

}  // namespace talvor::bench
