// Qt Print Support, and CUPS under it, are loaded at the first print and not before: the big
// calendar window maps neither until the user prints. Its own program, since a process loads
// the module once.
#include "PrintModuleTestSupport.h"
#include "support/TestEnvironment.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace talvor {
namespace {

TEST(calendaruiPrintModule, IsLoadedAtTheFirstPrintAndNotBefore) {
    test::ShownBigCalendar shown;
    ztCalendarController& big = shown.big;
    for (const char* library : test::kPrintModuleLibraries) {
        EXPECT_FALSE(test::mappedFiles().contains(library)) << library << " is mapped at start";
    }

    big.printWithDialog(3);
    QDialog* dialog = big.openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("printCalendar"));
    const QString mapped = test::mappedFiles();
    for (const char* library : test::kPrintModuleLibraries) {
        EXPECT_TRUE(mapped.contains(library)) << library << " is not mapped";
    }

    // Accepted, the dialog prints on the printer chosen in it: here its PDF file.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("calendar.pdf"));
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_TRUE(printers != nullptr && file != nullptr) << "Qt's print dialog has changed";
    printers->setCurrentIndex(printers->count() - 1);  // Print to File (PDF)
    file->setText(pdf);
    dialog->accept();
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.read(5) == "%PDF-");

    // A printer that cannot be drawn on is said over the calendar once the dialog has gone.
    // Here a file in a folder that is not there: accept() passes by the check Qt's own Print
    // button makes of that field, as a printer gone between the choice and the print would.
    big.printWithDialog(3);
    dialog = big.openDialog();
    ASSERT_NE(dialog, nullptr);
    const QString nowhere = dir.filePath(QStringLiteral("missing/calendar.pdf"));
    printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_TRUE(printers != nullptr && file != nullptr);
    printers->setCurrentIndex(printers->count() - 1);
    file->setText(nowhere);
    dialog->accept();
    auto* said = big.openDialog();
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->objectName(), QStringLiteral("calendarNotPrinted"));
    auto* box = qobject_cast<QMessageBox*>(said);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(nowhere)) << box->text().toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));
}

}  // namespace
}  // namespace talvor
