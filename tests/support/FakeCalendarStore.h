/*
 * In-memory calendar store. events filters the listed occurrences by range and calendar ids.
 * saveEvent and removeEvent record their arguments and answer with the configured error.
 * requestEvents either answers at once through the base class or queues a closure that
 * answerOldest runs later. calendarCalls and eventCalls count reads, and events is counted too
 * when a queued answer runs.
 */
#pragma once

// A calendar store held in memory: tests put calendars and occurrences in, and read back
// what was saved and removed. Recurrences are whatever occurrences the test lists.

#include "platform/CalendarStore.h"

#include <QPointer>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace talvor::test {

class FakeCalendarStore : public platform::CalendarStore {
  public:
    std::vector<platform::StoreCalendar> calendars() const override {
        ++calendarCalls;
        return calendarList;
    }
    std::vector<platform::StoreOccurrence> events(Date start, Date end,
                                                  const QStringList& ids) const override {
        ++eventCalls;
        std::vector<platform::StoreOccurrence> out;
        for (const auto& o : occurrences) {
            // An occurrence overlaps when it ends after start, or is zero-length and starts at or
            // after start. For the range [10, 20), an instant at 10 is taken, an event from 5 to
            // 10 is not, and an instant at 20 fails the start < end test below.
            const bool overlaps = o.end > start || (o.end == o.start && o.start >= start);
            if (overlaps && o.start < end && (ids.isEmpty() || ids.contains(o.calendarId))) {
                out.push_back(o);
            }
        }
        // A stable sort keeps occurrences with equal starts in the order the test listed them.
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.start < b.start; });
        return out;
    }
    platform::StoreSaveResult saveEvent(const platform::NewStoreEvent& event) override {
        saved.push_back(event);
        if (saveError) {
            return {QString(), saveError};
        }
        // The event is pushed before the error check, so failed saves still use up a number. A
        // save that follows one failed save gets "fake#2".
        return {QStringLiteral("fake#%1").arg(saved.size()), std::nullopt};
    }
    std::optional<QString> removeEvent(const platform::StoreOccurrence& occurrence,
                                       platform::RemoveScope scope) override {
        removed.emplace_back(occurrence, scope);
        return removeError;
    }
    // With answersLater, a request waits until answerOldest(), as a store that works a range
    // out on a thread of its own answers.
    void requestEvents(Date start, Date end, const QStringList& ids, QObject* context,
                       EventsAnswer answer) override {
        if (!answersLater) {
            platform::CalendarStore::requestEvents(start, end, ids, context, std::move(answer));
            return;
        }
        // The range is captured now, but events() is read only when answerOldest runs, so
        // occurrences changed meanwhile show up. The QPointer drops the answer if the asker was
        // destroyed before then.
        pendingAnswers.push_back([this, start, end, ids, asker = QPointer<QObject>(context),
                                  answer = std::move(answer)] {
            if (asker) {
                answer(events(start, end, ids));
            }
        });
    }
    struct Range {
        Date start;
        Date end;
        QStringList ids;
    };
    void readAhead(Date start, Date end, const QStringList& ids) override {
        readAheads.push_back({start, end, ids});
    }
    std::vector<Range> readAheads;

    void answerOldest() {
        // Needs at least one pending answer. The closure is moved out and popped before it runs,
        // so an answer that queues a new request leaves the deque consistent.
        const std::function<void()> answer = std::move(pendingAnswers.front());
        pendingAnswers.pop_front();
        answer();
    }
    void fireChanged() { emit changed(); }

    bool answersLater = false;
    std::deque<std::function<void()>> pendingAnswers;

    std::vector<platform::StoreCalendar> calendarList;
    std::vector<platform::StoreOccurrence> occurrences;
    std::vector<platform::NewStoreEvent> saved;
    std::vector<std::pair<platform::StoreOccurrence, platform::RemoveScope>> removed;
    std::optional<QString> saveError;
    std::optional<QString> removeError;
    mutable int calendarCalls = 0;
    mutable int eventCalls = 0;
};

}  // namespace talvor::test
