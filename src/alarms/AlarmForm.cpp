/*
 * Turns the alarm editor's form state into a descriptive sentence, a list of problems and an
 * Alarm, and turns an Alarm back into form state. The due times come from atDateDue and
 * nextWeekdayDate. Both rest on the local and at helpers, which read and build moments in the
 * clock's current zone at whole minutes. makeAlarm picks a due time by row before copying the
 * remaining fields, while fromAlarm first fills the form with the current minute and an interval
 * text of "10", then takes the alarm's fields.
 */
#include "AlarmForm.h"

#include "ActiveAlarms.h"
#include "AlarmDates.h"
#include "AlarmSetPreController.h"
#include "foundation/Plural.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

namespace talvor {
namespace {

// Each name ends in a space so that checked days join directly; with Monday and Friday checked the
// sentence reads "On Monday Friday At 07:30".
constexpr const char* kDayNames[AlarmForm::kDays] = {
    "Monday ", "Tuesday ", "Wednesday ", "Thursday ", "Friday ", "Saturday ", "Sunday "};

// Monday first to the weekday codes (Sunday 101 ... Saturday 107).
int32_t dayCode(int index) {
    // Index 2 (Wednesday) gives 104, index 5 (Saturday) gives 107, and only index 6 maps to 101.
    return index == 6 ? 101 : 102 + index;
}

QDateTime local(Date date) {
    // Converting to the clock's zone makes date() and time() the wall-clock values that the form
    // edits.
    return date.toQDateTime().toTimeZone(platform::Clock::shared().currentZone());
}

Date at(const QDate& day, const QTime& time) {
    // Seconds and milliseconds are dropped, and an invalid time becomes midnight, so an unset time
    // still yields a moment on that day.
    const QTime minute = time.isValid() ? QTime(time.hour(), time.minute()) : QTime(0, 0);
    return Date::fromLocal(day, minute, platform::Clock::shared().currentZone());
}

}  // namespace

QString soundTitle(const QString& path) {
    // Only the text after the last dot is removed, so "a.b.ogg" gives "a.b".
    return QFileInfo(path).completeBaseName();
}

bool AlarmForm::anyDay() const {
    return std::find(days.begin(), days.end(), true) != days.end();
}

bool AlarmForm::isValidNumberText(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    // Checking digits first rejects a sign or spaces, which toLongLong alone would accept.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    bool ok = false;
    // ok is false when the digits overflow qlonglong, so a very long run of digits is rejected
    // rather than wrapped.
    const qlonglong value = text.toLongLong(&ok);
    // Beyond what the date arithmetic moves is no time either.
    return ok && value != 0 && value <= AlarmDates::kMaxMinutes / 60;
}

std::optional<int64_t> AlarmForm::number() const {
    if (!isValidNumberText(inTimeText)) {
        return std::nullopt;
    }
    // Parsing again cannot fail here, because isValidNumberText has just accepted the same text.
    return inTimeText.toLongLong();
}

QString AlarmForm::sentence(const QString& timeFormat,
                            const std::optional<QString>& unheard) const {
    const QLocale english(QLocale::English);
    QString s;
    if (row == OnWeekdays) {
        if (anyDay()) {
            s += QStringLiteral("On ");
            if (keepForever) {
                s += QStringLiteral("every ");
            }
            for (int i = 0; i < kDays; ++i) {
                if (days[static_cast<std::size_t>(i)]) {
                    s += QLatin1String(kDayNames[i]);
                }
            }
        }
        // "At" is added even with no day checked, so the sentence then starts "At 07:30 alarm
        // ...".
        s += QStringLiteral("At %1").arg(english.toString(weekdayTime, timeFormat));
    } else if (row == AtDate) {
        s += english.toString(atDate, QStringLiteral("'On' MMM dd 'at' ")) +
             english.toString(atTime, timeFormat);
    } else {
        // Any row other than AtDate and OnWeekdays lands here; while the text is invalid, the
        // count given is 0.
        s += (repeat ? QStringLiteral("Every ") : QStringLiteral("In ")) +
             Plural::counted(number().value_or(0),
                             hours ? QStringLiteral("hour") : QStringLiteral("minute"));
    }
    s += QStringLiteral(" alarm '%1' ").arg(title);
    const bool sound = playSound && !soundPath.isEmpty();
    const bool voice = speak && !voiceName.isEmpty();
    // The unheard note applies only when a sound or voice would otherwise have been promised.
    if ((sound || voice) && unheard) {
        // Neither played nor spoken where nothing can be heard: no promise of either.
        return s + QStringLiteral("will be activated. ") + *unheard;
    }
    if (!sound && !voice) {
        s += QStringLiteral("will be activated");
    } else if (voice) {
        s += QStringLiteral("will be spoken by voice '%1'").arg(voiceName);
        if (sound) {
            s += QStringLiteral(" and sound '%1' will be played").arg(soundTitle(soundPath));
        }
    } else {
        s += QStringLiteral("will be played with sound '%1'").arg(soundTitle(soundPath));
    }
    // Fading is mentioned only with a sound, never for a voice alone.
    if (sound && fadeIn) {
        s += QStringLiteral(" fading in");
    }
    return s + QLatin1Char('.');
}

QStringList AlarmForm::problems() const {
    QStringList lines;
    if (title.trimmed().isEmpty()) {
        lines << QStringLiteral("Title must not be empty.\n");
    }
    // Only the InTime row needs the number field; other rows ignore its text.
    if (row == InTime && !number()) {
        lines << QStringLiteral("Alarm time is not set.\n");
    }
    if (playSound && soundPath.isEmpty()) {
        lines << QStringLiteral("Please select sound to play.\n");
    }
    if (speak && voiceName.isEmpty()) {
        lines << QStringLiteral("Please select voice to speak with.\n");
    }
    return lines;
}

std::optional<Date> AlarmForm::nextWeekdayDate(Date now, int firstOffset) const {
    if (!anyDay()) {
        return std::nullopt;
    }
    const QDate today = local(now).date();
    // The offsets run from firstOffset to firstOffset+7, which is eight days. With only today's
    // weekday checked and firstOffset 1, the day is found at offset 7, a week on.
    for (int offset = firstOffset; offset <= firstOffset + 7; ++offset) {
        const QDate day = today.addDays(offset);
        // QDate: Monday 1 ... Sunday 7.
        if (days[static_cast<std::size_t>(day.dayOfWeek() - 1)]) {
            return at(day, weekdayTime);
        }
    }
    return std::nullopt;
}

Date AlarmForm::atDateDue(Date now) const {
    // Example: atDate yesterday at 08:00 with now 09:00 gives today at 08:00, which has passed, so
    // the result is tomorrow at 08:00; with now 07:00 it is today at 08:00.
    const Date given = at(atDate, atTime);
    // A given time equal to now counts as passed.
    if (now < given) {
        return given;
    }
    // An alarm for a moment gone would ring the moment it is set.
    const QDate today = local(now).date();
    const Date todayAt = at(today, atTime);
    return now < todayAt ? todayAt : at(today.addDays(1), atTime);
}

std::optional<QString> AlarmForm::passedNote(Date now, const QString& timeFormat) const {
    if (row != AtDate || now < at(atDate, atTime)) {
        return std::nullopt;
    }
    const Date due = atDateDue(now);
    // Landing today means only the date lay behind, while landing tomorrow means today's time has
    // gone too.
    const bool today = local(due).date() == local(now).date();
    return QStringLiteral("%1 has passed: the alarm rings %2 at %3.")
        .arg(today ? QStringLiteral("That date") : QStringLiteral("That time"),
             today ? QStringLiteral("today") : QStringLiteral("tomorrow"),
             QLocale(QLocale::English).toString(local(due).time(), timeFormat));
}

std::shared_ptr<Alarm> AlarmForm::makeAlarm(Date now, const Alarm* editing) const {
    std::optional<Date> time;
    // InTime leaves time empty.
    if (row == AtDate) {
        time = atDateDue(now);
    } else if (row == OnWeekdays) {
        const QDate today = local(now).date();
        const Date todayAt = at(today, weekdayTime);
        // Only when today is checked and its time has gone does the search start tomorrow.
        // Example: Monday 09:00, time 08:00, Monday checked gives offset 1, which finds the next
        // checked day and at the latest next Monday.
        const bool todayChecked = days[static_cast<std::size_t>(today.dayOfWeek() - 1)];
        const bool passed = todayAt < now;
        // Without a day the time is the next one to come: today, or tomorrow once passed
        // (never a time already gone, which would ring at once).
        time = nextWeekdayDate(now, todayChecked && passed ? 1 : 0)
                   .value_or(passed ? at(today.addDays(1), weekdayTime) : todayAt);
    }
    auto alarm = Alarm::create();
    alarm->setTime(time);
    alarm->setTitle(title);
    alarm->setSnoozeTime(snoozeMinutes);
    alarm->setIsTimeWithDate(row == AtDate);
    alarm->setIsMinuteUnits(!hours);
    alarm->setRingWithinUnits(number().value_or(0));
    alarm->setSoundPath(soundPath);
    alarm->setIsPlaySound(playSound);
    alarm->setIsSpeakAlarmName(speak);
    alarm->setShouldFadeIn(fadeIn);
    alarm->setVoiceName(voiceName);
    alarm->setShouldRepeat(repeat);
    alarm->setShouldUseEveryDay(everyDay);
    alarm->setSelRowNo(row);
    // For OnWeekdays this copied run time is replaced below by the due time.
    if (editing != nullptr) {
        alarm->setRunTime(editing->storedRunTime());
    }
    if (row == OnWeekdays) {
        alarm->setShouldUseForever(keepForever);
        for (int i = 0; i < kDays; ++i) {
            setRunOnWeekday(*alarm, dayCode(i), days[static_cast<std::size_t>(i)]);
        }
        alarm->setRunTime(alarm->time());
    }
    return alarm;
}

AlarmForm AlarmForm::fromAlarm(const Alarm* alarm, Date now) {
    AlarmForm form;
    const QDateTime current = local(now);
    // Seconds are dropped so the prefilled times fall on whole minutes.
    const QTime minute(current.time().hour(), current.time().minute());
    form.atDate = current.date();
    form.atTime = minute;
    form.weekdayTime = minute;
    // This default remains when the alarm's ringWithinUnits is 0 or less.
    form.inTimeText = QStringLiteral("10");
    if (alarm == nullptr) {
        // An alarm clock's alarm rings: a new one starts with the quick timers' sound.
        form.playSound = true;
        form.soundPath = AlarmSetPreController::defaultSoundPath();
        return form;
    }
    form.title = alarm->title();
    // A stored row outside 0 to 2 is pulled to the nearest valid row.
    form.row = std::clamp<int64_t>(alarm->selRowNo(), InTime, OnWeekdays);
    // Without a stored time, the current date and minute set above stay in place.
    if (form.row == AtDate && alarm->storedTime()) {
        const QDateTime t = local(*alarm->storedTime());
        form.atDate = t.date();
        form.atTime = QTime(t.time().hour(), t.time().minute());
    } else if (form.row == OnWeekdays) {
        if (alarm->storedTime()) {
            const QDateTime t = local(*alarm->storedTime());
            form.weekdayTime = QTime(t.time().hour(), t.time().minute());
        }
        for (int i = 0; i < kDays; ++i) {
            form.days[static_cast<std::size_t>(i)] = isRunOnWeekday(*alarm, dayCode(i));
        }
        form.keepForever = alarm->shouldUseForever();
    } else if (alarm->ringWithinUnits() > 0) {
        form.inTimeText = QString::number(alarm->ringWithinUnits());
    }
    form.hours = !alarm->isMinuteUnits();
    form.everyDay = alarm->shouldUseEveryDay();
    form.repeat = alarm->shouldRepeat();
    form.snoozeMinutes = alarm->snoozeTime();
    form.soundPath = alarm->soundPath();
    form.playSound = alarm->isPlaySound();
    form.fadeIn = alarm->shouldFadeIn();
    form.voiceName = alarm->voiceName();
    form.speak = alarm->isSpeakAlarmName();
    return form;
}

}  // namespace talvor
