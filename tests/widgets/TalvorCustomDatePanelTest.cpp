/*
 * Tests the custom date format panel: how a format renders as a sample in each pattern language,
 * how OK and Cancel end the sheet, which formats are refused, and that the panel paints offscreen.
 * Each test builds its own panel while the fixture's fake clock is the shared clock, so every
 * sample is computed from one fixed moment. Many checks reach into the panel's field, sample label
 * and OK button directly and drive them as a user would.
 */
#include "support/FakeClock.h"
#include "support/QtPrinters.h"
#include "widgets/TalvorCustomDatePanel.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using Language = TalvorCustomDatePanel::PatternLanguage;

class CustomDatePanel : public ::testing::Test {
  protected:
    // Installed before any panel is built, so the samples the panel shows come from this fixed
    // time and not the machine's.
    CustomDatePanel() { platform::Clock::setShared(&clock_); }
    // clock_ dies with the fixture, so the shared pointer is cleared first and the next test never
    // sees it.
    ~CustomDatePanel() override { platform::Clock::setShared(nullptr); }
    // 2024-01-04 14:05:09 in Berlin: ISO week 1.
    test::FakeClock clock_{
        Date::fromQDateTime(QDateTime(QDate(2024, 1, 4), QTime(13, 5, 9), QTimeZone::utc())),
        QTimeZone("Europe/Berlin")};
};

using widgetsCustomDatePanel = CustomDatePanel;

TEST_F(widgetsCustomDatePanel, TheSampleFollowsTheFormatInItsPatternLanguage) {
    struct Case {
        const char* format;
        Language language;
        const char* sample;
    };
    // Each case pairs a format and its language with the sample expected at 13:05:09 UTC, which is
    // 14:05:09 CET in Berlin in January.
    const Case cases[] = {
        {"Week %W, again %W", Language::CalendarFormat, "Week 1, again 1"},
        {"%H:%M:%S %Z", Language::CalendarFormat, "14:05:09 CET"},
        {"no escapes", Language::CalendarFormat, "no escapes"},
        {"HH:mm:ss", Language::Uts35, "14:05:09"},
        {"%H", Language::Uts35, ""},  // the old kind: refused, the strip would not show it
    };
    for (const Case& c : cases) {
        // The stream names the failing format, because the loop reports every case under the same
        // line.
        EXPECT_EQ(TalvorCustomDatePanel::sampleText(QString::fromLatin1(c.format), c.language,
                                                    clock_.now()),
                  QString::fromLatin1(c.sample))
            << c.format;
    }
    TalvorCustomDatePanel panel;
    panel.setSetting(QStringLiteral("%d.%m.%Y"));
    // setSetting fills the field, and the sample follows it at once.
    EXPECT_EQ(panel.mTextDateSample->text(), QStringLiteral("04.01.2024"));
    // Typing into the field refreshes the sample too, without any other call.
    panel.mTextField->setText(QStringLiteral("%Y"));
    EXPECT_EQ(panel.mTextDateSample->text(), QStringLiteral("2024"));
}

TEST_F(widgetsCustomDatePanel, OkKeepsTheTextAndCancelLeavesTheFormat) {
    TalvorCustomDatePanel panel;
    panel.setFormat(QStringLiteral("%H:%M"));
    QSignalSpy finished(&panel, &QDialog::finished);

    panel.beginSheet(nullptr);
    panel.mTextField->setText(QStringLiteral("%I:%M %p"));
    // Cancel ends the sheet with result 0 and leaves the format as it was before the sheet began.
    panel.cancel();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
    EXPECT_EQ(panel.format(), QStringLiteral("%H:%M"));

    panel.beginSheet(nullptr);
    panel.mTextField->setText(QStringLiteral("%a %d"));
    // OK ends it with result 1, takes the typed text as the format and hides the panel.
    panel.ok();
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(finished.at(1).at(0).toInt(), 1);
    EXPECT_EQ(panel.format(), QStringLiteral("%a %d"));
    EXPECT_FALSE(panel.isVisible());
}

// The item that shows the format would be left without text, and vanish from the bar.
TEST_F(widgetsCustomDatePanel, AFormatThatShowsNothingCannotBeTaken) {
    struct Case {
        const char* format;
        Language language;
    };
    const Case refused[] = {
        {"", Language::Uts35},
        {"   ", Language::Uts35},
        {"j", Language::Uts35},
        {"", Language::CalendarFormat},
        {"  ", Language::CalendarFormat},
        {"%H:%M", Language::Uts35},
    };
    TalvorCustomDatePanel panel;
    QSignalSpy finished(&panel, &QDialog::finished);
    // Each round resets the language and the format, ends with Cancel and empties the spy, so
    // every round starts from a sheet that has finished nothing.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.format);
        panel.setPatternLanguage(c.language);
        panel.setFormat(QStringLiteral("HH:mm"));
        panel.beginSheet(nullptr);
        panel.mTextField->setText(QString::fromLatin1(c.format));
        EXPECT_FALSE(panel.okButton->isEnabled());
        // Even with OK disabled, the sample line is not blank: it explains the refusal.
        EXPECT_FALSE(panel.mTextDateSample->text().trimmed().isEmpty()) << "it says why";
        // Calling ok() directly, not through the disabled button, must still neither finish the
        // sheet nor change the format.
        panel.ok();
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(panel.format(), QStringLiteral("HH:mm"));
        EXPECT_TRUE(panel.isVisible());
        // A usable one is taken again.
        panel.mTextField->setText(QStringLiteral("HH"));
        EXPECT_TRUE(panel.okButton->isEnabled());
        panel.cancel();
        finished.clear();
    }
}

TEST_F(widgetsCustomDatePanel, RendersOffscreen) {
    TalvorCustomDatePanel panel;
    panel.setSetting(QStringLiteral("%A %d %B %Y, week %W"));
    panel.adjustSize();
    const QImage image = panel.grab().toImage();
    ASSERT_FALSE(image.isNull());
    QTemporaryDir dir;
    // Saving proves the grabbed image can be encoded to a file, not only held in memory.
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("panel.png"))));
    // Something is drawn besides the background: the text field, the sample, the buttons.
    const QRgb background = image.pixel(1, 1);
    int differing = 0;
    // Every second pixel on both axes is sampled, about a quarter of all pixels.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            differing += image.pixel(x, y) != background ? 1 : 0;
        }
    }
    // The differing samples must exceed half a percent of all pixels: for a 400×100 panel that
    // means more than 200 of its 10000 samples.
    EXPECT_GT(differing, image.width() * image.height() / 200);
}

}  // namespace
}  // namespace talvor
