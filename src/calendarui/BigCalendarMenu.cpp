/*
 * Builds the big calendar's settings menu and opens the dialogs its items ask for. The constructor
 * parents the menu to the window and fills it from two tables: first the print, photo and font
 * items, then a submenu of named window places whose choice hands the place's text to
 * `actions_.moveTo`. Every dialog and warning box goes through `opened`, which records it in
 * `dialog_` and places it, so `openDialog` can report the last one while it is visible. Dialogs
 * are shown with `open()` and answer through signals or callbacks. When printing, or adding a
 * photo, fails, a message box on the window says so.
 */
#include "BigCalendarMenu.h"

#include "platform/Printing.h"
#include "platform/WindowPlacement.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QImageReader>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

namespace talvor {

BigCalendarMenu::BigCalendarMenu(QWidget& window, Actions actions)
    : window_(window), actions_(std::move(actions)) {
    menu_ = new QMenu(&window_);
    menu_->setObjectName(QStringLiteral("calendarSettingsMenu"));
    addItems();
    addMoveToMenu();
}

// The menu and every dialog are children of the window, so they go with it and nothing is left
// here to free.
BigCalendarMenu::~BigCalendarMenu() = default;

void BigCalendarMenu::addItems() {
    // The titles are only marked with QT_TR_NOOP here and translated by `tr` when added, in this
    // class's context. The table's order is the menu's order.
    const struct {
        const char* title;
        std::function<void()> run;
    } items[] = {
        {QT_TR_NOOP("Print 1 Month"), [this] { printWithDialog(1); }},
        {QT_TR_NOOP("Print 3 Months"), [this] { printWithDialog(3); }},
        {QT_TR_NOOP("Print 6 Months"), [this] { printWithDialog(6); }},
        {QT_TR_NOOP("Print 12 Months"), [this] { printWithDialog(12); }},
        {QT_TR_NOOP("Add photo"), [this] { choosePhoto(); }},
        {QT_TR_NOOP("Set cal weekday font size"),
         [this] { chooseFont(CalendarFontOption::Weekday); }},
        {QT_TR_NOOP("Set cal Month font size"), [this] { chooseFont(CalendarFontOption::Month); }},
        {QT_TR_NOOP("Set cal day font size"), [this] { chooseFont(CalendarFontOption::Day); }},
    };
    for (const auto& item : items) {
        // With `this` as the connection's context, an item does nothing once this object is gone,
        // even though the menu lives on with the window.
        connect(menu_->addAction(tr(item.title)), &QAction::triggered, this, item.run);
    }
}

void BigCalendarMenu::addMoveToMenu() {
    // The placement's named positions, on the screen that holds the window.
    QMenu* moveTo = menu_->addMenu(tr("Move Window To"));
    moveTo->setObjectName(QStringLiteral("moveWindowMenu"));
    const struct {
        const char* title;
        const char* position;
    } places[] = {
        {QT_TR_NOOP("Top Left"), "top left"},
        {QT_TR_NOOP("Top Right"), "top right"},
        {QT_TR_NOOP("Center Left"), "center left"},
        {QT_TR_NOOP("Center Right"), "center right"},
        {QT_TR_NOOP("Bottom Left"), "bottom left"},
        {QT_TR_NOOP("Bottom Center"), "bottom center"},
        {QT_TR_NOOP("Bottom Right"), "bottom right"},
    };
    for (const auto& place : places) {
        // The position text is never translated, only the title is. It is captured by value, so
        // each item keeps its own place.
        const QString position = QString::fromLatin1(place.position);
        connect(moveTo->addAction(tr(place.title)), &QAction::triggered, this,
                [this, position] { actions_.moveTo(position); });
    }
}

template <class Dialog>
Dialog* BigCalendarMenu::opened(Dialog* dialog) {
    // A QPointer: when a dialog deletes itself on close, `dialog_` turns null and `openDialog`
    // stops returning it.
    dialog_ = dialog;
    // Over the calendar when it shows; the settings pane's buttons open these while it is
    // hidden, where its corner would put them over the strip.
    platform::placeInFreeArea(*dialog, window_.isVisible() ? &window_ : nullptr);
    return dialog;
}

QDialog* BigCalendarMenu::openDialog() const {
    // Null both when the last dialog has been deleted and when it still exists but is hidden.
    return dialog_ && dialog_->isVisible() ? dialog_.data() : nullptr;
}

void BigCalendarMenu::printWithDialog(int months) {
    const platform::PrintModule& module = platform::printModule();
    // Without a print module `module.missing` holds the reason, which is shown to the user; no
    // dialog opens.
    if (module.printing == nullptr) {
        sayPrintingIsNotAvailable(module.missing);
        return;
    }
    // The print job for `months` is made now, before the dialog shows. The failure callback holds
    // a QPointer rather than `this`, so if it runs after this object has been destroyed it does
    // nothing.
    QDialog* dialog = module.printing->printDialog(
        &window_, actions_.printJob(months),
        [self = QPointer<BigCalendarMenu>(this)](const QString& printer) {
            if (self != nullptr) {
                self->sayNotPrinted(printer);
            }
        });
    dialog->setObjectName(QStringLiteral("printCalendar"));
    // `open()` shows the dialog window-modal and returns at once.
    opened(dialog)->open();
}

// The print dialog has closed, so nothing else would show that nothing came out.
void BigCalendarMenu::sayNotPrinted(const QString& printer) {
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Print"),
                                tr("The calendar could not be printed on %1.").arg(printer),
                                QMessageBox::Ok, &window_);
    box->setObjectName(QStringLiteral("calendarNotPrinted"));
    // Deleted when dismissed, which also clears `dialog_`. The text is selectable so the printer's
    // name can be copied.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(
        tr("Check that the printer is on and connected, or, printing to a file, that its "
           "folder exists and can be written to; then print again."));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    opened(box)->open();
}

// Where the user asked: the log alone would leave the menu item doing nothing.
void BigCalendarMenu::sayPrintingIsNotAvailable(const QString& why) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, tr("Print"),
                        tr("Printing is not available: %1").arg(why), QMessageBox::Ok, &window_);
    box->setObjectName(QStringLiteral("printingNotAvailable"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    opened(box)->open();
}

void BigCalendarMenu::choosePhoto() {
    QStringList patterns;
    // One pattern per format the image reader supports, so "png" becomes "*.png"; the chooser
    // lists only such files.
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    auto* dialog = new QFileDialog(&window_, tr("Add photo"));
    dialog->setObjectName(QStringLiteral("addPhoto"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Qt's own dialog is used, not the platform's.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(tr("Pictures (%1)").arg(patterns.join(QLatin1Char(' '))));
    // Emitted for a local file by the dialog of any platform (a remote choice is no picture).
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // `addPhoto` answers false when the picture could not be used. The warning then names only
        // the file, not its whole path.
        if (!actions_.addPhoto(path)) {
            sayPhotoNotAdded(path);
        }
    });
    opened(dialog)->open();
}

// The chooser has closed: without this the choice would come to nothing in silence.
void BigCalendarMenu::sayPhotoNotAdded(const QString& path) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, tr("Add photo"),
                        tr("\u201c%1\u201d could not be shown.").arg(QFileInfo(path).fileName()),
                        QMessageBox::Ok, &window_);
    box->setObjectName(QStringLiteral("photoNotAdded"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(
        tr("The file cannot be read as a picture: it may be damaged, of a "
           "kind Talvor cannot read, or too large. Choose another one."));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    opened(box)->open();
}

void BigCalendarMenu::chooseFont(CalendarFontOption option) {
    // The chooser starts from the font this option uses now. `applyFont` runs only when the user
    // accepts, through `fontSelected`.
    auto* dialog = new QFontDialog(actions_.font(option), &window_);
    dialog->setObjectName(QStringLiteral("calendarFont"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFontDialog::DontUseNativeDialog);
    connect(dialog, &QFontDialog::fontSelected, this,
            [this, option](const QFont& font) { actions_.applyFont(option, font); });
    opened(dialog)->open();
}

}  // namespace talvor
