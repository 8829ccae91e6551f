// The date-difference pane: the dates and units drive the difference and the two phrases;
// the check box switches the time menu's calculator.
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Clock.h"
#include "prefs/DateDiffPrefCalculator.h"
#include "prefs/PaneFactory.h"
#include "support/FakeClock.h"
#include "support/ScopedMachineZone.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace talvor {
namespace {

// Each test runs with the machine zone set to UTC and the en_US locale, a fake clock, an in-memory
// preference domain and `DBUS_SESSION_BUS_ADDRESS` set to an empty string.
class prefsDateDiffPane : public ::testing::Test {
  protected:
    // The pane reads "now" from the shared clock. The destructor body runs before the `clock`
    // member is destroyed, so clearing the pointer there leaves nothing pointing at a dead clock.
    prefsDateDiffPane() { platform::Clock::setShared(&clock); }
    ~prefsDateDiffPane() override { platform::Clock::setShared(nullptr); }

    test::ScopedMachineZone machine{"UTC", "en_US"};
    test::FakeClock clock{Date::fromUnix(1715774400), QTimeZone::utc()};
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    test::ScopedEnvVar noBus{"DBUS_SESSION_BUS_ADDRESS", QString()};
};

TEST_F(prefsDateDiffPane, DatesAndUnitsDriveTheDifferenceAndPhrases) {
    // Holds each group the pane's third constructor argument is asked to rebuild, in order.
    std::vector<qint32> menus;
    DateDiffPrefCalculator pane(QStringLiteral("DateDiffPrefCalculator"), {},
                                [&](qint32 group) { menus.push_back(group); });
    ASSERT_NE(pane.view(), nullptr);
    // Right after loading: both dates now, every unit on and zero.
    EXPECT_EQ(pane.model().diff, (DateDiffCalculator::Difference{0, 0, 0, 0, 0}));
    EXPECT_EQ(pane.diffLabel()->text(),
              QStringLiteral("0 eras, 0 years, 0 months, 0 weeks, 0 days"));
    EXPECT_EQ(pane.laterField()->text(), QStringLiteral("the same moment"));
    EXPECT_EQ(pane.earlierField()->text(), QStringLiteral("the same moment"));
    // Date 2 is three days after date 1. The later field then reads "ago" and the earlier field
    // reads "in".
    pane.date2Edit()->setDateTime(pane.date1Edit()->dateTime().addDays(3));
    EXPECT_EQ(pane.laterField()->text(), QStringLiteral("3 days ago"));
    EXPECT_EQ(pane.earlierField()->text(), QStringLiteral("in 3 days"));
    pane.date2Edit()->setDateTime(pane.date1Edit()->dateTime().addDays(20));
    // Unchecking units 0, 1, 2 and 4 leaves only unit 3, the weeks, going by the label's order.
    // Twenty days is 2 weeks and 6 days; with days off, the 6 days are dropped, giving 2.
    for (int i : {0, 1, 2, 4}) {
        pane.unitBox(i)->setChecked(false);
    }
    EXPECT_EQ(pane.model().diff.week, 2);
    EXPECT_EQ(pane.diffLabel()->text(), QStringLiteral("2 weeks"));
    // With no unit left, the difference goes back to its default value and the label says so
    // instead of listing zeros.
    pane.unitBox(3)->setChecked(false);
    EXPECT_EQ(pane.model().diff, DateDiffCalculator::Difference{});
    EXPECT_EQ(pane.diffLabel()->text(), QStringLiteral("No unit chosen"));
    // The box switches the calculator in the time menu and has the menu rebuilt.
    pane.showHideBox()->click();
    const bool shown = pane.showHideBox()->isChecked();
    EXPECT_EQ(TalvorTimeSettings::sharedInstance().showDateDiffereneCalc, shown);
    // A single rebuild, and only of the date-difference group.
    EXPECT_EQ(menus, std::vector<qint32>{DateDiffPrefCalculator::kDateDifferenceGroup});
}

// Zero and two read in the plural, one in the singular, in the difference and the phrases.
TEST_F(prefsDateDiffPane, EachCountReadsInItsNumber) {
    // One step of the table: the gap to put between the dates and the three texts expected for it.
    struct Case {
        qint64 seconds;  // date 2 after date 1
        const char* diff;
        const char* later;
        const char* earlier;
    };
    const Case cases[] = {
        {3600, "0 eras, 0 years, 0 months, 0 weeks, 0 days", "1 hour ago", "in 1 hour"},
        {7200, "0 eras, 0 years, 0 months, 0 weeks, 0 days", "2 hours ago", "in 2 hours"},
        {86400, "0 eras, 0 years, 0 months, 0 weeks, 1 day", "1 day ago", "in 1 day"},
        {2 * 86400, "0 eras, 0 years, 0 months, 0 weeks, 2 days", "2 days ago", "in 2 days"},
        {8 * 86400, "0 eras, 0 years, 0 months, 1 week, 1 day", "1 week ago", "in 1 week"},
    };
    // No menu rebuild is checked here, so the callback does nothing.
    DateDiffPrefCalculator pane(QStringLiteral("DateDiffPrefCalculator"), {}, [](qint32) {});
    ASSERT_NE(pane.view(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later);
        // Each case is measured from date 1 afresh, not added to the last one. For example, 8 ×
        // 86400 seconds is 8 days: the difference is 1 week and 1 day, but the phrases name only
        // the week. For 3600 the difference is all zeros while the phrases still count hours.
        pane.date2Edit()->setDateTime(pane.date1Edit()->dateTime().addSecs(c.seconds));
        EXPECT_EQ(pane.diffLabel()->text(), QLatin1String(c.diff));
        EXPECT_EQ(pane.laterField()->text(), QLatin1String(c.later));
        EXPECT_EQ(pane.earlierField()->text(), QLatin1String(c.earlier));
    }
}

// The standard factory, asked by class name, gives the real pane subclass with its shown title.
TEST_F(prefsDateDiffPane, TheFactoryMakesTheRealPane) {
    const PaneFactory factory = PaneFactory::standard();
    std::unique_ptr<PreferencePane> pane = factory.make(QStringLiteral("DateDiffPrefCalculator"),
                                                        QStringLiteral("DateDiffPrefCalculator"));
    ASSERT_NE(pane, nullptr);
    EXPECT_NE(dynamic_cast<DateDiffPrefCalculator*>(pane.get()), nullptr);
    EXPECT_EQ(pane->title(), QStringLiteral("Date Difference"));
}

}  // namespace
}  // namespace talvor
