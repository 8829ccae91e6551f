/*
 * Tests the moon pictures and how the shell's date item shows them. moonPicture draws each named
 * phase picture. MoonDisplay works out the phase for the fixture's clock, turns the picture for
 * the southern hemisphere, and writes the next phases as text using the user's zone and date
 * format. moonUpdate then puts the picture and the tool tip into the date item of the
 * StatusItemsController. The fixture sets the date settings and puts the clock at a waxing
 * quarter, then builds the menu bar items, so each moonUpdate finds a date item to fill. The last
 * suite runs the same path through AppDelegate's updateTimeDate tick.
 */
#include "ShellTestSupport.h"
#include "foundation/StringsBundle.h"
#include "platform/Scheduler.h"
#include "shell/AppDelegate.h"
#include "shell/MoonDisplay.h"
#include "support/ManualScheduler.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <array>

namespace talvor {
namespace {

// Fixes the instant in UTC, so expected days depend only on the zone a test sets on the clock.
Date utc(int y, int mo, int d, int h, int mi) {
    return Date::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()));
}

// Between the first quarter of 13 July 2024 (22:49 UTC) and the full moon of 21 July (10:17
// UTC); the new moon after is 4 August 11:13 UTC.
const Date kWaxingQuarter = utc(2024, 7, 14, 12, 0);
// Two days after the new moon of 5 July 2024.
const Date kWaxingCrescent = utc(2024, 7, 7, 12, 0);

// Opaque and light. A half-covered edge pixel between the two grey limits counts as neither bright
// nor shadow.
bool isBright(QRgb p) {
    return qAlpha(p) > 200 && qGray(p) > 180;
}
// Opaque and dark. The tests check isBright and isShadow against opposite values, so every sampled
// pixel must clearly be one or the other.
bool isShadow(QRgb p) {
    return qAlpha(p) > 200 && qGray(p) < 100;
}

TEST(shellMoonPicture, EachPictureLightsTheSideOfItsPhase) {
    struct Case {
        const char* name;
        std::array<bool, 4> lit;  // across the middle row, left to right
    };
    const Case cases[] = {
        {"MM0", {false, false, false, false}}, {"MM1", {false, false, false, true}},
        {"MM2", {false, false, true, true}},   {"MM3", {false, true, true, true}},
        {"MM4", {true, true, true, true}},     {"MM5", {true, true, true, false}},
        {"MM6", {true, true, false, false}},   {"MM7", {true, false, false, false}},
        {"MMblue", {true, true, true, true}},
    };
    // At -0.8, -0.4, 0.4 and 0.8 of the radius: crescents reach past 0.71, gibbous past -0.71.
    const int columns[] = {6, 19, 44, 57};
    // For a 64-pixel picture with centre and radius 32, the columns sit at (6-32)/32 ≈ -0.81,
    // (19-32)/32 ≈ -0.41, (44-32)/32 ≈ 0.38 and (57-32)/32 ≈ 0.78 of the radius.
    for (const Case& c : cases) {
        const QImage image = moonPicture(QString::fromLatin1(c.name), 64);
        ASSERT_EQ(image.size(), QSize(64, 64)) << c.name;
        for (size_t i = 0; i < 4; ++i) {
            const QRgb p = image.pixel(columns[i], 32);
            EXPECT_EQ(isBright(p), c.lit[i]) << c.name << " column " << columns[i];
            EXPECT_EQ(isShadow(p), !c.lit[i]) << c.name << " column " << columns[i];
        }
        // The corner (1, 1) is about 44 pixels from the centre, beyond the 32-pixel radius, so it
        // must stay transparent.
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << c.name << ": outside the disc";
    }
    // Called without a size, so this checks the default-sized picture. At the centre, blue must
    // beat red by more than 40.
    const QRgb blue = moonPicture(QStringLiteral("MMblue")).pixel(32, 32);
    EXPECT_GT(qBlue(blue), qRed(blue) + 40);
    // An index past MM7 and a name that is not a moon picture both give a null image.
    EXPECT_TRUE(moonPicture(QStringLiteral("MM8")).isNull());
    EXPECT_TRUE(moonPicture(QStringLiteral("cal")).isNull());
}

// Member order matters. f_ is built before items_ and moon_, which hold references into it. The
// constructor body runs after all members exist, so updateMenuBarItems sees the settings set here.
class shellMoonDisplay : public ::testing::Test {
  protected:
    shellMoonDisplay() {
        f_.date->showMoon = true;
        f_.date->showMoonToolTip = true;
        f_.date->dateFormat = QStringLiteral("dd MMM yyyy");
        f_.clock.set(kWaxingQuarter);
        // Creates the date status item that the moonUpdate calls below fill.
        items_.updateMenuBarItems();
    }
    test::ShellFixture f_;
    StatusItemsController items_{f_.delegate, *f_.time, *f_.date, f_.bar, f_.defaults, f_.clock};
    MoonDisplay moon_{*f_.date, f_.clock};
};

TEST_F(shellMoonDisplay, AWaxingQuarterIsLitOnTheRightInTheNorthAndOnTheLeftInTheSouth) {
    struct Case {
        bool south;
        int index;
        bool rightLit;
    };
    // The southern case expects index 6 for the northern index 2. In the first test, MM6 is the
    // picture lit on the left.
    for (const Case& c : {Case{false, 2, true}, Case{true, 6, false}}) {
        f_.date->isSouthernHemisphere = c.south;
        const QImage image = moon_.mooonImage(kWaxingQuarter);
        EXPECT_EQ(moon_.moon().moonPictureIndex(), c.index) << "south " << c.south;
        // Samples near the right and left edges of the middle row.
        EXPECT_EQ(isBright(image.pixel(58, 32)), c.rightLit) << "south " << c.south;
        EXPECT_EQ(isBright(image.pixel(6, 32)), !c.rightLit) << "south " << c.south;
        // Only the picture turns: the phase is the same everywhere.
        EXPECT_EQ(moon_.moon().moonPhaseAsInteger(), 2);
        // mooonImage with the fixture's own date leaves the calculator on that date.
        EXPECT_EQ(moon_.moon().date(), kWaxingQuarter);
    }
}

TEST_F(shellMoonDisplay, NextPhasesAreShownOnTheUsersDays) {
    struct Case {
        const char* zone;
        const char* expected;
    };
    const Case cases[] = {
        {"UTC",
         "Current Moon: First Quarter\nNext Full Moon: 21 Jul 2024\nNext New Moon: 04 Aug "
         "2024"},
        // Fourteen hours ahead: both instants fall on the next day there.
        {"Pacific/Kiritimati",
         "Current Moon: First Quarter\nNext Full Moon: 22 Jul 2024\nNext New Moon: 05 Aug "
         "2024"},
    };
    // In Kiritimati (UTC+14), the full moon at 10:17 UTC on 21 July becomes 00:17 on 22 July. The
    // new moon at 11:13 UTC on 4 August becomes 01:13 on 5 August.
    for (const Case& c : cases) {
        f_.clock.setZone(QTimeZone(c.zone));
        EXPECT_EQ(moon_.addNextMoons(), QString::fromUtf8(c.expected)) << c.zone;
        // The prefix comes once, before the whole text, not before each line.
        EXPECT_EQ(moon_.addNextMoons(QStringLiteral(">> ")),
                  QStringLiteral(">> ") + QString::fromUtf8(c.expected))
            << c.zone;
    }
}

// Puts the calculator on 7 July. The text for 10 August is then worked out without moving it off
// that date.
TEST_F(shellMoonDisplay, TextForAnotherDateLeavesTheCalculatorOnItsOwnDate) {
    moon_.mooonImage(kWaxingCrescent);
    const QString text = moon_.addNextMoons(utc(2024, 8, 10, 12, 0));
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("Current Moon: Waxing Crescent\nNext Full Moon: 19 Aug 2024\n"
                       "Next New Moon: 03 Sep 2024")))
        << text.toStdString();
    // Checks that the calculator kept its own date after text was made for another one.
    EXPECT_EQ(moon_.moon().date(), kWaxingCrescent);
}

// The table replaces only the keys it holds. The new-moon label and the other phase names keep
// their English defaults.
TEST_F(shellMoonDisplay, BundleStringsReplaceTheEnglishDefaults) {
    StringsBundle bundle;
    bundle.setTable(QStringLiteral("MoonLocalizable"),
                    {{QStringLiteral("PhaseName2"), QStringLiteral("Erstes Viertel")},
                     {QStringLiteral("NextFullMoon"), QStringLiteral("Vollmond")}});
    moon_.loadMoonStringsFromBundle(bundle);
    EXPECT_EQ(moon_.addNextMoons(), QStringLiteral("Current Moon: Erstes Viertel\nVollmond: "
                                                   "21 Jul 2024\nNext New Moon: 04 Aug 2024"));
    EXPECT_EQ(moon_.moonPhaseNames()[4], QStringLiteral("Full Moon"));
}

// Switching on, off and on again shows the text comes back after being cleared, not only on the
// first update.
TEST_F(shellMoonDisplay, TheToolTipSwitchGivesTheTextOrNothing) {
    for (bool on : {true, false, true}) {
        f_.date->showMoonToolTip = on;
        moon_.moonUpdate(items_, 22.0);
        EXPECT_EQ(items_.TalvorDate()->toolTip(), on ? moon_.addNextMoons() : QString())
            << "tool tip " << on;
        EXPECT_EQ(items_.TalvorDate()->toolTip().isEmpty(), !on);
    }
}

// With an item height of 22.0, the picture side is 22 - 2 = 20. The same rule is checked against
// the bar's thickness in the tick test.
TEST_F(shellMoonDisplay, ShowMoonOffWithTheDateShownClearsThePicture) {
    f_.date->showDateInMenu = true;
    moon_.moonUpdate(items_, 22.0);
    const auto& item = items_.customDateStatusItem();
    ASSERT_FALSE(item->moonImage().isNull());
    EXPECT_EQ(item->moonImage().size(), QSize(20, 20));
    EXPECT_EQ(item->moonFrame().width(), 20.0);
    // Turning off showMoon while the date text is shown must empty the picture and shrink its
    // frame to zero width.
    f_.date->showMoon = false;
    moon_.moonUpdate(items_, 22.0);
    EXPECT_TRUE(item->moonImage().isNull());
    EXPECT_EQ(item->moonFrame().width(), 0.0);
}

TEST_F(shellMoonDisplay, WithoutMoonAndDateTheItemShowsACalendarLeafWithTheDay) {
    f_.date->showMoon = false;
    f_.date->showDateInMenu = false;
    f_.date->dateColor = QColor(Qt::black);
    moon_.moonUpdate(items_, 22.0);
    const auto& item = items_.customDateStatusItem();
    const QImage leaf = item->moonImage();
    ASSERT_FALSE(leaf.isNull());
    EXPECT_GE(item->moonFrame().width(), 20.0);
    EXPECT_EQ(item->moonFrame().height(), 24.0) << "the item's height and 2";
    // A red head at the top, a white page with a dark number below it.
    const QRgb head = leaf.pixel(leaf.width() / 2, 5);
    EXPECT_GT(qRed(head), 150);
    EXPECT_LT(qGreen(head), 100);
    // Counts opaque dark pixels in the leaf's lower half, 6 pixels in from each side. More than 10
    // of them means a day number was drawn.
    int dark = 0;
    for (int y = leaf.height() / 2; y < leaf.height() - 4; ++y) {
        for (int x = 6; x < leaf.width() - 6; ++x) {
            dark += qAlpha(leaf.pixel(x, y)) > 200 && qGray(leaf.pixel(x, y)) < 90 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 10) << "the day number";
    // Shown again when the date text comes back: the leaf goes.
    f_.date->showDateInMenu = true;
    moon_.moonUpdate(items_, 22.0);
    EXPECT_TRUE(item->moonImage().isNull());
}

// For the single digit, the test expects the 20-pixel minimum width. For "28" it expects the
// digits' width in a 13-pixel font plus 6, if that is wider. The height is always the 22.0 passed
// in.
TEST(shellCalendarLeaf, ANumberWiderThanTheLeafWidensThePicture) {
    QFont wide(QStringLiteral("DejaVu Sans"));
    QSizeF one, twentyEight;
    calendarLeafPicture(1, wide, Qt::black, false, 22.0, &one);
    calendarLeafPicture(28, wide, Qt::black, true, 22.0, &twentyEight);
    EXPECT_EQ(one, QSizeF(20.0, 22.0));
    QFont thirteen = wide;
    thirteen.setPixelSize(13);
    const double text = QFontMetricsF(thirteen).horizontalAdvance(QStringLiteral("28"));
    EXPECT_DOUBLE_EQ(twentyEight.width(), std::max(20.0, text + 6.0));
    EXPECT_DOUBLE_EQ(twentyEight.height(), 22.0);
}

// Hiding and showing the date menu rebuilds the date item. The next moonUpdate must give the new
// item a picture and the same tool tip, since the clock has not moved.
TEST_F(shellMoonDisplay, ARemadeDateItemGetsTheMoonAgainWithinTheMinute) {
    moon_.moonUpdate(items_, 22.0);
    const QString tip = items_.TalvorDate()->toolTip();
    f_.date->showDateMenu = false;
    items_.updateMenuBarItems();
    f_.date->showDateMenu = true;
    items_.updateMenuBarItems();
    ASSERT_TRUE(items_.customDateStatusItem());
    moon_.moonUpdate(items_, 22.0);
    EXPECT_FALSE(items_.customDateStatusItem()->moonImage().isNull());
    EXPECT_EQ(items_.TalvorDate()->toolTip(), tip);
}

TEST_F(shellMoonDisplay, ANewMoonIsAFilledDiscInTheAppearanceColour) {
    struct Case {
        bool dark;
        QRgb fill;
    };
    // 23:00 UTC on 5 July falls in phase 0.
    f_.clock.set(utc(2024, 7, 5, 23, 0));
    for (const Case& c : {Case{false, qRgb(0, 0, 0)}, Case{true, QColor(Qt::lightGray).rgb()}}) {
        f_.setDark(c.dark);
        moon_.moonUpdate(items_, 22.0);
        ASSERT_EQ(moon_.moon().moonPhaseAsInteger(), 0);
        const QImage image = items_.customDateStatusItem()->moonImage();
        ASSERT_FALSE(image.isNull());
        // Pixel (9, 9) is the centre of the 20-pixel picture. Setting the alpha bits compares only
        // the colour, and alpha is checked on its own below.
        EXPECT_EQ(image.pixel(9, 9) | 0xff000000u, c.fill) << "dark " << c.dark;
        EXPECT_EQ(qAlpha(image.pixel(9, 9)), 255);
    }
}

TEST_F(shellMoonDisplay, ThePictureFollowsThePhaseIntoTheItem) {
    moon_.moonUpdate(items_, 22.0);
    const QImage image = items_.customDateStatusItem()->moonImage();
    // Moon rectangle (1, 1, 17, 17): the middle row 9, lit on the right of the waxing quarter.
    EXPECT_TRUE(isBright(image.pixel(15, 9)));
    EXPECT_TRUE(isShadow(image.pixel(4, 9)));
}

class shellMoonTick : public ::testing::Test, protected test::ShellEnvironment {
  protected:
    // The environment starts its clock at kWaxingCrescent and provides the clock_ and bar_ used
    // below.
    shellMoonTick() : test::ShellEnvironment(kWaxingCrescent) {}
};

TEST_F(shellMoonTick, TheTickKeepsTheDateItemsMoonCurrent) {
    TalvorTimeSettings time;
    TalvorDateSettings date;
    // For this test's scope, the delegate reads these local settings instead of the shared ones.
    SharedInstance<TalvorTimeSettings>::Override useTime(time);
    SharedInstance<TalvorDateSettings>::Override useDate(date);
    date.showDateMenu = true;
    date.showDateInMenu = true;
    date.showMoon = true;
    date.showMoonToolTip = true;
    date.dateFormat = QStringLiteral("dd MMM yyyy");
    AppDelegate delegate({.showPanel = false});
    delegate.statusItems().updateMenuBarItems();
    ASSERT_TRUE(delegate.statusItems().TalvorDate());
    struct Step {
        Date now;
        bool toolTip;
        const char* text;  // of the tool tip
    };
    const Step steps[] = {
        {kWaxingCrescent, true,
         "Current Moon: Waxing Crescent\nNext Full Moon: 21 Jul 2024\nNext New Moon: 04 Aug "
         "2024"},
        // A later second of the same minute changes nothing.
        {kWaxingCrescent.addingTimeInterval(1), true,
         "Current Moon: Waxing Crescent\nNext Full Moon: 21 Jul 2024\nNext New Moon: 04 Aug "
         "2024"},
        {kWaxingQuarter, true,
         "Current Moon: First Quarter\nNext Full Moon: 21 Jul 2024\nNext New Moon: 04 Aug "
         "2024"},
        {kWaxingQuarter.addingTimeInterval(1), false, ""},
    };
    // The steps are a first tick, a tick one second later in the same minute, a change of phase,
    // and the tool tip switched off. Each tick must leave a picture whose side is the bar's
    // thickness minus 2.
    for (const Step& s : steps) {
        clock_.set(s.now);
        if (date.showMoonToolTip != s.toolTip) {
            // A changed setting reaches the items by the settings notification, at once.
            date.showMoonToolTip = s.toolTip;
            delegate.statusItems().dateSettingUpdate(true);
        }
        delegate.updateTimeDate();
        EXPECT_EQ(delegate.statusItems().TalvorDate()->toolTip(), QString::fromUtf8(s.text));
        const QImage image = delegate.statusItems().customDateStatusItem()->moonImage();
        ASSERT_FALSE(image.isNull());
        const int side = int(bar_.thickness()) - 2;
        EXPECT_EQ(image.size(), QSize(side, side));
    }
    // Switching off showMoon, passed on by the settings notification, must clear the picture on
    // the next tick.
    date.showMoon = false;
    delegate.statusItems().dateSettingUpdate(true);
    delegate.updateTimeDate();
    EXPECT_TRUE(delegate.statusItems().customDateStatusItem()->moonImage().isNull());
}

}  // namespace
}  // namespace talvor
