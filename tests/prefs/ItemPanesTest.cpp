/*
 * Drives the time and date item preference panes as a user would and checks what each control
 * changes: the settings objects, the stored preferences, the posted notifications and the
 * delegate's calls. The ItemPanes fixture installs shared defaults, clock, locale, appearance and
 * settings objects before any pane is built, and it removes them again afterwards. make() builds a
 * pane's view and drains the notifications that loading posts. Each test can then attribute what
 * takePosted() and calls hold to its own actions. Token drags are simulated with real enter and
 * drop events, so a pane that refuses the enter fails the test.
 */
#include "foundation/FormatList.h"
#include "foundation/FoundationKeys.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorDateSettings.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Clock.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Paths.h"
#include "platform/SharedInstance.h"
#include "platform/UserDefaults.h"
#include "prefs/FormatItemTables.h"
#include "prefs/FormatPaneParts.h"
#include "services/AppleInterfaceStyle.h"
#include "services/SystemEventNames.h"
#include "support/FakeClock.h"
#include "support/FakeFontResolver.h"
#include "support/LightAppearance.h"
#include "support/QtPrinters.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"
#include "widgets/FontTextField.h"
#include "widgets/TalvorCustomDatePanel.h"
#include "world/TalvorMenuBarFlags.h"
#include "world/WorldKeys.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <unicode/locid.h>

#include <gtest/gtest.h>

namespace talvor {
namespace {

// Parses an ISO 8601 string with a zone into a Date, e.g. "2026-05-15T03:05:07Z" is the fixture
// clock's moment.
Date at(const char* iso) {
    return Date::fromQDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

// Both item panes over an in-memory domain, a clock that stands at a fixed moment (03:05:07
// on Friday 15 May 2026, UTC), English dates and a delegate that records its calls.
class ItemPanes : public ::testing::Test {
  protected:
    // The en_US locale and the shared defaults and clock are installed before any pane renders
    // samples, so sample strings such as "Friday" and "AM" are predictable.
    ItemPanes() : defaults(domain.store()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        platform::UserDefaults::setStandard(&defaults);
        platform::Clock::setShared(&clock);
        appearance = test::installLightAppearance();
        // TalvorMenuBarFlags is a global word that panes read and write, so each fixture starts it
        // with no bits set.
        TalvorMenuBarFlags = 0;
        // A null name observes every distributed notification, and each name heard is appended to
        // posted until takePosted() empties it.
        watch = platform::DistributedNotificationCenter::defaultCenter().addObserver(
            QString(), QVariant(), [this](const platform::Notification& n) { posted << n.name; });
    }
    // Undoes the shared installs from the constructor and restores the locale captured in
    // previousLocale.
    ~ItemPanes() override {
        AppearanceService::setShared(nullptr);
        platform::Clock::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousLocale, status);
    }

    // Each delegate call is recorded by name in calls, and openURL always reports success.
    PaneDelegate delegate() {
        PaneDelegate d;
        d.updateMenuBarItems = [this] { calls << QStringLiteral("updateMenuBarItems"); };
        d.openURL = [this](const QUrl&) {
            calls << QStringLiteral("openURL");
            return true;
        };
        return d;
    }
    std::unique_ptr<FormatItemPane> make(const FormatItemTable& table) {
        auto pane = std::make_unique<FormatItemPane>(table, QStringLiteral("Nib"), delegate());
        // view() forces the widgets to exist so child() can find them, and takePosted() then
        // discards what loading posted.
        pane->view();
        takePosted();
        return pane;
    }
    template <class W>
    static W* child(PreferencePane& pane, const char* name) {
        // Widgets are looked up by object name, and a missing one fails the test with its name in
        // the message.
        W* w = pane.view()->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QStringList takePosted() {
        // The center's queue is flushed first, and Qt's posted events are then delivered, so every
        // observer callback has run before the names are handed back. std::exchange leaves posted
        // empty for the next call.
        platform::DistributedNotificationCenter::defaultCenter().flush();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return std::exchange(posted, {});
    }
    platform::MemoryPreferenceStore& store() { return domain.store(); }
    // What a drag from source field `name` of `pane` drops on its custom field.
    static void dropFrom(PreferencePane& pane, const char* name) {
        auto* source = child<FormatTokenSourceLabel>(pane, name);
        auto* field = child<FormatTokenField>(pane, "customFormatField");
        // The mime data is the same data the source label would put on a real drag.
        std::unique_ptr<QMimeData> mime(source->makeMimeData());
        // As a drag does: it enters the field, and then drops.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(field, &enter);
        // Without an accepted enter the field would not take the drop, so the rest of the drag is
        // skipped.
        ASSERT_TRUE(enter.isAccepted()) << name;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &drop);
        EXPECT_TRUE(drop.isAccepted()) << name;
    }
    static void type(PreferencePane& pane, const QString& text) {
        auto* field = child<FormatTokenField>(pane, "customFormatField");
        // Keys go to the token field's inner editor, where typed text becomes plain text between
        // tokens.
        QTest::keyClicks(field->typingField(), text);
    }

    // This member is initialised before the constructor body changes the default, so it holds the
    // locale to restore.
    icu::Locale previousLocale = icu::Locale::getDefault();
    test::XdgSandbox sandbox;
    QTemporaryDir systemDir;
    // System data goes to an empty temporary folder, and the cleared bus address keeps the test
    // off a session bus.
    test::ScopedEnvVar system{"TALVOR_SYSTEM_DATA_DIR", systemDir.path()};
    test::ScopedEnvVar noBus{"DBUS_SESSION_BUS_ADDRESS", QString()};
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    // This member is declared after domain, so domain.store() already exists when defaults is
    // built from it.
    platform::UserDefaults defaults;
    test::FakeFontResolver fonts{{}, QStringLiteral("Title Sans")};
    test::ScopedFontResolver scopedFonts{fonts};
    // The clock stands at 03:05:07 UTC, so hour tokens render "3" and minute tokens render "5".
    test::FakeClock clock{at("2026-05-15T03:05:07Z"), QTimeZone::utc()};
    std::unique_ptr<AppearanceService> appearance;
    TalvorTimeSettings timeSettings;
    TalvorDateSettings dateSettings;
    // For the fixture's lifetime, these overrides make the two settings members the shared
    // instances that the panes read and write.
    SharedInstance<TalvorTimeSettings>::Override useTime{timeSettings};
    SharedInstance<TalvorDateSettings>::Override useDate{dateSettings};
    platform::Observation watch;
    QStringList posted;
    QStringList calls;
};

using prefsTimeItemPane = ItemPanes;
using prefsDateItemPane = ItemPanes;

TEST_F(prefsTimeItemPane, FlagBoxesSetTheirBitOfTheWordAndTheirSetting) {
    struct Case {
        const char* box;
        int tag;
        std::function<bool()> setting;
        QString key;  // where the setting is kept, empty when only in memory
    };
    // Each box owns bit `tag` of MenuBarOptBits, e.g. analogClock with tag 6 must store 1 << 6 =
    // 64. key is empty when the setting is not stored on its own.
    const Case cases[] = {
        {"analogClock", 6, [this] { return timeSettings.showAnalogClockInMenu; },
         keys::TalvorTimeICONPref},
        {"flashSeparator", 2, [this] { return timeSettings.flashSeparator; },
         keys::TalvorTimeFlashSepPref},
        {"showTime", 0, [this] { return timeSettings.showTimeInMenu; }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // Flags are cleared before each pane is made, so one case's bit cannot leak into the next
        // case's expected word.
        TalvorMenuBarFlags = 0;
        auto pane = make(timeItemTable());
        auto* box = child<QAbstractButton>(*pane, c.box);
        ASSERT_FALSE(box->isChecked());
        box->click();
        EXPECT_EQ(store().integerValue(keys::MenuBarOptBits), qint64{1} << c.tag);
        EXPECT_TRUE(c.setting());
        if (!c.key.isEmpty()) {
            EXPECT_EQ(store().integerValue(c.key), 1);
        }
        EXPECT_TRUE(takePosted().contains(keys::TalvorMenuBarDatePrefsChangeNotification));
        // A second click must clear the bit and the setting again, leaving the word at 0.
        box->click();
        EXPECT_EQ(store().integerValue(keys::MenuBarOptBits), 0);
        EXPECT_FALSE(c.setting());
    }
    // Another tag changes the word alone; the locations window's bit is kept.
    TalvorMenuBarFlags = kMenuBarGMTOffsets;
    auto pane = make(timeItemTable());
    const bool analog = timeSettings.showAnalogClockInMenu;
    const bool flash = timeSettings.flashSeparator;
    // Tag 5 belongs to none of the boxes above. The expected 0x220 is bit 5 (0x20) plus the 0x200
    // kept from the preset flags, and neither box setting changes.
    TimeItem::showTime(5, true);
    EXPECT_EQ(store().integerValue(keys::MenuBarOptBits), 0x220);
    EXPECT_EQ(timeSettings.showAnalogClockInMenu, analog);
    EXPECT_EQ(timeSettings.flashSeparator, flash);
}

TEST_F(prefsTimeItemPane, EnableShowsOrHidesTheItem) {
    auto pane = make(timeItemTable());
    auto* enable = child<QAbstractButton>(*pane, "enableMenuExtra");
    EXPECT_TRUE(enable->isChecked()) << "shown by default";
    // Unchecking hides the item. It clears both the menu setting and the show-time setting, stores
    // 0 and asks the delegate once to rebuild the menu bar items.
    enable->click();
    EXPECT_FALSE(timeSettings.enableTimeMenu);
    EXPECT_FALSE(timeSettings.showTimeInMenu);
    EXPECT_EQ(store().integerValue(keys::TalvorShowTimeMenuPref), 0);
    EXPECT_EQ(calls, QStringList{QStringLiteral("updateMenuBarItems")});
}

TEST_F(prefsTimeItemPane, AFontAbove32PointsIsStoredAt32) {
    auto pane = make(timeItemTable());
    // setFont() opens the font panel, which the pane then keeps in step with the kept font.
    QFontDialog* panel = pane->setFont();
    ASSERT_NE(panel, nullptr);
    // A 48-point pick is clamped to 32 in the pane, the settings and the stored traits string.
    child<FontTextField>(*pane, "fontText")->pickFont(QFont(QStringLiteral("Title Sans"), 48));
    EXPECT_EQ(pane->currentFont().pointSizeF(), 32.0);
    EXPECT_EQ(timeSettings.timeFont.pointSizeF(), 32.0);
    EXPECT_EQ(panel->currentFont().pointSizeF(), 32.0) << "the panel shows what was kept";
    EXPECT_TRUE(store()
                    .stringValue(keys::TimeFont + QStringLiteral("Traits"))
                    .value_or(QString())
                    .startsWith(QStringLiteral("Size: 32.000")));
    // A font under the limit, such as 20 points, passes through unchanged.
    pane->changeFont(QFont(QStringLiteral("Title Sans"), 20));
    EXPECT_EQ(timeSettings.timeFont.pointSizeF(), 20.0) << "a smaller font is kept as it is";
    panel->close();
}

TEST_F(prefsTimeItemPane, ResetRestoresTheDefaultsAndAnnouncesOnce) {
    auto pane = make(timeItemTable());
    timeSettings.timeFormat = QStringLiteral("HH:mm");
    timeSettings.flashSeparator = true;
    timeSettings.locationTimeFormat = QStringLiteral("HH");
    // The custom state is written and its notifications drained, so the reset's own announcements
    // can be counted exactly.
    timeSettings.writePrefs();
    takePosted();
    child<QAbstractButton>(*pane, "resetToDefaults")->click();
    const QStringList heard = takePosted();
    // The general change notification must come exactly once, while the date notification may come
    // more than once.
    EXPECT_EQ(heard.count(keys::TalvorMenuBarPrefsChangeNotification), 1);
    EXPECT_GE(heard.count(keys::TalvorMenuBarDatePrefsChangeNotification), 1);
    EXPECT_EQ(calls, QStringList{QStringLiteral("updateMenuBarItems")});
    EXPECT_EQ(timeSettings.timeFormat, QStringLiteral("hh:mm:ss a"));
    EXPECT_EQ(store().stringValue(keys::CustomTime), QStringLiteral("hh:mm:ss a"));
    EXPECT_EQ(timeSettings.locationTimeFormat, QStringLiteral("hh:mm a"));
    EXPECT_FALSE(child<QAbstractButton>(*pane, "flashSeparator")->isChecked());
    EXPECT_EQ(child<QComboBox>(*pane, "format")->currentData().toString(),
              QStringLiteral("hh:mm:ss a"));
}

TEST_F(prefsTimeItemPane, TokensAndTypedTextComposeTheFormat) {
    auto pane = make(timeItemTable());
    auto* preview = child<QLabel>(*pane, "customPreview");
    auto* add = child<QPushButton>(*pane, "addToMenu");
    // The add button stays disabled while the composer is empty.
    EXPECT_FALSE(add->isEnabled());
    // At 03:05:07 the hour token shows "3" and the minute token "5". With the typed ":" they
    // compose "h:m", and the preview is "3:5".
    dropFrom(*pane, "hour");  // shows "3"
    type(*pane, QStringLiteral(":"));
    dropFrom(*pane, "minute");  // shows "5"
    EXPECT_EQ(pane->composedPattern(), QStringLiteral("h:m"));
    EXPECT_EQ(preview->text(), QStringLiteral("3:5"));
    EXPECT_TRUE(add->isEnabled());

    // The hour's menu: "01-12" gives the two-digit hour, and the token shows it.
    FormatTokenField* field = pane->tokenField();
    // Object 0 is the hour token. Its menu has 8 alternatives, and the second, "01-12", switches
    // it to "hh", so the token's visible name becomes "03".
    QMenu* menu = field->menuForObject(0);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 8);
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("01-12"));
    menu->actions().at(1)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->composedPattern(), QStringLiteral("hh:m"));
    EXPECT_EQ(preview->text(), QStringLiteral("03:5"));
    EXPECT_EQ(std::get<TokenString>(field->objects().at(0)).name, QStringLiteral("03"));

    // Typed letters act as pattern letters: "a" puts in the am/pm marker.
    type(*pane, QStringLiteral(" a"));
    EXPECT_EQ(preview->text(), QStringLiteral("03:5 AM"));
    // The am/pm token has no menu.
    field->clear();
    dropFrom(*pane, "ampm");
    EXPECT_EQ(field->menuForObject(0), nullptr);
    // With no menu, choosing any alternative for the am/pm token is refused.
    EXPECT_FALSE(field->chooseAlternative(0, 0));
}

TEST_F(prefsTimeItemPane, TokensKeepTheirSourcesPatternWhenSamplesLookAlike) {
    // At 03:03:07 the hour and minute samples are both "3", so a token's pattern must come from
    // its source and not from its sample text.
    clock.set(at("2026-05-15T03:03:07Z"));  // the hour and the minute both show "3"
    auto pane = make(timeItemTable());
    FormatTokenField* field = pane->tokenField();
    dropFrom(*pane, "minute");
    type(*pane, QStringLiteral(":"));
    dropFrom(*pane, "hour");
    EXPECT_EQ(pane->composedPattern(), QStringLiteral("m:h"));
    // Text with no source of its own is matched in the sources' order; other text stays text.
    field->clear();
    QMimeData plain;
    plain.setText(QStringLiteral("3"));
    // Plain "3" matches the hour first, because the sources are tried in order. "3:" matches no
    // source and stays a plain string.
    ASSERT_TRUE(field->dropMimeData(plain));
    plain.setText(QStringLiteral("3:"));
    ASSERT_TRUE(field->dropMimeData(plain));
    ASSERT_EQ(field->objects().size(), 2);
    EXPECT_EQ(std::get<TokenString>(field->objects().at(0)).pattern, QStringLiteral("h"));
    EXPECT_EQ(std::get<QString>(field->objects().at(1)), QStringLiteral("3:"));
}

TEST_F(prefsTimeItemPane, TheFormatPopUpShowsTheListAndSelectsTheFormat) {
    auto pane = make(timeItemTable());
    auto* format = child<QComboBox>(*pane, "format");
    const QStringList list = FormatList::builtIn(FormatList::Kind::Time);
    ASSERT_EQ(format->count(), list.size());
    const auto* model = qobject_cast<QStandardItemModel*>(format->model());
    for (int i = 0; i < list.size(); ++i) {
        // Separator entries of the built-in list are disabled in the pop-up, and every other entry
        // is enabled.
        EXPECT_EQ(model->item(i)->isEnabled(), !FormatList::isSeparator(list.at(i))) << i;
    }
    // Items show their format rendered at the clock's time, so item 4 ("HH:mm") reads "03:05".
    EXPECT_EQ(format->itemText(4), QStringLiteral("03:05")) << "rendered at the clock's time";
    EXPECT_EQ(format->currentData().toString(), QStringLiteral("hh:mm:ss a"));

    format->setCurrentIndex(4);
    // activated is emitted by hand because setCurrentIndex alone emits only the index change, and
    // selecting the format is tied to activated.
    emit format->activated(4);
    EXPECT_EQ(timeSettings.timeFormat, QStringLiteral("HH:mm"));
    EXPECT_EQ(store().stringValue(keys::CustomTime), QStringLiteral("HH:mm"));

    // A format that is in no entry shows as the last item.
    timeSettings.timeFormat = QStringLiteral("H");
    timeSettings.writePrefs();
    auto reopened = make(timeItemTable());
    EXPECT_EQ(child<QComboBox>(*reopened, "format")->currentIndex(), list.size() - 1);
}

TEST_F(prefsTimeItemPane, AddingAndDeletingChangeTheUsersListAndTheFormat) {
    auto pane = make(timeItemTable());
    auto* format = child<QComboBox>(*pane, "format");
    const int before = format->count();
    dropFrom(*pane, "hour");
    // The dropped hour and the typed "h" compose "hh", which is appended to the user's list and
    // selected.
    type(*pane, QStringLiteral("h"));
    child<QPushButton>(*pane, "addToMenu")->click();
    EXPECT_EQ(format->count(), before + 1);
    EXPECT_EQ(format->currentIndex(), before);
    EXPECT_EQ(timeSettings.timeFormat, QStringLiteral("hh"));
    // The new entry is also in the list loaded back from disk.
    EXPECT_EQ(FormatList::load(FormatList::Kind::Time).entries().last(), QStringLiteral("hh"));

    // Deleting asks first; "No" keeps everything.
    std::vector<bool> answers = {false, true};
    // The confirmation is answered from the queue: "No" for the first delete and "Yes" for the
    // second.
    pane->formatPopUp()->confirmDelete = [&](QWidget*, std::function<void(bool)> answer) {
        const bool yes = answers.front();
        answers.erase(answers.begin());
        answer(yes);
    };
    pane->deleteSelectedFormat();
    EXPECT_EQ(format->count(), before + 1);
    pane->deleteSelectedFormat();
    EXPECT_EQ(format->count(), before);
    // After deleting the appended entry, the selection falls back to the new last item, and the
    // time format follows it.
    EXPECT_EQ(format->currentIndex(), before - 1) << "the new last entry";
    EXPECT_EQ(timeSettings.timeFormat, FormatList::builtIn(FormatList::Kind::Time).last());

    // Deleting the entry before a separator moves on to the next format, never the separator.
    const int separator = static_cast<int>(
        FormatList::builtIn(FormatList::Kind::Time).indexOf(QStringLiteral("-----")));
    format->setCurrentIndex(separator - 1);
    pane->formatPopUp()->confirmDelete = [](QWidget*, std::function<void(bool)> answer) {
        answer(true);
    };
    pane->deleteSelectedFormat();
    EXPECT_FALSE(FormatList::isSeparator(timeSettings.timeFormat))
        << timeSettings.timeFormat.toStdString();
    EXPECT_FALSE(FormatList::isSeparator(format->currentData().toString()));
}

TEST_F(prefsTimeItemPane, AFailedWriteKeepsTheListAndTheFormat) {
    auto pane = make(timeItemTable());
    auto* format = child<QComboBox>(*pane, "format");
    const int before = format->count();
    const QString formatBefore = timeSettings.timeFormat;
    // A file where the data folder should be: nothing can be written below it.
    QDir(platform::Paths::dataDir()).removeRecursively();
    QDir().mkpath(QFileInfo(platform::Paths::dataDir()).absolutePath());
    QFile blocker(platform::Paths::dataDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::LogCapture log;
    dropFrom(*pane, "hour");
    ASSERT_TRUE(child<QPushButton>(*pane, "addToMenu")->isEnabled());
    // The failing add must leave the pop-up count and the current format as they were, log the
    // file name and show an alert.
    child<QPushButton>(*pane, "addToMenu")->click();
    EXPECT_EQ(format->count(), before);
    EXPECT_EQ(timeSettings.timeFormat, formatBefore);
    EXPECT_TRUE(log.contains(QStringLiteral("TimeFormats.plist")));
    // Said over the pane, with the file and why.
    auto* said = format->window()->findChild<QMessageBox*>(QStringLiteral("formatNotSaved"));
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->informativeText().contains(QStringLiteral("TimeFormats.plist")))
        << said->informativeText().toStdString();
    // Rejecting closes the alert so that it does not outlive the test.
    said->reject();
}

TEST_F(prefsTimeItemPane, OnlyTheWellOfTheCurrentAppearanceIsEnabled) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        if (dark) {
            // Dark mode is signalled through the AppleInterfaceStyle default before the pane is
            // made, so the pane reads it when it is built.
            defaults.setObject(QStringLiteral("Dark"), keys::AppleInterfaceStyle);
        }
        auto pane = make(timeItemTable());
        EXPECT_EQ(child<QPushButton>(*pane, "timeColor")->isEnabled(), !dark);
        EXPECT_EQ(child<QPushButton>(*pane, "timeColorDMode")->isEnabled(), dark);
        pane->changeColor(QColor(Qt::red), dark);
        // changeColor writes the light or dark colour depending on its second argument, and only
        // that colour.
        EXPECT_EQ(dark ? timeSettings.timeColorDMode : timeSettings.timeColor, QColor(Qt::red));
    }
}

TEST_F(prefsTimeItemPane, TheCustomSheetSetsTheFormatOnlyOnOk) {
    auto pane = make(timeItemTable());
    // The custom format panel is one shared instance, opened by the pane's button.
    TalvorCustomDatePanel& panel = TalvorCustomDatePanel::sharedPanel();
    auto* format = child<QComboBox>(*pane, "format");
    child<QPushButton>(*pane, "chooseCustomDate")->click();
    panel.mTextField->setText(QStringLiteral("H 'h' mm"));
    // Cancel must leave the default format untouched, even though the field was edited.
    panel.cancel();
    EXPECT_EQ(timeSettings.timeFormat, QStringLiteral("hh:mm:ss a"));

    child<QPushButton>(*pane, "chooseCustomDate")->click();
    panel.mTextField->setText(QStringLiteral("H 'h' mm"));
    panel.ok();
    // OK stores the typed format, and since it is not in the list the pop-up shows it as the final
    // item.
    EXPECT_EQ(timeSettings.timeFormat, QStringLiteral("H 'h' mm"));
    EXPECT_EQ(store().stringValue(keys::CustomTime), QStringLiteral("H 'h' mm"));
    EXPECT_EQ(format->currentIndex(), format->count() - 1) << "not in the list: the last item";
}

// The sheet edits what the pop-up shows: for a format not in the list, the last item.
TEST_F(prefsTimeItemPane, TheCustomSheetStartsFromTheSelectedItem) {
    struct Case {
        const char* stored;
        bool inList;
    };
    // "HH:mm" is a list entry and "H 'h' mm" is not, so both ways of choosing the shown item are
    // covered.
    for (const Case& c : {Case{"HH:mm", true}, Case{"H 'h' mm", false}}) {
        SCOPED_TRACE(c.stored);
        timeSettings.timeFormat = QString::fromLatin1(c.stored);
        timeSettings.writePrefs();
        auto pane = make(timeItemTable());
        auto* format = child<QComboBox>(*pane, "format");
        const QStringList& entries = pane->formatPopUp()->list().entries();
        ASSERT_EQ(entries.contains(timeSettings.timeFormat), c.inList);
        // The pop-up item's list entry is what the sheet must open with, e.g. the final item when
        // the stored format is not listed.
        const QString shown = entries.at(format->currentIndex());
        child<QPushButton>(*pane, "chooseCustomDate")->click();
        TalvorCustomDatePanel& panel = TalvorCustomDatePanel::sharedPanel();
        EXPECT_EQ(panel.mTextField->text(), shown);
        panel.cancel();
    }
}

// The separator field sets what the time item shows between its numbers (the item's own
// drawing of it is tested with the tick), stores it and announces it; empty is the colon.
TEST_F(prefsTimeItemPane, TheSeparatorFieldSetsTheItemsSeparator) {
    auto pane = make(timeItemTable());
    auto* separator = child<QLineEdit>(*pane, "separator");
    // The field starts empty, with ":" as its placeholder, because an empty separator means the
    // colon.
    EXPECT_TRUE(separator->text().isEmpty());
    EXPECT_EQ(separator->placeholderText(), QStringLiteral(":"));
    QTest::keyClicks(separator, QStringLiteral("."));
    EXPECT_EQ(timeSettings.timeSeparator, QStringLiteral("."));
    EXPECT_EQ(store().stringValue(keys::TimeSeparator), QStringLiteral("."));
    EXPECT_TRUE(takePosted().contains(keys::TalvorMenuBarDatePrefsChangeNotification));

    // A second pane made from the stored preferences shows the "." that the first pane wrote.
    auto again = make(timeItemTable());
    EXPECT_EQ(child<QLineEdit>(*again, "separator")->text(), QStringLiteral("."))
        << "the field shows the stored separator";
    // Clearing the first pane's field brings the separator back to ":", and a reset keeps it
    // there.
    separator->selectAll();
    QTest::keyClick(separator, Qt::Key_Backspace);
    EXPECT_EQ(timeSettings.timeSeparator, QStringLiteral(":"));
    pane->resetToDefaults();
    EXPECT_EQ(timeSettings.timeSeparator, QStringLiteral(":"));
}

TEST_F(prefsTimeItemPane, AnAppearanceChangeSwitchesTheWells) {
    auto pane = make(timeItemTable());
    auto* light = child<QPushButton>(*pane, "timeColor");
    auto* dark = child<QPushButton>(*pane, "timeColorDMode");
    ASSERT_TRUE(light->isEnabled());
    defaults.setObject(QStringLiteral("Dark"), keys::AppleInterfaceStyle);
    // The theme change is posted as the system would post it, and takePosted() delivers it to the
    // pane.
    platform::DistributedNotificationCenter::defaultCenter().post(
        AppleInterfaceThemeChangedNotification);
    takePosted();
    EXPECT_FALSE(light->isEnabled());
    EXPECT_TRUE(dark->isEnabled());
}

TEST_F(prefsDateItemPane, TokensAndTextComposeIntoPiecesWithAPreview) {
    auto pane = make(dateItemTable());
    auto* preview = child<QLabel>(*pane, "customPreview");
    auto* add = child<QPushButton>(*pane, "addToMenu");
    dropFrom(*pane, "dayOfWeek");
    type(*pane, QStringLiteral(", "));
    dropFrom(*pane, "year");
    // Date patterns are stored as pieces, each followed by "$*&", so typed text becomes a piece of
    // its own. Friday 15 May 2026 renders "Friday, 2026".
    EXPECT_EQ(pane->composedPattern(), QStringLiteral("EEEE$*&, $*&yyyy$*&"));
    EXPECT_EQ(preview->text(), QStringLiteral("Friday, 2026"));
    EXPECT_TRUE(add->isEnabled());

    FormatTokenField* field = pane->tokenField();
    // Typed text that equals a pattern, such as "MMM", renders as that pattern ("May").
    field->setObjects({QStringLiteral("MMM")});
    EXPECT_EQ(preview->text(), QStringLiteral("May")) << "typed text equal to a pattern renders";
    // A token that names no pattern adds nothing, and nothing cannot be added.
    field->setObjects({TokenString{QStringLiteral("?"), 0, 1, QString()}});
    EXPECT_EQ(pane->composedPattern(), QString());
    EXPECT_FALSE(add->isEnabled());

    // The token is made from the editing string "May", as the field would do, and adding it must
    // store the single piece "MMMM$*&".
    field->setObjects({std::get<TokenString>(
        field->representedObjectForEditingString(QStringLiteral("May"), 2))});
    child<QPushButton>(*pane, "addToMenu")->click();
    EXPECT_EQ(dateSettings.dateFormat, QStringLiteral("MMMM$*&"));
    EXPECT_EQ(store().stringValue(keys::CustomDate), QStringLiteral("MMMM$*&"));
    EXPECT_EQ(child<QComboBox>(*pane, "format")->currentText(), QStringLiteral("May"));
}

TEST_F(prefsDateItemPane, ResetEmptiesTheComposerAndRestoresTheDefaults) {
    auto pane = make(dateItemTable());
    // Custom state is stored and a token is dropped, so the reset has both a composer and settings
    // to clear.
    dateSettings.dateFormat = QStringLiteral("yyyy");
    dateSettings.hasDropShadow = true;
    dateSettings.writePrefs();
    dropFrom(*pane, "month");
    ASSERT_FALSE(child<QLabel>(*pane, "customPreview")->text().isEmpty());
    child<QAbstractButton>(*pane, "resetToDefaults")->click();
    // The reset empties the token field, the preview and the composed pattern, disables add and
    // restores "EEE dd MMM".
    EXPECT_TRUE(pane->tokenField()->objects().isEmpty());
    EXPECT_TRUE(child<QLabel>(*pane, "customPreview")->text().isEmpty());
    EXPECT_FALSE(child<QPushButton>(*pane, "addToMenu")->isEnabled());
    EXPECT_EQ(pane->composedPattern(), QString());
    EXPECT_EQ(dateSettings.dateFormat, QStringLiteral("EEE dd MMM"));
    EXPECT_FALSE(child<QAbstractButton>(*pane, "dateDropShadow")->isChecked());
    EXPECT_EQ(calls, QStringList{QStringLiteral("updateMenuBarItems")});
}

TEST_F(prefsDateItemPane, BoxesStoreTheirSettings) {
    struct Case {
        const char* box;
        // A pointer to member lets one loop read and check each box's own settings field.
        bool TalvorDateSettings::*setting;
        QString key;
        bool remakesItems;
    };
    const Case cases[] = {
        {"showMoon", &TalvorDateSettings::showMoon, keys::TalvorCalMoonPref, true},
        {"southernHemisphere", &TalvorDateSettings::isSouthernHemisphere,
         keys::TalvorCalMoonHemPref, false},
        {"moonToolTip", &TalvorDateSettings::showMoonToolTip, keys::TalvorCalMoonToolTipPref,
         false},
        {"showDate", &TalvorDateSettings::showDateInMenu, keys::TalvorCalDateInMenuPref, false},
        {"enableMenuExtra", &TalvorDateSettings::showDateMenu, keys::TalvorShowDateMenuPref, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        auto pane = make(dateItemTable());
        // Calls from earlier cases are cleared, so the check sees only this click.
        calls.clear();
        const bool before = dateSettings.*c.setting;
        child<QAbstractButton>(*pane, c.box)->click();
        EXPECT_EQ(dateSettings.*c.setting, !before);
        // The stored value is the toggled state as 0 or 1, e.g. a box that starts false stores 1.
        EXPECT_EQ(store().integerValue(c.key), before ? 0 : 1);
        EXPECT_TRUE(takePosted().contains(keys::TalvorMenuBarDatePrefsChangeNotification));
        // Only the moon and enable boxes rebuild the menu bar items through the delegate.
        EXPECT_EQ(calls, c.remakesItems ? QStringList{QStringLiteral("updateMenuBarItems")}
                                        : QStringList());
    }
}

TEST_F(prefsDateItemPane, CompositeEntriesOfTheListRenderInThePopUp) {
    auto pane = make(dateItemTable());
    auto* format = child<QComboBox>(*pane, "format");
    // A list entry made of several pieces is rendered piece by piece, e.g. "EEEE$*&, $*&d$*&"
    // shows "Friday, 15".
    const int composite = format->findData(QStringLiteral("EEEE$*&, $*&d$*&"));
    ASSERT_GE(composite, 0);
    EXPECT_EQ(format->itemText(composite), QStringLiteral("Friday, 15"));
    EXPECT_EQ(format->currentData().toString(), QStringLiteral("EEE dd MMM"));
}

}  // namespace
}  // namespace talvor
