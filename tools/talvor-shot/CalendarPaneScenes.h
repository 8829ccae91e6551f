#pragma once

#include <QImage>

namespace talvor::shot {

// The calendar panes in the settings window: the mini calendar's (its calendars listed with
// their highlights), the date menu calendar's (six months) and the to-do pane.
QImage renderMiniCalendarPane(double scale);
// Its Google tab, signed in, the account's calendars listed (no network: canned answers).
QImage renderGoogleCalendarsPane(double scale);
// Its Google tab signing in where no browser starts: the address to open and Copy.
QImage renderGoogleSignInPane(double scale);
// Its Holidays tab (the calendars named by country), or its empty Sports tab.
QImage renderHolidayCalendarsPane(double scale, bool sports);
// Its On This Computer tab with a calendar whose folder cannot be read and a damaged file,
// named under the tables.
QImage renderCalendarsNotReadPane(double scale);
// Its Holidays tab with two ticked calendars whose feeds cannot be fetched, saying so.
QImage renderHolidayFeedFailurePane(double scale);
QImage renderCalendarWindowPane(double scale);
QImage renderTodoPane(double scale);
// The highlight picker on a calendar's colour, the third dot chosen.
QImage renderHighlightPicker(double scale);

}  // namespace talvor::shot
