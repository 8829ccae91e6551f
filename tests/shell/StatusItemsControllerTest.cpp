/*
 * Tests how the status-items controller builds, removes, colours and sizes the date and time items
 * in the menu bar. Each test changes the shared time and date settings or the appearance, calls
 * the controller's update methods, and then reads the items held by the bar, their attribute
 * dictionaries and the delegate's list of recorded calls. The controller works on the fixture's
 * bar, settings and clock, so every assertion reads state that the tested call changed. An
 * offscreen bar opens and closes menus and measures item frames, as a real bar would.
 */
#include "ShellTestSupport.h"

#include "platform/OffscreenStatusBar.h"
#include "shell/MenuBarDrawing.h"

#include <gtest/gtest.h>

namespace talvor {
namespace {

using platform::StatusItem;

class shellStatusItems : public ::testing::Test, protected test::ShellFixture {
  protected:
    // Base classes are built before members, so the fixture's delegate, settings, bar, defaults
    // and clock already exist when the controller is built from them.
    StatusItemsController controller{delegate, *time, *date, bar, defaults, clock};

    // Compares the pointers themselves, so an item rebuilt with the same title still counts as a
    // different item.
    bool barHolds(const std::shared_ptr<StatusItem>& item) const {
        for (const auto& i : bar.statusItems()) {
            if (i == item) {
                return true;
            }
        }
        return false;
    }
    // Reads the colour of the first character only; the result is empty when the title has no
    // colour attribute.
    std::optional<QColor> timeTitleColor() const {
        return controller.TalvorTime()->attributedTitle().attributesAtIndex(0).foregroundColor;
    }
};

TEST_F(shellStatusItems, CreatingTheItemsOrdersTheDelegateCalls) {
    controller.updateMenuBarItems();
    // The recorded order shows the date is reset with lastDay -1 before the menu and moon are set
    // up and the first time and date update runs.
    EXPECT_EQ(delegate.calls,
              (QStringList{"lastDay -1", "setupASMMenu", "moonUpdate", "updateTimeDate"}));
    // The date item is added first, so it sits before the time item in the bar's list.
    ASSERT_EQ(bar.statusItems().size(), 2u);
    EXPECT_EQ(bar.statusItems()[0], controller.TalvorDate());
    EXPECT_EQ(bar.statusItems()[1], controller.TalvorTime());
    EXPECT_EQ(controller.TalvorDate()->view(), controller.customDateStatusItem());
    EXPECT_TRUE(controller.TalvorDate()->highlightMode());
    const StatusItem& timeItem = *controller.TalvorTime();
    EXPECT_EQ(timeItem.title(), "Time");
    EXPECT_EQ(timeItem.menu(), delegate.menu);
    EXPECT_TRUE(timeItem.highlightMode());
    EXPECT_EQ(timeItem.alignment(), Qt::AlignRight);
    // Without the moon the time button sits 4 points further right.
    EXPECT_DOUBLE_EQ(timeItem.buttonFrame().x(), 4.0);
}

TEST_F(shellStatusItems, EachSettingAddsOrRemovesItsItemAtOnce) {
    controller.updateMenuBarItems();
    const std::shared_ptr<StatusItem> firstTime = controller.TalvorTime();
    const std::shared_ptr<StatusItem> firstDate = controller.TalvorDate();
    // Gives the first item a real time text, so the rebuilt item's "Time" title shows it was made
    // fresh and did not reuse the old one.
    controller.updateTimeItem(QStringLiteral("03:40:30 PM"));

    time->enableTimeMenu = false;
    controller.updateMenuBarItems();
    EXPECT_EQ(controller.TalvorTime(), nullptr);
    EXPECT_FALSE(barHolds(firstTime));
    EXPECT_TRUE(barHolds(controller.TalvorDate()));

    time->enableTimeMenu = true;
    controller.updateMenuBarItems();
    ASSERT_NE(controller.TalvorTime(), nullptr);
    // Turning the setting back on makes a new item rather than bringing back the removed one.
    EXPECT_NE(controller.TalvorTime(), firstTime);
    EXPECT_EQ(controller.TalvorTime()->title(), "Time");
    EXPECT_TRUE(barHolds(controller.TalvorTime()));

    date->showDateMenu = false;
    controller.updateMenuBarItems();
    EXPECT_EQ(controller.TalvorDate(), nullptr);
    EXPECT_FALSE(barHolds(firstDate));
    // With both settings off except time, only the rebuilt time item is left in the bar.
    EXPECT_EQ(bar.statusItems().size(), 1u);
}

TEST_F(shellStatusItems, AttributesFollowTheAppearanceColour) {
    time->timeColor = QColor(Qt::black);
    time->timeColorDMode = QColor(200, 200, 0);
    time->timeHasDropShadow = true;
    date->dateColor = QColor(Qt::black);
    date->dateColorDMode = QColor(Qt::white);
    date->hasDropShadow = false;

    // In light mode the black date colour leaves no foreground attribute, while the time
    // dictionary stores black outright.
    setDark(false);
    controller.UpdateFontColorMenuBar();
    EXPECT_EQ(controller.attrsDateDictionary.font, date->dateFont);
    EXPECT_FALSE(controller.attrsDateDictionary.foregroundColor.has_value());
    EXPECT_FALSE(controller.attrsDateDictionary.shadow.has_value());
    EXPECT_EQ(controller.attrsTimeDictionary.foregroundColor, QColor(Qt::black));
    ASSERT_TRUE(controller.attrsTimeDictionary.shadow.has_value());
    // A time drop shadow uses a blur of 1.0, while the date shadow in a later test uses 0.5.
    EXPECT_DOUBLE_EQ(controller.attrsTimeDictionary.shadow->blurRadius, 1.0);

    setDark(true);
    controller.UpdateFontColorMenuBar();
    // In dark mode the date's dark colour goes into both the normal and the dark dictionary.
    EXPECT_EQ(controller.attrsDateDictionary.foregroundColor, QColor(Qt::white));
    EXPECT_EQ(controller.attrsDateDictionary_darkMode.foregroundColor, QColor(Qt::white));
    EXPECT_EQ(controller.attrsTimeDictionary_darkMode.foregroundColor, QColor(200, 200, 0));
}

TEST_F(shellStatusItems, TheTimeTextTurnsWhileTheMenuIsOpenOnlyWhenDarkTextWouldVanish) {
    struct Case {
        bool dark;
        QColor darkTimeColor;
        bool highlights;
    };
    // Black and (33,36,36) in dark mode turn white while the menu is open, but (34,0,0) does not.
    // In light mode the dark colour is never used.
    const Case cases[] = {
        {true, QColor(Qt::black), true},
        {true, QColor(33, 36, 36), true},
        {true, QColor(34, 0, 0), false},
        {false, QColor(Qt::black), false},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's mode and colour, because all cases share one
        // controller.
        SCOPED_TRACE(testing::Message() << c.dark << " " << c.darkTimeColor.name().toStdString());
        setDark(c.dark);
        time->timeColorDMode = c.darkTimeColor;
        controller.updateMenuBarItems();
        controller.UpdateFontColorMenuBar();
        // Sets a real time text so that the colour read before the click belongs to a formatted
        // title.
        controller.updateTimeItem(QStringLiteral("03:40:30 PM"));
        const std::optional<QColor> before = timeTitleColor();

        platform::OffscreenStatusBar offscreen(bar);
        offscreen.click(*controller.TalvorTime());
        ASSERT_EQ(offscreen.openMenu(), delegate.menu);
        // While highlighted, the title is rewritten with the delegate's time text in white, using
        // the time font and no shadow.
        if (c.highlights) {
            EXPECT_EQ(timeTitleColor(), QColor(Qt::white));
            EXPECT_EQ(controller.TalvorTime()->title(), delegate.timeText);
            EXPECT_EQ(controller.attrsTimeDictionary_darkMode.font, time->timeFont);
            EXPECT_FALSE(controller.attrsTimeDictionary_darkMode.shadow.has_value());
        } else {
            EXPECT_EQ(timeTitleColor(), before);
        }
        // Closing the menu must bring back the colour read before the click, in every case.
        offscreen.closeMenu();
        EXPECT_EQ(timeTitleColor(), before) << "back to the look's own colour";
    }
}

TEST_F(shellStatusItems, TheDateItemIsSizedByItsTextAndMoon) {
    controller.updateMenuBarItems();
    controller.UpdateFontColorMenuBar();
    platform::OffscreenStatusBar offscreen(bar);
    // The width is measured with the date font, so the expected lengths follow the same font as
    // the item.
    const double textWidth = platform::widthOfString(delegate.dateText, date->dateFont);
    struct Case {
        bool showMoon;
        double extra;
    };
    // A worked example: for a text width of 50.3, the item is 63.3 wide without the moon and 82.3
    // with it.
    for (const Case& c : {Case{false, 13.0}, Case{true, 32.0}}) {
        date->showMoon = c.showMoon;
        controller.updateDateItem(delegate.dateText);
        EXPECT_DOUBLE_EQ(controller.TalvorDate()->length(), textWidth + c.extra);
        EXPECT_DOUBLE_EQ(offscreen.itemRect(controller.TalvorDate().get()).width(),
                         textWidth + c.extra);
    }
    const CustomDateStatusItemButton& button = *controller.customDateStatusItem()->dateButton();
    EXPECT_EQ(button.attributedTitle().string(), delegate.dateText);
    // The button uses the rounded-up text width plus 8, so 50.3 would give 59.
    EXPECT_EQ(button.frame().width(), std::ceil(textWidth) + 8);

    // Hidden text keeps the length the item had.
    date->showDateInMenu = false;
    controller.updateDateItem(delegate.dateText);
    EXPECT_TRUE(button.attributedTitle().isEmpty());
    // The hidden text leaves the length from the last case, the one with the moon, and does not
    // shrink it to the padding.
    EXPECT_DOUBLE_EQ(controller.TalvorDate()->length(), textWidth + 32.0);
}

TEST_F(shellStatusItems, TheTickDateShadowIsDroppedWhileTheItemIsPressed) {
    date->hasDropShadow = true;
    controller.updateMenuBarItems();
    controller.updateDateItem(delegate.dateText);
    ASSERT_TRUE(controller.attrsDateDictionary.shadow.has_value());
    EXPECT_DOUBLE_EQ(controller.attrsDateDictionary.shadow->blurRadius, 0.5);
    EXPECT_EQ(controller.attrsDateDictionary.shadow->offset, QPointF(2.0, -2.0));
    // Outside dark mode both dictionaries hold the same date attributes, shadow included.
    EXPECT_EQ(controller.attrsDateDictionary, controller.attrsDateDictionary_darkMode);

    // An open date menu drops the shadow from the date attributes at the next update.
    controller.customDateStatusItem()->setIsMenuOpen(true);
    controller.updateDateItem(delegate.dateText);
    EXPECT_FALSE(controller.attrsDateDictionary.shadow.has_value());
}

TEST_F(shellStatusItems, TheAnalogIconFollowsTheSettingAndTheFace) {
    controller.updateMenuBarItems();
    time->showAnalogClockInMenu = true;
    controller.updateAnalogIcon(clock.now());
    const QImage icon = controller.TalvorTime()->image();
    ASSERT_FALSE(icon.isNull());
    // The icon must equal one drawn directly from the cached face for the fake clock's current
    // time.
    EXPECT_EQ(icon, drawAnalogClockIcon(controller.clockImage(), 15, 40, 30));

    platform::OffscreenStatusBar offscreen(bar);
    // The width is taken before the icon is removed, to show the item shrinks without it.
    const double withIcon = offscreen.itemRect(controller.TalvorTime().get()).width();
    time->showAnalogClockInMenu = false;
    controller.updateAnalogIcon(clock.now());
    EXPECT_TRUE(controller.TalvorTime()->image().isNull());
    EXPECT_LT(offscreen.itemRect(controller.TalvorTime().get()).width(), withIcon);

    // A missing face: no icon, text only.
    time->showAnalogClockInMenu = true;
    // A loader that returns a null image leaves no face, so the item falls back to text only.
    controller.setClockFaceLoader([] { return QImage(); });
    controller.updateAnalogIcon(clock.now());
    EXPECT_TRUE(controller.clockImage().isNull());
    EXPECT_TRUE(controller.TalvorTime()->image().isNull());
}

TEST_F(shellStatusItems, TheFaceIsTintedAgainWhenTheTimeColourChanges) {
    int loads = 0;
    controller.setClockFaceLoader([&loads] {
        ++loads;
        return drawClockBase();
    });
    time->timeColor = QColor(Qt::black);
    controller.loadClockIcon();
    const QImage black = controller.clockImage();
    // A second load with the same time colour reuses the tinted face, so the loader count stays at
    // 1.
    controller.loadClockIcon();
    EXPECT_EQ(loads, 1);
    time->timeColor = QColor(Qt::red);
    // A new colour makes the controller load the face again and tint it anew.
    controller.loadClockIcon();
    EXPECT_EQ(loads, 2);
    EXPECT_NE(controller.clockImage(), black);
}

TEST_F(shellStatusItems, TheTimeButtonMovesForTheMoon) {
    date->showMoon = true;
    controller.updateMenuBarItems();
    // With the moon shown, the time button starts at x = 0.
    EXPECT_DOUBLE_EQ(controller.TalvorTime()->buttonFrame().x(), 0.0);
    // Passing true moves the button 4 points left, and each false call puts it at +4. Two false
    // calls in a row still leave +4, not +8.
    controller.updateMenubaritems(true);
    EXPECT_DOUBLE_EQ(controller.TalvorTime()->buttonFrame().x(), -4.0);
    controller.updateMenubaritems(false);
    controller.updateMenubaritems(false);
    EXPECT_DOUBLE_EQ(controller.TalvorTime()->buttonFrame().x(), 4.0);
}

TEST_F(shellStatusItems, DateSettingChangesForceAFullUpdateOnlyFromTheNotification) {
    controller.dateSettingUpdate(false);
    controller.dateSettingUpdate(true);
    // The false call only updates the moon. The true call first resets lastDay to -1, forcing a
    // full update.
    EXPECT_EQ(delegate.calls, (QStringList{"moonUpdate", "lastDay -1", "moonUpdate"}));
}

TEST_F(shellStatusItems, TheHighlightRedrawAtMidnightForcesAFullUpdate) {
    controller.updateMenuBarItems();
    delegate.calls.clear();
    clock.set(Date::fromUnix(1741046400));  // 2025-03-04 00:00:00 UTC
    controller.drawHighlight(true, QStringLiteral("datePath"));
    // Drawing the highlight exactly at midnight forces a full update through lastDay -1 and does
    // nothing else to the delegate.
    EXPECT_EQ(delegate.calls, QStringList{"lastDay -1"});
    EXPECT_EQ(controller.attrsDateDictionary_darkMode.foregroundColor, QColor(Qt::white));
    EXPECT_EQ(controller.customDateStatusItem()
                  ->dateButton()
                  ->attributedTitle()
                  .attributesAtIndex(0)
                  .foregroundColor,
              QColor(Qt::white));
    // One second past midnight, drawing the highlight again makes no delegate calls.
    clock.advance(1);
    delegate.calls.clear();
    controller.drawHighlight(false, QStringLiteral("datePath"));
    EXPECT_TRUE(delegate.calls.isEmpty());
}

}  // namespace
}  // namespace talvor
