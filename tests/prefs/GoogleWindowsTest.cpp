// The Google Calendar parts of the windows against a Google of the test's own on 127.0.0.1:
// the mini calendar pane's Google tab (signing in and out, the account, the calendars, the
// back end choice) and the mini calendar's Google paths (restoring the sign-in, its months,
// the reload button, the quick add's sign-in prompt). Every test ends by searching the
// captured log for each token and secret handed out.
#include "calendar/AppleCal.h"
#include "calendar/CalMonth.h"
#include "calendar/CalendarBackEnd.h"
#include "calendar/GCalender.h"
#include "calendarui/CalWindow.h"
#include "calendarui/ColorPickerController.h"
#include "calendarui/CreateEventController.h"
#include "calendarui/MinnowCalendarController.h"
#include "foundation/CalendarExtras.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WebClient.h"
#include "prefs/MenuCalendarPrefs.h"
#include "prefs/TCalendarPrefs.h"
#include "services/HotKeyManager.h"
#include "support/FakeBrowserOpener.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeClock.h"
#include "support/FakeGoogleServer.h"
#include "support/FakeHotKeyBackend.h"
#include "support/FakePasteboard.h"
#include "support/FakeReachabilityProbe.h"
#include "support/FakeScreens.h"
#include "support/FakeSecretStore.h"
#include "support/ScopedMachineZone.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"
#include "widgets/ProgressController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using namespace std::chrono_literals;
using test::FakeGoogleServer;

// Builds a Date from wall-clock fields in Europe/Berlin, the zone the machine and the fake clock
// are set to, so the tests' dates read as the windows show them. Hour and minute default to
// midnight. For example, berlin(2026, 12, 10, 9, 0) is 09:00 Berlin time, which is 08:00 UTC in
// December.
Date berlin(int y, int m, int d, int h = 0, int min = 0) {
    return Date::fromQDateTime(
        QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
}

// One calendar-list entry as the test's Google serves it. Every entry gets the same background
// colour and the owner access role. `selected` is Google's own "shown" flag, and the pane's check
// box starts from it: "Home" is served unselected and appears unchecked.
QJsonObject calendar(const char* id, const char* summary, bool selected) {
    return {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("summary"), QLatin1String(summary)},
            {QStringLiteral("backgroundColor"), QStringLiteral("#9fe1e7")},
            {QStringLiteral("selected"), selected},
            {QStringLiteral("accessRole"), QStringLiteral("owner")}};
}

// A confirmed event whose start and end are dateTime strings carrying an offset, so no all-day
// form is built here.
QJsonObject timedEvent(const char* id, const char* summary, const char* start, const char* end) {
    return {
        {QStringLiteral("id"), QLatin1String(id)},
        {QStringLiteral("summary"), QLatin1String(summary)},
        {QStringLiteral("status"), QStringLiteral("confirmed")},
        {QStringLiteral("start"), QJsonObject{{QStringLiteral("dateTime"), QLatin1String(start)}}},
        {QStringLiteral("end"), QJsonObject{{QStringLiteral("dateTime"), QLatin1String(end)}}}};
}

// Each test gets fresh fakes. The constructor installs them as the process-wide shared instances,
// and the destructor takes every one down again before checking the log, so nothing leaks into the
// next test.
class GoogleWindows : public ::testing::Test {
  protected:
    // The defaults sit over the memory domain's store, so what the windows write can be read back
    // through `defaults` and also straight from `domain.store()`.
    GoogleWindows() : defaults(domain.store()) {
        platform::UserDefaults::setStandard(&defaults);
        platform::Clock::setShared(&clock);
        HotKeyManager::setSharedManager(&hotKeys);
        AppleCal::setSharedInterface(&apple);
        // Clears sources registered by an earlier test, so calendars listed there do not show up
        // here.
        CalSource::resetRegistryForTesting();
        // When the back end opens the sign-in address, the fake browser plays the user agreeing.
        // With `userAnswers` false the sign-in waits until it times out, is cancelled, or the test
        // calls userAgrees itself with an address it got another way.
        browser.browse = [this](const QUrl& url) {
            if (userAnswers) {
                userAgrees(url);
            }
        };
        // A working back end exists from the start; tests that need another timeout or other
        // services replace it.
        makeBackEnd(kSignInTimeout);
        // Records only the two notices the windows send after listing or changing calendars, from
        // any sender; takeNotices drains them. The observation lives in `heard` for as long as the
        // fixture does.
        heard = platform::NotificationCenter::defaultCenter().addObserver(
            QString(), QVariant(), [this](const platform::Notification& n) {
                if (n.name == QLatin1String("CalendarsLoaded") ||
                    n.name == QLatin1String("loadCalendarEvents")) {
                    notices << n.name;
                }
            });
        // The served account has two calendars, "Work" shown and "Home" not, and one event on
        // Work: 11 December 2026, 10:00 to 11:00 at +01:00. That is the day after the fake clock's
        // 10 December, so it falls in the month the mini calendar opens on.
        server.addCalendar(calendar("work@example.org", "Work", true));
        server.addCalendar(calendar("home@example.org", "Home", false));
        server.addEvent(QStringLiteral("work@example.org"),
                        timedEvent("dentist", "Dentist", "2026-12-11T10:00:00+01:00",
                                   "2026-12-11T11:00:00+01:00"));
    }
    // The windows go first, because they hold the back end they were made with. The back end is
    // uninstalled before it is destroyed, so the registry never points at a freed GCalender. The
    // shared instances are then cleared in reverse order of installation.
    ~GoogleWindows() override {
        pane.reset();
        mini.reset();
        CalendarBackEnds::install(CalendarBackEnds::Kind::Google, nullptr);
        cal.reset();
        AppleCal::setSharedInterface(nullptr);
        HotKeyManager::setSharedManager(nullptr);
        CalSource::resetRegistryForTesting();
        CalendarExtras::resetForTesting();
        platform::Clock::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
        // Runs after everything above, so it also sees whatever the teardown logged. Each secret
        // the server handed out is checked against each captured line.
        for (const QString& secret : server.secrets()) {
            for (const QString& line : log.lines()) {
                EXPECT_FALSE(line.contains(secret))
                    << "a secret in the log: " << line.toStdString();
            }
        }
    }

    // A sign-in has this long: a round trip through the test's Google takes a fraction of it,
    // also on a loaded machine under the sanitizers.
    static constexpr std::chrono::milliseconds kSignInTimeout = 15s;

    // The Google back end, installed, whose sign-ins end after `signInTimeout`.
    void makeBackEnd(std::chrono::milliseconds signInTimeout) {
        // The windows hold the back end they were made with.
        pane.reset();
        // Both windows are dropped before the back end is replaced; a window left open would keep
        // using the old one.
        mini.reset();
        // Uninstalled before `cal.reset()`, so no installed pointer outlives the GCalender it
        // names.
        CalendarBackEnds::install(CalendarBackEnds::Kind::Google, nullptr);
        cal.reset();
        GCalender::Services s = services();
        // Fixed credentials matching the test's Google, so no environment or defaults lookup
        // decides the client here.
        s.credentials = {FakeGoogleServer::kClientId, FakeGoogleServer::kClientSecret};
        s.signInTimeout = signInTimeout;
        s.storedChoices = GCalender::subscribedEventsChoice;
        // The new back end is installed only after it is fully built, so windows opened later find
        // it.
        cal = std::make_unique<GCalender>(std::move(s));
        CalendarBackEnds::install(CalendarBackEnds::Kind::Google, cal.get());
    }

    // The back end's ways out, all to the test's Google.
    GCalender::Services services() {
        GCalender::Services s;
        s.web = web.get();
        s.secrets = &secrets;
        s.browser = &browser;
        s.center = &platform::NotificationCenter::defaultCenter();
        // All endpoints share the server's base address, so every request the back end makes lands
        // on the test's Google on 127.0.0.1.
        s.endpoints = GoogleEndpoints::under(server.base());
        s.limits.maxRetries = 0;  // a scripted failure is the answer; retries are tested apart
        return s;
    }

    // The user in the browser: the authorization page redirects back to our listener.
    void userAgrees(const QUrl& url) {
        // Manual redirects make the authorization page's reply carry its Location header instead
        // of being followed. The second request then goes to that address, the back end's loopback
        // listener, and its body is what the user would see in the browser.
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* page = network.get(request);
        QObject::connect(page, &QNetworkReply::finished, page, [this, page] {
            // deleteLater rather than an immediate delete, because the reply is still emitting its
            // finished signal when this runs.
            page->deleteLater();
            const QUrl back = page->header(QNetworkRequest::LocationHeader).toUrl();
            // Without a valid Location there is no second request, so `browserPage` stays empty.
            if (back.isValid()) {
                QNetworkReply* landing = network.get(QNetworkRequest(back));
                QObject::connect(landing, &QNetworkReply::finished, landing, [this, landing] {
                    landing->deleteLater();
                    // Replaces the page, so a test that clears `browserPage` beforehand can tell a
                    // new landing from an old one.
                    browserPage = QString::fromUtf8(landing->readAll());
                });
            }
        });
    }

    // Each call makes a new pane, destroying the previous one, so the new pane reads the sign-in
    // and settings as they stand now. The probe is set before view() is first called. The
    // reference lets a caller chain straight into view().
    TCalendarPrefs& openPane() {
        pane = std::make_unique<TCalendarPrefs>(QStringLiteral("Nib"));
        pane->setReachabilityProbe(&reachability);
        pane->view();
        return *pane;
    }
    // Finds a widget by object name in the current pane. A missing widget records a non-fatal
    // failure naming the id and returns null.
    template <class W>
    W* get(const char* id) {
        W* w = pane->view()->findChild<W*>(QLatin1String(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    QString status() { return get<QLabel>("loginStatus")->text(); }
    QString button() { return get<QPushButton>("googleLoginLogoutButton")->text(); }
    // Column 1 holds each calendar's name, in the order listed; column 0 holds its check box.
    QStringList rows() {
        QStringList out;
        auto* table = get<QTableWidget>("personalTable");
        for (int r = 0; r < table->rowCount(); ++r) {
            out << table->item(r, 1)->text();
        }
        return out;
    }
    // Signs in through the back end alone, with no pane. With `userAnswers` still true, the fake
    // browser agrees. The result is false both when the sign-in fails and when no answer comes
    // within 10 seconds, because `ok` then keeps its initial value.
    bool signInDirectly() {
        bool done = false;
        bool ok = false;
        cal->loginToGoogle([&](bool success, const QString&) {
            done = true;
            ok = success;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        return ok;
    }
    QStringList takeNotices() {
        // Delivers queued notifications first, so notices posted but not yet handled are counted
        // in this batch rather than the next.
        QCoreApplication::processEvents();
        return std::exchange(notices, {});
    }

    // Members are built in declaration order. The machine zone, the XDG sandbox and the bus
    // setting come first, so everything built after them sees them; they are torn down in reverse.
    test::ScopedMachineZone machine{"Europe/Berlin", "en_US"};
    test::XdgSandbox sandbox;
    // A disabled bus address, so no code here reaches a session bus.
    test::ScopedEnvVar noBus{"DBUS_SESSION_BUS_ADDRESS", QStringLiteral("disabled:")};
    test::ScopedMemoryDomain domain{QStringLiteral("com.example.googlewindows")};
    platform::UserDefaults defaults;
    // "Now" for every test is Thursday 10 December 2026, 09:00 in Berlin.
    test::FakeClock clock{berlin(2026, 12, 10, 9, 0),
                          QTimeZone(QByteArrayLiteral("Europe/Berlin"))};
    test::LogCapture log;
    test::FakeHotKeyBackend hotKeyBackend;
    HotKeyManager hotKeys{&hotKeyBackend};
    test::FakeCalendarStore store;
    AppleCal apple{&store};
    test::FakeScreens screens;
    // Starts reachable. The "no connection" case changes it to 0, and each case resets it.
    test::FakeReachabilityProbe reachability{platform::kReachabilityReachable};
    FakeGoogleServer server;
    test::FakeSecretStore secrets{false};
    test::FakeBrowserOpener browser;
    // A separate manager for the browser's own requests, kept apart from the back end's `web`
    // client.
    QNetworkAccessManager network;  // the browser's
    std::unique_ptr<platform::WebClient> web = platform::makeWebClient();
    std::unique_ptr<GCalender> cal;
    // Read by the fake browser at each sign-in. Tests set it to false to leave the sign-in
    // unanswered.
    bool userAnswers = true;
    QString browserPage;  // what the browser showed when it came back
    platform::Observation heard;
    QStringList notices;
    // Declared after `cal`, so even in default destruction order the windows go before the back
    // end; the destructor also resets them explicitly first.
    std::unique_ptr<TCalendarPrefs> pane;
    std::unique_ptr<MinnowCalendarController> mini;
};

TEST_F(GoogleWindows, TheGoogleTabSignsInWithoutWaitingShowsTheAccountAndSignsOut) {
    openPane();
    // A fresh pane with no kept authorization starts signed out: no rows, and reload is disabled.
    EXPECT_EQ(status(), QStringLiteral("Please login to google"));
    EXPECT_EQ(button(), QStringLiteral("Google Login"));
    EXPECT_FALSE(get<QPushButton>("loadButton")->isEnabled());
    EXPECT_TRUE(rows().isEmpty());

    get<QPushButton>("googleLoginLogoutButton")->click();
    // The click returns at once; the pane says what is going on meanwhile.
    EXPECT_EQ(status(), QStringLiteral("Logging in..."));
    EXPECT_EQ(button(), QStringLiteral("Cancel"));
    // Both calendars listed is the sign of a finished sign-in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
    EXPECT_EQ(status(), FakeGoogleServer::kEmail);
    EXPECT_EQ(button(), QStringLiteral("Google Logout"));
    EXPECT_TRUE(get<QPushButton>("loadButton")->isEnabled());
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Work"), QStringLiteral("Home")}));
    // The authorization is kept in the secret store under the back end's own name, which is how a
    // later run can restore it.
    EXPECT_TRUE(secrets.items.contains(GCalender::kAuthorizationName));
    // The account decides which Google Calendar page the mini calendar opens.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("Username")), FakeGoogleServer::kEmail);
    // The sign-in records the account name and account type 2, from which googleCalendarUrl builds
    // the hosted path for the example.org domain.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("AccountType")), 2);
    EXPECT_EQ(MinnowCalendarController::googleCalendarUrl(defaults).path(),
              QStringLiteral("/calendar/hosted/example.org"));
    // Exactly these two notices, in this order: first the calendars were listed, then the months
    // are asked to reload.
    EXPECT_EQ(takeNotices(), (QStringList{QStringLiteral("CalendarsLoaded"),
                                          QStringLiteral("loadCalendarEvents")}));
    EXPECT_EQ(pane->alert(), nullptr);
    // The landing page comes from the back end's listener after the exchange, so it can take
    // longer than the rows to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browserPage.isEmpty(); }, 5000));
    EXPECT_TRUE(browserPage.contains(QStringLiteral("<h1>Signed in</h1>")))
        << browserPage.toStdString();

    // A pane opened later finds the sign-in as it stands.
    openPane();
    EXPECT_EQ(status(), FakeGoogleServer::kEmail);
    EXPECT_EQ(rows().size(), 2);

    // The same button now signs out.
    get<QPushButton>("googleLoginLogoutButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().isEmpty(); }, 10000));
    EXPECT_EQ(status(), QStringLiteral("Please login to google"));
    EXPECT_EQ(button(), QStringLiteral("Google Login"));
    EXPECT_FALSE(get<QPushButton>("loadButton")->isEnabled());
    // Signing out removes the kept authorization, so the next run starts signed out.
    EXPECT_FALSE(secrets.items.contains(GCalender::kAuthorizationName));
    // Only containment is checked: signing out must at least make the months reload, whatever else
    // is posted.
    EXPECT_TRUE(takeNotices().contains(QStringLiteral("loadCalendarEvents")));
}

// A keyring that refuses the sign-in (locked, no default collection) leaves it for this run
// only: the tab says so beside the account, not only the log.
TEST_F(GoogleWindows, ASignInTheKeyringDidNotKeepIsSaidInTheTab) {
    // Every store into the secret store fails from here on, but the sign-in itself still succeeds.
    secrets.answer = platform::SecretStore::Outcome::Failed;
    openPane();
    get<QPushButton>("googleLoginLogoutButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
    // The status keeps the account first and adds the note after it.
    EXPECT_TRUE(status().startsWith(FakeGoogleServer::kEmail)) << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("for this session only")))
        << status().toStdString();
    EXPECT_EQ(button(), QStringLiteral("Google Logout"));

    // Signed out and in again with the keyring working: nothing more to say.
    get<QPushButton>("googleLoginLogoutButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().isEmpty(); }, 10000));
    // With the store working again, the next sign-in is kept and the note disappears.
    secrets.answer = platform::SecretStore::Outcome::Done;
    get<QPushButton>("googleLoginLogoutButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
    EXPECT_EQ(status(), FakeGoogleServer::kEmail);
}

// A kept sign-in that cannot be removed at the sign-out (a Secrets folder made read-only, a
// keyring that refuses) would sign in again at the next start: the tab says so, and this
// run does not take it up again.
TEST_F(GoogleWindows, ASignInThatCannotBeRemovedIsSaidAtTheSignOutAndNotTakenUpAgain) {
    openPane();
    get<QPushButton>("googleLoginLogoutButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
    // Only removal fails; storing still works.
    secrets.removeAnswer = platform::SecretStore::Outcome::Failed;
    get<QPushButton>("googleLoginLogoutButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().isEmpty(); }, 10000));
    EXPECT_EQ(status(), QStringLiteral("Please login to google"));
    // The alert names the folder the user can mend.
    EXPECT_TRUE(pane->lastAlertText().contains(QStringLiteral("Secrets folder")))
        << pane->lastAlertText().toStdString();

    // The authorization is still in the store, yet a new pane stays signed out, because this run
    // does not take it up again.
    openPane();
    EXPECT_EQ(status(), QStringLiteral("Please login to google"));
    EXPECT_EQ(button(), QStringLiteral("Google Login"));
    EXPECT_TRUE(rows().isEmpty());

    // Mended, a sign-in (asked of Google anew, not the one left kept) and a sign-out leave
    // nothing kept.
    secrets.removeAnswer = platform::SecretStore::Outcome::Done;
    // Cleared so that a new landing page proves the browser went through Google again rather than
    // reusing the kept authorization.
    browserPage.clear();
    get<QPushButton>("googleLoginLogoutButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !browserPage.isEmpty(); }, 5000));
    get<QPushButton>("googleLoginLogoutButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().isEmpty(); }, 10000));
    EXPECT_FALSE(secrets.items.contains(GCalender::kAuthorizationName));
}

// A user with no client built in makes one in Google Cloud console and enters it in the
// Google tab: the next sign-in uses it (PKCE, a loopback redirect) without a restart. The
// environment still wins over what is entered.
TEST_F(GoogleWindows, AClientEnteredInTheGoogleTabSignsIn) {
    // Empties both variables for this test and restores them when it ends, so credentials come
    // only from what the user types.
    test::ScopedEnvVar noId("TALVOR_GOOGLE_CLIENT_ID", QString());
    test::ScopedEnvVar noSecret("TALVOR_GOOGLE_CLIENT_SECRET", QString());
    GCalender::Services s = services();
    // Asked at each sign-in, so credentials typed into the tab after the back end was made are
    // used. Defaults only fill in where the environment gives nothing.
    s.currentCredentials = [this] {
        return GoogleClientCredentials::fromEnvironment(defaults, GoogleClientCredentials{});
    };
    // Replaced by hand rather than through makeBackEnd, which would set fixed credentials and
    // ignore currentCredentials. No window exists yet, so none holds the old back end.
    CalendarBackEnds::install(CalendarBackEnds::Kind::Google, nullptr);
    cal = std::make_unique<GCalender>(std::move(s));
    CalendarBackEnds::install(CalendarBackEnds::Kind::Google, cal.get());

    openPane();
    auto* id = get<QLineEdit>("googleClientIdField");
    auto* secret = get<QLineEdit>("googleClientSecretField");
    ASSERT_TRUE(id->isEnabled());
    EXPECT_TRUE(id->text().isEmpty());
    // Without a client the sign-in says where to enter one, and no browser opens.
    get<QPushButton>("googleLoginLogoutButton")->click();
    // The alert comes instead of a browser: without a client there is nothing to ask Google with.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->alert() != nullptr; }, 5000));
    EXPECT_TRUE(pane->lastAlertText().contains(QStringLiteral("Google tab")))
        << pane->lastAlertText().toStdString();
    EXPECT_TRUE(browser.opened.isEmpty());
    // Closed so that later checks for an alert do not find this one.
    pane->alert()->close();

    // The spaces typed before the id and after the secret are trimmed: the stored values equal the
    // bare credentials.
    QTest::keyClicks(id, QStringLiteral(" ") + FakeGoogleServer::kClientId);
    QTest::keyClicks(secret, FakeGoogleServer::kClientSecret + QStringLiteral(" "));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("GoogleClientID")), FakeGoogleServer::kClientId);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("GoogleClientSecret")),
              FakeGoogleServer::kClientSecret);
    get<QPushButton>("googleLoginLogoutButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
    EXPECT_EQ(status(), FakeGoogleServer::kEmail);
    // Exactly one opening, because the earlier click without a client opened none.
    ASSERT_EQ(browser.opened.size(), 1);
    // The query of the authorization address the browser was given: the typed client, the S256
    // PKCE method, and a loopback redirect.
    const QUrlQuery asked(browser.opened.first());
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("client_id")), FakeGoogleServer::kClientId);
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("code_challenge_method")),
              QStringLiteral("S256"));
    EXPECT_TRUE(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("http://127.0.0.1:")));
    // The exchange at /token sends the verifier matching the challenge; an empty one would mean
    // PKCE was not used.
    const auto exchanges = server.requestsTo("/token");
    ASSERT_FALSE(exchanges.empty());
    EXPECT_FALSE(exchanges.front().params.value(QStringLiteral("code_verifier")).isEmpty());

    // A pane opened later shows the client; the environment's client wins and is shown so.
    openPane();
    EXPECT_EQ(get<QLineEdit>("googleClientIdField")->text(), FakeGoogleServer::kClientId);
    // Set only after the first pane is checked. A pane opened now shows the id field disabled,
    // with the variable's name in its placeholder.
    test::ScopedEnvVar envId("TALVOR_GOOGLE_CLIENT_ID", QStringLiteral("env-client"));
    openPane();
    EXPECT_FALSE(get<QLineEdit>("googleClientIdField")->isEnabled());
    EXPECT_TRUE(get<QLineEdit>("googleClientIdField")
                    ->placeholderText()
                    .contains(QStringLiteral("TALVOR_GOOGLE_CLIENT_ID")));
    // Only the id comes from the environment here, so the secret field stays editable.
    EXPECT_TRUE(get<QLineEdit>("googleClientSecretField")->isEnabled());
}

TEST_F(GoogleWindows, SignInFailuresAreSaidOnceAndLeaveThePaneSignedOut) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* says;  // part of the alert's text
        bool browserOpens;
        // True when the fake browser gets a landing page back from the listener.
        bool browserComesBack = true;
    };
    const std::vector<Case> cases = {
        {"no connection", [&] { reachability.change(0); },
         "Please check your internet connection or try again later", false, false},
        {"the user refuses", [&] { server.setAuthorizationError(QStringLiteral("access_denied")); },
         "", true},
        {"the user never answers",
         [&] {
             // The user never answers, and the back end gives up after 400 ms instead of 15 s.
             userAnswers = false;
             makeBackEnd(400ms);
         },
         "Time Out", true, false},
        // The browser is told only once the code has been exchanged, with its outcome.
        {"the token exchange fails",
         [&] {
             // The token endpoint answers 500 with a body that is not JSON, so the code is got but
             // the exchange fails.
             server.addFault({"/token", 500, "{not json"});
         },
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same state: a fresh back end with the long timeout,
        // reachable, no authorization error, the user answering, and no browser history. Then
        // `arrange` changes one thing.
        makeBackEnd(kSignInTimeout);
        reachability.change(platform::kReachabilityReachable);
        server.setAuthorizationError(std::nullopt);
        userAnswers = true;
        browser.opened.clear();
        browserPage.clear();
        c.arrange();
        // Opened after `arrange`, so the pane is made with the back end that case installed.
        openPane();
        get<QPushButton>("googleLoginLogoutButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->alert() != nullptr; }, 10000));
        EXPECT_TRUE(pane->lastAlertText().contains(QLatin1String(c.says)))
            << pane->lastAlertText().toStdString();
        EXPECT_FALSE(pane->lastAlertText().isEmpty());
        EXPECT_EQ(!browser.opened.isEmpty(), c.browserOpens);
        EXPECT_EQ(status(), QStringLiteral("Please login to google"));
        EXPECT_EQ(button(), QStringLiteral("Google Login"));
        EXPECT_FALSE(secrets.items.contains(GCalender::kAuthorizationName));
        // One report only: no second alert replaces the first.
        QMessageBox* first = pane->alert();
        QTest::qWait(600);
        EXPECT_EQ(pane->alert(), first);
        if (c.browserComesBack) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !browserPage.isEmpty(); }, 5000));
            EXPECT_TRUE(browserPage.contains(QStringLiteral("<h1>Not signed in</h1>")))
                << browserPage.toStdString();
        }
    }
}

// A desktop that starts no browser, or one that never shows: the pane says where to sign in,
// and the user who opens the address himself is signed in.
TEST_F(GoogleWindows, WithoutABrowserThePaneShowsTheAddressToOpen) {
    // The copy button writes to this pasteboard, so the test can read what the user would paste.
    test::FakePasteboard clipboard;
    for (const bool opens : {false, true}) {
        SCOPED_TRACE(opens ? "the desktop says a browser started" : "no browser starts");
        // Whether the fake desktop reports that a browser started. The address is shown either
        // way; only the note changes.
        browser.opens = opens;
        // The user never gets the page from the browser, so the test plays the user pasting the
        // address.
        userAnswers = false;
        browser.opened.clear();
        openPane();
        // Asserted first, because get only records a failure and returns null.
        ASSERT_NE(pane->view()->findChild<QWidget*>(QStringLiteral("signInAddress")), nullptr);
        EXPECT_TRUE(get<QWidget>("signInAddress")->isHidden());
        get<QPushButton>("googleLoginLogoutButton")->click();
        EXPECT_EQ(status(), QStringLiteral("Logging in..."));
        ASSERT_FALSE(get<QWidget>("signInAddress")->isHidden());
        ASSERT_EQ(browser.opened.size(), 1);
        const QString address = get<QLineEdit>("signInAddressField")->text();
        EXPECT_EQ(QUrl(address), browser.opened.first());
        // "No browser" opens the note only when the desktop reported no browser.
        EXPECT_EQ(get<QLabel>("signInAddressNote")->text().startsWith(QStringLiteral("No browser")),
                  !opens)
            << get<QLabel>("signInAddressNote")->text().toStdString();
        get<QPushButton>("signInAddressCopy")->click();
        EXPECT_EQ(clipboard.string(), address);

        // The user pastes it into a browser.
        userAgrees(QUrl(clipboard.string().value_or(QString())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
        EXPECT_EQ(status(), FakeGoogleServer::kEmail);
        EXPECT_TRUE(get<QWidget>("signInAddress")->isHidden());
        EXPECT_EQ(pane->alert(), nullptr) << pane->lastAlertText().toStdString();
        // Signs out so the next round starts from a signed-out pane.
        get<QPushButton>("googleLoginLogoutButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows().isEmpty(); }, 10000));
    }
}

TEST_F(GoogleWindows, ACancelledSignInReportsNothingLater) {
    // With no answer and a 400 ms timeout, a timeout report would come soon if cancelling left the
    // sign-in running.
    userAnswers = false;
    makeBackEnd(400ms);
    openPane();
    get<QPushButton>("googleLoginLogoutButton")->click();
    // The button turns into Cancel while the sign-in waits; clicking it again cancels.
    ASSERT_EQ(button(), QStringLiteral("Cancel"));
    get<QPushButton>("googleLoginLogoutButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button() == QLatin1String("Google Login"); }, 5000));
    EXPECT_EQ(status(), QStringLiteral("Please login to google"));
    QTest::qWait(700);  // past the sign-in's time-out
    EXPECT_EQ(pane->alert(), nullptr);
    EXPECT_EQ(button(), QStringLiteral("Google Login"));
}

TEST_F(GoogleWindows, ReloadingTheCalendarsFailsClearlyAndKeepsTheRowsShown) {
    // Signed in before the pane opens, so the pane lists the calendars on opening.
    ASSERT_TRUE(signInDirectly());
    openPane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
    struct Case {
        const char* name;
        FakeGoogleServer::Fault fault;
    };
    const std::vector<Case> cases = {
        {"a server error",
         {"/calendar/v3/users/me/calendarList", 500,
          R"({"error":{"code":500,"message":"Backend Error"}})"}},
        {"a broken body", {"/calendar/v3/users/me/calendarList", 200, "{\"items\": [ {"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.addFault(c.fault);
        takeNotices();
        get<QPushButton>("loadButton")->click();
        // Checked right after the click: the button is disabled while the listing is under way.
        EXPECT_FALSE(get<QPushButton>("loadButton")->isEnabled()) << "busy while listing";
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->alert() != nullptr; }, 10000));
        EXPECT_FALSE(pane->lastAlertText().isEmpty());
        // The two rows from the earlier listing stay shown after the failure.
        EXPECT_EQ(rows().size(), 2);
        EXPECT_TRUE(get<QPushButton>("loadButton")->isEnabled());
        EXPECT_EQ(takeNotices(), QStringList()) << "nothing to reload";
        // The alert is closed and events processed before the next case waits for its own alert.
        pane->alert()->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(GoogleWindows, AShownCalendarGoogleStopsServingIsSaidInThePaneUntilItLoadsAgain) {
    ASSERT_TRUE(signInDirectly());
    openPane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
    auto* note = get<QLabel>("publicFeedsNote");
    // A December 2026 month in the Gregorian calendar on Berlin time, around the 15th at noon, so
    // it holds the 11th with the "Dentist" event.
    const std::shared_ptr<CalMonth> december = CalMonth::initWithDate(
        berlin(2026, 12, 15, 12), Calendar::create(QStringLiteral("gregorian"))
                                      .withTimeZone(QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
    // Each load observes EventsLoaded only while it runs, since the observation ends when the
    // lambda returns. It waits until at least one arrives.
    auto load = [&] {
        int loaded = 0;
        platform::Observation done = platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("EventsLoaded"), QVariant(),
            [&](const platform::Notification&) { ++loaded; });
        cal->loadEventsInBatch(december);
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded > 0; }, 10000));
    };
    load();
    ASSERT_NE(december->eventsForDay(11), nullptr);
    EXPECT_TRUE(note->isHidden()) << note->text().toStdString();

    // The calendar was unshared: its events are kept, and the pane says why they no longer
    // follow Google.
    server.addFault({"/calendar/v3/calendars/work@example.org/events", 403,
                     R"({"error":{"code":403,"message":"The caller does not have permission"}})"});
    load();
    // A refused reload keeps the events already in the month instead of clearing the day.
    EXPECT_NE(december->eventsForDay(11), nullptr) << "what it showed is kept";
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(note->text().contains(QStringLiteral("\u201cWork\u201d could not be loaded")))
        << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QStringLiteral("permission"))) << note->text().toStdString();
    EXPECT_FALSE(note->text().contains(QStringLiteral("Home"))) << "not shown, not asked";

    // Nothing new is arranged, so this load finds Work served and the note hides again.
    load();  // shared again
    EXPECT_TRUE(note->isHidden()) << note->text().toStdString();
}

TEST_F(GoogleWindows, ShowingAndColouringAGoogleCalendarAreKeptAtOnceByItsId) {
    ASSERT_TRUE(signInDirectly());
    openPane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
    auto* table = get<QTableWidget>("personalTable");
    // "Home" is not selected in Google: shown unchecked; the user turns it on.
    ASSERT_EQ(table->item(1, 0)->checkState(), Qt::Unchecked);
    takeNotices();
    // The choice is written during this call; the read just after processes no events in between.
    table->item(1, 0)->setCheckState(Qt::Checked);
    const QVariantMap kept = defaults.dictionaryForKey(QStringLiteral("SubscribedEvents"));
    ASSERT_TRUE(kept.contains(QStringLiteral("home@example.org")));
    // Present in the domain's store itself, not only in what `defaults` holds.
    EXPECT_TRUE(
        domain.store().dictionaryRepresentation().contains(QStringLiteral("SubscribedEvents")));
    EXPECT_TRUE(takeNotices().contains(QStringLiteral("loadCalendarEvents")));
    // The next listing keeps the user's choice over Google's.
    get<QPushButton>("loadButton")->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return get<QPushButton>("loadButton")->isEnabled(); }, 10000));
    ASSERT_EQ(cal->personalCalendars().size(), 2u);
    // Home stays enabled after the listing, though Google still reports it unselected.
    EXPECT_TRUE(cal->personalCalendars()[1]->enabled());
    // The table is read again, because the listing can rebuild its rows.
    EXPECT_EQ(get<QTableWidget>("personalTable")->item(1, 0)->checkState(), Qt::Checked);

    // A colour picked for "Work" is kept under its id too, and the months redraw.
    ColorPickerController picker;
    // Installed as the shared picker for this test and removed again at its end, before the local
    // picker is destroyed.
    ColorPickerController::setController(&picker);
    table = get<QTableWidget>("personalTable");
    // Row 0 is "Work", so the picked colour goes to Work.
    table->selectRow(0);
    pane->showColorPanel(table);
    QStringList changed;
    platform::Observation prefs = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("PrefsChanged"), QVariant(),
        [&](const platform::Notification&) { changed << QStringLiteral("PrefsChanged"); });
    // Hands the pane a colour as the picker would; the colour applies and is stored before this
    // call returns.
    pane->highlightChanged(SourceHighlight::sourceHighlightWithColor(QColor(200, 10, 10)));
    EXPECT_EQ(cal->personalCalendars()[0]->displayColor(), QColor(200, 10, 10));
    // The entry kept under Work's id is the same encoding the source gives itself.
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("SubscribedEvents"))
                  .value(QStringLiteral("work@example.org"))
                  .toList(),
              cal->personalCalendars()[0]->prefEncoding());
    QCoreApplication::processEvents();
    // Exactly one PrefsChanged, delivered once events are processed, which makes the months
    // redraw.
    EXPECT_EQ(changed, QStringList{QStringLiteral("PrefsChanged")});
    if (picker.window()) {
        picker.window()->close();
    }
    ColorPickerController::setController(nullptr);
}

TEST_F(GoogleWindows, TheSourceControlChoosesTheBackEnd) {
    openPane();
    // With nothing stored, the computer's calendars are the source, and opening the pane stores
    // nothing.
    EXPECT_TRUE(get<QRadioButton>("radioButtonApple")->isChecked());
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("SelectedCalendar")).isNull())
        << "opening writes nothing";
    get<QRadioButton>("radioButtonGoogle")->click();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("SelectedCalendar")), QStringLiteral("Google"));
    EXPECT_EQ(get<QTabWidget>("sourceTabs")->currentWidget()->objectName(),
              QStringLiteral("google"));
    EXPECT_TRUE(get<QRadioButton>("radioButtonGoogle")->isChecked());
    // Signed out: the windows are told, nothing is listed.
    EXPECT_EQ(takeNotices(), (QStringList{QStringLiteral("CalendarsLoaded"),
                                          QStringLiteral("loadCalendarEvents")}));
    // Signed out, not one calendar request reaches the server.
    EXPECT_TRUE(server.requestsTo("/calendar/").empty());

    // A pane opened now shows the Google tab.
    openPane();
    EXPECT_TRUE(get<QRadioButton>("radioButtonGoogle")->isChecked());
    EXPECT_EQ(get<QTabWidget>("sourceTabs")->currentWidget()->objectName(),
              QStringLiteral("google"));
    // Choosing the computer's calendars shows their tab.
    get<QRadioButton>("radioButtonApple")->click();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("SelectedCalendar")), QStringLiteral("Apple"));
    EXPECT_EQ(get<QTabWidget>("sourceTabs")->currentWidget()->objectName(),
              QStringLiteral("personalTable_Apple"));
}

// Looking at the calendars of a tab changes no setting, in the mini calendar's pane and in the
// Menubar Calendar pane that hosts it: only "Show events from:" chooses.
TEST_F(GoogleWindows, ClickingATabOnlyShowsItsCalendars) {
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
    };
    // Declared outside the case lambda, so the Menubar Calendar pane outlives the call that
    // returns its view.
    std::unique_ptr<MenuCalendarPrefs> menu;
    const std::vector<Case> cases = {
        {"the mini calendar's pane", [&] { return openPane().view(); }},
        {"the Menubar Calendar pane",
         [&] {
             menu = std::make_unique<MenuCalendarPrefs>(QStringLiteral("Nib"));
             menu->view();
             // After this call the menu pane's view holds the source tabs and radio buttons the
             // loop looks for.
             menu->btnPressed_radioMinnow();
             return menu->view();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* chosen : {"Apple", "Google"}) {
            SCOPED_TRACE(chosen);
            // The choice is stored before the window opens, so each window starts from it.
            defaults.setObject(QLatin1String(chosen), QStringLiteral("SelectedCalendar"));
            QWidget* view = c.open();
            auto* tabs = view->findChild<QTabWidget*>(QStringLiteral("sourceTabs"));
            ASSERT_NE(tabs, nullptr);
            // Shown and sized so the tab bar has real geometry: tabRect() and the mouse clicks
            // need the tabs laid out.
            view->resize(900, 900);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
            takeNotices();
            for (int i = 0; i < tabs->count(); ++i) {
                QTabBar* bar = tabs->tabBar();
                // A real click on each tab's centre, as the user would click, rather than setting
                // the index.
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                ASSERT_EQ(tabs->currentIndex(), i) << tabs->tabText(i).toStdString();
                EXPECT_EQ(defaults.stringForKey(QStringLiteral("SelectedCalendar")),
                          QLatin1String(chosen))
                    << "after " << tabs->tabText(i).toStdString();
                auto* google = view->findChild<QRadioButton*>(QStringLiteral("radioButtonGoogle"));
                ASSERT_NE(google, nullptr);
                // The radio button still shows the stored choice, whichever tab is open.
                EXPECT_EQ(google->isChecked(), QLatin1String(chosen) == QLatin1String("Google"));
            }
            // Looking at the tabs posted no notices and asked Google for nothing.
            EXPECT_EQ(takeNotices(), QStringList());
            EXPECT_TRUE(server.requestsTo("/calendar/").empty());
            // Hidden before the next round opens a new view.
            view->hide();
        }
    }
}

// Choosing Google again while its calendars are being listed keeps the sign-in as it is: a
// new one would end the listing under way with an error.
TEST_F(GoogleWindows, ChoosingGoogleAgainLeavesTheCallsUnderWayAlone) {
    ASSERT_TRUE(signInDirectly());
    // Google is chosen before the pane opens, so opening the pane starts a listing.
    defaults.setObject(QStringLiteral("Google"), QStringLiteral("SelectedCalendar"));
    openPane();
    // The pane lists the calendars on opening; choose Google again at once, twice.
    QCoreApplication::sendPostedEvents(pane.get(), QEvent::MetaCall);
    QCoreApplication::processEvents();
    get<QRadioButton>("radioButtonGoogle")->click();
    get<QRadioButton>("radioButtonGoogle")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));
    // A short wait, in case a failure reported late shows an alert.
    QTest::qWait(50);
    EXPECT_EQ(pane->alert(), nullptr) << pane->lastAlertText().toStdString();
    // No token refresh reached the server, so the clicks started no new sign-in.
    EXPECT_EQ(server.refreshes(), 0);
}

// --- the mini calendar ---

void settle() {
    // Several rounds, since handling one event can post another that the next round delivers.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

TEST_F(GoogleWindows, TheMiniCalendarRestoresTheSignInAndShowsGoogleEvents) {
    ASSERT_TRUE(signInDirectly());
    // A new run of the program: only the keyring remembers the sign-in.
    CalendarBackEnds::install(CalendarBackEnds::Kind::Google, nullptr);
    cal.reset();
    GCalender::Services s = services();
    // Default limits, unlike the retry-free ones from services().
    s.limits = {};
    s.credentials = {FakeGoogleServer::kClientId, FakeGoogleServer::kClientSecret};
    cal = std::make_unique<GCalender>(std::move(s));
    CalendarBackEnds::install(CalendarBackEnds::Kind::Google, cal.get());
    defaults.setObject(QStringLiteral("Google"), QStringLiteral("SelectedCalendar"));
    // The user's choice for "Work", kept by its id: the mini calendar registers every kept
    // key as a source, which must not become a calendar Google is asked for.
    CalSourcePtr choice = CalSource::initWithToken(QString(), QStringLiteral("Work"), QUrl());
    choice->setIdentifier(QStringLiteral("work@example.org"));
    choice->setEnabled(true);
    defaults.setObject(QVariantMap{{QStringLiteral("work@example.org"), choice->prefEncoding()}},
                       QStringLiteral("SubscribedEvents"));

    mini = std::make_unique<MinnowCalendarController>(clock, defaults, screens);
    // Checked right after the window is made: the back end has no service yet, so restoring runs
    // later.
    EXPECT_FALSE(cal->hasService()) << "the keyring is not read while the window is made";
    // The first month the mini calendar holds; with the clock on 10 December it is December 2026.
    auto december = [&] { return mini->monthsForCalendar(Calendar(), 1, 0, false).front(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return december()->eventsForDay(11) != nullptr; }, 10000));
    EXPECT_EQ(december()->eventsForDay(11)->front().title(), QStringLiteral("Dentist"));
    // Every events request named Work's id: Home is not shown, and the kept key made no extra
    // calendar.
    for (const auto& request : server.requestsTo("/calendar/v3/calendars/")) {
        EXPECT_TRUE(request.path.startsWith("/calendar/v3/calendars/work@example.org/"))
            << request.path.toStdString();
    }
    settle();
    // The window's cancel button is also its reload button, told apart by its tooltip.
    QToolButton* reload = mini->calWindow()->cancelButton();
    EXPECT_FALSE(reload->isHidden());
    EXPECT_EQ(reload->toolTip(), QStringLiteral("Reload"));
    EXPECT_TRUE(mini->calWindow()->quickAddButton()->isEnabled());

    // While Google loads, the button cancels; cancelled, the month keeps what it shows and
    // the button reloads again.
    mini->reloadCalendarEvents();
    // Delivers the queued reload now, so the back end is loading when the button is checked.
    QCoreApplication::sendPostedEvents(mini.get(), QEvent::MetaCall);
    ASSERT_TRUE(cal->isLoading());
    EXPECT_EQ(reload->toolTip(), QStringLiteral("Cancel"));
    // Cancelling takes effect during the click: loading stops and the tooltip goes back to Reload
    // at once.
    reload->click();
    EXPECT_FALSE(cal->isLoading());
    EXPECT_EQ(reload->toolTip(), QStringLiteral("Reload"));
    // Answers that arrive after the cancel are dropped and do not switch the button back.
    QTest::qWait(300);  // the cancelled answers come in and are dropped
    EXPECT_EQ(reload->toolTip(), QStringLiteral("Reload"));

    // No Google calendar shown: nothing to reload.
    for (const CalSourcePtr& c : cal->personalCalendars()) {
        // With no Google calendar enabled, the next reload has nothing to load and the button
        // hides.
        c->setEnabled(false);
    }
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("loadCalendarEvents"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reload->isHidden(); }, 10000));
}

TEST_F(GoogleWindows, SignedOutTheMiniCalendarIsEmptyAndQuickAddOffersToSignIn) {
    defaults.setObject(QStringLiteral("Google"), QStringLiteral("SelectedCalendar"));
    mini = std::make_unique<MinnowCalendarController>(clock, defaults, screens);
    int quickAdds = 0;
    mini->setQuickAddHandler([&] { ++quickAdds; });
    settle();
    // Time for any request to go out; none should, since no one is signed in.
    QTest::qWait(100);
    EXPECT_TRUE(server.requestsTo("/calendar/").empty());
    // Enabled, so that it can say what to do.
    EXPECT_TRUE(mini->calWindow()->quickAddButton()->isEnabled());
    // Signed out, the click shows an alert offering Open Settings instead of calling the handler.
    mini->calWindow()->quickAddButton()->click();
    EXPECT_EQ(quickAdds, 0);
    EXPECT_EQ(mini->lastAlertText(), QStringLiteral("Please login to google"));
    auto* alert = mini->calWindow()->findChild<QMessageBox*>(QStringLiteral("minnowAlert"));
    ASSERT_NE(alert, nullptr);
    QStringList buttons;
    for (QAbstractButton* b : alert->buttons()) {
        buttons << b->text();
    }
    EXPECT_TRUE(buttons.contains(QStringLiteral("Open Settings")));
    EXPECT_TRUE(alert->informativeText().contains(googleTabPlace()))
        << alert->informativeText().toStdString();
    alert->close();

    // Signed in, the quick add goes to the sheet.
    ASSERT_TRUE(signInDirectly());
    mini->calWindow()->quickAddButton()->click();
    EXPECT_EQ(quickAdds, 1);
}

// The new-event form on the real Google back end: the repeat and the reminder's kind the user
// chose are what reaches the service.
TEST_F(GoogleWindows, TheNewEventFormSendsTheChosenRepeatAndReminderToGoogle) {
    defaults.setObject(QStringLiteral("Google"), QStringLiteral("SelectedCalendar"));
    ASSERT_TRUE(signInDirectly());
    // The calendars are listed first, so the form's calendar popup has "Work" to choose.
    bool listed = false;
    cal->loadPersonalSources([&](auto&&...) { listed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed; }, 10000));
    struct Case {
        int repeatIndex;
        // The recurrence the POST must carry. Undefined stands for a missing key, which is what
        // QJsonObject::value returns for one.
        QJsonValue recurrence;
        int typeIndex;
        const char* method;
    };
    // Repeat choices 0, 1, 2 and 4 map to none, daily, weekly and yearly; reminder types 0 and 1
    // map to popup and email.
    const Case cases[] = {
        {0, QJsonValue(QJsonValue::Undefined), 0, "popup"},
        {1, QJsonArray{QStringLiteral("RRULE:FREQ=DAILY")}, 1, "email"},
        {2, QJsonArray{QStringLiteral("RRULE:FREQ=WEEKLY")}, 0, "popup"},
        {4, QJsonArray{QStringLiteral("RRULE:FREQ=YEARLY")}, 1, "email"},
    };
    // One form is reused for every case and started anew with each date.
    CreateEventController sheet(defaults);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeatIndex);
        // Counted before submitting, so the wait only accepts a new request to Work's events.
        const size_t before =
            server.requestsTo("/calendar/v3/calendars/work@example.org/events").size();
        sheet.startWithDate(berlin(2026, 12, 14, 9));
        const int work = sheet.sourcePopup()->findText(QStringLiteral("Work"));
        ASSERT_GE(work, 0);
        sheet.sourcePopup()->setCurrentIndex(work);
        sheet.titleField()->setText(QStringLiteral("Choir"));
        sheet.repeatPopup()->setCurrentIndex(c.repeatIndex);
        // The reminder item whose data is 30, which is sent as 30 minutes.
        sheet.reminderTimePopup()->setCurrentIndex(sheet.reminderTimePopup()->findData(30));
        sheet.reminderTypePopup()->setCurrentIndex(c.typeIndex);
        sheet.submit();
        std::vector<FakeGoogleServer::Request> posts;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                posts = server.requestsTo("/calendar/v3/calendars/work@example.org/events");
                return posts.size() > before && posts.back().method == "POST";
            },
            10000));
        const QJsonObject sent = QJsonDocument::fromJson(posts.back().body).object();
        EXPECT_EQ(sent.value(QStringLiteral("summary")).toString(), QStringLiteral("Choir"));
        EXPECT_EQ(sent.value(QStringLiteral("recurrence")), c.recurrence);
        // The first override in the reminders sent; an absent one reads as an empty object and
        // fails the checks below.
        const QJsonObject reminder = sent.value(QStringLiteral("reminders"))
                                         .toObject()
                                         .value(QStringLiteral("overrides"))
                                         .toArray()
                                         .at(0)
                                         .toObject();
        EXPECT_EQ(reminder.value(QStringLiteral("method")).toString(), QLatin1String(c.method));
        EXPECT_EQ(reminder.value(QStringLiteral("minutes")).toInt(), 30);
        // The form closes after a successful send; the next case waits for that before starting
        // again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.window()->isVisible(); }, 10000));
    }
    // Closes the shared progress window the sends may have left open, so it does not outlive the
    // test.
    ProgressController::controller().close();
}

}  // namespace
}  // namespace talvor
