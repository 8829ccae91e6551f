/*
 * Drives the time-zone preferences pane through its buttons and pop-ups and checks what it asks of
 * the outside world: zones requested from the fake setter, programs started by the fake launcher,
 * and pages handed to the delegate's openURL hook, which appends them to `opened`. The fixture
 * builds a zone tree of empty files in a temporary directory and installs its fakes as the shared
 * clock, setter and launcher before any pane is made. It clears them again in its destructor.
 * Setter answers are delivered by hand with setter.answer, so a test can look at the pane between
 * the request and the reply. The last test checks openSystemSettings alone, with a launcher it
 * installs and removes per case.
 */
#include "platform/Clock.h"
#include "prefs/TalvorSetTimeZoneViewCtrl.h"
#include "support/BuiltManual.h"
#include "support/FakeClock.h"
#include "support/FakeSystemEvents.h"
#include "support/FakeTimeZoneSetter.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using Failure = platform::TimeZoneFailure;
using Kind = platform::TimeZoneFailure::Kind;

// Bare program names are what launcher.installed takes, while recorded launches carry the full
// path built by bin.
const QString kGnome = QStringLiteral("gnome-control-center");
const QString kKde = QStringLiteral("systemsettings");
const QString kXfce = QStringLiteral("xfce4-datetime-settings");

// Builds the path a launch is expected under; for example, bin(kKde) gives
// "/usr/bin/systemsettings".
QString bin(const QString& program) {
    return QStringLiteral("/usr/bin/") + program;
}

// A small zone database, a clock in Paris, a setter, a launcher and a delegate that record
// what the pane asks for.
class TimeZonePane : public ::testing::Test {
  protected:
    // Writes one empty file per id, after making the parent folders, so
    // "America/Argentina/Buenos_Aires" lands in America/Argentina. These five ids are the whole
    // zone database every pane in these tests is given.
    TimeZonePane() {
        for (const char* id : {"Europe/Paris", "Europe/Berlin", "America/New_York",
                               "America/Argentina/Buenos_Aires", "Etc/UTC"}) {
            const QString path = zoneDir.filePath(QLatin1String(id));
            QDir().mkpath(QFileInfo(path).path());
            QFile(path).open(QIODevice::WriteOnly);
        }
        // Made shared here, so every pane created later in a test finds the fakes.
        platform::Clock::setShared(&clock);
        platform::TimeZoneSetter::setShared(&setter);
        platform::ProcessLauncher::setShared(&launcher);
        // Records each URL as text and reports success, so tests compare `opened` with expected
        // page strings.
        delegate.openURL = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
    }
    // Clears the shared pointers in reverse order of installing, before the members they point to
    // are destroyed after this body.
    ~TimeZonePane() override {
        platform::ProcessLauncher::setShared(nullptr);
        platform::TimeZoneSetter::setShared(nullptr);
        platform::Clock::setShared(nullptr);
    }

    // EXPECT_NE is used rather than an ASSERT because gtest's ASSERT macros cannot sit in a
    // function that returns a value.
    std::unique_ptr<TalvorSetTimeZoneViewCtrl> makePane() {
        auto pane = std::make_unique<TalvorSetTimeZoneViewCtrl>(
            QStringLiteral("PrefsSetTimeZone"), delegate, ZoneInfoTree(zoneDir.path()));
        EXPECT_NE(pane->view(), nullptr);
        return pane;
    }
    // Finds a push button in the pane's view by object name; the name is streamed into the failure
    // message so a missing button is identified.
    QPushButton* button(TalvorSetTimeZoneViewCtrl& pane, const char* name) {
        auto* b = pane.view()->findChild<QPushButton*>(QLatin1String(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    // Joins each launch's program and arguments with spaces, giving strings such as
    // "/usr/bin/gnome-control-center datetime".
    QStringList launched() const {
        QStringList out;
        for (const auto& l : launcher.launches) {
            out << (QStringList{l.program} + l.arguments).join(QLatin1Char(' '));
        }
        return out;
    }

    QTemporaryDir zoneDir;
    // Starts at reference time 0 in Europe/Paris, which is why a fresh pane selects Europe/Paris
    // and the set-zone button requests it.
    test::FakeClock clock{Date::fromReference(0), QTimeZone("Europe/Paris")};
    test::FakeTimeZoneSetter setter;
    test::FakeProcessLauncher launcher;
    PaneDelegate delegate;
    QStringList opened;
};

using prefsTimeZonePane = TimeZonePane;

TEST_F(prefsTimeZonePane, EachButtonAsksForItsOwnThing) {
    // Keeps a built manual in place for the whole loop, so the help button's expected page comes
    // from ScopedBuiltManual::page.
    const test::ScopedBuiltManual manual;
    // Button -> zone requested, program started, page opened.
    struct Case {
        const char* button;
        QStringList requested;
        QStringList launched;
        QStringList opened;
    };
    const Case cases[] = {
        {"setZoneButton", {QStringLiteral("Europe/Paris")}, {}, {}},
        {"timeZoneButton", {}, {bin(kGnome) + QStringLiteral(" datetime")}, {}},
        {"regionButton", {}, {bin(kGnome) + QStringLiteral(" region")}, {}},
        {"mapButton", {}, {}, {TalvorSetTimeZoneViewCtrl::timeZoneMapPage().toString()}},
        {"helpButton",
         {},
         {},
         {test::ScopedBuiltManual::page(QStringLiteral("pane-set-timezone"))}},
        {"versionButton", {}, {}, {PaneLinks::changeLogPage().toString()}},
    };
    // With all three tools installed, both settings buttons start the GNOME tool, each with its
    // own page argument.
    launcher.installed = QStringList{kGnome, kKde, kXfce};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The records are cleared and a new pane is made per case, so each button's click is
        // judged alone.
        setter.requests.clear();
        launcher.launches.clear();
        opened.clear();
        const auto pane = makePane();
        button(*pane, c.button)->click();
        EXPECT_EQ(setter.requests, c.requested);
        EXPECT_EQ(launched(), c.launched);
        EXPECT_EQ(opened, c.opened);
    }
}

// Without the desktop's settings tools the buttons say so in the pane, and how to go on.
TEST_F(prefsTimeZonePane, WithoutADesktopSettingsToolTheButtonsSaySo) {
    struct Case {
        const char* button;
        QStringList installed;
        const char* said;  // in the status line; empty: nothing
    };
    // A missing tool yields a status naming what is missing. With only the KDE tool, or only the
    // GNOME tool, installed, the click leaves the status empty.
    const Case cases[] = {
        {"timeZoneButton", {}, "no date and time settings"},
        {"regionButton", {}, "no region and language settings"},
        {"timeZoneButton", {kKde}, ""},
        {"regionButton", {kGnome}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Each case sets its own tool list before making its pane, overriding the fixture's
        // default.
        launcher.installed = c.installed;
        const auto pane = makePane();
        button(*pane, c.button)->click();
        const QString status = pane->statusField()->text();
        if (*c.said == 0) {
            EXPECT_TRUE(status.isEmpty()) << status.toStdString();
        } else {
            EXPECT_TRUE(status.contains(QString::fromLatin1(c.said))) << status.toStdString();
            // Every refusal also points to GNOME Settings as the way on.
            EXPECT_TRUE(status.contains(QStringLiteral("GNOME Settings")));
        }
    }
}

TEST_F(prefsTimeZonePane, ListsStartAtTheClocksZoneAndTheChosenZoneIsRequested) {
    const auto pane = makePane();
    // The region and zone pop-ups open on the fake clock's zone, Europe/Paris.
    EXPECT_EQ(pane->regionPopUp()->currentText(), QStringLiteral("Europe"));
    EXPECT_EQ(pane->selectedZone(), QStringLiteral("Europe/Paris"));
    EXPECT_EQ(pane->currentZoneField()->text(), QStringLiteral("Current time zone: Europe/Paris"));

    // A region's zones replace the last region's; sub-folder zones keep their full id.
    pane->regionPopUp()->setCurrentText(QStringLiteral("America"));
    // Titles read underscores as blanks and put a sub-folder in brackets after the city; Buenos
    // Aires is listed first, then New York.
    QStringList titles;
    for (int i = 0; i < pane->zonePopUp()->count(); ++i) {
        titles << pane->zonePopUp()->itemText(i);
    }
    EXPECT_EQ(titles, QStringList({QStringLiteral("Buenos Aires (Argentina)"),
                                   QStringLiteral("New York")}));
    // Index 0 is Buenos Aires, so the request must carry the full id with its Argentina folder and
    // underscores.
    pane->zonePopUp()->setCurrentIndex(0);
    pane->setZoneButton()->click();
    EXPECT_EQ(setter.requests, QStringList{QStringLiteral("America/Argentina/Buenos_Aires")});
    // Names read with blanks, requested by their ids.
    EXPECT_EQ(pane->statusField()->text(),
              QStringLiteral("Setting the time zone to America/Argentina/Buenos Aires…"));
    // answer() with no failure delivers success to the one pending request and returns true
    // because there was one.
    ASSERT_TRUE(setter.answer());
    EXPECT_EQ(pane->statusField()->text(),
              QStringLiteral("The time zone is now America/Argentina/Buenos Aires."));

    // "Etc" reads as "GMT" in the list and is requested by its real id.
    EXPECT_TRUE(pane->selectZone(QStringLiteral("Etc/UTC")));
    EXPECT_EQ(pane->regionPopUp()->currentText(), QStringLiteral("GMT"));
    // Ids not in the tree are refused: Mars/Olympus is absent, and so is bare "UTC", even though
    // Etc/UTC exists.
    EXPECT_FALSE(pane->selectZone(QStringLiteral("Mars/Olympus")));
    EXPECT_FALSE(pane->selectZone(QStringLiteral("UTC")));
}

TEST_F(prefsTimeZonePane, ZoneChangedElsewhereShowsAtOnce) {
    const auto pane = makePane();
    // The change is made on the clock after the pane exists, with no call on the pane, and the
    // field follows with the underscore read as a blank.
    clock.setZone(QTimeZone("America/New_York"));
    EXPECT_EQ(pane->currentZoneField()->text(),
              QStringLiteral("Current time zone: America/New York"));
}

TEST_F(prefsTimeZonePane, AClockZoneOutsideTheDatabaseStillLeavesAUsableList) {
    // QTimeZone::utc() reports "UTC", which is not an id in the tree, so the pane falls back to
    // the first region and still keeps a zone and an enabled button.
    clock.setZone(QTimeZone::utc());
    const auto pane = makePane();
    EXPECT_EQ(pane->regionPopUp()->currentIndex(), 0);
    EXPECT_TRUE(pane->selectedZone().has_value());
    EXPECT_TRUE(pane->setZoneButton()->isEnabled());
}

TEST_F(prefsTimeZonePane, AnEmptyZoneDatabaseAsksForNothing) {
    // A folder that does not exist gives a tree without zones.
    TalvorSetTimeZoneViewCtrl pane(QStringLiteral("PrefsSetTimeZone"), delegate,
                                   ZoneInfoTree(zoneDir.filePath(QStringLiteral("missing"))));
    ASSERT_NE(pane.view(), nullptr);
    EXPECT_FALSE(pane.setZoneButton()->isEnabled());
    // setTimeZone is called directly, past the disabled button, and must still send nothing.
    pane.setTimeZone();
    EXPECT_TRUE(setter.requests.isEmpty());
}

TEST_F(prefsTimeZonePane, TheSystemsAnswerIsShownAndTheButtonWaitsForIt) {
    // Answer -> status line.
    const std::pair<std::optional<Failure>, QString> cases[] = {
        {std::nullopt, QStringLiteral("The time zone is now Europe/Paris.")},
        {Failure{Kind::NotAuthorized, QStringLiteral("Access denied")},
         QStringLiteral("You are not allowed to change the time zone of this computer.")},
        {Failure{Kind::UnknownZone, {}},
         QStringLiteral("The system does not know this time zone.")},
        {Failure{Kind::NoService, {}},
         QStringLiteral("The time zone cannot be set: the system's date and time service is not "
                        "available.")},
        {Failure{Kind::Other, QStringLiteral("Timeout")},
         QStringLiteral("The time zone could not be set.")},
    };
    // A new pane per case. While a request is pending, the button is off, so a second click adds
    // nothing; the reply turns it on again.
    for (const auto& [failure, status] : cases) {
        SCOPED_TRACE(status.toStdString());
        const auto pane = makePane();
        pane->setZoneButton()->click();
        EXPECT_FALSE(pane->setZoneButton()->isEnabled());
        pane->setZoneButton()->click();  // disabled: no second request
        // setter.pending is not cleared between cases; it holds one entry here because each
        // earlier request was answered.
        EXPECT_EQ(setter.pending.size(), 1u);
        ASSERT_TRUE(setter.answer(failure));
        EXPECT_EQ(pane->statusField()->text(), status);
        EXPECT_TRUE(pane->setZoneButton()->isEnabled());
    }
}

TEST_F(prefsTimeZonePane, AnAnswerAfterThePaneWentIsDropped) {
    // The temporary pane is destroyed at the end of this statement, leaving its request pending.
    // The later reply is then expected to be dropped rather than reach it.
    makePane()->setTimeZone();
    ASSERT_EQ(setter.pending.size(), 1u);
    EXPECT_TRUE(setter.answer(Failure{Kind::NotAuthorized, {}}));
}

// Tools are tried among those installed in the order GNOME, KDE, Xfce, and the search stops at the
// first that starts. Tools that fail to start still count as tried, and exactly one log line
// appears only when none starts.
TEST(prefsSystemSettings, FirstInstalledToolThatStartsWinsAndNoneIsSilent) {
    // Installed, not starting -> started (last one wins), and whether anything started.
    struct Case {
        QStringList installed;
        QStringList failing;
        QStringList tried;
        bool opened;
    };
    // For example, with {GNOME, Xfce} and GNOME failing, both are tried and Xfce opens; with GNOME
    // alone failing, there is one try, the result is false and one line is logged.
    const Case cases[] = {
        {{kGnome, kKde, kXfce}, {}, {bin(kGnome)}, true},
        {{kKde, kXfce}, {}, {bin(kKde)}, true},
        {{kXfce}, {}, {bin(kXfce)}, true},
        {{kGnome, kXfce}, {bin(kGnome)}, {bin(kGnome), bin(kXfce)}, true},
        {{kGnome}, {bin(kGnome)}, {bin(kGnome)}, false},
        {{}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed.join(QLatin1Char(',')).toStdString());
        // A local launcher per case, rather than the fixture's, since this test has no fixture.
        test::FakeProcessLauncher launcher;
        launcher.installed = c.installed;
        launcher.failing = c.failing;
        platform::ProcessLauncher::setShared(&launcher);
        test::LogCapture log;
        EXPECT_EQ(openSystemSettings(TalvorSetTimeZoneViewCtrl::dateTimeSettings()), c.opened);
        // Unset right after the call, before the local launcher goes out of scope at the end of
        // the iteration.
        platform::ProcessLauncher::setShared(nullptr);
        QStringList tried;
        for (const auto& l : launcher.launches) {
            tried << l.program;
        }
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(log.lines().size(), c.opened ? 0 : 1);
    }
}

}  // namespace
}  // namespace talvor
