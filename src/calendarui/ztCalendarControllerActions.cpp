// The calendar window's services to the calendar panes: its picture, fonts, printing and the
// months it shows. Each hands over to the window's own command.
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "ztCalendarController.h"

#include <QDialog>
#include <QUrl>

namespace talvor {

void ztCalendarController::actAddPhoto() {
    choosePhoto();
}

// A URL that is not a local file is logged and refused with false; a local file is passed as a
// path to the other addPhoto, whose result is returned.
bool ztCalendarController::addPhoto(const QUrl& url) {
    if (!url.isLocalFile()) {
        platform::log(QStringLiteral("Talvor: only a picture file can be the calendar's picture, "
                                     "not %1")
                          .arg(url.toDisplayString()));
        return false;
    }
    return addPhoto(url.toLocalFile());
}

void ztCalendarController::actDeletePhoto() {
    deletePhoto();
}

QImage ztCalendarController::storedPhoto(const QSize& size) const {
    // With a loaded picture, the image comes from it at the given size; without one, it is read
    // from the stored file through the defaults and the size is unused.
    return picture_ ? picture_->stored(size) : BigCalendarPicture::storedFile(defaults_);
}

void ztCalendarController::actSetCalMonthFontSize() {
    chooseFont(FontOption::Month);
}

void ztCalendarController::actSetCalDayNumberFontSize() {
    chooseFont(FontOption::Day);
}

void ztCalendarController::actSetCalWeekDayFontSize() {
    chooseFont(FontOption::Weekday);
}

void ztCalendarController::actPrintCal() {
    printWithDialog(0);
}

bool ztCalendarController::printCal(const QString& pdf) {
    // Without a window this returns false and prints nothing; otherwise it returns printCalendar's
    // result for the given pdf path.
    return window_ && printCalendar(pdf, 0);
}

void ztCalendarController::resetPreferences() {
    BigCalendarPicture::showOursAsAtFirst(defaults_);
    // A closed window shows it so when it next opens.
    if (isWindowVisible()) {
        showCalBGImg();
    }
}

QDialog* ztCalendarController::openDialog() const {
    // Without a menu there is no dialog to return.
    return menu_ ? menu_->openDialog() : nullptr;
}

QSize ztCalendarController::monthLayout() const {
    if (calView_ == nullptr) {
        return {};
    }
    // The width is the months across and the height the months down, so 3 across and 2 down give
    // QSize(3, 2); without a view the size is empty.
    const Counts counts = BigCalendarLayout::shown(*calView_);
    return {counts.across, counts.down};
}

QList<QDate> ztCalendarController::shownMonths() const {
    // Without a view the list is empty.
    return calView_ == nullptr ? QList<QDate>() : BigCalendarLayout::shownMonths(*calView_);
}

}  // namespace talvor
