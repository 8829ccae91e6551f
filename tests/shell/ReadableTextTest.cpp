// Every text of the strip, the time menu, the settings window and both calendars stays
// readable in the light and the dark look: each against the pixels it is drawn on.

#include "alarms/AlarmMenuController.h"
#include "alarms/AlarmSetPreController.h"
#include "alarms/StatusView.h"
#include "alarms/StopWatch.h"
#include "alarms/UserNotificationCenter.h"
#include "calendar/AppleCal.h"
#include "calendar/CalendarBackEnd.h"
#include "calendarui/CalWindow.h"
#include "calendarui/MinnowCalendarController.h"
#include "calendarui/myCalView.h"
#include "calendarui/ztCalendarController.h"
#include "foundation/ColorExtras.h"
#include "foundation/TalvorFilePaths.h"
#include "platform/ColorContrast.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/MenuMirror.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusBarPanel.h"
#include "prefs/SwitchLightDarkPane.h"
#include "services/AppleInterfaceStyle.h"
#include "services/HotKeyField.h"
#include "services/SystemEventNames.h"
#include "shell/SettingsWindowHost.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScreens.h"
#include "support/FakeSystemEvents.h"
#include "support/ShellHarness.h"
#include "support/TextContrast.h"
#include "widgets/NamedColors.h"
#include "world/TalvorLocationWinCtrl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace talvor {
namespace {

// 2025-03-10 09:30 UTC, a Monday with two events.
const Date kNow =
    Date::fromQDateTime(QDateTime(QDate(2025, 3, 10), QTime(9, 30), QTimeZone::utc()));

// The desktop's look: at the start, or chosen in the Light/Dark pane once the window is open.
enum class Look { light, dark, darkChosenLater };

const char* nameOf(Look look) {
    switch (look) {
        case Look::light:
            return "light";
        case Look::dark:
            return "dark";
        case Look::darkChosenLater:
            return "dark chosen later";
    }
    return "";
}

platform::StoreOccurrence occurrence(const char* calendar, const char* title, int fromHour,
                                     int toHour) {
    platform::StoreOccurrence o;
    o.eventId = QString::fromLatin1(title);
    o.calendarId = QString::fromLatin1(calendar);
    o.title = QString::fromLatin1(title);
    o.start = kNow.addingTimeInterval((fromHour - 9.5) * 3600);
    o.end = kNow.addingTimeInterval((toHour - 9.5) * 3600);
    return o;
}

class NoMoon : public ztCalendarMenuExtra {
  public:
    QImage mooonImage(Date) override { return {}; }
    QString addNextMoons(const std::optional<QString>&, Date) override {
        return QStringLiteral("Next Full Moon: Fri 14 Mar 2025");
    }
    void showMenubarCalendarPrefs() override {}
};

class ReadableText : public ::testing::TestWithParam<Look> {
  protected:
    ReadableText() {
        const bool darkDesktop = GetParam() == Look::dark;
        auto source = std::make_unique<test::FakeAppearanceSource>(darkDesktop);
        appearance = std::make_unique<AppearanceService>(
            std::move(source), std::make_unique<test::FakeAppearanceSetter>());
        AppearanceService::setShared(appearance.get());
        // Calendars of colours white day numbers read on: the user's, not the look's.
        store.calendarList = {
            {"work", "Work", platform::StoreCalendar::Type::Local, QColor(0xC2, 0x18, 0x5B), true},
            {"home", "Home", platform::StoreCalendar::Type::Local, QColor(0x15, 0x65, 0xC0), true}};
        store.occurrences = {occurrence("work", "Design review", 14, 15),
                             occurrence("home", "Dinner with Anna", 19, 21)};
        store.setDefaults(&defaults);
        platform::CalendarStore::setAuthorizationStatus(defaults,
                                                        platform::CalendarAccess::Authorized);
        AppleCal::setSharedInterface(&apple);
        CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &apple);
    }
    ~ReadableText() override {
        CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);
        AppleCal::setSharedInterface(nullptr);
        platform::CalendarStore::setConsentPrompt(nullptr);
        harness.reset();
        AppearanceService::setShared(nullptr);
    }

    // What the user does to go dark after the start: Manual in the Light/Dark pane, then Dark.
    void chooseDarkLater() {
        if (GetParam() != Look::darkChosenLater) {
            return;
        }
        SettingsWindowHost& settings = harness->delegate->settingsWindow();
        if (settings.returnViewControllerName() != QStringLiteral("SwitchLightDarkVC")) {
            settings.doOnMain(PaneTag::lightDark);
        }
        auto* pane = dynamic_cast<SwitchLightDarkPane*>(settings.viewCtrl());
        ASSERT_NE(pane, nullptr);
        pane->controller()->switchAppearanceAt(1);
        pane->controller()->switchSelectedApperanceMode(1);
        platform::DistributedNotificationCenter::defaultCenter().flush();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ASSERT_TRUE(appearance->isDark());
    }

    // Every text of `window` reads on what it is drawn on, those named among them.
    static void expectReadable(QWidget& window, const QStringList& named,
                               const std::vector<QColor>& exempt = {}) {
        expectAllRead(test::drawnTexts(window, exempt), named);
    }
    static void expectAllRead(const std::vector<test::DrawnText>& texts, const QStringList& named) {
        for (const QString& name : named) {
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                    [&](const auto& t) { return t.text.contains(name); }))
                << "not seen: " << name.toStdString();
        }
        const QStringList unreadable = test::unreadable(texts);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
    }

    // The same for a window of its own, on the background its top level is filled with. The
    // arrows' glyphs fill their boxes, which leaves no background to measure them on.
    static void expectReadableWindow(QWidget& window, const QStringList& named,
                                     const std::vector<QColor>& exempt = {}) {
        std::vector<test::DrawnText> texts =
            test::drawnTexts(window, exempt, window.palette().color(QPalette::Window));
        std::erase_if(texts, [](const test::DrawnText& t) {
            return t.text == QStringLiteral("\u25B2") || t.text == QStringLiteral("\u25BC");
        });
        expectAllRead(texts, named);
    }

    std::unique_ptr<AppearanceService> appearance;
    std::optional<test::ShellHarness> harness{std::in_place, kNow};
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    test::FakeCalendarStore store;
    AppleCal apple{&store};
    test::FakeScreens screens;
};

using shellReadableText = ReadableText;

TEST_P(shellReadableText, TheStrip) {
    // The mini calendar of this test's clock, gone with its delegate.
    MinnowCalendarController mini(harness->clock_, defaults, screens);
    MinnowCalendarController::setSharedInstance(&mini);
    const auto quitFirst = qScopeGuard([this] {
        harness.reset();
        MinnowCalendarController::setSharedInstance(nullptr);
    });
    harness->launch();
    platform::MemoryPreferenceStore panelStore;
    platform::StatusBarPanel strip(harness->bar_,
                                   {platform::StatusBarPanel::Mode::Floating, &panelStore});
    chooseDarkLater();
    harness->scheduler_.advanceBy(1);  // the next tick's titles
    expectReadable(strip, {QStringLiteral("09:30:01"), QStringLiteral("Mon 10 Mar")});

    // The items drawn in code read as the titles do: the alarm item's dial, shown once an
    // alarm is set, and the mini calendar's day. Their ink is the pixel farthest from the
    // bar's colour within the item.
    StatusView& alarms = AlarmMenuController::mainMenuController().statusView();
    alarms.setShown(true);
    alarms.setAngleEnd(0, 15);
    defaults.setBool(true, QStringLiteral("showMinnowCal"));
    harness->delegate->calendars().updateMinnowItem();
    QCoreApplication::processEvents();
    const QImage shot = strip.grab().toImage();
    for (const auto& [name, item] :
         {std::pair{"the alarm item", alarms.statusItem()},
          std::pair{"the mini calendar item", harness->delegate->calendars().minnowItem()}}) {
        SCOPED_TRACE(name);
        ASSERT_NE(item, nullptr);
        const QRect box = strip.itemRect(item.get()).toAlignedRect();
        ASSERT_FALSE(box.isEmpty());
        const QColor bar = shot.pixelColor(box.left() + 1, box.top() + 1);
        double best = 1.0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                best = std::max(best, platform::contrastRatio(shot.pixelColor(x, y), bar));
            }
        }
        EXPECT_GE(best, 4.5) << "on the bar " << bar.name().toStdString();
    }
}

TEST_P(shellReadableText, TheTimeMenuWithAWorldClock) {
    // A place in the time menu, in the location colour of a first start.
    const QVariantList oslo{QString(),
                            QStringLiteral("Oslo"),
                            QString(),
                            QStringLiteral("Norway"),
                            QStringLiteral("Europe/Oslo"),
                            QStringLiteral("1"),
                            QString(),
                            QString(),
                            QString(),
                            QString(),
                            true};
    ASSERT_TRUE(TalvorFilePaths::TalvorSaveLocationTable(LocationTable{QVariant(oslo)}));
    AppDelegate& app = harness->launch();
    chooseDarkLater();
    platform::MenuMirror mirror(app.statusItems().TalvorTime()->menu());
    mirror.menu()->ensurePolished();
    mirror.menu()->adjustSize();
    expectReadable(*mirror.menu(), {QStringLiteral("Oslo"), QStringLiteral("Quit Talvor")});
}

TEST_P(shellReadableText, TheSettingsWindow) {
    SettingsWindowHost& settings = harness->launch().settingsWindow();
    settings.doOnMain(PaneTag::lightDark);
    chooseDarkLater();
    {
        SCOPED_TRACE("the Light/Dark pane");
        expectReadable(*settings.window(),
                       {QStringLiteral("Light/Dark Mode"), QStringLiteral("Time"),
                        QStringLiteral("Custom times")});
    }
    settings.doOnMain(PaneTag::general);
    {
        SCOPED_TRACE("the General pane");
        expectReadable(*settings.window(),
                       {QStringLiteral("General"), QStringLiteral("Start Talvor")});
    }
    // The panes a first start points to: the items' font fields show the font in the item's
    // colour where that reads; the warning of a computer without a user service manager is
    // in a red that reads in either look.
    DesktopUserNotificationCenter withoutManager(harness->scheduler_,
                                                 [](const UserNotification&) {});
    struct AsDefault {
        explicit AsDefault(UserNotificationCenter& centre) {
            UserNotificationCenter::setDefaultUserNotificationCenter(&centre);
        }
        ~AsDefault() { UserNotificationCenter::setDefaultUserNotificationCenter(nullptr); }
        AsDefault(const AsDefault&) = delete;
        AsDefault& operator=(const AsDefault&) = delete;
    } const asDefault(withoutManager);
    // The default alarm sound where the sound library's load puts it: a missing one is said
    // in a note above the pane's last lines.
    const QString ping = AlarmSetPreController::defaultSoundPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ping).path()));
    ASSERT_TRUE(QFile(ping).open(QIODevice::WriteOnly));
    for (const auto& [tag, name, shown] :
         {std::tuple{PaneTag::timeMenu, "the Time Menu pane", "Font:"},
          std::tuple{PaneTag::menuItems, "the Menu Items pane", "Font:"},
          std::tuple{PaneTag::createAlarm, "the Create Alarm pane", "Alarms ring only while"}}) {
        settings.doOnMain(tag);
        SCOPED_TRACE(name);
        // An empty field's hint (the separator's, the IP address's) is a hint, in the look's
        // own placeholder grey.
        expectReadable(*settings.window(), {QString::fromLatin1(shown)},
                       {settings.window()->palette().color(QPalette::PlaceholderText)});
    }
    // The sound well's instruction.
    settings.doOnMain(PaneTag::take5);
    {
        SCOPED_TRACE("the Take 5 pane");
        expectReadable(*settings.window(), {QStringLiteral("Drop sound files here")},
                       {settings.window()->palette().color(QPalette::PlaceholderText)});
    }
    // Its links keep their own blue only where it reads.
    settings.doOnMain(PaneTag::about);
    SCOPED_TRACE("the About pane");
    expectReadable(*settings.window(), {QStringLiteral("larkspindle.com")});
}

TEST_P(shellReadableText, TheMiniCalendarWithADayShown) {
    harness->launch();
    MinnowCalendarController mini(harness->clock_, defaults, screens);
    QCoreApplication::processEvents();
    const CalMonthPtr march = mini.calWindow()->monthViews().front()->currMonth();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("DaySelectedNotitifcation"),
                                                       platform::senderObject(march.get()),
                                                       {{QStringLiteral("SelectedDay"), 10}});
    QCoreApplication::processEvents();  // the day view, made in the look of the start
    chooseDarkLater();
    QCoreApplication::processEvents();
    // The days of the months around are inactive, greyed.
    expectReadable(
        *mini.window(),
        {QStringLiteral("March 2025"), QStringLiteral("W"), QStringLiteral("Design review")},
        {NamedColors::grayColor()});
}

TEST_P(shellReadableText, TheBigCalendar) {
    harness->launch();
    NoMoon moon;
    ztCalendarController big(harness->clock_, defaults, screens);
    big.setMenuExtra(&moon);
    big.showCalBGImg();
    chooseDarkLater();
    // Today's number is in the calendar's own colour (red unless chosen otherwise), the same
    // in either look.
    expectReadable(*big.window(), {QStringLiteral("Mar 2025"), QStringLiteral("Wed")},
                   {QColor(Qt::red)});
}

// Windows that drew their own colours: the stopwatch's digits (also with the black earlier
// versions stored for everyone), the locations' striped rows and a recorded hot key.
TEST_P(shellReadableText, TheStopwatchTheLocationsAndAHotKey) {
    harness->launch();
    chooseDarkLater();
    for (const bool blackStored : {false, true}) {
        SCOPED_TRACE(blackStored ? "black stored" : "no colour stored");
        if (blackStored) {
            UserDefaultsExtras::setColor(defaults, QColor(Qt::black),
                                         QStringLiteral("swTextColor"));
        }
        StopWatchWinController stopwatch;
        stopwatch.show();
        QCoreApplication::processEvents();
        expectReadableWindow(stopwatch, {QStringLiteral("00:")});
    }
    {
        SCOPED_TRACE("the locations");
        LocationTable table;
        for (const char* city : {"Paris", "Tokyo", "Lima"}) {
            table.append(
                QVariant(QVariantList{QString(), QString::fromLatin1(city), QString(),
                                      QStringLiteral("Land"), QStringLiteral("UTC"), 0.0, QString(),
                                      QString(), QString(), QString(), false, false}));
        }
        ASSERT_TRUE(TalvorFilePaths::TalvorSaveLocationTable(table));
        TalvorLocationWinCtrl::Ports ports;
        ports.clock = &harness->clock_;
        TalvorLocationWinCtrl locations(ports);
        locations.showWindow();
        QCoreApplication::processEvents();
        // The search field's hint is a hint, in the look's own placeholder grey.
        expectReadableWindow(*locations.window(), {QStringLiteral("Tokyo"), QStringLiteral("Lima")},
                             {locations.window()->palette().color(QPalette::PlaceholderText)});
    }
    SCOPED_TRACE("a hot key");
    QWidget holder;
    auto* field = new HotKeyField(&holder);
    field->setKeyCode(17, platform::ControlKeyMask | platform::AlternateKeyMask);  // T
    field->resize(160, 24);
    holder.resize(200, 40);
    holder.show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(field->displayString().isEmpty());
    expectReadable(holder, {field->displayString()});
}

INSTANTIATE_TEST_SUITE_P(Looks, shellReadableText,
                         ::testing::Values(Look::light, Look::dark, Look::darkChosenLater),
                         [](const ::testing::TestParamInfo<Look>& look) {
                             std::string name = nameOf(look.param);
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

}  // namespace
}  // namespace talvor
