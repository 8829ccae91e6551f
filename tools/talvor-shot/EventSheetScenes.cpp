/*
 * Renders the create-event and delete-event sheets on the demo day, with in-memory defaults and a
 * back end of two empty calendars. Setting installs DemoBackEnd as the Apple back end for its own
 * lifetime, so each scene's sheet must be built after it and destroyed before it. Both functions
 * fill the sheet's controls and then grab its window.
 */
#include "EventSheetScenes.h"
#include "SceneAppearance.h"

#include "GrabWindow.h"

#include "calendar/CalEvent.h"
#include "calendar/CalSource.h"
#include "calendar/CalendarBackEnd.h"
#include "calendarui/CreateEventController.h"
#include "calendarui/DeleteEventController.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>
#include <QTimeZone>

namespace talvor::shot {
namespace {

// Two calendars that take new events; nothing is written.
class DemoBackEnd : public CalendarBackEnd {
  public:
    // Nothing is loaded, so every month stays empty.
    void loadEventsInBatch(const std::shared_ptr<CalMonth>&) override {}
    std::vector<CalSourcePtr> getLocalEventCalendars_Parsed() override {
        std::vector<CalSourcePtr> out;
        // Both calendars have an empty token and URL and are enabled and allowed to take new
        // events, so the sheet's calendar list has two entries.
        for (const char* name : {"Work", "Home"}) {
            auto s = CalSource::initWithToken(QString(), QLatin1String(name), QUrl());
            s->setCanCreate(true);
            s->setEnabled(true);
            out.push_back(s);
        }
        return out;
    }
};

struct Setting {
    // The store is declared before the defaults, which are built from it; members are constructed
    // in declaration order.
    platform::MemoryPreferenceStore store{QStringLiteral("talvor-shot")};
    platform::UserDefaults defaults{store};
    DemoBackEnd backEnd;
    Setting() {
        SceneAppearance::giveTo(defaults);
        CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &backEnd);
    }
    // The back end is uninstalled before the `backEnd` member is destroyed, so no installed
    // pointer outlives it.
    ~Setting() { CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr); }
};

// 2025-05-12 12:00 UTC.
Date demoDay() {
    return Date::fromUnix(1747051200);
}

}  // namespace

QImage renderCreateEventSheet(double scale) {
    Setting s;
    CreateEventController sheet(s.defaults);
    // The sheet works in a UTC calendar, the same zone that demoDay is given in.
    sheet.startWithDate(demoDay(), Calendar::current().withTimeZone(QTimeZone::utc()));
    sheet.titleField()->setText(QStringLiteral("Design review"));
    sheet.descriptionField()->setText(QStringLiteral("Room 4, bring the prototypes"));
    sheet.repeatPopup()->setCurrentIndex(2);
    // findData selects the entry whose item data is 15. If there is none it returns -1, and the
    // combo box is left with no selection.
    sheet.reminderTimePopup()->setCurrentIndex(sheet.reminderTimePopup()->findData(15));
    sheet.startTimePicker()->setTime(QTime(14, 0));
    sheet.endTimePicker()->setTime(QTime(13, 30));
    return grabWindow(*sheet.window(), scale);
}

QImage renderDeleteEventSheet(double scale) {
    Setting s;
    DeleteEventController question;
    auto event = CalEvent::initWithStartTime(demoDay(), 3600, QStringLiteral("Weekly planning"),
                                             QString(), nullptr);
    // The edit link ends in '|' followed by demoDay's Unix time, while the original link has no
    // suffix.
    event->setEditLink_(QStringLiteral("work/planning.ics#planning|1747051200"));
    event->setOriginalEditLink(QStringLiteral("work/planning.ics#planning"));
    question.deleteEvent(event);
    return grabWindow(*question.currWindow(), scale);
}

}  // namespace talvor::shot
