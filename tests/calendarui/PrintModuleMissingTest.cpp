// Without the print module the program runs on: asked to print, the big calendar says on its
// window why it cannot, and the log says so once. Its own program, so that the module is
// looked for here first.
#include "PrintModuleTestSupport.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace talvor {
namespace {

TEST(calendaruiPrintModule, MissingSaysSoOnTheWindowAndOnceInTheLog) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-module.so"));
    test::ScopedEnvVar place{"TALVOR_PRINT_MODULE", missing};
    test::LogCapture log;
    test::ShownBigCalendar shown;
    ztCalendarController& big = shown.big;

    // Each time it is asked, as the menu's items and the settings pane's button ask.
    for (int months : {3, 0}) {
        SCOPED_TRACE(months);
        big.printWithDialog(months);
        auto* said = qobject_cast<QMessageBox*>(big.openDialog());
        ASSERT_NE(said, nullptr) << "no message on the window";
        EXPECT_EQ(said->objectName(), QStringLiteral("printingNotAvailable"));
        EXPECT_EQ(said->parentWidget(), big.window());
        EXPECT_TRUE(said->text().startsWith(QStringLiteral("Printing is not available: ")))
            << said->text().toStdString();
        EXPECT_TRUE(said->text().contains(missing)) << "it says where it looked";
        said->close();
    }
    const QString pdf = dir.filePath(QStringLiteral("calendar.pdf"));
    EXPECT_FALSE(big.printCalendar(pdf, 1));
    EXPECT_FALSE(QFileInfo::exists(pdf));

    int lines = 0;
    for (const QString& line : log.lines()) {
        lines += line.contains(QLatin1String("No print module")) ? 1 : 0;
    }
    EXPECT_EQ(lines, 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(missing)) << "the line names where it looked";
    for (const char* library : test::kPrintModuleLibraries) {
        EXPECT_FALSE(test::mappedFiles().contains(library)) << library;
    }
}

}  // namespace
}  // namespace talvor
