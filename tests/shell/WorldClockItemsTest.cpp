/*
 * Checks how WorldClockItems turns location records into lines of a platform menu and what those
 * lines do. The areas covered are reading the saved table on a background thread, filtering it to
 * the records in use, composing titles from the flag word, the look-up submenu and the URLs chosen
 * by modifier keys, refreshing on ticks while the menu is open or closed, and drawing in the
 * location style. The fixture builds the items lazily on the first items() call, so each test can
 * set flags, time settings or the saved table first. Opening a URL goes through an injected action
 * that records the URL and reports the test's `opens` value, which lets failures be simulated
 * without a browser.
 */
#include "ShellTestSupport.h"
#include "foundation/TalvorFilePaths.h"
#include "platform/EventModifiers.h"
#include "platform/Menu.h"
#include "platform/OffscreenStatusBar.h"
#include "platform/Workspace.h"
#include "shell/WorldClockItems.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using LookUp = WorldClockItems::LookUp;

// Builds an eleven-field record. The tests vary single fields by index: 0 is the note, 1 the city,
// 3 the country, 4 the zone id, 5 the offset text and 10 whether the record shows a menu line. The
// note is a QVariant so callers can pass text, an empty string or a number.
QVariantList paris(const QVariant& note = QStringLiteral("FR")) {
    return {note,
            QStringLiteral("Paris"),
            QString(),
            QStringLiteral("France"),
            QStringLiteral("Europe/Paris"),
            QStringLiteral("1"),
            QStringLiteral("CET"),
            QString(),
            QString(),
            QString(),
            true};
}

class shellWorldClocks : public ::testing::Test {
  protected:
    // With the "HH:mm" format, times read like "16:40". showLoctionNames must be on for any
    // location line, or even the "Add Location..." command, to be inserted;
    // OnlyABooleanTrueInFieldTenShowsALine shows zero items with it off.
    shellWorldClocks() {
        fixture.time->locationTimeFormat = QStringLiteral("HH:mm");
        fixture.time->showLoctionNames = true;
        fixture.time->hideCountryInMenuItems = false;
    }
    // Built once per test and kept in items_. The flag provider lambda reads `flags` at each call,
    // so a test can change `flags` after construction and the next title follows it. openURL
    // appends the fully encoded URL to `opened`, keeps the QUrl for a later failure notification,
    // and returns `opens` as the opener's success.
    WorldClockItems& items() {
        if (!items_) {
            WorldClockItems::Actions actions;
            actions.openURL = [this](const QUrl& url) {
                opened << url.toString(QUrl::FullyEncoded);
                lastOpened = url;
                return opens;
            };
            items_.emplace(
                *menu, *fixture.time, fixture.clock, [this] { return flags; }, actions);
        }
        return *items_;
    }
    // Lists every item of the menu in order, including items the test added itself and the
    // trailing command.
    QStringList titles() const {
        QStringList result;
        for (const auto& item : menu->itemArray()) {
            result << item->title();
        }
        return result;
    }

    test::ShellFixture fixture;  // 2025-03-04 15:40:30 UTC
    std::shared_ptr<platform::Menu> menu = platform::Menu::create();
    // The starting word lays a title out as time, city, country and note ("16:40, Paris, France,
    // FR"), per the first case of TitlesFollowTheFlagWord.
    quint32 flags = 22745;
    QStringList opened;
    // Setting this to false makes every later open report failure, which brings up the "not
    // opened" box.
    bool opens = true;
    QUrl lastOpened;
    std::optional<WorldClockItems> items_;
};

// The table is read on a thread of its own; the list's first reader waits for it, and a
// list set meanwhile is not replaced by the table read before it.
TEST_F(shellWorldClocks, TheTableReadInTheBackgroundReachesTheFirstReader) {
    test::XdgSandbox sandbox;
    const QVariantList lima{QString(),
                            QStringLiteral("Lima"),
                            QString(),
                            QStringLiteral("Peru"),
                            QStringLiteral("America/Lima"),
                            QStringLiteral("-5"),
                            QString(),
                            QString(),
                            QString(),
                            QString(),
                            true};
    // The file holds Paris while the list is set to Lima, so the two sources can be told apart.
    ASSERT_TRUE(TalvorFilePaths::TalvorSaveLocationTable(LocationTable{QVariant(paris())}));
    items().setLocationList(LocationTable{QVariant(lima)});

    // An explicit reload reads the file now, so its Paris record replaces the Lima list that was
    // set before it.
    items().reloadLocListNow();
    EXPECT_EQ(items().lineCount(), 2);
    EXPECT_EQ(items().LocationList(), LocationTable{QVariant(paris())});

    // A list set right after a reload is kept. The rebuild then gives the two Lima lines plus the
    // trailing "Add Location..." item, which makes three titles.
    items().reloadLocListNow();
    items().setLocationList(LocationTable{QVariant(lima), QVariant(lima)});
    EXPECT_EQ(items().LocationList(), (LocationTable{QVariant(lima), QVariant(lima)}));
    items().updateLocationMenuItems(0);
    EXPECT_EQ(titles().size(), 3) << titles().join(QLatin1Char('|')).toStdString();
}

// Of the thousands of records a table holds, the list keeps those the menu or the floating
// clocks show, in the table's order; the file keeps them all.
TEST_F(shellWorldClocks, TheListKeepsOnlyTheRecordsInUse) {
    test::XdgSandbox sandbox;
    // Field 10 false: this record shows no menu line.
    QVariantList hidden = paris(QStringLiteral("hidden"));
    hidden[10] = false;
    // A copy of the hidden record with a twelfth field true. It is kept even though field 10 is
    // false.
    QVariantList floating = hidden;
    floating[0] = QStringLiteral("floating");
    floating.append(true);
    QVariantList shownAsText = paris(QStringLiteral("text flag"));
    // Field 10 as the text "1" is not a boolean true, so this record is dropped like the hidden
    // one.
    shownAsText[10] = QStringLiteral("1");
    const LocationTable table{QVariant(hidden), QVariant(paris()), QVariant(floating),
                              QVariant(shownAsText), QVariant(QStringLiteral("not a record"))};
    ASSERT_TRUE(TalvorFilePaths::TalvorSaveLocationTable(table));

    items().reloadLocListNow();
    // Of the five entries, only the default Paris record and the floating one remain, in the
    // table's order. The bare string is dropped because it is not a list.
    EXPECT_EQ(items().LocationList(), (LocationTable{QVariant(paris()), QVariant(floating)}));
    EXPECT_EQ(items().lineCount(), 2);
    // Filtering the list never rewrites the file: all five entries load back unchanged.
    EXPECT_EQ(TalvorFilePaths::TalvorLoadLocationFile(), std::optional(table));
}

// Read across the cases, 0x80 shows the time only together with 0x10 (time first) or 0x20 (name
// first, and 0x20 wins when both are set). 0x40 appends the note, and any zone the code cannot
// resolve shows the padded " NA      " in place of the time.
TEST_F(shellWorldClocks, TitlesFollowTheFlagWord) {
    QVariantList noZone = paris();
    // An offset of -100 counts as no zone even though field 4 still names Europe/Paris, so the
    // time is NA.
    noZone[5] = QStringLiteral("-100");
    QVariantList unknownZone = paris();
    unknownZone[4] = QStringLiteral("Mars/Olympus");
    QVariantList linkedZone = paris();
    // The link name resolves to its zone at UTC+2, giving 15:40 + 2 = 17:40 rather than the 16:40
    // the record's offset of 1 would give.
    linkedZone[4] = QStringLiteral("Europe/Kiev");
    // Qt alone reads three letters it finds no zone file for as a rule at UTC.
    QVariantList lettersOnly = paris();
    lettersOnly[4] = QStringLiteral("Mars");
    // A note of only a space is treated as blank.
    QVariantList blankNote = paris(QStringLiteral(" "));
    // Five fields leave no field 5, which gives NA.
    QVariantList short5 = paris().mid(0, 5);
    struct Case {
        const char* name;
        QVariantList record;
        quint32 flags;
        bool hideCountry;
        const char* expected;
    };
    const Case cases[] = {
        {"default word: time, city, country, note", paris(), 22745, false,
         "16:40, Paris, France, FR"},
        {"name then time", paris(), 0x80 | 0x20, false, "Paris, France, 16:40"},
        {"0x20 wins over 0x10", paris(), 0x80 | 0x20 | 0x10, false, "Paris, France, 16:40"},
        {"time shown but no order bit", paris(), 0x80, false, "Paris, France"},
        {"no time", paris(), 0x40 | 0x10, false, "Paris, France, FR"},
        {"country hidden", paris(), 0x80 | 0x10, true, "16:40, Paris"},
        {"no zone", noZone, 0x80 | 0x10, false, " NA      , Paris, France"},
        {"fewer than six fields", short5, 0x80 | 0x10, false, " NA      , Paris, France"},
        {"unknown zone", unknownZone, 0x80 | 0x10, false, " NA      , Paris, France"},
        {"a zone named by a link", linkedZone, 0x80 | 0x10, false, "17:40, Paris, France"},
        {"a name of no zone", lettersOnly, 0x80 | 0x10, false, " NA      , Paris, France"},
        {"a blank note is not appended", blankNote, 22745, false, "16:40, Paris, France"},
        {"a number as note", paris(33), 0x40, false, "Paris, France, 33"},
    };
    // The same WorldClockItems serves all cases; flags and hideCountryInMenuItems are read per
    // call, not at construction.
    for (const Case& c : cases) {
        flags = c.flags;
        fixture.time->hideCountryInMenuItems = c.hideCountry;
        EXPECT_EQ(items().titleFor(c.record, fixture.clock.now()), QString::fromUtf8(c.expected))
            << c.name;
    }
    // With no city, no country shown and a flag word of 0, nothing remains and the title is empty.
    QVariantList noCity = paris();
    noCity[1] = QString();
    fixture.time->hideCountryInMenuItems = true;
    flags = 0;
    EXPECT_EQ(items().titleFor(noCity, fixture.clock.now()), QString());
}

TEST_F(shellWorldClocks, OnlyABooleanTrueInFieldTenShowsALine) {
    // Field 10 as text, field 10 as a number, a record ending before field 10, and a non-list:
    // none of them counts as a boolean true.
    QVariantList asText = paris();
    asText[10] = QStringLiteral("1");
    QVariantList asNumber = paris();
    asNumber[10] = 1;
    QVariantList tooShort = paris().mid(0, 10);
    items().setLocationList({asText, asNumber, tooShort, QVariant(QStringLiteral("not a record"))});
    // The return value is the index after the inserted block: 0 + 1, because only the "Add
    // Location..." command was inserted.
    EXPECT_EQ(items().updateLocationMenuItems(0), 1);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Add Location...")});

    fixture.time->showLoctionNames = false;
    // With names off, nothing is inserted at index 0 and the return value stays 0.
    EXPECT_EQ(items().updateLocationMenuItems(0), 0);
    EXPECT_EQ(menu->numberOfItems(), 0);
}

TEST_F(shellWorldClocks, LinesKeepTheListOrderAndCarryTheirLookUps) {
    // Boston is built from Paris with an empty note, a state in field 2 and the New York zone
    // (UTC-5 at the fixture time).
    QVariantList boston = paris(QString());
    boston[1] = QStringLiteral("Boston");
    boston[2] = QStringLiteral("MA");
    boston[3] = QStringLiteral("USA");
    boston[4] = QStringLiteral("America/New_York");
    // The submenu read from Boston's line below is expected with online info on.
    fixture.time->showOnlineInfo = true;
    menu->addItemWithTitle(QStringLiteral("above"));
    menu->addItemWithTitle(QStringLiteral("below"));
    items().setLocationList({paris(), boston});
    // Two lines and the command go in at index 1, between the two added items, so 1 + 3 = 4 is
    // returned. Boston's title has no note and no state: 15:40 - 5 = 10:40.
    EXPECT_EQ(items().updateLocationMenuItems(1), 4);
    EXPECT_EQ(titles(), (QStringList{"above", "16:40, Paris, France, FR", "10:40, Boston, USA",
                                     "Add Location...", "below"}));
    // The represented object is the city with the state when field 2 has one, else with the
    // country: "Paris,France" but "Boston,MA".
    EXPECT_EQ(menu->itemAtIndex(1)->representedObject().toString(), QStringLiteral("Paris,France"));
    EXPECT_EQ(menu->itemAtIndex(2)->representedObject().toString(), QStringLiteral("Boston,MA"));

    const std::shared_ptr<platform::Menu> submenu = menu->itemAtIndex(2)->submenu();
    ASSERT_NE(submenu, nullptr);
    // Each entry is flattened to title=identifier, with separators as "---". This shows which
    // services get the bare city and which get the city with its state.
    QStringList entries;
    for (const auto& item : submenu->itemArray()) {
        entries << (item->isSeparatorItem() ? QStringLiteral("---")
                                            : item->title() + "=" + item->identifier());
    }
    EXPECT_EQ(
        entries,
        (QStringList{"Open Info In=", "---", "Sunset/Sunrise...=Boston", "Wikipedia=Boston",
                     "Weather Underground=Boston,MA", "Wolfram|Alpha=Boston", "Google=Boston,MA",
                     "Google Maps=Boston,MA", "---", "Edit Locations...=Boston,MA"}));
    // Windows that are not there yet leave their items disabled rather than dead.
    EXPECT_FALSE(submenu->isItemShownEnabled(*submenu->itemAtIndex(0)));
    // Index 2 is "Sunset/Sunrise...", disabled because its window does not exist yet; index 3 is a
    // web look-up and is enabled.
    EXPECT_FALSE(submenu->isItemShownEnabled(*submenu->itemAtIndex(2)));
    EXPECT_TRUE(submenu->isItemShownEnabled(*submenu->itemAtIndex(3)));

    // Index 6 is the search entry, opened with the "Boston,MA" identifier.
    submenu->performActionForItemAtIndex(6);
    EXPECT_EQ(opened,
              QStringList{"https://www.google.com/search?q=Boston,MA&oe=UTF-8&um=1&ie=UTF-8"});

    // Nothing opens it (no browser), at once or when the desktop's opener answers later: a
    // box says so with the address, one at a time.
    const auto boxes = [] {
        // Only visible top-level boxes named lookUpNotOpened count, so other boxes and hidden ones
        // are ignored.
        QList<QMessageBox*> found;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->objectName() == QLatin1String("lookUpNotOpened") && box->isVisible()) {
                found << box;
            }
        }
        return found;
    };
    EXPECT_TRUE(boxes().isEmpty());
    // The opener now fails at once, so the look-up raises a box whose informative text holds the
    // address.
    opens = false;
    submenu->performActionForItemAtIndex(6);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes().front()->informativeText().contains(QLatin1String("google.com")));
    // Index 4 is the weather entry, and this time it opens.
    opens = true;
    submenu->performActionForItemAtIndex(4);
    // Boxes released with deleteLater are only destroyed by the DeferredDelete flush, so without
    // it a closed box would still be listed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boxes().size(), 1) << "the earlier box stays until the next is said";
    // Posts the desktop opener's late failure for the weather address. The earlier box gives way
    // to a new one naming that address, so exactly one box stays up.
    platform::Workspace::shared().notificationCenter().post(
        platform::WorkspaceDidNotOpenNotification, lastOpened);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(boxes().size(), 1) << "one at a time";
    EXPECT_TRUE(boxes().front()->informativeText().contains(QLatin1String("wunderground")))
        << boxes().front()->informativeText().toStdString();
    // Closed here so the box does not remain visible into later tests.
    boxes().front()->close();
}

TEST_F(shellWorldClocks, ModifierKeysChooseTheLookUp) {
    using namespace platform;
    struct Case {
        ModifierFlags modifiers;
        const char* expected;
    };
    // No modifier and Command both open the weather page. Control+Shift opens the search,
    // Alternate+Shift the map, Alternate alone the encyclopedia with the bare city, and Shift
    // alone the answer engine.
    const Case cases[] = {
        {0,
         "https://www.wunderground.com/cgi-bin/findweather/"
         "getForecast?query=Paris,France&wuSelect=WEATHER"},
        {ControlKeyMask | ShiftKeyMask,
         "https://www.google.com/search?q=Paris,France&oe=UTF-8&um=1&ie=UTF-8"},
        {AlternateKeyMask | ShiftKeyMask,
         "https://www.google.com/maps?q=Paris,France&oe=UTF-8&um=1&ie=UTF-8"},
        {AlternateKeyMask, "https://en.wikipedia.org/wiki/Paris"},
        {ShiftKeyMask, "https://www.wolframalpha.com/input/?i=Paris,France"},
        {CommandKeyMask,
         "https://www.wunderground.com/cgi-bin/findweather/"
         "getForecast?query=Paris,France&wuSelect=WEATHER"},
    };
    items().setLocationList({QVariant(paris())});
    items().updateLocationMenuItems(0);
    for (const Case& c : cases) {
        opened.clear();
        // The case's modifiers stay held only for this loop iteration, while the Paris line (item
        // 0) is chosen.
        ScopedEventModifiers held(c.modifiers);
        items().menuSelectedTimeZone(*menu->itemAtIndex(0));
        EXPECT_EQ(opened, QStringList{QString::fromLatin1(c.expected)}) << c.modifiers;
    }
    opened.clear();
    items().menuSelectedTimeZone(*menu->itemAtIndex(1));  // "Add Location..." has no look-up
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(shellWorldClocks, LookUpsEscapeAnyScriptAsUtf8) {
    struct Case {
        const char* text;
        const char* query;
    };
    const Case cases[] = {
        {"\xC5\x81\xC3\xB3\x64\xC5\xBA", "%C5%81%C3%B3d%C5%BA"},  // Łódź
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
         "%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0"},            // Москва
        {"\xE6\x9D\xB1\xE4\xBA\xAC", "%E6%9D%B1%E4%BA%AC"},  // 東京
        {"Trinidad & Tobago?+", "Trinidad%20%26%20Tobago%3F%2B"},
    };
    // Each text goes through the answer-engine look-up and is compared fully encoded. Non-ASCII
    // text appears as its UTF-8 bytes percent-escaped. A space becomes %20, not '+', and '&', '?'
    // and '+' are escaped so they stay inside the one query value.
    for (const Case& c : cases) {
        EXPECT_EQ(
            WorldClockItems::lookUpURL(LookUp::AnswerEngine, QString::fromUtf8(c.text))
                .toString(QUrl::FullyEncoded),
            QStringLiteral("https://www.wolframalpha.com/input/?i=") + QString::fromLatin1(c.query))
            << c.text;
    }
}

TEST_F(shellWorldClocks, LinesAreCurrentWhenShownAndRebuiltOnlyWhileClosed) {
    // The line's pointer is kept to check later that refreshes rewrite this same item rather than
    // replacing it.
    items().setLocationList({QVariant(paris())});
    items().updateLocationMenuItems(0);
    const platform::MenuItem* line = menu->itemAtIndex(0);

    // Closed: the tick leaves the lines alone; opening brings them up to date.
    fixture.clock.advance(60);
    // One minute on, a tick with the menu closed leaves "16:40". Opening then recomputes it to
    // 16:41.
    items().refreshForTick();
    EXPECT_EQ(line->title(), QStringLiteral("16:40, Paris, France, FR"));
    menu->notifyWillOpen();
    EXPECT_EQ(line->title(), QStringLiteral("16:41, Paris, France, FR"));

    // Open: rewritten in place every tick.
    fixture.clock.advance(60);
    items().refreshForTick();
    EXPECT_EQ(menu->itemAtIndex(0), line);
    EXPECT_EQ(line->title(), QStringLiteral("16:42, Paris, France, FR"));

    QVariantList tokyo = paris(QString());
    tokyo[1] = QStringLiteral("Tokyo");
    tokyo[3] = QStringLiteral("Japan");
    tokyo[4] = QStringLiteral("Asia/Tokyo");
    // A new list while the menu is open is held back, so the menu still has only the Paris line
    // and the command.
    items().setLocationList({paris(), tokyo});
    items().refreshForTick();
    EXPECT_EQ(menu->numberOfItems(), 2) << "no rebuild while the menu is open";

    // The rebuild waits for the chosen item's action, which runs right after the close.
    bool chosenLineAlive = false;
    // Right after the close the old item still exists, so an action run for it is safe. The
    // rebuild happens only once the event loop runs.
    menu->notifyDidClose();
    chosenLineAlive = menu->itemAtIndex(0) == line;
    QCoreApplication::processEvents();
    EXPECT_TRUE(chosenLineAlive);
    // Tokyo is UTC+9: 15:42 + 9 = 24:42, which wraps to 00:42.
    EXPECT_EQ(titles(),
              (QStringList{"16:42, Paris, France, FR", "00:42, Tokyo, Japan", "Add Location..."}));
}

// Pixels of the picture within `tolerance` of `colour` in each component.
int pixelsNear(const QImage& image, QColor colour, int tolerance = 40) {
    // Converting to RGB32 gives every image one pixel format, so pixelColor compares only the
    // three colour components. Each comparison adds 1 when all three are within tolerance, else 0.
    int count = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) <= tolerance &&
                     std::abs(c.green() - colour.green()) <= tolerance &&
                     std::abs(c.blue() - colour.blue()) <= tolerance;
        }
    }
    return count;
}

TEST_F(shellWorldClocks, LinesAreDrawnInTheLocationFontColourAndShadow) {
    const QColor red(230, 0, 0);
    // A fixed font, red and a drop shadow, so each attribute can be checked on the line.
    fixture.time->locationFont = QFont(QStringLiteral("DejaVu Sans"), 20);
    fixture.time->locationColor = red;
    fixture.time->locationHasDropShadow = true;
    items().setLocationList({QVariant(paris())});
    items().updateLocationMenuItems(0);
    const platform::MenuItem* line = menu->itemAtIndex(0);
    ASSERT_EQ(line->title(), QStringLiteral("16:40, Paris, France, FR"));
    // The whole title is one run carrying the location font, colour and shadow.
    const platform::TextAttributes shown = line->attributedTitle().attributesAtIndex(0);
    EXPECT_EQ(line->attributedTitle().runs().size(), 1u);
    EXPECT_EQ(shown.font, fixture.time->locationFont);
    EXPECT_EQ(shown.foregroundColor, std::optional<QColor>(red));
    ASSERT_TRUE(shown.shadow.has_value());
    // The shadow is offset 2 right and 2 up (a negative y).
    EXPECT_EQ(shown.shadow->offset, QPointF(2.0, -2.0));
    EXPECT_TRUE(menu->itemAtIndex(1)->attributedTitle().isEmpty())
        << "\"Add Location...\" is a command, not a location";

    // The ticking time keeps the style, and a changed style reaches the open menu.
    menu->notifyWillOpen();
    fixture.clock.advance(60);
    fixture.time->locationHasDropShadow = false;
    items().refreshForTick();
    EXPECT_EQ(line->title(), QStringLiteral("16:41, Paris, France, FR"));
    EXPECT_EQ(line->attributedTitle().attributesAtIndex(0).foregroundColor,
              std::optional<QColor>(red));
    EXPECT_FALSE(line->attributedTitle().attributesAtIndex(0).shadow.has_value());
    menu->notifyDidClose();

    // Drawn: the menu shows red text where a plain line would be the menu's text colour.
    const QImage styled = platform::OffscreenStatusBar::renderMenu(menu);
    EXPECT_GT(pixelsNear(styled, red), 20);
    // After switching to black and rebuilding, no pixel is within 40 of red in every channel, so
    // the red came from the location colour and not from the menu.
    fixture.time->locationColor = QColor(0, 0, 0);
    items().updateLocationMenuItems(0);
    EXPECT_EQ(pixelsNear(platform::OffscreenStatusBar::renderMenu(menu), red), 0);
}

}  // namespace
}  // namespace talvor
