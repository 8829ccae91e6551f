/*
 * Builds and runs the theme editor: a four-by-three grid of drop wells, one per month, a pop-up of
 * the theme folders found in the themes folder, a name field, a copy or link choice and a Save
 * button. Dropping a picture on a well or typing in the name marks the editor dirty and enables
 * Save. Picking a theme in the pop-up loads its month pictures into the wells and clears the dirty
 * state. SaveAs writes the wells' picture files into a folder named after the field and grabs the
 * well grid as a JPEG preview beside that folder. It then re-reads the folder list and selects the
 * saved theme.
 */
#include "ThemeWinController.h"

#include "DragView.h"
#include "foundation/vltPaths.h"
#include "platform/Log.h"
#include "platform/WindowPlacement.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace talvor {
namespace {

// Month files are named by the bare month number, so month 3 is "3.jpg" and month 12 is "12.jpg".
// Listing, loading and saving all build the name here, so they always agree on it.
QString monthFile(int month) {
    return QStringLiteral("%1.jpg").arg(month);
}

}  // namespace

ThemeWinController::ThemeWinController(const QString& themesFolder)
    : themesFolder_(themesFolder.isEmpty() ? vltPaths::TalvorThemesFolder() : themesFolder) {
    window_ = std::make_unique<QWidget>();
    window_->setObjectName(QStringLiteral("ThemeEditor"));
    window_->setWindowTitle(tr("Talvor Themes"));

    // The wells get their own container so that SaveAs can grab this widget alone as the preview,
    // without the name field or buttons.
    monthsTab_ = new QWidget(window_.get());
    auto* grid = new QGridLayout(monthsTab_);
    const QLocale locale;
    for (int month = 1; month <= 12; ++month) {
        auto* well = new DragView(monthsTab_);
        well->setObjectName(QStringLiteral("month%1").arg(month));
        well->setFixedSize(96, 72);
        well->setToolTip(locale.standaloneMonthName(month, QLocale::ShortFormat));
        well->setAutoFillBackground(true);
        // A dropped picture is shown in its well at once and enables Save; nothing is written to
        // disk until SaveAs.
        well->setDelegate([this, well](const QImage& picture) {
            well->setImage(picture);
            setDirty();
        });
        // Wells are stored at month - 1 so that well(month) can index them directly. In the grid,
        // month 6 lands at row 5 / 4 = 1, column 5 % 4 = 1.
        wells_[static_cast<size_t>(month - 1)] = well;
        grid->addWidget(well, (month - 1) / 4, (month - 1) % 4);
    }

    name_ = new QLineEdit(window_.get());
    name_->setObjectName(QStringLiteral("oThemeName"));
    // textEdited fires only for user typing, not for setText, so filling the name in
    // setActiveTheme does not mark the editor dirty.
    connect(name_, &QLineEdit::textEdited, this, &ThemeWinController::setDirty);
    themes_ = new QComboBox(window_.get());
    themes_->setObjectName(QStringLiteral("pThemesList"));
    // The item data holds the folder path. The title passed on is the folder's own name, not the
    // pop-up text, which may carry " incomplete".
    connect(themes_, &QComboBox::activated, this, [this](int index) {
        const QString path = themes_->itemData(index).toString();
        setActiveTheme(path, QFileInfo(path).fileName());
    });
    copy_ = new QRadioButton(tr("Copy the pictures"), window_.get());
    link_ = new QRadioButton(tr("Link to the pictures"), window_.get());
    copy_->setChecked(true);
    save_ = new QPushButton(tr("Save"), window_.get());
    save_->setObjectName(QStringLiteral("bSaveAs"));
    connect(save_, &QPushButton::clicked, this, &ThemeWinController::SaveAs);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Theme:"), window_.get()));
    top->addWidget(themes_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("Name:"), window_.get()));
    bottom->addWidget(name_, 1);
    bottom->addWidget(copy_);
    bottom->addWidget(link_);
    bottom->addWidget(save_);
    auto* layout = new QVBoxLayout(window_.get());
    layout->addLayout(top);
    layout->addWidget(monthsTab_);
    layout->addLayout(bottom);
    // Save must already exist here, because clean() disables it; the editor opens with nothing to
    // save.
    clean();
    reloadThemes();
    // Lets eventFilter see key presses that reach the window itself.
    window_->installEventFilter(this);
}

ThemeWinController::~ThemeWinController() = default;

void ThemeWinController::showWindow(const QWidget* over) {
    // The window is placed only when it is not already showing, so a window the user has moved
    // stays where it is on later calls.
    if (!window_->isVisible()) {
        platform::placeInFreeArea(*window_, over);
    }
    window_->show();

    window_->raise();
    window_->activateWindow();
}

bool ThemeWinController::eventFilter(QObject* watched, QEvent* event) {
    // Without a window manager there is no title bar to close the editor by.
    if (watched == window_.get() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Escape closes the window. Returning true consumes it; Escape with modifiers
        // goes on to normal handling.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            window_->close();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

ThemeWinController& ThemeWinController::sharedInstance() {
    // Created on first use with the default themes folder and never deleted; every caller gets the
    // same editor.
    static ThemeWinController* const shared = new ThemeWinController();
    return *shared;
}

// Counts month files, not folders: a folder named "3.jpg" fails isFile and is not counted. A
// complete theme returns 12.
int ThemeWinController::HasAllThemePicts(const QString& folder) {
    int count = 0;
    for (int month = 1; month <= 12; ++month) {
        count += QFileInfo(QDir(folder).filePath(monthFile(month))).isFile() ? 1 : 0;
    }
    return count;
}

QList<ThemeWinController::ThemeEntry> ThemeWinController::themesIn(const QString& themesFolder) {
    QList<ThemeEntry> entries;
    const QDir dir(themesFolder);
    // Only subdirectories are listed, sorted by name and without "." and "..". The "<name>4x3.jpg"
    // previews beside them are files, so they never appear.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = dir.filePath(name);
        entries.append(
            {HasAllThemePicts(path) == 12 ? name : name + QStringLiteral(" incomplete"), path});
    }
    return entries;
}

bool ThemeWinController::isValidThemeName(const QString& name) {
    const QString trimmed = name.trimmed();
    // trimmed == name refuses surrounding blanks, so " Winter" fails. startsWith('.') also rules
    // out "." and "..".
    return !trimmed.isEmpty() && trimmed == name && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.startsWith(QLatin1Char('.')) &&
           !name.contains(QChar(0));
}

void ThemeWinController::reloadThemes() {
    // The list is rebuilt from scratch, so the current choice is lost; SaveAs selects its folder
    // again afterwards.
    themes_->clear();
    for (const ThemeEntry& entry : themesIn(themesFolder_)) {
        themes_->addItem(entry.title, entry.path);
    }
}

void ThemeWinController::clean() {
    dirty_ = false;
    save_->setEnabled(false);
}

void ThemeWinController::setDirty() {
    dirty_ = true;
    save_->setEnabled(true);
}

void ThemeWinController::setLinked(bool link) {
    (link ? link_ : copy_)->setChecked(true);
}

void ThemeWinController::setActiveTheme(const QString& folder, const QString& title) {
    name_->setText(title);
    // A folder that is not in the list leaves the pop-up's choice as it was.
    if (const int index = themes_->findData(folder); index >= 0) {
        themes_->setCurrentIndex(index);
    }
    for (int month = 1; month <= 12; ++month) {
        const QString path = QDir(folder).filePath(monthFile(month));
        // A month whose file is missing gets an empty path rather than a stale one from the
        // previous theme.
        well(month)->setImageFile(QFileInfo(path).isFile() ? path : QString());
    }
    // Loading a theme counts as no change, so Save is disabled afterwards.
    clean();
}

bool ThemeWinController::SaveAs() {
    lastError_.clear();
    const QString name = name_->text();
    // A refused name writes nothing to disk. The box is opened without blocking, and the message
    // stays readable through lastError().
    if (!isValidThemeName(name)) {
        lastError_ = tr("A theme needs a name without \"/\" that does not begin with a dot.");
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Talvor Themes Creation"), lastError_,
                                    QMessageBox::Ok, window_.get());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    const QString folder = QDir(themesFolder_).filePath(name);
    // mkpath also creates the themes folder itself when it does not exist yet.
    QDir().mkpath(folder);
    const bool link = link_->isChecked();
    for (int month = 1; month <= 12; ++month) {
        const QString source = well(month)->imageFile();
        const QString target = QDir(folder).filePath(monthFile(month));
        // A canonical path is empty for a file that does not exist, so the last test is true only
        // when both files exist and are the same file. For example, resaving a theme loaded from
        // its own folder leaves its pictures untouched.
        if (source.isEmpty() || !QFileInfo::exists(source) ||
            QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) {
            continue;
        }
        // QFile::copy and QFile::link both fail when the target already exists, so any old picture
        // is removed first.
        QFile::remove(target);
        const bool done = link ? QFile::link(source, target) : QFile::copy(source, target);
        if (!done) {
            lastError_ = (link ? QStringLiteral("Error creating symbolic link at: %1")
                               : QStringLiteral("Error copying picture to: %1"))
                             .arg(target);
            platform::log(lastError_);
            auto* box = new QMessageBox(
                QMessageBox::Warning, tr("Talvor Themes Creation"),
                tr("File operation error: %1 with file: %2").arg(lastError_, source),
                QMessageBox::Ok, window_.get());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            break;  // the preview is still written
        }
    }
    // The preview goes in the themes folder next to the theme folder, not inside it, e.g.
    // "Winter4x3.jpg" beside "Winter".
    const QString preview = QDir(themesFolder_).filePath(name + QStringLiteral("4x3.jpg"));
    if (monthsTab_->grab().toImage().save(preview, "JPG")) {
        platform::debugLog(QStringLiteral("Theme preview written at: %1").arg(preview));
    } else {
        platform::log(QStringLiteral("error writting theme preview at: %1").arg(preview));
    }
    // The editor is marked clean even after a copy or link error, because the theme folder now
    // exists in some form.
    clean();
    reloadThemes();
    if (const int index = themes_->findData(folder); index >= 0) {
        themes_->setCurrentIndex(index);
    }
    // True only when no picture failed; a preview that could not be written is logged but does not
    // change the result.
    return lastError_.isEmpty();
}

}  // namespace talvor
