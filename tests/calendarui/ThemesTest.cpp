/*
 * Tests the theme editor controller against real folders: counting the month pictures in a theme
 * folder, listing themes with incomplete ones marked, refusing names that would leave the themes
 * folder, saving a theme by copying or symbolically linking its twelve pictures beside a preview
 * image, leaving pictures already in place untouched, and drawing empty month wells in the light
 * and the dark palette. Each test builds its own temporary folder, so nothing is shared between
 * tests. The helpers write small JPEG files named by month number, which is the layout the
 * controller reads back.
 */
#include "calendarui/DragView.h"
#include "calendarui/ThemeWinController.h"
#include "services/AppleInterfaceStyle.h"

#include "support/QtPrinters.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace talvor {
namespace {

// Writes one 16×12 JPEG named "<month>.jpg" per listed month into a folder it creates first. The
// red channel is month×20, from 20 for January to 240 for December, so it stays within 0–255 and
// each month's picture differs.
void writePictures(const QString& folder, QList<int> months) {
    QDir().mkpath(folder);
    for (int month : months) {
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(QColor(month * 20, 80, 120));
        ASSERT_TRUE(
            picture.save(QDir(folder).filePath(QStringLiteral("%1.jpg").arg(month)), "JPG"));
    }
}

// The months 1 to 12 in order, which is the full set a complete theme needs.
QList<int> allMonths() {
    QList<int> months;
    for (int m = 1; m <= 12; ++m) {
        months << m;
    }
    return months;
}

// "Full" gets all twelve pictures. "Partial" gets eleven, plus a folder under the missing twelfth
// picture's name, so a count that went by file names alone would still reach 12.
TEST(calendaruiThemes, IncompleteThemesAreListedAsSuch) {
    QTemporaryDir themes;
    const QString full = QDir(themes.path()).filePath(QStringLiteral("Full"));
    const QString partial = QDir(themes.path()).filePath(QStringLiteral("Partial"));
    writePictures(full, allMonths());
    QList<int> eleven = allMonths();
    // Drops December, the last entry of the ordered list.
    eleven.removeLast();
    writePictures(partial, eleven);
    QDir().mkpath(QDir(partial).filePath(QStringLiteral("12.jpg")));  // a folder is no picture

    EXPECT_EQ(ThemeWinController::HasAllThemePicts(full), 12);
    EXPECT_EQ(ThemeWinController::HasAllThemePicts(partial), 11);
    // The listing is compared as an ordered list: folder names as display names, with "
    // incomplete" appended to the one short of twelve pictures, each paired with its full path.
    EXPECT_EQ(
        ThemeWinController::themesIn(themes.path()),
        (QList<ThemeWinController::ThemeEntry>{{QStringLiteral("Full"), full},
                                               {QStringLiteral("Partial incomplete"), partial}}));
}

TEST(calendaruiThemes, NamesThatLeaveTheThemesFolderAreRefused) {
    QTemporaryDir root;
    const QString themes = QDir(root.path()).filePath(QStringLiteral("Themes"));
    QDir().mkpath(themes);
    ThemeWinController editor(themes);
    // Covers an empty name, a parent-folder step, both path separators, a leading dot, a leading
    // space and a bare "..". Each must make SaveAs return false and leave an error message.
    for (const char* name : {"", "../Escaped", "a/b", ".hidden", " padded", "..", "back\\slash"}) {
        editor.nameField()->setText(QString::fromLatin1(name));
        EXPECT_FALSE(editor.SaveAs()) << name;
        EXPECT_FALSE(editor.lastError().isEmpty()) << name;
    }
    // A refused save must create nothing, either beside the themes folder or inside it.
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath(QStringLiteral("Escaped"))));
    EXPECT_TRUE(QDir(themes).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // Inner spaces are allowed even though a leading one is not.
    EXPECT_TRUE(ThemeWinController::isValidThemeName(QStringLiteral("Autumn leaves")));
}

TEST(calendaruiThemes, SavingCopiesOrLinksThePicturesAndWritesThePreview) {
    QTemporaryDir root;
    const QString themes = QDir(root.path()).filePath(QStringLiteral("Themes"));
    const QString source = QDir(root.path()).filePath(QStringLiteral("photos"));
    writePictures(source, allMonths());
    // Copies first, then links. Each pass uses a fresh editor on the same themes folder, so the
    // second pass also checks that saving next to an existing theme works.
    for (bool link : {false, true}) {
        ThemeWinController editor(themes);
        for (int m = 1; m <= 12; ++m) {
            editor.well(m)->setImageFile(QDir(source).filePath(QStringLiteral("%1.jpg").arg(m)));
        }
        const QString name = link ? QStringLiteral("Linked") : QStringLiteral("Copied");
        editor.nameField()->setText(name);
        // Marks the editor as having unsaved changes, so SaveAs has something to write.
        editor.setDirty();
        editor.setLinked(link);
        ASSERT_TRUE(editor.SaveAs()) << editor.lastError().toStdString();
        // A successful save disables the save button again.
        EXPECT_FALSE(editor.saveButton()->isEnabled());
        const QString folder = QDir(themes).filePath(name);
        EXPECT_EQ(ThemeWinController::HasAllThemePicts(folder), 12);
        // Any one month stands for all: the picture is a symbolic link exactly when linking was
        // chosen.
        EXPECT_EQ(QFileInfo(QDir(folder).filePath(QStringLiteral("7.jpg"))).isSymLink(), link);
        // The preview is stored beside the theme folder, named after the theme with "4x3.jpg"
        // appended, not inside it.
        EXPECT_FALSE(QImage(QDir(themes).filePath(name + QStringLiteral("4x3.jpg"))).isNull());
        EXPECT_NE(editor.themesList()->findText(name), -1);
    }
}

TEST(calendaruiThemes, PicturesAlreadyInPlaceAreNotWrittenAgainButThePreviewIs) {
    QTemporaryDir themes;
    const QString folder = QDir(themes.path()).filePath(QStringLiteral("Spring"));
    writePictures(folder, allMonths());
    const QString march = QDir(folder).filePath(QStringLiteral("3.jpg"));
    // The modification time before saving, compared after the save to show the picture was not
    // rewritten.
    const QDateTime written = QFileInfo(march).lastModified();

    ThemeWinController editor(themes.path());
    // Loading a theme leaves the save button disabled and fills the wells from the folder.
    editor.setActiveTheme(folder, QStringLiteral("Spring"));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_FALSE(editor.well(3)->image().isNull());
    // A real keystroke through the field's signals, not setText, is what marks the editor as
    // changed.
    QTest::keyClicks(editor.nameField(), QStringLiteral(" "));
    EXPECT_TRUE(editor.saveButton()->isEnabled()) << "editing the name enables saving";
    // The name goes back to the folder's own, so the save targets the folder the pictures already
    // sit in.
    editor.nameField()->setText(QStringLiteral("Spring"));
    // The pause means a rewrite would show a later modification time than the one recorded above.
    QTest::qWait(20);
    ASSERT_TRUE(editor.SaveAs());
    EXPECT_EQ(QFileInfo(march).lastModified(), written);
    EXPECT_FALSE(QFileInfo(march).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(QDir(themes.path()).filePath(QStringLiteral("Spring4x3.jpg"))));
}

// An editor opened with no theme shows twelve empty wells: field-coloured inside a frame, in
// the light look and in the dark, and the same at every showing whatever was on the screen
// there before.
TEST(calendaruiThemes, EmptyMonthWellsShowTheEmptyWellInEitherLook) {
    QTemporaryDir themes;
    ThemeWinController editor(themes.path());
    QWidget& window = *editor.window();
    // The window is laid out and can be rendered, but it never appears on the screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    editor.showWindow(nullptr);
    // The window drawn over what the screen held before it.
    const auto drawnOver = [&window](const QColor& before) {
        // The image is first filled with the colour said to be on the screen before. Any pixel the
        // window leaves unpainted keeps that colour, so rendering over two colours exposes
        // unpainted areas.
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(before);
        window.render(&image);
        return image;
    };
    QList<QColor> insides;
    for (AppleInterfaceStyle look : {AppleInterfaceStyle::light, AppleInterfaceStyle::dark}) {
        SCOPED_TRACE(look == AppleInterfaceStyle::dark ? "dark" : "light");
        // Each look is applied as a palette to the whole window, and the wells take it from there.
        window.setPalette(look.appearance());
        const QImage overRed = drawnOver(Qt::red);
        const QImage overGreen = drawnOver(Qt::green);
        for (int month = 1; month <= 12; ++month) {
            const DragView& well = *editor.well(month);
            ASSERT_TRUE(well.image().isNull());
            const QRect at(well.mapTo(&window, QPoint()), well.size());
            // A well that renders the same over red and over green paints every one of its pixels.
            EXPECT_EQ(overRed.copy(at), overGreen.copy(at)) << "month " << month;
            const QColor field = well.palette().color(QPalette::Base);
            // The middle of an empty well is the palette's Base colour.
            EXPECT_EQ(overRed.pixelColor(at.center()), field) << "month " << month;
            // The pixel on the well's left edge, at mid-height, differs from the field colour,
            // which is what shows the frame.
            EXPECT_NE(overRed.pixelColor(at.left(), at.center().y()), field)
                << "month " << month << ": framed";
        }
        const DragView& january = *editor.well(1);
        // January's inside is collected once per look, so the two can be compared after the loop.
        insides << overRed.pixelColor(january.mapTo(&window, january.rect().center()));
    }
    // The light palette's field colour comes first and the dark one's last; they must differ.
    EXPECT_NE(insides.front(), insides.back()) << "each look has its own";
}

}  // namespace
}  // namespace talvor
