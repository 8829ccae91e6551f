/*
 * Builds the calendar settings pane: a table of rows bound to fields of the shared calendar
 * settings (and one date setting), plus a hand-built box for the month grids' picture, special
 * days, birthdays and a preview. Table rows write their setting at once and post the calendar
 * change notification. The hand-built controls instead write straight to the preference domain,
 * synchronise, announce and refresh the preview. Each of the six buttons' hooks falls back to the
 * shared calendar controller when the caller passed none. loadView builds the table in three runs
 * so the window box can sit above the colours, then showSettings fills every control without
 * writing.
 */
#include "TalvorCalendarPrefs.h"

#include "FormatPaneParts.h"
#include "calendar/TalvorCalPrefsSettings.h"
#include "calendarui/CalendarUiKeys.h"
#include "calendarui/ThemeWinController.h"
#include "calendarui/ztCalendarController.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorDateSettings.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QVBoxLayout>
namespace talvor {
namespace {

using Settings = TalvorCalPrefsSettings;
using K = PaneRow::Kind;

// Section titles; kColours also names the section that loadView lays out in two columns.
const char* const kColours = QT_TRANSLATE_NOOP("talvor::TalvorCalendarPrefs", "Colours");
const char* const kWindow = QT_TRANSLATE_NOOP("talvor::TalvorCalendarPrefs", "Window");

// The settings object every calendarSetting row reads and writes.
Settings& model() {
    return Settings::sharedInstance();
}

// A setting of the calendar window, written with all the others.
template <class T>
PaneBinding calendarSetting(T Settings::*field) {
    // After each change the whole settings object is written, not just this field.
    return PaneBinding::member<Settings, T>(&Settings::sharedInstance, field,
                                            [](Settings& s) { s.writePrefs(); });
}

// Row ids looked up after building; kBackgroundWell and kWinType also serve to find the colours
// box and the window box.
const QString kShowBigCalendar = QStringLiteral("showBigCalendar");
const QString kWinType = QStringLiteral("CalendarWinType");
const QString kBackgroundWell = QStringLiteral("CalendarWinBGolor");
const QString kDeletePhoto = QStringLiteral("deletePhoto");

// The caller's hook wins; otherwise the shared controller is looked up each time the returned
// function runs, not when it is made.
std::function<void()> orShared(std::function<void()> hook, void (ztCalendarController::*action)()) {
    if (hook) {
        return hook;
    }
    return [action] { (ztCalendarController::sharedInstance().*action)(); };
}

}  // namespace

// No store or reload callback: every row's binding writes its own setting. Of the PaneCalls, only
// UpdateMenuBarItems is forwarded, which the date item's box asks for.
TalvorCalendarPrefs::TalvorCalendarPrefs(QString nibName, PaneDelegate delegate, WindowHooks hooks)
    : PreferencePane(QStringLiteral("TalvorCalendarPrefs"), std::move(nibName),
                     QStringLiteral("MiniCal/Event/To Do")),
      delegate_(std::move(delegate)),
      table_(staticMetaObject.className(), makeRows(),
             {{},
              [this](const QString& name) { delegate_.postDistributed(name); },
              [this](const PaneCall& call) {
                  if (std::holds_alternative<PaneRequest::UpdateMenuBarItems>(call)) {
                      delegate_.call(delegate_.updateMenuBarItems);
                  }
              },
              {}}) {
    // Every hook in hooks_ is set here, so the button methods can call them without a null check.
    hooks_.actAddPhoto = orShared(std::move(hooks.actAddPhoto), &ztCalendarController::actAddPhoto);
    hooks_.actDeletePhoto =
        orShared(std::move(hooks.actDeletePhoto), &ztCalendarController::actDeletePhoto);
    hooks_.actSetCalMonthFontSize = orShared(std::move(hooks.actSetCalMonthFontSize),
                                             &ztCalendarController::actSetCalMonthFontSize);
    hooks_.actSetCalDayNumberFontSize = orShared(std::move(hooks.actSetCalDayNumberFontSize),
                                                 &ztCalendarController::actSetCalDayNumberFontSize);
    hooks_.actSetCalWeekDayFontSize = orShared(std::move(hooks.actSetCalWeekDayFontSize),
                                               &ztCalendarController::actSetCalWeekDayFontSize);
    hooks_.actPrintCal = orShared(std::move(hooks.actPrintCal), &ztCalendarController::actPrintCal);
}

// Stored calendar identifiers; appendWindowRows pairs its labels with these by position, and the
// first is the default.
const QStringList& TalvorCalendarPrefs::calendarTypes() {
    static const QStringList ids = {QStringLiteral("gregorian"),     QStringLiteral("buddhist"),
                                    QStringLiteral("hebrew"),        QStringLiteral("islamic"),
                                    QStringLiteral("islamic-civil"), QStringLiteral("japanese")};
    return ids;
}

// Rows in table order: the date item's box and months shown, then the colours, the window settings
// and the six buttons.
std::vector<PaneRow> TalvorCalendarPrefs::makeRows() {
    // Every change is written at once and announced to the calendar window.
    const PaneEffects announced = {.store = true,
                                   .post = keys::TalvorCalendarPrefsChangeNotification};
    std::vector<PaneRow> rows = {
        // Written at once: a change that waits for another pane's save is lost on a crash.
        {.id = kShowBigCalendar,
         .kind = K::Check,
         .label = QT_TR_NOOP("Show the calendar of the date item"),
         .binding = PaneBinding::member<TalvorDateSettings, bool>(
             &TalvorDateSettings::sharedInstance, &TalvorDateSettings::showDateMenu,
             [](TalvorDateSettings& date) { date.writePrefsAndSync(); }),
         .effects = {.store = true, .call = PaneCall{PaneRequest::UpdateMenuBarItems{}}},
         .place = PaneRow::Place::Column},
        // Any other number is as many months as fit.
        {.id = QStringLiteral("monthsShown"),
         .kind = K::Radio,
         .binding = calendarSetting(&Settings::ShowNoOfCalendar),
         .defaultValue = 0,
         .effects = announced,
         .section = QT_TR_NOOP("Months shown"),
         .items = {{.label = QT_TR_NOOP("One month"), .value = 1, .id = QStringLiteral("months1")},
                   {.label = QT_TR_NOOP("Six months"), .value = 6, .id = QStringLiteral("months6")},
                   {.label = QT_TR_NOOP("Twelve months"),
                    .value = 12,
                    .id = QStringLiteral("months12")},
                   {.label = QT_TR_NOOP("As many as fit"),
                    .value = 0,
                    .id = QStringLiteral("monthsUnlimited")}}},
    };
    // Colours come before the window rows in the table; loadView moves the window box above them
    // on screen.
    appendColourRows(rows, announced);
    appendWindowRows(rows, announced);
    // Only the first button starts a line; every later one sits on the same line.
    const auto button = [](const char* id, const char* label, std::function<void()> action,
                           bool first) {
        return PaneRow{.id = QLatin1String(id),
                       .kind = K::Button,
                       .label = label,
                       .action = std::move(action),
                       .place = PaneRow::Place::Column,
                       .sameLine = !first};
    };
    rows.push_back(button(
        "addPhoto", QT_TR_NOOP("Add Picture…"), [this] { addPhoto(); }, true));
    rows.push_back(button(
        "deletePhoto", QT_TR_NOOP("Remove Picture"), [this] { deletePhoto(); }, false));
    rows.push_back(button(
        "monthFont", QT_TR_NOOP("Month Font…"), [this] { setCalMonthFontSize(); }, false));
    rows.push_back(button(
        "dayNumberFont", QT_TR_NOOP("Day Number Font…"), [this] { setCalDayNumberFontSize(); },
        false));
    rows.push_back(button(
        "weekDayFont", QT_TR_NOOP("Weekday Font…"), [this] { setCalWeekDayNameFontSize(); },
        false));
    rows.push_back(button(
        "printCal", QT_TR_NOOP("Print…"), [this] { printCal(); }, false));
    return rows;
}

void TalvorCalendarPrefs::appendColourRows(std::vector<PaneRow>& rows,
                                           const PaneEffects& announced) {
    // Each well is bound to a QColor field of the shared settings under its own row id.
    const struct {
        const char* id;
        const char* label;
        QColor Settings::*field;
    } wells[] = {
        {"CalendarWinBGolor", QT_TR_NOOP("Background"), &Settings::CalendarWinBGolor},
        {"CalendarWinBordarGolor", QT_TR_NOOP("Border"), &Settings::CalendarWinBordarGolor},
        {"CalendarWinRowGolor", QT_TR_NOOP("Rows"), &Settings::CalendarWinRowGolor},
        {"CalendarWinFrameGolor", QT_TR_NOOP("Frame"), &Settings::CalendarWinFrameGolor},
        {"CalendarWinDayGolor", QT_TR_NOOP("Day numbers"), &Settings::CalendarWinDayGolor},
        {"CalendarWinDayOfWeekGolor", QT_TR_NOOP("Weekday names"),
         &Settings::CalendarWinDayOfWeekGolor},
        {"CalendarWinMonthColor", QT_TR_NOOP("Month names"), &Settings::CalendarWinMonthColor},
    };
    // Every well announces like the other rows and puts its label after itself.
    for (const auto& w : wells) {
        rows.push_back({.id = QLatin1String(w.id),
                        .kind = K::Colour,
                        .label = w.label,
                        .binding = calendarSetting(w.field),
                        .effects = announced,
                        .section = kColours,
                        .labelAfter = true});
    }
}

void TalvorCalendarPrefs::appendWindowRows(std::vector<PaneRow>& rows,
                                           const PaneEffects& announced) {
    // A choice row in the Window section, laid out as a form; the chosen index is what its binding
    // reads and writes.
    const auto menu = [&announced](const char* id, const char* label,
                                   std::vector<const char*> choices, PaneBinding binding) {
        return PaneRow{.id = QLatin1String(id),
                       .kind = K::Choice,
                       .label = label,
                       .binding = std::move(binding),
                       .effects = announced,
                       .section = kWindow,
                       .choices = std::move(choices),
                       .place = PaneRow::Place::Form};
    };
    // Any kind but 0 is the movable window (the stored default is a style word).
    PaneRow winType = menu("CalendarWinType", QT_TR_NOOP("Window:"),
                           {QT_TR_NOOP("Below the menu bar"), QT_TR_NOOP("Movable and resizable")},
                           {[] { return QVariant(model().CalendarWinType != 0 ? 1 : 0); },
                            [](const QVariant& index) {
                                // Stores the index itself: a stored 2 shows as index 1 and, once
                                // chosen again, is stored as 1.
                                model().CalendarWinType = index.toInt();
                                model().writePrefs();
                            }});
    // Re-evaluates whether the background well is enabled each time the kind changes.
    winType.action = [this] { showWindowKind(); };
    rows.push_back(std::move(winType));
    rows.push_back(menu("CalendarWinLayer", QT_TR_NOOP("Level:"),
                        {QT_TR_NOOP("With other windows"), QT_TR_NOOP("Above other windows")},
                        calendarSetting(&Settings::CalendarWinLayer)));
    // Announced like every other change, so an open window does not keep a stale setting.
    rows.push_back(menu("CalendarDoubleClickApp", QT_TR_NOOP("Double click opens:"),
                        {QT_TR_NOOP("The desktop's calendar"), QT_TR_NOOP("Nothing")},
                        calendarSetting(&Settings::CalendarDoubleClickApp)));
    rows.push_back(menu("CalendarImageScaleing", QT_TR_NOOP("Picture:"),
                        {QT_TR_NOOP("Scaled proportionally"), QT_TR_NOOP("Not scaled"),
                         QT_TR_NOOP("Scaled to fit")},
                        calendarSetting(&Settings::CalendarImageScaleing)));
    rows.push_back(menu("CalDayNoLocation", QT_TR_NOOP("Day numbers:"),
                        {QT_TR_NOOP("Top left"), QT_TR_NOOP("Top right"), QT_TR_NOOP("Centred")},
                        calendarSetting(&Settings::CalDayNoLocation)));
    // An unknown system shows as the first; the windows take a new one from the announcement.
    const char* systems[] = {QT_TR_NOOP("Gregorian"),       QT_TR_NOOP("Buddhist"),
                             QT_TR_NOOP("Hebrew"),          QT_TR_NOOP("Islamic"),
                             QT_TR_NOOP("Islamic (civil)"), QT_TR_NOOP("Japanese")};
    // Pairs label i with identifier i, so systems needs at least as many entries as
    // calendarTypes(); both have six.
    std::vector<PaneRow::Item> calendars;
    calendars.reserve(static_cast<std::size_t>(calendarTypes().size()));
    for (int i = 0; i < calendarTypes().size(); ++i) {
        calendars.push_back({.label = systems[i], .value = calendarTypes().at(i)});
    }
    // Stored as the identifier string, not the index; with no stored value it is gregorian.
    rows.push_back({.id = QStringLiteral("CalendarType"),
                    .kind = K::Menu,
                    .label = QT_TR_NOOP("Calendar:"),
                    .binding = calendarSetting(&Settings::CalendarType),
                    .defaultValue = calendarTypes().front(),
                    .effects = announced,
                    .section = kWindow,
                    .items = std::move(calendars),
                    .place = PaneRow::Place::Form});
    // Any number but 0 is the long names.
    rows.push_back({.id = QStringLiteral("monthNames"),
                    .kind = K::Radio,
                    .label = QT_TR_NOOP("Months:"),
                    .binding = calendarSetting(&Settings::ShortLongMonthName),
                    .defaultValue = 1,
                    .effects = announced,
                    .section = kWindow,
                    .items = {{.label = QT_TR_NOOP("Short month names"),
                               .value = 0,
                               .id = QStringLiteral("shortMonthName")},
                              {.label = QT_TR_NOOP("Long month names"),
                               .value = 1,
                               .id = QStringLiteral("longMonthName")}},
                    .place = PaneRow::Place::Form});
}

// Finds a hand-built control by object name under the view; null until loadView has set view_.
QWidget* TalvorCalendarPrefs::control(const QString& id) const {
    return view_ ? view_->findChild<QWidget*>(id) : nullptr;
}

// The fixed window below the menu bar takes the menu's background.
void TalvorCalendarPrefs::showWindowKind() {
    // Reads the value the choice shows, not the stored one: index 0 disables the well, index 1
    // enables it.
    if (QWidget* well = table_.control(kBackgroundWell)) {
        well->setEnabled(table_.shown(kWinType).toInt() != 0);
    }
}

// Runs the add hook, then shows the Remove Picture button if it has been built.
void TalvorCalendarPrefs::addPhoto() {
    hooks_.actAddPhoto();
    if (deletePhoto_) {
        deletePhoto_->show();
    }
}

void TalvorCalendarPrefs::deletePhoto() {
    // Window-modal through open() and deleted when closed. Only Yes deletes the picture and hides
    // Remove Picture; No or closing the alert does nothing.
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Delete Photo?"), tr("Delete Photo?"),
                                  QMessageBox::NoButton, view_);
    alert->setObjectName(QStringLiteral("deletePhotoAlert"));
    alert->setInformativeText(tr("Are you sure to delete photo?"));
    alert->addButton(tr("No"), QMessageBox::RejectRole);
    QPushButton* yes = alert->addButton(tr("Yes"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Tied to this pane, so the slot is dropped if the pane is destroyed first.
    connect(alert, &QMessageBox::finished, this, [this, alert, yes] {
        if (alert->clickedButton() != yes) {
            return;
        }
        hooks_.actDeletePhoto();
        if (deletePhoto_) {
            deletePhoto_->hide();
        }
    });
    alert->open();
}

// This and the next three forwards run their hook: the caller's, or the shared controller's
// member.
void TalvorCalendarPrefs::setCalMonthFontSize() {
    hooks_.actSetCalMonthFontSize();
}

void TalvorCalendarPrefs::setCalDayNumberFontSize() {
    hooks_.actSetCalDayNumberFontSize();
}

void TalvorCalendarPrefs::setCalWeekDayNameFontSize() {
    hooks_.actSetCalWeekDayFontSize();
}

void TalvorCalendarPrefs::printCal() {
    hooks_.actPrintCal();
}

// The month grids ------------------------------------------------------------------------

namespace {

// The calendar window reads these from the domain when the change is announced.
void writeMonthGridText(const QString& key, const QString& value) {
    // Trimmed before writing, so surrounding spaces are never stored; synchronised at once so the
    // window reads the new value when the change is announced.
    PreferenceDomain::writeText(key, value.trimmed());
    PreferenceDomain::synchronize(QStringLiteral("Talvor: the calendar settings were not saved"));
}

// Null or a control that is not a QLineEdit is left alone; signals are blocked so filling the
// field is not taken for an edit.
void showText(QWidget* control, const QString& text) {
    if (auto* field = qobject_cast<QLineEdit*>(control)) {
        const QSignalBlocker block(field);
        field->setText(text);
    }
}

}  // namespace

// Same order as the other Select methods: write and synchronise, show, announce, refresh the
// preview, so listeners read the new value.
void TalvorCalendarPrefs::SelectCalBGImagePath(const QString& path) {
    writeMonthGridText(keys::CalBGImagePath, path);
    showText(control(keys::CalBGImagePath), path.trimmed());
    delegate_.postDistributed(keys::TalvorCalendarPrefsChangeNotification);
    refreshPreview();
}

void TalvorCalendarPrefs::SelectSpecialDays(bool on) {
    PreferenceDomain::writeFlag(keys::bSpecialDays, on);
    PreferenceDomain::synchronize(QStringLiteral("Talvor: the calendar settings were not saved"));
    delegate_.postDistributed(keys::TalvorCalendarPrefsChangeNotification);
    refreshPreview();
}

void TalvorCalendarPrefs::SelectSpecialDaysCalendar(const QString& pathOrAddress) {
    writeMonthGridText(keys::CalSpecialDaysPath, pathOrAddress);
    showText(control(keys::CalSpecialDaysPath), pathOrAddress.trimmed());
    delegate_.postDistributed(keys::TalvorCalendarPrefsChangeNotification);
    refreshPreview();
}

void TalvorCalendarPrefs::SelectBirthdays(int index) {
    // Only 0 to 2 are stored; any other index, such as -1 for no selection or 3, stores 0 (not
    // shown).
    PreferenceDomain::writeInteger(keys::showAddressBDays, index >= 0 && index <= 2 ? index : 0);
    PreferenceDomain::synchronize(QStringLiteral("Talvor: the calendar settings were not saved"));
    delegate_.postDistributed(keys::TalvorCalendarPrefsChangeNotification);
    refreshPreview();
}

void TalvorCalendarPrefs::openChooser(const QString& id, const QString& title, bool folder,
                                      const QString& filter,
                                      std::function<void(const QString&)> chosen) {
    // Qt's own dialog, parented to the view, window-modal through open() and deleted when closed.
    auto* dialog = new QFileDialog(view_, title);
    dialog->setObjectName(id);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(filter);
    }
    // Called only when a file or folder is chosen; cancelling calls nothing.
    connect(dialog, &QFileDialog::fileSelected, this, std::move(chosen));
    dialog->open();
}

void TalvorCalendarPrefs::chooseCalBGImageFile() {
    QStringList patterns;
    // One pattern per format Qt can read: png and jpg give "*.png *.jpg".
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    openChooser(QStringLiteral("chooseCalBGImageFileDialog"), tr("Picture behind the months"),
                false, tr("Pictures (%1)").arg(patterns.join(QLatin1Char(' '))),
                [this](const QString& path) { SelectCalBGImagePath(path); });
}

// Folder mode shows only directories; the chosen folder path is stored the same way as a single
// picture.
void TalvorCalendarPrefs::chooseCalBGImageFolder() {
    openChooser(QStringLiteral("chooseCalBGImageFolderDialog"),
                tr("A folder of month pictures (1.jpg … 12.jpg)"), true, QString(),
                [this](const QString& path) { SelectCalBGImagePath(path); });
}

void TalvorCalendarPrefs::chooseSpecialDaysCalendar() {
    openChooser(QStringLiteral("chooseSpecialDaysCalendarDialog"), tr("Calendar of special days"),
                false, tr("Calendars (*.ics)"),
                [this](const QString& path) { SelectSpecialDaysCalendar(path); });
}

// Shows the settings; writes nothing.
void TalvorCalendarPrefs::showSettings() {
    // Table rows first, then the background well's state, so it follows the shown window kind.
    table_.load();
    showWindowKind();
    if (deletePhoto_) {
        // Remove Picture is shown only while a value is stored under CalImgURL.
        deletePhoto_->setVisible(
            platform::UserDefaults::standard().objectForKey(keys::CalImgURL).isValid());
    }
    showText(control(keys::CalBGImagePath),
             PreferenceDomain::readText(keys::CalBGImagePath, QString()));
    showText(control(keys::CalSpecialDaysPath),
             PreferenceDomain::readText(keys::CalSpecialDaysPath, QString()));
    // The box's object name is the preference key, set in buildSpecialDayRows; signals are blocked
    // while it is filled.
    if (auto* b = qobject_cast<QAbstractButton*>(control(keys::bSpecialDays))) {
        const QSignalBlocker block(b);
        b->setChecked(PreferenceDomain::readFlag(keys::bSpecialDays, false));
    }
    if (auto* menu = qobject_cast<QComboBox*>(control(keys::showAddressBDays))) {
        const int birthdays = PreferenceDomain::readInteger(keys::showAddressBDays, 0);
        const QSignalBlocker block(menu);
        // Clamped like SelectBirthdays: a stored 5 shows as the first entry.
        menu->setCurrentIndex(birthdays >= 0 && birthdays <= 2 ? birthdays : 0);
    }
    refreshPreview();
}

// Does nothing until buildPreview has made the preview. Feeds it the current settings and today's
// date in the clock's current time zone, then repaints.
void TalvorCalendarPrefs::refreshPreview() {
    if (!preview_) {
        return;
    }
    const platform::Clock& clock = platform::Clock::shared();
    previewFeed_.apply(preview_->calSettings(), platform::UserDefaults::standard(),
                       clock.now().toQDateTime().toTimeZone(clock.currentZone()).date());
    preview_->update();
}

// A text field that writes when it is left or Return is pressed, if its text changed.
QLineEdit* TalvorCalendarPrefs::makeTextField(QGroupBox& box, const QString& id,
                                              const QString& hint,
                                              void (TalvorCalendarPrefs::*action)(const QString&)) {
    auto* edit = new QLineEdit(&box);
    edit->setObjectName(id);
    edit->setPlaceholderText(hint);
    edit->setClearButtonEnabled(true);
    // The id is also the preference key. Writes only when the trimmed text differs from the stored
    // text, so leaving a field unchanged neither writes nor announces; the action gets the
    // untrimmed text and trims it itself.
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, id, action] {
        if (edit->text().trimmed() != PreferenceDomain::readText(id, QString())) {
            (this->*action)(edit->text());
        }
    });
    return edit;
}

QPushButton* TalvorCalendarPrefs::makeChooser(QGroupBox& box, const char* id, const QString& title,
                                              void (TalvorCalendarPrefs::*action)()) {
    auto* button = new QPushButton(title, &box);
    button->setObjectName(QLatin1String(id));
    // Each click runs the given member on this pane.
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    return button;
}

void TalvorCalendarPrefs::buildPictureRow(QGroupBox& gridBox, QFormLayout& gridForm) {
    auto* pictureRow = new QHBoxLayout();
    // Stretch 1 lets the field take the width the two chooser buttons leave.
    pictureRow->addWidget(
        makeTextField(gridBox, keys::CalBGImagePath,
                      tr("A picture, a folder of 1.jpg … 12.jpg, or a web address (%Y%m%d: today)"),
                      &TalvorCalendarPrefs::SelectCalBGImagePath),
        1);
    pictureRow->addWidget(makeChooser(gridBox, "chooseCalBGImageFile", tr("Picture…"),
                                      &TalvorCalendarPrefs::chooseCalBGImageFile));
    pictureRow->addWidget(makeChooser(gridBox, "chooseCalBGImageFolder", tr("Folder…"),
                                      &TalvorCalendarPrefs::chooseCalBGImageFolder));
    gridForm.addRow(tr("Picture behind the months:"), pictureRow);
}

void TalvorCalendarPrefs::buildSpecialDayRows(QGroupBox& gridBox, QFormLayout& gridForm) {
    auto* specialDays = new QCheckBox(tr("Mark the days listed in SpecialDays.txt"), &gridBox);
    // The object name is the preference key, so showSettings finds the box through control().
    specialDays->setObjectName(keys::bSpecialDays);
    connect(specialDays, &QCheckBox::clicked, this, [this](bool on) { SelectSpecialDays(on); });
    gridForm.addRow(tr("Special days:"), specialDays);
    auto* calendarRow = new QHBoxLayout();
    calendarRow->addWidget(makeTextField(gridBox, keys::CalSpecialDaysPath,
                                         tr("An .ics file or a webcal:// or https:// address"),
                                         &TalvorCalendarPrefs::SelectSpecialDaysCalendar),
                           1);
    calendarRow->addWidget(makeChooser(gridBox, "chooseSpecialDaysCalendar", tr("Choose…"),
                                       &TalvorCalendarPrefs::chooseSpecialDaysCalendar));
    gridForm.addRow(tr("Special days from a calendar:"), calendarRow);
    // The object name is the preference key; entry i is the stored number i, from 0 to 2.
    auto* birthdays = new QComboBox(&gridBox);
    birthdays->setObjectName(keys::showAddressBDays);
    birthdays->addItems(
        {tr("Not shown"), tr("Marked, names in the tool tip"), tr("Marked with names")});
    // activated fires only for a user's choice, so filling the box in showSettings writes nothing.
    connect(birthdays, &QComboBox::activated, this, [this](int index) { SelectBirthdays(index); });
    gridForm.addRow(tr("Birthdays from Contacts:"), birthdays);
}

void TalvorCalendarPrefs::buildPreview(QGroupBox& gridBox, QFormLayout& gridForm) {
    preview_ = new myCalView(&gridBox);
    preview_->setObjectName(QStringLiteral("monthGridPreview"));
    preview_->setFixedSize(280, 210);
    // A picture dropped on the preview is the choice: shown in the field and announced.
    preview_->setDropDone([this](bool taken) {
        if (taken) {
            SelectCalBGImagePath(PreferenceDomain::readText(keys::CalBGImagePath, QString()));
        }
    });
    gridForm.addRow(tr("Preview:"), preview_);
}

// The month grids' own box: typed and chosen files, the special days and a live preview.
void TalvorCalendarPrefs::buildDaysBox(QWidget& view, QBoxLayout& layout) {
    auto* gridBox = new QGroupBox(tr("Days and pictures"), &view);
    // The days box is a form so each control gets a label.
    auto* gridForm = new QFormLayout(gridBox);
    // Long labels go above their fields rather than past the window's width.
    gridForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
    buildPictureRow(*gridBox, *gridForm);
    buildSpecialDayRows(*gridBox, *gridForm);
    buildPreview(*gridBox, *gridForm);
    layout.addWidget(gridBox);
}

// The theme editor makes the month pictures that go with these colours: it opens beside them.
void TalvorCalendarPrefs::addThemesButton() {
    // Needs the colour rows built: the background well's parent is taken as the colours box, and
    // its layout must be a grid. The button spans a new last row.
    QWidget* box = table_.control(kBackgroundWell)->parentWidget();
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    auto* themes = new QPushButton(tr("Themes..."), box);
    themes->setObjectName(QStringLiteral("themesButton"));
    connect(themes, &QPushButton::clicked, this,
            [themes] { ThemeWinController::sharedInstance().showWindow(themes); });
    grid->addWidget(themes, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
}

std::unique_ptr<QWidget> TalvorCalendarPrefs::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    view_ = view.get();
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 20, 24, 20);

    // Set before the build that makes the colours section.
    table_.setColumns(kColours, 2);
    // The table is built in three runs, each ending at the given row: up to the last colour, then
    // the window rows, then the rest after the days box.
    table_.build(*view, *layout, QStringLiteral("CalendarWinMonthColor"));
    addThemesButton();
    // The window's box shows above the colours, though the table lists its rows after them:
    // used in the table's order each well is still on, before the fixed window kind turns
    // the background well off.
    QWidget* colours = table_.control(kBackgroundWell)->parentWidget();
    // The window rows land below the colours; the next two lines move their box above them.
    table_.build(*view, *layout, QStringLiteral("monthNames"));
    QWidget* window = table_.control(kWinType)->parentWidget();
    layout->removeWidget(window);
    layout->insertWidget(layout->indexOf(colours), window);
    // The keyboard goes as the eye does: from the months into the window's box, then the colours.
    QWidget* previous = table_.control(QStringLiteral("monthsShown"))
                            ->findChild<QWidget*>(QStringLiteral("monthsUnlimited"));
    // Each focusable control in the window box is chained in child order.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (previous != nullptr && (w->focusPolicy() & Qt::TabFocus) != 0) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    // The days box goes between the colours and the buttons that the last run builds.
    buildDaysBox(*view, *layout);
    table_.build(*view, *layout);
    // Looked up after the last run, which makes the button; showSettings relies on it being set.
    deletePhoto_ = qobject_cast<QPushButton*>(table_.control(kDeletePhoto));
    layout->addStretch(1);

    // Runs after every control exists, so all of them are filled from the stored settings.
    showSettings();
    view->resize(kMaxWidth, 680);
    return view;
}

}  // namespace talvor
