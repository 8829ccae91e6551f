// The Google back end against a Google of the test's own on 127.0.0.1: sign-in in a
// "browser" that follows the authorization page's redirect back to our listener, the
// keyring, the calendar list, a month's events, creating and deleting events, failures.
// Every test ends by searching the captured log for each token and secret handed out.
#include "calendar/CalMonth.h"
#include "calendar/GCalender.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WebClient.h"
#include "support/FakeBrowserOpener.h"
#include "support/FakeClock.h"
#include "support/FakeGoogleServer.h"
#include "support/FakeSecretStore.h"
#include "support/ManualScheduler.h"
#include "support/RefusingPort.h"
#include "support/ScopedMachineZone.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace talvor {
namespace {

using namespace std::chrono_literals;
using test::FakeGoogleServer;

// Builds a Date from a wall-clock time in Berlin. Hour and minute default to zero, so berlin(y, m,
// d) is that day's midnight there. The tests use it for the fake clock, for expectations and for
// event times, so they all share one zone.
Date berlin(int y, int m, int d, int h = 0, int min = 0) {
    return Date::fromQDateTime(
        QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
}

// Builds a start/end pair in the API's timed form. The strings are copied as given, so their
// offsets (+01:00, Berlin in winter) are what the back end has to parse.
QJsonObject timed(const char* start, const char* end) {
    return {
        {QStringLiteral("start"), QJsonObject{{QStringLiteral("dateTime"), QLatin1String(start)}}},
        {QStringLiteral("end"), QJsonObject{{QStringLiteral("dateTime"), QLatin1String(end)}}}};
}

// Adds an id, a summary and status "confirmed" to a times object. It takes the object by value, so
// callers can pass a temporary and then add keys such as recurrence or recurringEventId to the
// result.
QJsonObject event(const QString& id, const QString& summary, QJsonObject times) {
    times.insert(QStringLiteral("id"), id);
    times.insert(QStringLiteral("summary"), summary);
    times.insert(QStringLiteral("status"), QStringLiteral("confirmed"));
    return times;
}

// Builds a calendarList entry with owner access and a background colour. selected is optional so a
// test can leave the key out entirely.
QJsonObject calendar(const char* id, const char* summary, std::optional<bool> selected,
                     const char* colour = "#9fe1e7") {
    QJsonObject o{{QStringLiteral("id"), QLatin1String(id)},
                  {QStringLiteral("summary"), QLatin1String(summary)},
                  {QStringLiteral("backgroundColor"), QLatin1String(colour)},
                  {QStringLiteral("accessRole"), QStringLiteral("owner")}};
    // Only a value that is present is written. std::nullopt gives an entry with no "selected" key
    // at all, which is not the same entry as one set to false.
    if (selected) {
        o.insert(QStringLiteral("selected"), *selected);
    }
    return o;
}

// Records what a completion reported. calls counts how often it ran, so tests can check that a
// completion comes exactly once; ok and message keep the values from its last run.
struct Outcome {
    int calls = 0;
    bool ok = false;
    QString message;
};

// Connects a GCalender to fakes: clock, manual scheduler, secret store, browser opener and
// notification center, plus a fake Google on 127.0.0.1. Time passes only when a test advances the
// scheduler or the clock, so deadlines, time-outs and retry waits stay under the test's control.
class GoogleCalendar : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake clock is made the shared one before the back end is built. The source registry
        // is cleared so that no source enabled by an earlier test counts here.
        platform::Clock::setShared(&clock);
        CalSource::resetRegistryForTesting();
        savedDebug = myDebug;
        myDebug = 1;  // the diagnostic lines must not leak either
        // When asked to open a URL, the fake browser plays the user who agrees. Tests that set
        // browse to nullptr get a user who never comes back.
        browser.browse = [this](const QUrl& url) { userAgrees(url); };
        // The back end is built last, from the fixture's members. Tests that need other services
        // or limits replace cal with one of their own.
        cal = std::make_unique<GCalender>(services());
    }
    void TearDown() override {
        // The back end is destroyed first, while the fake clock is still shared and the registry
        // still holds what it registered. Anything it does while being torn down therefore still
        // sees the test's services.
        cal.reset();
        myDebug = savedDebug;
        platform::Clock::setShared(nullptr);
        CalSource::resetRegistryForTesting();
        // Each secret the fake server reports is searched for in every captured line, including
        // the diagnostic lines turned on in SetUp. The scan runs after the back end is gone, so
        // lines it logs while being destroyed are checked too.
        for (const QString& secret : server.secrets()) {
            for (const QString& line : log.lines()) {
                EXPECT_FALSE(line.contains(secret))
                    << "a secret in the log: " << line.toStdString();
            }
        }
    }

    // Assembles the back end's dependencies from the fixture's own members. The endpoints lie
    // under the fake server's base URL, so every request goes there. timeout is how long sign-in
    // waits for the browser to return. limits holds the caps on retries, pages, reply size and
    // deadlines. The struct holds pointers to members, so a back end built from it must not
    // outlive the fixture.
    GCalender::Services services(std::chrono::milliseconds timeout = 10s,
                                 const GoogleLimits& limits = {}) {
        GCalender::Services s;
        s.limits = limits;
        s.web = web.get();
        s.scheduler = &scheduler;
        s.secrets = &secrets;
        s.browser = &browser;
        s.center = &center;
        s.endpoints = GoogleEndpoints::under(server.base());
        s.credentials = {FakeGoogleServer::kClientId, FakeGoogleServer::kClientSecret};
        s.signInTimeout = timeout;
        return s;
    }

    // The user in the browser: the authorization page answers with a redirect, which the
    // browser follows to our listener.
    void userAgrees(const QUrl& url) {
        // A manual redirect policy stops Qt from following the redirect itself. The handler reads
        // Location directly, so a page that does not redirect shows up as "no redirect" instead of
        // being followed somewhere else.
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* page = network.get(request);
        QObject::connect(page, &QNetworkReply::finished, page, [this, page] {
            // deleteLater is used because the reply is still emitting finished. The header and
            // body read below stay valid until control returns to the event loop.
            page->deleteLater();
            const QUrl back = page->header(QNetworkRequest::LocationHeader).toUrl();
            // Without a valid Location the walk still counts as ended, so tests that wait on
            // browserWalks do not hang.
            if (!back.isValid()) {
                browserPage = "no redirect";
                ++browserWalks;
                return;
            }
            // The second request goes to the loopback listener the back end opened. Its body is
            // the page the listener shows the user, which the first test expects to contain
            // "Signed in".
            QNetworkReply* landing = network.get(QNetworkRequest(back));
            QObject::connect(landing, &QNetworkReply::finished, landing, [this, landing] {
                landing->deleteLater();
                browserPage = landing->readAll();
                ++browserWalks;
            });
        });
    }

    // Waits for `done`. With passRetryWaits, time passes on the scheduler whenever a wait of
    // under a minute is next (a retry's): the deadlines, minutes away, never pass by themselves.
    bool waitUntil(const std::function<bool()>& done) {
        // qWaitFor keeps processing events while it polls, for at most 10 s. It returns false on
        // time-out, and callers wrap that in EXPECT_TRUE or ASSERT_TRUE.
        return QTest::qWaitFor(
            [&] {
                if (done()) {
                    return true;
                }
                const std::optional<Date> next = scheduler.nextFireDate();
                // Only a timer due within 60 s of the fake clock's now is fired. Retry waits of a
                // few seconds therefore pass, while sign-in time-outs and sync deadlines do not.
                // With passRetryWaits false the scheduler is never advanced here.
                if (passRetryWaits && next && next->timeIntervalSince(clock.now()) < 60) {
                    scheduler.advanceTo(*next);
                }
                // done is checked again right after advancing, so a completion that the advance
                // triggered ends the wait in the same poll.
                return done();
            },
            10000);
    }

    // Nothing more can come: every call has ended (each keeps its deadline on the scheduler,
    // the sign-in its time-out) and the completions they queued have run.
    void settle() {
        // Each call under way keeps a timer on the scheduler, so zero active timers means every
        // call has ended. processEvents then runs the completions they queued, so a second, late
        // completion would already be counted when the test checks.
        EXPECT_TRUE(QTest::qWaitFor([&] { return scheduler.activeTimerCount() == 0; }, 10000));
        QCoreApplication::processEvents();
    }

    // Starts the browser sign-in and waits until its completion has run at least once. The count
    // is returned too, so callers can insist that it ran exactly once.
    Outcome signIn() {
        Outcome out;
        cal->loginToGoogle([&out](bool ok, const QString& message) {
            ++out.calls;
            out.ok = ok;
            out.message = message;
        });
        EXPECT_TRUE(waitUntil([&] { return out.calls > 0; }));
        return out;
    }

    // Lists the calendars. The first member is empty on failure, and the second is the message the
    // back end gave, empty or not.
    std::pair<std::optional<std::vector<CalSourcePtr>>, QString> listCalendars() {
        bool done = false;
        std::pair<std::optional<std::vector<CalSourcePtr>>, QString> out;
        cal->loadPersonalSources(
            [&](const std::optional<std::vector<CalSourcePtr>>& sources, const QString& message) {
                out = {sources, message};
                done = true;
            });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return out;
    }

    // Passes call a Completion that records into an Outcome, then waits for the first report. This
    // lets any method that takes a completion be driven the same way.
    Outcome wait(const std::function<void(GCalender::Completion)>& call) {
        Outcome out;
        call([&out](bool ok, const QString& message) {
            ++out.calls;
            out.ok = ok;
            out.message = message;
        });
        EXPECT_TRUE(waitUntil([&] { return out.calls > 0; }));
        return out;
    }

    // Loads the month and waits for "EventsLoaded"; titles by day.
    std::map<int, QStringList> load(const std::shared_ptr<CalMonth>& month, int* posts = nullptr) {
        int loaded = 0;
        // The observer is added before the load starts, so a post made during loadEventsInBatch
        // itself is still counted. It is held in a local, so it stays in place until the function
        // returns.
        platform::Observation watch = center.addObserver(QStringLiteral("EventsLoaded"), QVariant(),
                                                         [&](const auto&) { ++loaded; });
        cal->loadEventsInBatch(month);
        EXPECT_TRUE(waitUntil([&] { return loaded > 0; }));
        settle();  // a second post would have come by now
        if (posts) {
            *posts = loaded;
        }
        // Titles are gathered day by day from 1 to maxDay, in the order the month files them for
        // each day. Days without events are left out of the map, so byDay.count(day) tells whether
        // anything is shown on that day.
        std::map<int, QStringList> byDay;
        for (int day = 1; day <= month->maxDay(); ++day) {
            if (const auto* events = month->eventsForDay(day)) {
                for (const CalEventDay& e : *events) {
                    byDay[day].append(e.title());
                }
            }
        }
        return byDay;
    }

    // Builds a month from noon on the 15th in Berlin. A date that far from either end of the month
    // makes the choice of month independent of offsets. A Gregorian calendar in the same zone lays
    // out the days.
    std::shared_ptr<CalMonth> month(int y, int m) {
        return CalMonth::initWithDate(
            berlin(y, m, 15, 12), Calendar::create(QStringLiteral("gregorian"))
                                      .withTimeZone(QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
    }

    // The lines logged since `from` (an earlier count of them) that contain `part`.
    qsizetype loggedSince(qsizetype from, const QString& part) const {
        // std::min keeps the starting iterator at or before end even if from is larger than the
        // current number of lines.
        const QStringList lines = log.lines();
        return std::count_if(lines.begin() + std::min(from, lines.size()), lines.end(),
                             [&](const QString& line) { return line.contains(part); });
    }

    // Reads back what the back end stored under its item name. The result is nullopt when nothing
    // is stored, and otherwise whatever fromJson makes of the stored bytes.
    std::optional<GoogleAuthorization> kept() const {
        if (!secrets.items.contains(GCalender::kAuthorizationName)) {
            return std::nullopt;
        }
        return GoogleAuthorization::fromJson(secrets.items.value(GCalender::kAuthorizationName));
    }

    // Members are built in declaration order, so the clock exists before the scheduler that takes
    // it. cal is declared near the end, and TearDown resets it before anything else is torn down.
    test::ScopedMachineZone machine{"Europe/Berlin", "en_US"};
    // The clock starts at 09:00 Berlin time, which is 08:00 UTC. The quick-add times and the
    // Retry-After date case depend on this.
    test::FakeClock clock{berlin(2026, 12, 10, 9, 0),
                          QTimeZone(QByteArrayLiteral("Europe/Berlin"))};
    test::ManualScheduler scheduler{clock};
    test::LogCapture log;
    FakeGoogleServer server;
    test::FakeSecretStore secrets{false};
    test::FakeBrowserOpener browser;
    QNetworkAccessManager network;  // the browser's
    // This is the back end's own web client, separate from the browser's manager, so the user's
    // visits never pass through the code under test.
    std::unique_ptr<platform::WebClient> web = platform::makeWebClient();
    platform::NotificationCenter center;
    QByteArray browserPage;
    int browserWalks = 0;  // the browser's visits that came to an end
    // Off by default, so waitUntil leaves the scheduler alone unless a test turns this on.
    bool passRetryWaits = false;
    std::unique_ptr<GCalender> cal;
    // Holds myDebug's value from before SetUp so that TearDown can restore it.
    int savedDebug = 0;
};

// Returns the port of the redirect_uri in an authorization URL, which is the back end's loopback
// listener. The URI sits percent-encoded inside the query, so it is fully decoded before it is
// parsed as a URL.
quint16 redirectPort(const QUrl& authorizationRequest) {
    return static_cast<quint16>(
        QUrl(QUrlQuery(authorizationRequest)
                 .queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded))
            .port());
}

// Returns true when a TCP connection to address:port completes within one second. Tests expect
// false to show that a listener has closed, or that it is not bound to an address.
bool accepts(const QHostAddress& address, quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return socket.waitForConnected(1000);
}

TEST_F(GoogleCalendar, SignInStoresAuthorizationAndRestoresItLater) {
    EXPECT_FALSE(cal->isLoggedInViaGoogle());
    EXPECT_EQ(cal->loggedInUser(), QStringLiteral("NA"));

    // signIn runs the whole flow. The fake browser fetches the authorization URL and is redirected
    // to the listener with a code, and the back end then exchanges that code at /token.
    const Outcome out = signIn();
    ASSERT_TRUE(out.ok) << out.message.toStdString();
    EXPECT_EQ(out.calls, 1);

    // What the browser was sent to: a loopback redirect, PKCE S256, both scopes.
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrlQuery asked(browser.opened.front());
    const QUrl redirect(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("code_challenge_method")),
              QStringLiteral("S256"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("access_type")), QStringLiteral("offline"));
    const QString scope = asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded);
    EXPECT_TRUE(scope.contains(QStringLiteral("/auth/calendar"))) << scope.toStdString();
    EXPECT_TRUE(scope.split(QLatin1Char(' ')).contains(QStringLiteral("email")));

    // The exchange: the code with its slashes intact, the verifier, the client's secret.
    const auto exchanges = server.requestsTo("/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].params.value(QStringLiteral("code")), FakeGoogleServer::kCode);
    // 43 characters is the shortest code verifier PKCE allows. The same length is expected from
    // GooglePkce::newVerifier further down.
    EXPECT_EQ(exchanges[0].params.value(QStringLiteral("code_verifier")).size(), 43);
    EXPECT_EQ(exchanges[0].params.value(QStringLiteral("client_secret")),
              FakeGoogleServer::kClientSecret);

    // Kept under the item's name, with the refresh token and the account.
    const std::optional<GoogleAuthorization> a = kept();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->refreshToken, server.refreshToken());
    EXPECT_EQ(a->email, FakeGoogleServer::kEmail);
    EXPECT_TRUE(cal->isLoggedInViaGoogle());
    EXPECT_EQ(cal->loggedInUser(), FakeGoogleServer::kEmail);

    // The browser was told, and the listener is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !browserPage.isEmpty(); }, 5000));
    EXPECT_TRUE(browserPage.contains("Signed in")) << browserPage.constData();
    EXPECT_FALSE(accepts(QHostAddress::LocalHost, static_cast<quint16>(redirect.port())));

    // A new start finds the sign-in without the browser.
    cal = std::make_unique<GCalender>(services());
    server.addCalendar(calendar("work@example.org", "Work", true));
    ASSERT_TRUE(cal->setUpAuthorizationService());
    EXPECT_TRUE(listCalendars().first.has_value());
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(cal->loggedInUser(), FakeGoogleServer::kEmail);
}

TEST_F(GoogleCalendar, RefusedSignInsReportOnceAndStoreNothing) {
    // arrange breaks one step of the flow. exchanges is how many /token requests that case should
    // make: zero when the redirect is rejected before any exchange, one when the exchange happens
    // but brings no refresh token.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* messagePart;
        std::size_t exchanges = 0;
    };
    const std::vector<Case> cases = {
        {"state from another request",
         [&] { server.setRedirectState(QStringLiteral("forged-state")); }, "did not belong"},
        {"user refuses", [&] { server.setAuthorizationError(QStringLiteral("access_denied")); },
         "access_denied"},
        {"no refresh token", [&] { server.setIssuesRefreshTokens(false); }, "no lasting sign-in",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's settings are put back first, so one case's arrangement cannot carry into
        // the next. Each case also gets a new back end whose sign-in times out after 300 ms.
        server.setRedirectState(std::nullopt);
        server.setAuthorizationError(std::nullopt);
        server.setIssuesRefreshTokens(true);
        const std::size_t exchangesBefore = server.requestsTo("/token").size();
        cal = std::make_unique<GCalender>(services(300ms));
        c.arrange();
        const Outcome out = signIn();
        // 0.6 s is twice the 300 ms time-out. If the time-out still fired after the refusal had
        // been reported, calls would become 2.
        scheduler.advanceBy(0.6);  // past the time-out: no second report
        settle();
        EXPECT_EQ(out.calls, 1);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.message.contains(QLatin1String(c.messagePart)))
            << out.message.toStdString();
        EXPECT_EQ(server.requestsTo("/token").size() - exchangesBefore, c.exchanges);
        EXPECT_FALSE(kept().has_value());
        EXPECT_FALSE(cal->isLoggedInViaGoogle());
        // The latest URL the browser opened belongs to this case's sign-in, and its listener must
        // have closed after the failure.
        EXPECT_FALSE(accepts(QHostAddress::LocalHost, redirectPort(browser.opened.back())));
    }
}

TEST_F(GoogleCalendar, TimeOutReportsOnceAndStopsTheListener) {
    cal = std::make_unique<GCalender>(services(200ms));
    browser.browse = nullptr;  // the user never comes back
    Outcome out;
    cal->loginToGoogle([&out](bool ok, const QString& message) {
        ++out.calls;
        out.ok = ok;
        out.message = message;
    });
    ASSERT_EQ(browser.opened.size(), 1);
    const quint16 port = redirectPort(browser.opened.front());
    EXPECT_TRUE(accepts(QHostAddress::LocalHost, port));
    // 0.19 s is still inside the 200 ms time-out, so nothing may be reported yet. The next 0.02 s
    // takes the fake time to 0.21 s, past it.
    scheduler.advanceBy(0.19);
    QCoreApplication::processEvents();
    EXPECT_EQ(out.calls, 0) << "before its time";
    scheduler.advanceBy(0.02);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.calls > 0; }, 5000));
    // Another half second after the time-out shows that it reports only once.
    scheduler.advanceBy(0.5);
    settle();
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, QStringLiteral("Time Out"));
    EXPECT_FALSE(cal->isSigningIn());
    EXPECT_FALSE(accepts(QHostAddress::LocalHost, port));

    // A browser that comes back late reaches nothing, and changes nothing.
    const int walks = browserWalks;
    // The user is replayed against the old URL after the listener has closed. The walk ends
    // without reaching the listener, and neither the completion count nor the keyring may change.
    userAgrees(browser.opened.front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return browserWalks > walks; }, 5000));
    settle();
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(kept().has_value());
}

TEST_F(GoogleCalendar, ListenerAnswersOnLoopbackOnly) {
    browser.browse = nullptr;
    cal->loginToGoogle([](bool, const QString&) {});
    ASSERT_EQ(browser.opened.size(), 1);
    const quint16 port = redirectPort(browser.opened.front());
    EXPECT_TRUE(accepts(QHostAddress::LocalHost, port));
    int others = 0;
    // Each IPv4 address of this machine other than loopback must refuse the listener's port. IPv6
    // addresses are skipped. When there is no such address, nothing beyond loopback is checked,
    // and the log says so.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol) {
            continue;
        }
        ++others;
        EXPECT_FALSE(accepts(address, port)) << address.toString().toStdString();
    }
    if (others == 0) {
        GTEST_LOG_(INFO) << "no address but loopback here: only the loopback side was checked";
    }
}

TEST_F(GoogleCalendar, StaleTokensAreRefreshedAndTheCallRepeatedOnce) {
    // listRequests counts calendarList requests. It is 2 when a 401 forces a refresh and a repeat
    // of the call, and 1 when the token's expiry is seen on the clock and the token is refreshed
    // before the first request.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool succeeds;
        std::size_t listRequests;
    };
    const std::vector<Case> cases = {
        {"service says 401", [&] { server.revokeAccessTokens(); }, true, 2},
        {"token ran out by the clock", [&] { clock.advance(3600); }, true, 1},
        {"401 again after refreshing",
         [&] {
             // Two 401s are queued: one for the first try and one for the repeat after refreshing.
             // The case expects failure with exactly one refresh, so a 401 after a refresh does
             // not lead to another refresh.
             server.addFault(
                 {"/calendar/v3/users/me/calendarList", 401, R"({"error":{"code":401}})"});
             server.addFault(
                 {"/calendar/v3/users/me/calendarList", 401, R"({"error":{"code":401}})"});
         },
         false, 2},
    };
    server.addCalendar(calendar("work@example.org", "Work", true));
    // The cases share one sign-in and run in order, so each starts from the tokens the previous
    // case left in the keyring.
    ASSERT_TRUE(signIn().ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int refreshesBefore = server.refreshes();
        const std::size_t before = server.requestsTo("/calendar/v3/users/me/calendarList").size();
        c.arrange();
        const auto [sources, message] = listCalendars();
        EXPECT_EQ(sources.has_value(), c.succeeds) << message.toStdString();
        // Every case makes exactly one refresh, whether it was triggered by a 401 or by the clock.
        EXPECT_EQ(server.refreshes(), refreshesBefore + 1);
        EXPECT_EQ(server.requestsTo("/calendar/v3/users/me/calendarList").size() - before,
                  c.listRequests);
        // The keyring has the new token, and the refresh token is still there.
        ASSERT_TRUE(kept().has_value());
        EXPECT_EQ(kept()->accessToken, server.currentAccessToken());
        EXPECT_EQ(kept()->refreshToken, server.refreshToken());
    }
}

TEST_F(GoogleCalendar, ARefusedRenewalForgetsTheSignInAFailedOneKeepsIt) {
    // forgotten says whether the failed renewal should drop the stored authorization and post
    // kSignInLostNotification. messagePart is text the listing's message must contain.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool forgotten;
        const char* messagePart;
    };
    const std::vector<Case> cases = {
        {"the user took the access away", [&] { server.revokeAccess(); }, true, "sign in"},
        {"the token endpoint fails",
         [&] {
             server.revokeAccessTokens();
             // Revoking the access tokens makes the next call need a renewal, and the token
             // endpoint answers that renewal with 500. A renewal that fails this way leaves the
             // sign-in in place, unlike one Google refuses.
             server.addFault({"/token", 500, R"({"error":"internal_failure"})"});
         },
         false, "status 500"},
    };
    server.addCalendar(calendar("work@example.org", "Work", true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new back end and its own sign-in. It signs out at the end, so the next
        // case starts with an empty keyring.
        cal = std::make_unique<GCalender>(services());
        ASSERT_TRUE(signIn().ok);
        // Records how many URLs the browser has opened, to show later that signing in again opens
        // it exactly once more.
        const int opened = static_cast<int>(browser.opened.size());
        int lost = 0;
        const platform::Observation watch = center.addObserver(kSignInLostNotification, QVariant(),
                                                               [&lost](const auto&) { ++lost; });
        c.arrange();
        const auto [sources, message] = listCalendars();
        EXPECT_FALSE(sources.has_value());
        EXPECT_TRUE(message.contains(QLatin1String(c.messagePart))) << message.toStdString();
        EXPECT_EQ(lost, c.forgotten ? 1 : 0) << "the windows hear of a sign-in to make again";
        EXPECT_EQ(kept().has_value(), !c.forgotten);
        EXPECT_EQ(cal->isLoggedInViaGoogle(), !c.forgotten);
        if (c.forgotten) {
            // Signing in again goes to Google, and works.
            ASSERT_TRUE(signIn().ok);
            EXPECT_EQ(static_cast<int>(browser.opened.size()), opened + 1);
            ASSERT_TRUE(kept().has_value());
            EXPECT_EQ(kept()->refreshToken, server.refreshToken());
        } else {
            ASSERT_TRUE(kept().has_value());
            EXPECT_EQ(kept()->refreshToken, server.refreshToken());
        }
        // After either case the listing must work again: through the new sign-in, or through the
        // kept refresh token once the one-off fault is used up.
        EXPECT_TRUE(listCalendars().first.has_value());
        ASSERT_TRUE(wait([&](auto done) { cal->logoutFromGoogle(done); }).ok);
    }
}

TEST_F(GoogleCalendar, CalendarsBecomeSourcesWithTheirSelectedValue) {
    server.setPageSize(2);  // three calendars: two pages
    server.addCalendar(calendar("a@example.org", "Shown", true, "#9fe1e7"));
    server.addCalendar(calendar("b@example.org", "Hidden", false, "#ff0000"));
    // With the key left out, the expectations below want this calendar disabled, the same as one
    // with selected set to false.
    server.addCalendar(calendar("c@example.org", "Unsaid", std::nullopt, "#00ff00"));
    ASSERT_TRUE(signIn().ok);
    EXPECT_FALSE(cal->personalCalendarsLoaded());
    const auto [sources, message] = listCalendars();
    EXPECT_TRUE(cal->personalCalendarsLoaded());
    ASSERT_TRUE(sources.has_value()) << message.toStdString();
    ASSERT_EQ(sources->size(), 3u);
    struct Want {
        const char* id;
        const char* name;
        bool enabled;
        QColor colour;
    };
    // Colours are the backgroundColor hex strings read as RGB, for example "#ff0000" as (255, 0,
    // 0).
    const Want want[] = {{"a@example.org", "Shown", true, QColor(0x9f, 0xe1, 0xe7)},
                         {"b@example.org", "Hidden", false, QColor(0xff, 0, 0)},
                         {"c@example.org", "Unsaid", false, QColor(0, 0xff, 0)}};
    for (std::size_t i = 0; i < 3; ++i) {
        const CalSource& s = *(*sources)[i];
        SCOPED_TRACE(want[i].id);
        EXPECT_EQ(s.identifier(), QLatin1String(want[i].id));
        EXPECT_EQ(s.name(), QLatin1String(want[i].name));
        EXPECT_EQ(s.enabled(), want[i].enabled);
        EXPECT_EQ(s.displayColor(), want[i].colour);
        EXPECT_TRUE(s.canCreate());
        // Every Google source is expected to carry an empty token.
        EXPECT_TRUE(s.token().isEmpty());
    }
    EXPECT_EQ(cal->personalCalendars().size(), 3u);
    EXPECT_TRUE(CalSource::enabledSources().empty());  // nothing registered

    // Only the shown calendar is asked for events.
    load(month(2026, 12));
    const auto asked = server.requestsTo("/calendar/v3/calendars/");
    ASSERT_FALSE(asked.empty());
    for (const auto& r : asked) {
        EXPECT_TRUE(r.path.startsWith("/calendar/v3/calendars/a@example.org/"))
            << r.path.constData();
    }
}

TEST_F(GoogleCalendar, ChoicesMadeInTalvorWinOverGooglesList) {
    // The sandbox gives UserDefaults a separate place, so the stored choices neither touch real
    // settings nor reach other tests.
    test::XdgSandbox sandbox;
    const QColor chosen(10, 20, 30);
    // A throwaway source is used only to produce prefEncoding values in the stored format, once
    // enabled and once disabled, both with the chosen colour.
    CalSourcePtr model = CalSource::initWithToken(QString(), QString(), QUrl());
    model->setDisplayColor(chosen);
    model->setEnabled(true);
    const QVariantList shownInTalvor = model->prefEncoding();
    model->setEnabled(false);
    const QVariantList hiddenInTalvor = model->prefEncoding();
    // The stored choices reverse Google's selected values for a and b. c's entry is no choice
    // encoding, and the test expects it to be ignored, so Google's values stand for c.
    platform::UserDefaults::standard().setObject(
        QVariantMap{{QStringLiteral("b@example.org"), shownInTalvor},
                    {QStringLiteral("a@example.org"), hiddenInTalvor},
                    {QStringLiteral("c@example.org"), QStringLiteral("not a choice")}},
        QStringLiteral("SubscribedEvents"));
    GCalender::Services s = services();
    // Setting storedChoices to subscribedEventsChoice makes the back end consult the stored map.
    // The services() defaults leave this out.
    s.storedChoices = GCalender::subscribedEventsChoice;
    cal = std::make_unique<GCalender>(s);

    server.addCalendar(calendar("a@example.org", "Shown at Google", true, "#9fe1e7"));
    server.addCalendar(calendar("b@example.org", "Hidden at Google", false, "#ff0000"));
    server.addCalendar(calendar("c@example.org", "Untouched", true, "#00ff00"));
    ASSERT_TRUE(signIn().ok);
    const auto [sources, message] = listCalendars();
    ASSERT_TRUE(sources.has_value()) << message.toStdString();
    ASSERT_EQ(sources->size(), 3u);
    // a, shown at Google but hidden here, ends disabled, and b, hidden at Google but shown here,
    // ends enabled. Both take the stored colour, while c keeps Google's selection and colour.
    EXPECT_FALSE((*sources)[0]->enabled());
    EXPECT_EQ((*sources)[0]->displayColor(), chosen);
    EXPECT_TRUE((*sources)[1]->enabled());
    EXPECT_EQ((*sources)[1]->displayColor(), chosen);
    EXPECT_TRUE((*sources)[2]->enabled());
    EXPECT_EQ((*sources)[2]->displayColor(), QColor(0, 0xff, 0));

    load(month(2026, 12));
    std::set<QByteArray> asked;
    for (const auto& r : server.requestsTo("/calendar/v3/calendars/")) {
        asked.insert(r.path);
    }
    // Only the enabled b and c are asked for events. The set collapses repeated requests to one
    // path each.
    EXPECT_EQ(asked, (std::set<QByteArray>{"/calendar/v3/calendars/b@example.org/events",
                                           "/calendar/v3/calendars/c@example.org/events"}));
}

TEST_F(GoogleCalendar, PagingBringsEveryEventOfEveryCalendar) {
    server.setPageSize(3);
    server.addCalendar(calendar("work@example.org", "Work", true));
    server.addCalendar(calendar("home@example.org", "Home", true));
    // Eight Work events on days 3, 6, … 24 (day × 3), with the day padded to two digits and each
    // ending an hour after it starts.
    for (int day = 1; day <= 8; ++day) {
        const QByteArray start = QStringLiteral("2026-12-%1T10:00:00+01:00")
                                     .arg(day * 3, 2, 10, QLatin1Char('0'))
                                     .toLatin1();
        const QByteArray end = QStringLiteral("2026-12-%1T11:00:00+01:00")
                                   .arg(day * 3, 2, 10, QLatin1Char('0'))
                                   .toLatin1();
        server.addEvent(QStringLiteral("work@example.org"),
                        event(QStringLiteral("w%1").arg(day), QStringLiteral("Work %1").arg(day),
                              timed(start.constData(), end.constData())));
    }
    server.addEvent(QStringLiteral("home@example.org"),
                    event(QStringLiteral("h1"), QStringLiteral("Home"),
                          timed("2026-12-05T18:00:00+01:00", "2026-12-05T19:00:00+01:00")));
    // Outside the month: not asked for.
    server.addEvent(QStringLiteral("work@example.org"),
                    event(QStringLiteral("w0"), QStringLiteral("November"),
                          timed("2026-11-20T10:00:00+01:00", "2026-11-20T11:00:00+01:00")));
    ASSERT_TRUE(signIn().ok);

    int posts = 0;
    // The expected count is 9: eight Work events and one Home event. November's event lies outside
    // the month's range and must not appear.
    const auto byDay = load(month(2026, 12), &posts);
    EXPECT_EQ(posts, 1);
    int count = 0;
    for (const auto& [day, titles] : byDay) {
        count += static_cast<int>(titles.size());
    }
    EXPECT_EQ(count, 9);
    // Day 24 holds the eighth event, since 8 × 3 = 24.
    EXPECT_EQ(byDay.at(24), QStringList{QStringLiteral("Work 8")});
    EXPECT_EQ(byDay.at(5), QStringList{QStringLiteral("Home")});

    const auto asked = server.requestsTo("/calendar/v3/calendars/work@example.org/events");
    // Eight events at three a page come as pages of 3, 3 and 2, which is three requests.
    ASSERT_EQ(asked.size(), 3u);  // 8 events, 3 a page
    for (const auto& r : asked) {
        EXPECT_EQ(r.params.value(QStringLiteral("singleEvents")), QStringLiteral("true"));
        // Every page uses the same timeMin: the first midnight of the month in Berlin. At +01:00
        // in winter that is 23:00 UTC the evening before.
        EXPECT_EQ(r.params.value(QStringLiteral("timeMin")),
                  QStringLiteral("2026-11-30T23:00:00Z"));
    }
    // The third request carries a page token, and the test expects "6", the number of items on the
    // first two pages.
    EXPECT_EQ(asked[2].params.value(QStringLiteral("pageToken")), QStringLiteral("6"));
}

TEST_F(GoogleCalendar, RepeatingEventsAppearInLaterMonthsAndSpanningEventsOnEachDay) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    // The master carries the RRULE. The occurrences, each pointing back to it through
    // recurringEventId, are what a singleEvents listing returns, one a week into January.
    QJsonObject master = event(QStringLiteral("weekly"), QStringLiteral("Standup"),
                               timed("2026-12-03T09:00:00+01:00", "2026-12-03T09:15:00+01:00"));
    master.insert(QStringLiteral("recurrence"), QJsonArray{QStringLiteral("RRULE:FREQ=WEEKLY")});
    server.addEvent(QStringLiteral("work@example.org"), master);
    for (const char* day : {"2026-12-03", "2026-12-10", "2026-12-17", "2026-12-24", "2026-12-31",
                            "2027-01-07", "2027-01-14", "2027-01-21", "2027-01-28"}) {
        const QByteArray s = QByteArray(day) + "T09:00:00+01:00";
        const QByteArray e = QByteArray(day) + "T09:15:00+01:00";
        QJsonObject occurrence =
            event(QStringLiteral("weekly_") + QLatin1String(day), QStringLiteral("Standup"),
                  timed(s.constData(), e.constData()));
        occurrence.insert(QStringLiteral("recurringEventId"), QStringLiteral("weekly"));
        server.addEvent(QStringLiteral("work@example.org"), occurrence);
    }
    // New Year's Eve party into the first of January; a two-day all-day trip.
    server.addEvent(QStringLiteral("work@example.org"),
                    event(QStringLiteral("party"), QStringLiteral("Party"),
                          timed("2026-12-31T22:00:00+01:00", "2027-01-01T02:00:00+01:00")));
    server.addEvent(QStringLiteral("work@example.org"),
                    event(QStringLiteral("trip"), QStringLiteral("Trip"),
                          {{QStringLiteral("start"),
                            QJsonObject{{QStringLiteral("date"), QStringLiteral("2027-01-09")}}},
                           {QStringLiteral("end"),
                            QJsonObject{{QStringLiteral("date"), QStringLiteral("2027-01-11")}}}}));
    ASSERT_TRUE(signIn().ok);

    const auto january = month(2027, 1);
    const auto byDay = load(january);
    // Every January Thursday must show the Standup. contains is used, so other titles on those
    // days would not fail the check.
    for (int day : {7, 14, 21, 28}) {
        ASSERT_TRUE(byDay.count(day)) << day;
        EXPECT_TRUE(byDay.at(day).contains(QStringLiteral("Standup"))) << day;
    }
    // The party starts on the last evening of December and ends at 02:00 on the first, so January
    // shows it only on the 1st.
    EXPECT_EQ(byDay.at(1), QStringList{QStringLiteral("Party")});
    EXPECT_EQ(byDay.at(9), QStringList{QStringLiteral("Trip")});
    EXPECT_EQ(byDay.at(10), QStringList{QStringLiteral("Trip")});
    EXPECT_FALSE(byDay.count(11));  // the end date is exclusive
    // isFirst and isLast mark where a multi-day run begins and ends: day 9 is first but not last,
    // and day 10 is last.
    const auto& tripFirst = january->eventsForDay(9)->front();
    const auto& tripLast = january->eventsForDay(10)->front();
    EXPECT_TRUE(tripFirst.isFirst());
    EXPECT_FALSE(tripFirst.isLast());
    EXPECT_TRUE(tripLast.isLast());
    EXPECT_TRUE(tripFirst.event()->isAllDay());
    // editLink_ is expected to be the resource's id. The delete tests rely on that id to build
    // their paths.
    EXPECT_EQ(tripFirst.event()->editLink_(), QStringLiteral("trip"));
}

TEST_F(GoogleCalendar, CreatedEventsSendWhatTheServiceExpects) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    ASSERT_TRUE(signIn().ok);
    ASSERT_TRUE(listCalendars().first.has_value());
    const CalSourcePtr work = cal->personalCalendars().front();

    // start and end are the JSON the POST must carry. An undefined recurrence or reminders means
    // the key must be absent, because QJsonObject::value gives Undefined for a missing key.
    struct Case {
        const char* name;
        std::function<void(GCalender::Completion)> create;
        QJsonObject start, end;
        QJsonValue recurrence;  // undefined: none sent
        QJsonValue reminders;   // undefined: none sent
    };
    const QJsonValue none(QJsonValue::Undefined);
    const QString zone = QStringLiteral("Europe/Berlin");
    // dt and d build the expected forms of start and end: a dateTime with the zone for timed
    // events, a date with the zone for all-day ones.
    auto dt = [&](const char* s) {
        return QJsonObject{{QStringLiteral("dateTime"), QLatin1String(s)},
                           {QStringLiteral("timeZone"), zone}};
    };
    auto d = [&](const char* s) {
        return QJsonObject{{QStringLiteral("date"), QLatin1String(s)},
                           {QStringLiteral("timeZone"), zone}};
    };
    // Builds the expected reminders object: useDefault false and one override with the given
    // method and minutes.
    auto reminder = [](const char* method, int minutes) {
        return QJsonObject{
            {QStringLiteral("useDefault"), false},
            {QStringLiteral("overrides"),
             QJsonArray{QJsonObject{{QStringLiteral("method"), QLatin1String(method)},
                                    {QStringLiteral("minutes"), minutes}}}}};
    };
    const std::vector<Case> cases = {
        {"quick add: now for an hour",
         [&](auto done) {
             // Quick add takes the fake clock's now, 09:00, and lasts an hour, so it runs from
             // 09:00 to 10:00.
             cal->addQuickEventwithTitle(QStringLiteral("quick add: now for an hour"), work, done);
         },
         dt("2026-12-10T09:00:00+01:00"), dt("2026-12-10T10:00:00+01:00"), none, none},
        {"weekly with a pop-up",
         [&](auto done) {
             // After the times come the repetition, the reminder's minutes (15) and its kind (1),
             // which the expected JSON shows as a pop-up.
             cal->createNewEventForSource(work, QStringLiteral("weekly with a pop-up"),
                                          QStringLiteral("notes"), false, berlin(2026, 12, 14, 8),
                                          berlin(2026, 12, 14, 12), GCalender::Weekly, 15, 1, done);
         },
         dt("2026-12-14T08:00:00+01:00"), dt("2026-12-14T12:00:00+01:00"),
         QJsonArray{QStringLiteral("RRULE:FREQ=WEEKLY")}, reminder("popup", 15)},
        {"one all-day day, yearly, by e-mail",
         [&](auto done) {
             // For an all-day event the hours passed are ignored, and the end is the next day
             // because the service's end date is exclusive: the 24th ends on the 25th.
             cal->createNewEventForSource(
                 work, QStringLiteral("one all-day day, yearly, by e-mail"), QString(), true,
                 berlin(2026, 12, 24, 8), berlin(2026, 12, 24, 12), GCalender::Yearly, 30,
                 GCalender::kEmailReminder, done);
         },
         d("2026-12-24"), d("2026-12-25"), QJsonArray{QStringLiteral("RRULE:FREQ=YEARLY")},
         reminder("email", 30)},
        {"three all-day days in summer, daily, no reminder",
         [&](auto done) {
             // Three all-day days, the 1st to the 3rd, end on the 4th. Zero minutes with kind 0
             // sends no reminders. Summer changes nothing here, since dates carry no offset.
             cal->createNewEventForSource(
                 work, QStringLiteral("three all-day days in summer, daily, no reminder"),
                 QString(), true, berlin(2027, 7, 1), berlin(2027, 7, 3), GCalender::Daily, 0, 0,
                 done);
         },
         d("2027-07-01"), d("2027-07-04"), QJsonArray{QStringLiteral("RRULE:FREQ=DAILY")}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = wait(c.create);
        EXPECT_TRUE(out.ok) << out.message.toStdString();
        const auto posts = server.requestsTo("/calendar/v3/calendars/work@example.org/events");
        ASSERT_FALSE(posts.empty());
        // The last request on the events path is the creation just made. Its body is parsed and
        // compared field by field with the case.
        const QJsonObject sent = QJsonDocument::fromJson(posts.back().body).object();
        EXPECT_EQ(posts.back().method, QByteArray("POST"));
        EXPECT_EQ(sent.value(QStringLiteral("summary")).toString(), QLatin1String(c.name));
        EXPECT_EQ(sent.value(QStringLiteral("start")).toObject(), c.start);
        EXPECT_EQ(sent.value(QStringLiteral("end")).toObject(), c.end);
        EXPECT_EQ(sent.value(QStringLiteral("recurrence")), c.recurrence);
        EXPECT_EQ(sent.value(QStringLiteral("reminders")), c.reminders);
    }
    // Each case stores exactly one event.
    EXPECT_EQ(server.eventsOf(QStringLiteral("work@example.org")).size(), cases.size());
}

TEST_F(GoogleCalendar, DeletingRemovesTheEventTheOccurrenceOrTheSeries) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    server.addEvent(QStringLiteral("work@example.org"),
                    event(QStringLiteral("gone"), QStringLiteral("Dentist"),
                          timed("2026-12-11T10:00:00+01:00", "2026-12-11T11:00:00+01:00")));
    QJsonObject master = event(QStringLiteral("series"), QStringLiteral("Yoga"),
                               timed("2026-12-01T18:00:00+01:00", "2026-12-01T19:00:00+01:00"));
    master.insert(QStringLiteral("recurrence"), QJsonArray{QStringLiteral("RRULE:FREQ=WEEKLY")});
    server.addEvent(QStringLiteral("work@example.org"), master);
    for (const char* day : {"2026-12-01", "2026-12-08", "2026-12-15"}) {
        QJsonObject occurrence =
            event(QStringLiteral("series_") + QLatin1String(day), QStringLiteral("Yoga"),
                  timed((QByteArray(day) + "T18:00:00+01:00").constData(),
                        (QByteArray(day) + "T19:00:00+01:00").constData()));
        occurrence.insert(QStringLiteral("recurringEventId"), QStringLiteral("series"));
        server.addEvent(QStringLiteral("work@example.org"), occurrence);
    }
    ASSERT_TRUE(signIn().ok);
    const auto december = month(2026, 12);
    load(december);
    // Returns the first event listed on a day. Each day used here holds a single event.
    auto firstOn = [&](int day) { return december->eventsForDay(day)->front().event(); };
    ASSERT_NE(december->eventsForDay(11), nullptr);
    ASSERT_NE(december->eventsForDay(8), nullptr);
    const CalEventPtr dentist = firstOn(11);
    const CalEventPtr yogaOnThe8th = firstOn(8);
    const CalEventPtr yogaOnThe15th = firstOn(15);

    struct Case {
        const char* name;
        CalEventPtr event;
        GCalender::DeleteScope scope;
        const char* deletedId;
    };
    // deletedId is the id in the DELETE path: a single event's own id whatever the scope, an
    // occurrence's own id for ThisOccurrence, and the master's id for WholeSeries even when
    // reached through one occurrence.
    const std::vector<Case> cases = {
        {"a single event, whatever the scope", dentist, GCalender::DeleteScope::WholeSeries,
         "gone"},
        {"one occurrence", yogaOnThe8th, GCalender::DeleteScope::ThisOccurrence,
         "series_2026-12-08"},
        {"the series", yogaOnThe15th, GCalender::DeleteScope::WholeSeries, "series"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = wait([&](auto done) { cal->deleteEvent(*c.event, done, c.scope); });
        EXPECT_TRUE(out.ok) << out.message.toStdString();
        const auto deletes = server.requestsTo("/calendar/v3/calendars/work@example.org/events/");
        ASSERT_FALSE(deletes.empty());
        EXPECT_EQ(deletes.back().method, QByteArray("DELETE"));
        EXPECT_EQ(deletes.back().path,
                  QByteArray("/calendar/v3/calendars/work@example.org/events/") + c.deletedId);
    }
    // Once more: it is not there any more, and that is said.
    EXPECT_FALSE(wait([&](auto done) { cal->deleteEvent(*dentist, done); }).ok);
}

// What the create and delete sheets reach through the calendar interface, whichever back
// end is chosen.
TEST_F(GoogleCalendar, TheCalendarInterfaceWritesThroughGoogle) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    ASSERT_TRUE(signIn().ok);
    ASSERT_TRUE(listCalendars().first.has_value());
    // The same object is reached through its CalendarBackEnd base, whose completions take an
    // optional message.
    CalendarBackEnd& backEnd = *cal;
    ASSERT_EQ(backEnd.getLocalEventCalendars_Parsed().size(), 1u);
    const CalSourcePtr work = backEnd.getLocalEventCalendars_Parsed().front();

    struct Answer {
        int calls = 0;
        bool ok = false;
        std::optional<QString> message;
    };
    // The Answer sits in a shared_ptr, so the completion keeps it alive as long as it holds it.
    // run waits, settles, and checks that the completion came exactly once.
    auto run = [this](const std::function<void(CalendarBackEnd::Completion)>& call) {
        auto answer = std::make_shared<Answer>();
        call([answer](bool ok, std::optional<QString> message) {
            ++answer->calls;
            answer->ok = ok;
            answer->message = std::move(message);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer->calls > 0; }, 10000));
        settle();
        EXPECT_EQ(answer->calls, 1);
        return *answer;
    };

    // The interface numbers repetitions from -1 (none); an unknown number repeats nothing.
    struct Create {
        int recurrance;
        QJsonValue recurrence;
    };
    // The interface's numbers map as -1 to none, 0 to daily, 1 to weekly, 2 to monthly and 3 to
    // yearly; 9 stands for any other number and also sends no recurrence.
    const std::vector<Create> creates = {
        {-1, QJsonValue(QJsonValue::Undefined)},
        {0, QJsonArray{QStringLiteral("RRULE:FREQ=DAILY")}},
        {1, QJsonArray{QStringLiteral("RRULE:FREQ=WEEKLY")}},
        {2, QJsonArray{QStringLiteral("RRULE:FREQ=MONTHLY")}},
        {3, QJsonArray{QStringLiteral("RRULE:FREQ=YEARLY")}},
        {9, QJsonValue(QJsonValue::Undefined)},
    };
    for (const Create& c : creates) {
        SCOPED_TRACE(c.recurrance);
        const Answer a = run([&](auto done) {
            backEnd.createNewEventForSource(work, QStringLiteral("Standup"), QString(), false,
                                            berlin(2026, 12, 14, 9), berlin(2026, 12, 14, 10),
                                            c.recurrance, 10, 1, done);
        });
        EXPECT_TRUE(a.ok);
        // A success carries no message at all, which is not the same as an empty one.
        EXPECT_FALSE(a.message.has_value());
        // The last request under /calendar/v3/calendars/ is this creation's POST.
        const QJsonObject sent =
            QJsonDocument::fromJson(server.requestsTo("/calendar/v3/calendars/").back().body)
                .object();
        EXPECT_EQ(sent.value(QStringLiteral("recurrence")), c.recurrence);
        // The interface's reminders are pop-ups.
        EXPECT_EQ(sent.value(QStringLiteral("reminders"))
                      .toObject()
                      .value(QStringLiteral("overrides"))
                      .toArray()
                      .first()
                      .toObject()
                      .value(QStringLiteral("method"))
                      .toString(),
                  QStringLiteral("popup"));
    }
    const Answer quick = run(
        [&](auto done) { backEnd.addQuickEventwithTitle(QStringLiteral("Call Bo"), work, done); });
    EXPECT_TRUE(quick.ok);
    // The newest stored event is the quick add, with its title as the summary.
    EXPECT_EQ(
        server.eventsOf(QStringLiteral("work@example.org")).back().value(QStringLiteral("summary")),
        QStringLiteral("Call Bo"));
    // A failure carries the service's message.
    server.addFault({"/calendar/v3/calendars/work@example.org/events", 500,
                     R"({"error":{"code":500,"message":"Backend Error"}})"});
    const Answer failed = run(
        [&](auto done) { backEnd.addQuickEventwithTitle(QStringLiteral("Lost?"), work, done); });
    EXPECT_FALSE(failed.ok);
    ASSERT_TRUE(failed.message.has_value());
    // The failure's message must not be empty.
    EXPECT_FALSE(failed.message->isEmpty());
}

TEST_F(GoogleCalendar, DeletingThisAndLaterOccurrencesEndsTheSeries) {
    const QString id = QStringLiteral("home@example.org");
    server.addCalendar(calendar("home@example.org", "Home", true));
    // A timed weekly series with a count, and an all-day monthly one with a date left out.
    QJsonObject yoga = event(QStringLiteral("yoga"), QStringLiteral("Yoga"),
                             timed("2026-12-01T18:00:00+01:00", "2026-12-01T19:00:00+01:00"));
    yoga.insert(QStringLiteral("recurrence"),
                QJsonArray{QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=TU")});
    server.addEvent(id, yoga);
    // Rent is an all-day monthly series that runs until the end of 2027, with one date excluded.
    // The EXDATE line comes first, so the test can see that lines other than the rule are kept in
    // place.
    QJsonObject rent{{QStringLiteral("id"), QStringLiteral("rent")},
                     {QStringLiteral("summary"), QStringLiteral("Rent")},
                     {QStringLiteral("status"), QStringLiteral("confirmed")},
                     {QStringLiteral("start"), QJsonObject{{QStringLiteral("date"), "2026-11-03"}}},
                     {QStringLiteral("end"), QJsonObject{{QStringLiteral("date"), "2026-11-04"}}},
                     {QStringLiteral("recurrence"),
                      QJsonArray{QStringLiteral("EXDATE;VALUE=DATE:20270203"),
                                 QStringLiteral("RRULE:FREQ=MONTHLY;UNTIL=20271231")}}};
    server.addEvent(id, rent);
    // Adds an expanded occurrence under a series. Its summary is the series' id, which the tests
    // never check.
    auto occurrence = [&](const char* series, const char* occurrenceId, QJsonObject times) {
        QJsonObject o = event(QLatin1String(occurrenceId), QLatin1String(series), times);
        o.insert(QStringLiteral("recurringEventId"), QLatin1String(series));
        server.addEvent(id, o);
    };
    occurrence("yoga", "yoga_1201",
               timed("2026-12-01T18:00:00+01:00", "2026-12-01T19:00:00+01:00"));
    occurrence("yoga", "yoga_1215",
               timed("2026-12-15T18:00:00+01:00", "2026-12-15T19:00:00+01:00"));
    occurrence(
        "rent", "rent_1203",
        QJsonObject{{QStringLiteral("start"), QJsonObject{{QStringLiteral("date"), "2026-12-03"}}},
                    {QStringLiteral("end"), QJsonObject{{QStringLiteral("date"), "2026-12-04"}}}});
    ASSERT_TRUE(signIn().ok);
    const auto december = month(2026, 12);
    load(december);
    auto on = [&](int day) {
        EXPECT_NE(december->eventsForDay(day), nullptr);
        return december->eventsForDay(day)->front().event();
    };
    const CalEventPtr yogaOnThe15th = on(15);
    const CalEventPtr rentOnThe3rd = on(3);
    const CalEventPtr yogaOnThe1st = on(1);
    CalendarBackEnd& backEnd = *cal;

    struct Case {
        const char* name;
        CalEventPtr event;
        QByteArray method;
        QByteArray path;
        QJsonValue recurrence;  // of the PATCH
    };
    // Yoga on the 15th starts at 18:00 Berlin, 17:00 UTC, so UNTIL becomes one second earlier,
    // 16:59:59Z, and COUNT=10 is dropped, since a rule carries COUNT or UNTIL but not both. Rent
    // on the 3rd gives an UNTIL of the 2nd, a plain date. Ending a series before its first
    // occurrence would leave nothing, so that case deletes the master.
    const std::vector<Case> cases = {
        {"a later occurrence: the rule ends the second before, its count goes", yogaOnThe15th,
         "PATCH", "/calendar/v3/calendars/home@example.org/events/yoga",
         QJsonArray{QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=TU;UNTIL=20261215T165959Z")}},
        {"all day: the day before, other lines kept", rentOnThe3rd, "PATCH",
         "/calendar/v3/calendars/home@example.org/events/rent",
         QJsonArray{QStringLiteral("EXDATE;VALUE=DATE:20270203"),
                    QStringLiteral("RRULE:FREQ=MONTHLY;UNTIL=20261202")}},
        {"the first occurrence: the whole series goes", yogaOnThe1st, "DELETE",
         "/calendar/v3/calendars/home@example.org/events/yoga", QJsonValue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool answered = false;
        bool ok = false;
        backEnd.deleteEvent(*c.event, platform::RemoveScope::ThisAndFuture,
                            [&](bool success, std::optional<QString>) {
                                answered = true;
                                ok = success;
                            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        EXPECT_TRUE(ok);
        // The last request of all belongs to this deletion. The cases run in order against the
        // same series, so each sees what the one before it left.
        const auto last = server.requests().back();
        EXPECT_EQ(last.method, c.method);
        EXPECT_EQ(last.path, c.path);
        // Only a PATCH has a body whose recurrence is checked. A DELETE carries none.
        if (c.method == "PATCH") {
            EXPECT_EQ(
                QJsonDocument::fromJson(last.body).object().value(QStringLiteral("recurrence")),
                c.recurrence);
        }
    }
    // The interface's other scopes: the occurrence itself, and the whole series.
    const std::vector<std::pair<platform::RemoveScope, QByteArray>> scopes = {
        {platform::RemoveScope::ThisEvent,
         "/calendar/v3/calendars/home@example.org/events/rent_1203"},
        {platform::RemoveScope::All, "/calendar/v3/calendars/home@example.org/events/rent"},
    };
    // Rent's occurrence on the 3rd is used again: ThisEvent deletes its own id, and All deletes
    // the master's id.
    for (const auto& [scope, path] : scopes) {
        bool answered = false;
        backEnd.deleteEvent(*rentOnThe3rd, scope,
                            [&](bool, std::optional<QString>) { answered = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        EXPECT_EQ(server.requests().back().method, QByteArray("DELETE"));
        EXPECT_EQ(server.requests().back().path, path);
    }
}

TEST_F(GoogleCalendar, FailuresGiveAClearMessageAndLoseNothing) {
    GoogleLimits noRetries;  // each fault answers once; retrying has its own test
    noRetries.maxRetries = 0;
    cal = std::make_unique<GCalender>(services(10s, noRetries));
    server.addCalendar(calendar("work@example.org", "Work", true));
    server.addCalendar(calendar("home@example.org", "Home", true));
    server.addEvent(QStringLiteral("home@example.org"),
                    event(QStringLiteral("h1"), QStringLiteral("Home"),
                          timed("2026-12-05T18:00:00+01:00", "2026-12-05T19:00:00+01:00")));
    ASSERT_TRUE(signIn().ok);
    ASSERT_TRUE(listCalendars().first.has_value());
    // The stored authorization's bytes, compared after each case to show that no failure rewrote
    // or dropped them.
    const QByteArray keptBefore = secrets.items.value(GCalender::kAuthorizationName);

    struct Case {
        const char* name;
        FakeGoogleServer::Fault fault;
        const char* messagePart;
    };
    // pathPrefix "/" makes each fault hit whichever request comes next. A body with Google's error
    // JSON adds its message to the status. An HTML page gives only the status. A 200 whose body is
    // not a JSON object gives "cannot read".
    const std::vector<Case> cases = {
        {"server error with Google's error",
         {"/", 500, R"({"error":{"code":500,"message":"Backend Error"}})"},
         "status 500): Backend Error"},
        {"server error as a web page", {"/", 503, "<html>oops</html>", "text/html"}, "status 503"},
        {"broken JSON", {"/", 200, R"({"items": [ {"id": )"}, "cannot read"},
        {"JSON that is no object", {"/", 200, "[1, 2]"}, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The calendar list.
        server.addFault(c.fault);
        const auto [sources, message] = listCalendars();
        EXPECT_FALSE(sources.has_value());
        EXPECT_TRUE(message.contains(QLatin1String(c.messagePart))) << message.toStdString();
        // The failed listing keeps the two calendars from the earlier good list.
        EXPECT_EQ(cal->personalCalendars().size(), 2u);

        // Creating an event.
        server.addFault(c.fault);
        const Outcome created = wait([&](auto done) {
            // The quick add goes to the first listed calendar, and the fault queued just before
            // makes it fail.
            cal->addQuickEventwithTitle(QStringLiteral("x"), cal->personalCalendars().front(),
                                        done);
        });
        EXPECT_FALSE(created.ok);
        EXPECT_TRUE(created.message.contains(QLatin1String(c.messagePart)))
            << created.message.toStdString();

        // A month: the failing calendar is skipped, the other's events are there.
        FakeGoogleServer::Fault onWork = c.fault;
        onWork.pathPrefix = "/calendar/v3/calendars/work@example.org/";
        server.addFault(onWork);
        int posts = 0;
        const auto byDay = load(month(2026, 12), &posts);
        EXPECT_EQ(posts, 1);
        EXPECT_EQ(byDay.size(), 1u);
        EXPECT_EQ(byDay.count(5), 1u);

        EXPECT_EQ(secrets.items.value(GCalender::kAuthorizationName), keptBefore);
        EXPECT_TRUE(cal->isLoggedInViaGoogle());
    }
    // No creation succeeded in any case, so Work has no events.
    EXPECT_EQ(server.eventsOf(QStringLiteral("work@example.org")).size(), 0u);
}

// The calendar list's path, shared by the tests that follow.
const QByteArray kCalendarList = "/calendar/v3/users/me/calendarList";

// A server that drips, or sends more than the cap, ends the listing at the deadline or at the
// cap whatever the framing, without reading the rest; the user hears of it once.
TEST_F(GoogleCalendar, RepliesThatDripOrOverflowEndTheListingWithOneMessage) {
    ASSERT_TRUE(signIn().ok);
    // The cap is 64 KiB, and the flood 64 MiB, a thousand times the cap.
    constexpr qint64 kCap = 64 << 10;
    constexpr qint64 kFlood = 64 << 20;  // in a second, were it read whole
    constexpr std::chrono::milliseconds kPace = 1ms;
    GoogleLimits limits;
    limits.maxReplyBytes = kCap;
    using Framing = FakeGoogleServer::Framing;
    const QByteArray empty = R"({"items":[]})";
    struct Case {
        const char* name;
        FakeGoogleServer::Stream stream;
        std::optional<QString> message;    // none: listed
        bool outlivesTheDeadline = false;  // time passes once it has begun
    };
    // The first case would send 1000 bytes at one every 20 ms, taking 20 s, far past the sync
    // deadline that the test reaches by advancing the scheduler. The over-cap cases must end at
    // the cap whatever the framing. The at-cap cases must list normally, so a reply exactly at the
    // cap still passes.
    const std::vector<Case> cases = {
        {"a byte every 20 ms",
         {kCalendarList, Framing::ContentLength, 1000, empty, 1, 20ms},
         GoogleApi::kTooSlowMessage,
         true},
        {"Content-Length beyond the cap",
         {kCalendarList, Framing::ContentLength, kFlood, empty, 64 << 10, kPace},
         GoogleApi::tooLargeMessage(kCap)},
        {"chunked beyond the cap",
         {kCalendarList, Framing::Chunked, kFlood, empty, 64 << 10, kPace},
         GoogleApi::tooLargeMessage(kCap)},
        {"until the connection closes, beyond the cap",
         {kCalendarList, Framing::CloseDelimited, kFlood, empty, 64 << 10, kPace},
         GoogleApi::tooLargeMessage(kCap)},
        {"Content-Length at the cap", {kCalendarList, Framing::ContentLength, kCap}, std::nullopt},
        {"chunked up to the cap", {kCalendarList, Framing::Chunked, kCap}, std::nullopt},
        {"until the connection closes, at the cap",
         {kCalendarList, Framing::CloseDelimited, kCap},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new back end with the reply cap.
        cal = std::make_unique<GCalender>(services(10s, limits));
        server.addStream(c.stream);
        const qint64 streamedBefore = server.streamedBytes();
        const qsizetype logBefore = log.lines().size();
        int answers = 0;
        bool listed = false;
        QString message;
        cal->loadPersonalSources([&](const auto& sources, const QString& m) {
            ++answers;
            listed = sources.has_value();
            message = m;
        });
        // Time is advanced only after the first bytes have arrived, so the deadline ends a reply
        // already under way and not one that has not started.
        if (c.outlivesTheDeadline) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return server.streamedBytes() > streamedBefore; }, 10000));
            scheduler.advanceBy(std::chrono::duration<double>(limits.syncDeadline).count());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 10000));
        settle();
        EXPECT_EQ(answers, 1);
        if (!c.message) {
            EXPECT_TRUE(listed) << message.toStdString();
            continue;
        }
        EXPECT_FALSE(listed);
        EXPECT_EQ(message, *c.message) << message.toStdString();
        // Each failure's message is logged exactly once.
        EXPECT_EQ(loggedSince(logBefore, *c.message), 1);
        // Fewer than half of the stream's bytes were sent, so the reply was not read to its end.
        EXPECT_LT(server.streamedBytes() - streamedBefore, c.stream.bytes / 2);
    }
}

// A renewal that drips ends at its own deadline, a sync's time, and with it the calls waiting
// for it, however far away their own deadlines are; the renewal is not read on.
TEST_F(GoogleCalendar, ARenewalThatDripsEndsAtItsDeadline) {
    ASSERT_TRUE(signIn().ok);
    const std::optional<GoogleAuthorization> signedIn = kept();
    ASSERT_TRUE(signedIn.has_value());
    server.addStream(
        {"/token", FakeGoogleServer::Framing::ContentLength, 1000, R"({"access_token":)", 1, 20ms});
    const GoogleLimits limits;
    int renewals = 0;
    // The API object is driven directly, with the stored authorization and a callback that counts
    // handed-on renewals.
    GoogleApi api(
        *web, scheduler, GoogleEndpoints::under(server.base()),
        {FakeGoogleServer::kClientId, FakeGoogleServer::kClientSecret}, *signedIn,
        [&renewals](const GoogleAuthorization&) { ++renewals; }, nullptr, limits);
    clock.advance(3600);  // the access token ran out: it is renewed first
    const qint64 streamedBefore = server.streamedBytes();
    const int endedBefore = server.streamsEnded();
    const qsizetype logBefore = log.lines().size();
    std::vector<GoogleReply> replies;
    // The call's own deadline is an hour of monotonic time away, far beyond syncDeadline, so only
    // the renewal's deadline can end it within the advance below.
    api.get(
        kCalendarList, [&replies](const GoogleReply& reply) { replies.push_back(reply); },
        GoogleDeadline{clock.monotonic() + 3600});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.streamedBytes() > streamedBefore; }, 10000));
    scheduler.advanceBy(std::chrono::duration<double>(limits.syncDeadline).count());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replies.empty(); }, 5000));
    EXPECT_EQ(replies.front().message, GoogleApi::kTooSlowMessage);
    EXPECT_EQ(loggedSince(logBefore, GoogleApi::kTooSlowMessage), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.streamsEnded() > endedBefore; }, 5000))
        << "the renewal was left streaming";
    // Fewer than 500 of the 1000 bytes were streamed before the renewal was dropped.
    EXPECT_LT(server.streamedBytes() - streamedBefore, 500);
    // The renewal never completed, so no new authorization was handed on and the list request
    // itself was never sent.
    EXPECT_EQ(renewals, 0);
    EXPECT_TRUE(server.requestsTo(kCalendarList).empty());
    settle();
    EXPECT_EQ(replies.size(), 1u);
}

// A sync's time is time that passes: the wall clock set a day forward does not end a listing
// under way, nor does one set back let it run on past its two minutes.
TEST_F(GoogleCalendar, ASyncsDeadlineIgnoresTheWallClockBeingSet) {
    ASSERT_TRUE(signIn().ok);
    const GoogleLimits limits;
    cal = std::make_unique<GCalender>(services(10s, limits));
    server.addStream({kCalendarList, FakeGoogleServer::Framing::ContentLength, 1000,
                      R"({"items":[]})", 1, 20ms});
    const qint64 streamedBefore = server.streamedBytes();
    std::vector<QString> answers;
    cal->loadPersonalSources(
        [&](const auto&, const QString& message) { answers.push_back(message); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.streamedBytes() > streamedBefore; }, 10000));

    // Only the wall clock jumps forward a day, while the scheduler's time moves 1 s. The call must
    // still be waiting on its single deadline timer.
    clock.jumpTo(clock.now().addingTimeInterval(86400));
    scheduler.advanceBy(1);
    QTest::qWait(50);
    EXPECT_TRUE(answers.empty()) << "ended by a clock set forward";
    EXPECT_EQ(scheduler.activeTimerCount(), 1u) << "the call's deadline still waits";

    // Going back two days leaves the wall clock a day before its start. Advancing the scheduler by
    // syncDeadline must still end the call with the too-slow message.
    clock.jumpTo(clock.now().addingTimeInterval(-2 * 86400));
    scheduler.advanceBy(std::chrono::duration<double>(limits.syncDeadline).count());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 10000));
    EXPECT_EQ(answers, std::vector<QString>{GoogleApi::kTooSlowMessage});
}

// A month's load is one sync: the listing first and every calendar's pages share its
// deadline, and what failed is logged in one line.
TEST_F(GoogleCalendar, AMonthsLoadHasOneDeadlineAndLogsItsFailuresOnce) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    server.addCalendar(calendar("home@example.org", "Home", true));
    server.addCalendar(calendar("club@example.org", "Club", true));
    server.addEvent(QStringLiteral("club@example.org"),
                    event(QStringLiteral("c1"), QStringLiteral("Match"),
                          timed("2026-12-05T18:00:00+01:00", "2026-12-05T19:00:00+01:00")));
    ASSERT_TRUE(signIn().ok);
    GoogleLimits limits;
    // The whole month's load gets 3 s.
    limits.syncDeadline = 3s;
    cal = std::make_unique<GCalender>(services(10s, limits));
    // Each of these two calendars drips 1000 bytes at 20 ms each, 20 s in all.
    for (const char* id : {"work@example.org", "home@example.org"}) {
        // They would take 20 s.
        server.addStream({"/calendar/v3/calendars/" + QByteArray(id) + "/events",
                          FakeGoogleServer::Framing::Chunked, 1000, R"({"items":[]})", 1, 20ms});
    }
    const qsizetype logBefore = log.lines().size();
    int posts = 0;
    platform::Observation watch = center.addObserver(QStringLiteral("EventsLoaded"), QVariant(),
                                                     [&](const auto&) { ++posts; });
    const auto december = month(2026, 12);
    cal->loadEventsInBatch(december);
    scheduler.advanceBy(2);  // the listing takes two of the three seconds
    // The club has answered, the two drips go on: their two calls are left.
    const QByteArray club = "/calendar/v3/calendars/club@example.org/events";
    // The club's one request has been answered, and two timers remain active, one for each
    // dripping call.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requestsTo(club).size() == 1 && scheduler.activeTimerCount() == 2; },
        10000));
    // No post yet: the load waits for every calendar.
    EXPECT_EQ(posts, 0);
    scheduler.advanceBy(1);  // the month's deadline, not three seconds after the listing
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts > 0; }, 10000));
    settle();
    EXPECT_EQ(posts, 1);
    std::map<int, QStringList> byDay;
    for (int day = 1; day <= december->maxDay(); ++day) {
        if (const auto* events = december->eventsForDay(day)) {
            for (const CalEventDay& e : *events) {
                byDay[day].append(e.title());
            }
        }
    }
    // Only the club's event is shown. Work and Home ended with nothing.
    EXPECT_EQ(byDay, (std::map<int, QStringList>{{5, {QStringLiteral("Match")}}}));
    // The too-slow message appears in one line, and the test expects each calendar's quoted name
    // to appear in exactly one line.
    EXPECT_EQ(loggedSince(logBefore, GoogleApi::kTooSlowMessage), 1);
    EXPECT_EQ(loggedSince(logBefore, QStringLiteral("\"Work\"")), 1);
    EXPECT_EQ(loggedSince(logBefore, QStringLiteral("\"Home\"")), 1);
}

// A page token seen before would list for ever, and no listing needs more than the cap's
// pages: both stop the listing there, with one line in the log.
TEST_F(GoogleCalendar, ListingsStopAtARepeatedPageTokenAndAtThePageCap) {
    for (const char* id : {"c1@example.org", "c2@example.org", "c3@example.org", "c4@example.org",
                           "c5@example.org"}) {
        // Only c1 is selected, so event loads ask for c1 alone. Five calendars at three a page
        // come in two pages.
        server.addCalendar(calendar(id, id, id == std::string_view("c1@example.org")));
    }
    // Five events for c1, on days 1 to 5, an hour each.
    for (int day = 1; day <= 5; ++day) {
        const QByteArray start = QStringLiteral("2026-12-%1T10:00:00+01:00")
                                     .arg(day, 2, 10, QLatin1Char('0'))
                                     .toLatin1();
        // The end is the start's string with the hour changed from 10 to 11.
        const QByteArray end = QByteArray(start).replace("T10", "T11");
        server.addEvent(QStringLiteral("c1@example.org"),
                        event(QStringLiteral("e%1").arg(day), QStringLiteral("Event"),
                              timed(start.constData(), end.constData())));
    }
    ASSERT_TRUE(signIn().ok);
    GoogleLimits limits;
    limits.maxPages = 3;
    cal = std::make_unique<GCalender>(services(10s, limits));
    ASSERT_TRUE(listCalendars().first.has_value());  // two pages of three

    const QByteArray events = "/calendar/v3/calendars/c1@example.org/events";
    // A 200 page with no items whose next token is "again". Served as a fault up to 1000 times, it
    // makes every page name the same token.
    const QByteArray again = R"({"items":[],"nextPageToken":"again"})";
    struct Case {
        const char* name;
        QByteArray path;
        bool sameTokenAgain;  // else one item a page
        std::size_t requests;
        QString messagePart;
    };
    // With the repeated token, the first page names "again" and the second repeats it, so the
    // listing stops after 2 requests. With one item a page, five calendars or five events need
    // five pages, and the cap of 3 stops the listing at three requests.
    const std::vector<Case> cases = {
        {"the calendars, the same token again", kCalendarList, true, 2,
         QStringLiteral("same page")},
        {"the calendars, more pages than the cap", kCalendarList, false, 3,
         QStringLiteral("past 3 pages")},
        {"a month's events, the same token again", events, true, 2, QStringLiteral("same page")},
        {"a month's events, more pages than the cap", events, false, 3,
         QStringLiteral("past 3 pages")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sameTokenAgain) {
            // The fault carries a JSON content type, no extra headers, and is served up to 1000
            // times.
            server.addFault({c.path, 200, again, "application/json", {}, 1000});
        } else {
            server.setPageSize(1);
        }
        const std::size_t before = server.requestsTo(c.path).size();
        const qsizetype logBefore = log.lines().size();
        if (c.path == kCalendarList) {
            const auto [sources, message] = listCalendars();
            EXPECT_FALSE(sources.has_value());
            EXPECT_TRUE(message.contains(c.messagePart)) << message.toStdString();
            EXPECT_EQ(cal->personalCalendars().size(), 5u);  // the last good list stays
        } else {
            int posts = 0;
            // An events load stopped this way shows no events, yet still posts once.
            EXPECT_TRUE(load(month(2026, 12), &posts).empty());
            EXPECT_EQ(posts, 1);
        }
        EXPECT_EQ(server.requestsTo(c.path).size() - before, c.requests);
        EXPECT_EQ(loggedSince(logBefore, c.messagePart), 1);
        // Faults and page size are put back, so the next case starts from the same server.
        server.clearFaults();
        server.setPageSize(3);
    }
}

// A call Google refused (429) is sent again after the wait it names, one it failed (5xx)
// after a growing wait; at the retry cap, or when the wait asked for is beyond the cap, the
// listing fails with one message. A failed creation is not sent again: it may have landed.
TEST_F(GoogleCalendar, RefusedCallsAreSentAgainWithinTheRetryCap) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    ASSERT_TRUE(signIn().ok);
    GoogleLimits limits;
    limits.maxRetries = 2;
    limits.firstRetryDelay = 1s;
    cal = std::make_unique<GCalender>(services(10s, limits));
    // passRetryWaits lets waitUntil fire the retry timers. The fake clock then moves by exactly
    // the waits taken, which the cases compare.
    passRetryWaits = true;
    const QByteArray busy = R"({"error":{"code":429,"message":"Rate Limit Exceeded"}})";
    struct Case {
        const char* name;
        int status;
        std::string retryAfter;  // empty: none
        int times;               // the refusals in a row
        std::size_t requests;
        bool listed;
        double waited;  // seconds, in all
    };
    // A 5 s Retry-After waits 5 s and then succeeds. Two 503s with no header wait 1 s, then 2 s, 3
    // in all, over 3 requests. A 429 every time, with maxRetries 2, fails after 3 requests. An
    // hour's wait, beyond the cap, fails at once after one request. The date names 09:00 GMT while
    // the clock says 08:00 UTC, which is also an hour.
    const std::vector<Case> cases = {
        {"429, wait 0 s", 429, "0", 1, 2, true, 0},
        {"429, wait 5 s", 429, "5", 1, 2, true, 5},
        {"503 twice, no wait named", 503, "", 2, 3, true, 1 + 2},
        {"429 every time", 429, "0", 1000, 3, false, 0},
        {"429, wait an hour", 429, "3600", 1, 1, false, 0},
        // The clock says 08:00 UTC.
        {"429, wait until a date an hour ahead", 429, "Thu, 10 Dec 2026 09:00:00 GMT", 1, 1, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGoogleServer::Fault fault{kCalendarList, c.status, busy};
        fault.times = c.times;
        if (!c.retryAfter.empty()) {
            fault.headers = {{"Retry-After", c.retryAfter}};
        }
        server.addFault(fault);
        const std::size_t before = server.requestsTo(kCalendarList).size();
        const qsizetype logBefore = log.lines().size();
        const Date started = clock.now();
        const auto [sources, message] = listCalendars();
        EXPECT_EQ(sources.has_value(), c.listed) << message.toStdString();
        // Fake time moves only by scheduled waits, so the time waited is exact and can be compared
        // as a double.
        EXPECT_DOUBLE_EQ(clock.now().timeIntervalSince(started), c.waited);
        EXPECT_EQ(server.requestsTo(kCalendarList).size() - before, c.requests);
        if (!c.listed) {
            EXPECT_TRUE(message.contains(QStringLiteral("status %1").arg(c.status)))
                << message.toStdString();
            // The listing's failure message is logged exactly once.
            EXPECT_EQ(loggedSince(logBefore, message), 1);
        }
        server.clearFaults();
    }

    const QByteArray events = "/calendar/v3/calendars/work@example.org/events";
    const CalSourcePtr work = cal->personalCalendars().front();
    auto create = [&] {
        return wait(
            [&](auto done) { cal->addQuickEventwithTitle(QStringLiteral("x"), work, done); });
    };
    // A 429 means the creation was refused, so it is sent again: two requests and one stored
    // event.
    server.addFault({events, 429, busy, "application/json", {{"Retry-After", "0"}}});
    EXPECT_TRUE(create().ok);
    EXPECT_EQ(server.requestsTo(events).size(), 2u);
    // A 503 may have landed, so the creation is not sent again: one more request, the third, and
    // still only one stored event.
    server.addFault({events, 503, R"({"error":{"code":503,"message":"Backend Error"}})"});
    EXPECT_FALSE(create().ok);
    EXPECT_EQ(server.requestsTo(events).size(), 3u);
    EXPECT_EQ(server.eventsOf(QStringLiteral("work@example.org")).size(), 1u);
}

// The threads of this process that Qt's network access runs its connections on.
int networkThreads() {
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM")) {
            ++count;
        }
    }
    return count;
}

// Quitting does not wait on a call under way: it ends at once, and no completion follows; the
// connections' thread goes too, before the application object does.
TEST_F(GoogleCalendar, QuittingEndsTheCallsUnderWayUnanswered) {
    ASSERT_TRUE(signIn().ok);
    server.addStream({kCalendarList, FakeGoogleServer::Framing::ContentLength, 1000,
                      R"({"items":[]})", 1, 20ms});
    int answers = 0;
    cal->loadPersonalSources([&](const auto&, const QString&) { ++answers; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.streamedBytes() > 0; }, 10000));
    const int endedBefore = server.streamsEnded();
    // The test keeps clients of its own beside the calendar's.
    const int threads = networkThreads();
    ASSERT_GT(threads, 0);
    // stopAtQuit must end the call at once and never answer it.
    cal->stopAtQuit();
    EXPECT_FALSE(cal->hasService());
    EXPECT_TRUE(QTest::qWaitFor([&] { return networkThreads() == threads - 1; }, 10000))
        << networkThreads() << " of " << threads;
    const qint64 atQuit = server.streamedBytes();
    // It would take 20 s, were the connection still open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.streamsEnded() > endedBefore; }, 10000));
    settle();
    EXPECT_EQ(answers, 0);
    EXPECT_LE(server.streamedBytes() - atQuit, 2);  // the writes under way when it closed
}

TEST_F(GoogleCalendar, OverlappingLoadsFileEachEventOnceAndAGoneMonthIsLeftAlone) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    server.addEvent(QStringLiteral("work@example.org"),
                    event(QStringLiteral("w1"), QStringLiteral("Review"),
                          timed("2026-12-07T10:00:00+01:00", "2026-12-07T11:00:00+01:00")));
    ASSERT_TRUE(signIn().ok);
    ASSERT_TRUE(listCalendars().first.has_value());
    int posts = 0;
    platform::Observation watch = center.addObserver(QStringLiteral("EventsLoaded"), QVariant(),
                                                     [&](const auto&) { ++posts; });

    const auto december = month(2026, 12);
    cal->loadEventsInBatch(december);
    // The second request for December comes before the first has been answered.
    cal->loadEventsInBatch(december);  // the month asked again before the first answer
    auto gone = month(2027, 1);
    cal->loadEventsInBatch(gone);
    gone.reset();  // a month the windows let go while its events are on their way
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts > 0; }, 10000));
    settle();
    // One post for all three loads: the repeated December load is not answered twice, and the
    // released January month adds none.
    EXPECT_EQ(posts, 1);
    ASSERT_NE(december->eventsForDay(7), nullptr);
    // Day 7 holds the one event, not one copy from each overlapping load.
    EXPECT_EQ(december->eventsForDay(7)->size(), 1u);
}

// Google's events are shown beside this computer's: a load replaces only its own.
TEST_F(GoogleCalendar, AMonthsLoadKeepsTheEventsOfThisComputer) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    server.addEvent(QStringLiteral("work@example.org"),
                    event(QStringLiteral("w1"), QStringLiteral("Review"),
                          timed("2026-12-07T10:00:00+01:00", "2026-12-07T11:00:00+01:00")));
    ASSERT_TRUE(signIn().ok);
    const auto december = month(2026, 12);
    // An hour's local event at 19:00 on the 7th, marked Apple, is filed into December through
    // adjustedDaysForCalendar.
    auto local = CalEvent::initWithStartTime(berlin(2026, 12, 7, 19, 0), 3600,
                                             QStringLiteral("Choir"), QString(), nullptr);
    local->setOrigin(CalendarBackEnds::Kind::Apple);
    december->addEvent(local->adjustedDaysForCalendar(december->calendar()).front(), 7);
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        // this->load is needed because the loop variable load hides the member function. Each load
        // gives Review then Choir: Google's event is replaced, not doubled, and the local one
        // stays.
        EXPECT_EQ(this->load(december)[7], (QStringList{"Review", "Choir"}));
    }
    // The first event on the 7th comes from the Google load.
    EXPECT_EQ(december->eventsForDay(7)->front().event()->origin(), CalendarBackEnds::Kind::Google);
}

// A month shows its Google events until an answer replaces them: asked again, its load
// cancelled, or one calendar failing (offline), nothing it showed goes away or comes twice.
TEST_F(GoogleCalendar, AMonthKeepsItsGoogleEventsUntilAnAnswerReplacesThem) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    server.addCalendar(calendar("home@example.org", "Home", true));
    server.addEvent(QStringLiteral("work@example.org"),
                    event(QStringLiteral("w1"), QStringLiteral("Review"),
                          timed("2026-12-07T10:00:00+01:00", "2026-12-07T11:00:00+01:00")));
    server.addEvent(QStringLiteral("home@example.org"),
                    event(QStringLiteral("h1"), QStringLiteral("Walk"),
                          timed("2026-12-07T08:00:00+01:00", "2026-12-07T09:00:00+01:00")));
    ASSERT_TRUE(signIn().ok);
    const auto december = month(2026, 12);
    const auto shown = [&] {
        QStringList titles;
        if (const auto* events = december->eventsForDay(7)) {
            for (const CalEventDay& e : *events) {
                titles.append(e.title());
            }
        }
        return titles;
    };
    // The first load shows Walk, at 08:00, before Review, at 10:00.
    ASSERT_EQ(load(december)[7], (QStringList{"Walk", "Review"}));

    cal->loadEventsInBatch(december);
    // A load that has not been answered yet must not clear what is shown.
    EXPECT_EQ(shown(), (QStringList{"Walk", "Review"})) << "while the answer is on its way";
    // cancelLoads ends the load under way, and what it showed stays.
    cal->cancelLoads();
    settle();
    EXPECT_EQ(shown(), (QStringList{"Walk", "Review"})) << "the load cancelled";

    server.addEvent(QStringLiteral("home@example.org"),
                    event(QStringLiteral("h2"), QStringLiteral("Lunch"),
                          timed("2026-12-07T12:00:00+01:00", "2026-12-07T13:00:00+01:00")));
    // Listed again meanwhile (the settings' reload): the calendars are new objects.
    ASSERT_TRUE(listCalendars().first.has_value());
    FakeGoogleServer::Fault down;
    down.pathPrefix = "/calendar/v3/calendars/work";
    down.times = 50;  // every try of the load
    server.addFault(down);
    passRetryWaits = true;
    // Home answers with its new Lunch. Every request for Work fails, and Review, from the earlier
    // answer, stays even though the calendars are now new objects.
    EXPECT_EQ(load(december)[7], (QStringList{"Walk", "Review", "Lunch"}))
        << "Home's answer taken, Work's events kept";
    server.clearFaults();
    // With the faults cleared, the full answer gives the same three titles, none of them doubled.
    EXPECT_EQ(load(december)[7], (QStringList{"Walk", "Review", "Lunch"}));
}

TEST_F(GoogleCalendar, AnUnreachableGoogleIsSaidSoAndLosesNothing) {
    ASSERT_TRUE(signIn().ok);
    const QByteArray keptBefore = secrets.items.value(GCalender::kAuthorizationName);
    // RefusingPort gives a local port that refuses connections. The back end is rebuilt with its
    // endpoints there, while the stored authorization stays as it was.
    const test::RefusingPort refusing;
    const quint16 port = refusing.port();
    ASSERT_NE(port, 0);
    GCalender::Services s = services();
    s.endpoints = GoogleEndpoints::under(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    cal = std::make_unique<GCalender>(s);
    const auto [sources, message] = listCalendars();
    EXPECT_FALSE(sources.has_value());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Google could not be reached")))
        << message.toStdString();
    // Failing to reach Google leaves the stored authorization untouched.
    EXPECT_EQ(secrets.items.value(GCalender::kAuthorizationName), keptBefore);
}

TEST_F(GoogleCalendar, SigningOutForgetsTheAuthorizationAndTheCalendars) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    ASSERT_TRUE(signIn().ok);
    ASSERT_TRUE(listCalendars().first.has_value());
    EXPECT_TRUE(wait([&](auto done) { cal->logoutFromGoogle(done); }).ok);
    EXPECT_FALSE(kept().has_value());
    EXPECT_FALSE(cal->isLoggedInViaGoogle());
    EXPECT_TRUE(cal->personalCalendars().empty());
    EXPECT_FALSE(cal->personalCalendarsLoaded());
    EXPECT_EQ(cal->loggedInUser(), QStringLiteral("NA"));
    // Once signed out, listing fails and says why.
    const auto [sources, message] = listCalendars();
    EXPECT_FALSE(sources.has_value());
    EXPECT_FALSE(message.isEmpty());
}

TEST_F(GoogleCalendar, SigningOutAnswersTheCallsUnderWayOnce) {
    server.addCalendar(calendar("work@example.org", "Work", true));
    ASSERT_TRUE(signIn().ok);
    ASSERT_TRUE(listCalendars().first.has_value());
    const CalSourcePtr work = cal->personalCalendars().front();
    Outcome created;
    int listed = 0;
    QString listMessage;
    cal->addQuickEventwithTitle(QStringLiteral("under way"), work,
                                [&](bool ok, const QString& message) {
                                    ++created.calls;
                                    created.ok = ok;
                                    created.message = message;
                                });
    cal->loadPersonalSources([&](const auto& sources, const QString& message) {
        ++listed;
        EXPECT_FALSE(sources.has_value());
        listMessage = message;
    });
    Outcome out;
    // Signing out starts while a creation and a listing are under way. The comma operator records
    // ok and then counts the call. Each of the three must be answered exactly once, the two calls
    // as failures with messages.
    cal->logoutFromGoogle([&](bool ok, const QString&) { out.ok = ok, ++out.calls; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.calls && created.calls && listed; }, 5000));
    settle();
    EXPECT_EQ(created.calls, 1);
    EXPECT_FALSE(created.ok);
    EXPECT_EQ(listed, 1);
    EXPECT_FALSE(created.message.isEmpty());
    EXPECT_FALSE(listMessage.isEmpty());
    EXPECT_FALSE(kept().has_value());
}

TEST_F(GoogleCalendar, NoClientConfiguredSaysHowToGiveOne) {
    GCalender::Services s = services();
    // With empty credentials, sign-in fails without opening the browser, and the message names the
    // environment variable to set.
    s.credentials = {};
    cal = std::make_unique<GCalender>(s);
    const Outcome out = signIn();
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.message.contains(QStringLiteral("TALVOR_GOOGLE_CLIENT_ID")))
        << out.message.toStdString();
    EXPECT_TRUE(browser.opened.isEmpty());
}

// The Calendar API's "gadget" of an event: only a web page is taken, its icon only when it is
// a web address too, and a size beyond any screen is cut down.
TEST(GoogleEvents, AGadgetIsTakenFromTheEventThatCarriesOne) {
    struct Case {
        const char* name;
        QJsonObject gadget;
        std::optional<Gadget> expected;
    };
    const QString page = QStringLiteral("https://example.org/gadget.html");
    const QString icon = QStringLiteral("https://example.org/icon.png");
    // The https page is taken with its https icon and size. javascript: and file: pages give no
    // gadget. An icon that is no web address is dropped, while the gadget stays. A width of 1e9 is
    // cut to 2000, and a height of -5 raised to 0.
    const std::vector<Case> cases = {
        {"a web gadget",
         {{QStringLiteral("link"), page},
          {QStringLiteral("iconLink"), icon},
          {QStringLiteral("width"), 300},
          {QStringLiteral("height"), 200}},
         Gadget{300, 200, page, icon}},
        {"no gadget", {}, std::nullopt},
        {"a page that is no web address",
         {{QStringLiteral("link"), QStringLiteral("javascript:alert(1)")}},
         std::nullopt},
        {"a local file",
         {{QStringLiteral("link"), QStringLiteral("file:///etc/passwd")}},
         std::nullopt},
        {"an icon that is no web address, a giant size",
         {{QStringLiteral("link"), page},
          {QStringLiteral("iconLink"), QStringLiteral("file:///icon.png")},
          {QStringLiteral("width"), 1e9},
          {QStringLiteral("height"), -5}},
         Gadget{2000, 0, page, QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject item{
            {QStringLiteral("id"), QStringLiteral("e1")},
            {QStringLiteral("summary"), QStringLiteral("Weather")},
            {QStringLiteral("start"),
             QJsonObject{{QStringLiteral("dateTime"), QStringLiteral("2026-12-11T10:00:00Z")}}},
            {QStringLiteral("end"),
             QJsonObject{{QStringLiteral("dateTime"), QStringLiteral("2026-12-11T11:00:00Z")}}}};
        if (!c.gadget.isEmpty()) {
            item.insert(QStringLiteral("gadget"), c.gadget);
        }
        // Parses one API item into an event, here with a null second argument.
        const CalEventPtr e = GCalender::eventFromResource(item, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->gadget(), c.expected);
    }
}

TEST(GoogleClientCredentials, EnvironmentWinsOverSettings) {
    test::XdgSandbox sandbox;
    // The id comes from the environment, while the secret variable is set empty, so the secret is
    // expected from the settings.
    test::ScopedEnvVar id("TALVOR_GOOGLE_CLIENT_ID", QStringLiteral("env-id"));
    test::ScopedEnvVar secret("TALVOR_GOOGLE_CLIENT_SECRET", QString());
    platform::UserDefaults::standard().setObject(QStringLiteral("pref-id"),
                                                 QStringLiteral("GoogleClientID"));
    platform::UserDefaults::standard().setObject(QStringLiteral("pref-secret"),
                                                 QStringLiteral("GoogleClientSecret"));
    const GoogleClientCredentials c =
        GoogleClientCredentials::fromEnvironment(platform::UserDefaults::standard());
    EXPECT_EQ(c.clientId, QStringLiteral("env-id"));
    EXPECT_EQ(c.clientSecret, QStringLiteral("pref-secret"));
    EXPECT_TRUE(c.isComplete());
}

// The built-in client is the last resort, and taken whole: a user's own id never goes out
// with the packager's secret.
TEST(GoogleClientCredentials, EnteredClientWinsOverTheBuiltInOneWhole) {
    struct Case {
        const char* name;
        const char* envId;
        const char* storedId;
        const char* storedSecret;
        const char* expectedId;
        const char* expectedSecret;
    };
    const GoogleClientCredentials builtIn{QStringLiteral("built-id"),
                                          QStringLiteral("built-secret")};
    // With nothing entered, the built-in pair is used. An entered id takes only the entered
    // secret, so "own-id" alone goes with an empty secret, not the built-in one. An id from the
    // environment with nothing stored goes with the built-in secret. An id from the environment
    // over an entered client keeps the entered secret.
    const std::vector<Case> cases = {
        {"nothing entered", "", "", "", "built-id", "built-secret"},
        {"a client entered", "", "own-id", "own-secret", "own-id", "own-secret"},
        {"only an id entered", "", "own-id", "", "own-id", ""},
        {"the environment's id", "env-id", "", "", "env-id", "built-secret"},
        {"the environment's id over an entered one", "env-id", "own-id", "own-secret", "env-id",
         "own-secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::XdgSandbox sandbox;
        const QString envId = QLatin1String(c.envId);
        // An empty case value is passed as a null QString.
        test::ScopedEnvVar id("TALVOR_GOOGLE_CLIENT_ID", envId.isEmpty() ? QString() : envId);
        test::ScopedEnvVar secret("TALVOR_GOOGLE_CLIENT_SECRET", QString());
        platform::UserDefaults& d = platform::UserDefaults::standard();
        for (const auto& [key, value] :
             {std::pair{GoogleClientCredentials::kIdKey, c.storedId},
              std::pair{GoogleClientCredentials::kSecretKey, c.storedSecret}}) {
            // An empty stored value removes the key, so the case tests a missing setting and not a
            // stored empty string.
            if (*value == '\0') {
                d.removeObjectForKey(key);
            } else {
                d.setObject(QString(QLatin1String(value)), key);
            }
        }
        const GoogleClientCredentials got = GoogleClientCredentials::fromEnvironment(d, builtIn);
        EXPECT_EQ(got.clientId, QLatin1String(c.expectedId));
        EXPECT_EQ(got.clientSecret, QLatin1String(c.expectedSecret));
    }
}

TEST(GoogleAuthorization, RefreshAnswerKeepsWhatItLeavesOut) {
    GoogleAuthorization before{QStringLiteral("old"), QStringLiteral("refresh"),
                               QStringLiteral("a@example.org"), QStringLiteral("email"), 100};
    // The response has no refresh token or email, so both come from before. expiresAtUnix is now
    // plus expires_in: 1000 + 3599 = 4599.
    const auto after = GoogleAuthorization::fromTokenResponse(
        QJsonObject{{QStringLiteral("access_token"), QStringLiteral("new")},
                    {QStringLiteral("expires_in"), 3599}},
        1000, &before);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->accessToken, QStringLiteral("new"));
    EXPECT_EQ(after->refreshToken, QStringLiteral("refresh"));
    EXPECT_EQ(after->email, QStringLiteral("a@example.org"));
    EXPECT_EQ(after->expiresAtUnix, 4599);
    // toJson followed by fromJson gives back an equal authorization.
    EXPECT_EQ(GoogleAuthorization::fromJson(after->toJson()), after);
    // A response without an access token gives no authorization.
    EXPECT_FALSE(GoogleAuthorization::fromTokenResponse(QJsonObject{}, 0, &before).has_value());
    // Nothing to refresh with is no authorization.
    EXPECT_FALSE(GoogleAuthorization::fromJson(R"({"access_token":"x"})").has_value());
    EXPECT_FALSE(GoogleAuthorization::fromJson("not json").has_value());
}

TEST(GoogleRetry, WaitsAsGoogleAsksWithinTheCaps) {
    GoogleLimits limits;
    limits.maxRetries = 10;
    limits.firstRetryDelay = 1s;
    limits.maxRetryDelay = 30s;
    struct Case {
        const char* name;
        int retriesSoFar;
        std::optional<std::chrono::milliseconds> retryAfter;
        std::chrono::milliseconds timeLeft;
        std::optional<std::chrono::milliseconds> wait;
    };
    // Google's wait is taken as named up to maxRetryDelay of 30 s, and 31 s is refused. With no
    // wait named, the delay is 1 s doubled per retry so far: 2 retries give 4 s, and 6 give 64 s,
    // cut to 30 s. Ten retries use up maxRetries. A 10 s wait with 10 s left is refused, so the
    // wait must be shorter than the time left. 3 retries give 8 s, more than the 7 s left.
    const std::vector<Case> cases = {
        {"Google's wait", 0, 5s, 2min, 5s},
        {"Google's wait, later tries too", 4, 5s, 2min, 5s},
        {"Google's wait at the cap", 0, 30s, 2min, 30s},
        {"Google asks for more than the cap", 0, 31s, 2min, std::nullopt},
        {"no wait named: the first", 0, std::nullopt, 2min, 1s},
        {"no wait named: doubled", 2, std::nullopt, 2min, 4s},
        {"no wait named: no more than the cap", 6, std::nullopt, 2min, 30s},
        {"the retries used up", 10, 0s, 2min, std::nullopt},
        {"the wait would outlast the sync", 0, 10s, 10s, std::nullopt},
        {"a doubled wait would outlast it", 3, std::nullopt, 7s, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(googleRetryDelay(limits, c.retriesSoFar, c.retryAfter, c.timeLeft), c.wait)
            << c.name;
    }
}

TEST(GoogleRetry, RetryAfterIsSecondsOrADate) {
    const QDateTime now(QDate(2026, 12, 10), QTime(8, 0), Qt::UTC);
    struct Case {
        QByteArray header;
        std::optional<std::chrono::milliseconds> wait;
    };
    // Seconds are read with the spaces around them trimmed. Dates in GMT or with an offset are
    // measured from now, 08:00 UTC: 09:00:30 +0100 is 08:00:30 UTC, 30 s. A date already past
    // gives 0. A huge number is cut to 366 days. Empty text, negative numbers, words and fractions
    // give nullopt.
    const std::vector<Case> cases = {
        {"0", 0s},
        {"120", 120s},
        {" 7 ", 7s},
        {"Thu, 10 Dec 2026 08:00:30 GMT", 30s},
        {"Thu, 10 Dec 2026 09:00:30 +0100", 30s},
        {"Thu, 10 Dec 2026 07:00:00 GMT", 0s},  // passed: at once
        {"99999999999999999", std::chrono::hours(366 * 24)},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(googleRetryAfter(c.header, now), c.wait) << c.header.constData();
    }
}

TEST(GooglePkce, ChallengeIsTheVerifiersHash) {
    // Worked out with Python's hashlib and base64.urlsafe_b64encode, padding dropped.
    EXPECT_EQ(GooglePkce::challengeFor("dBjftJeZ4CVP-mJ92K9qkWItgBWXmeDd4ODqcBcvt6E"),
              QByteArray("vinS5ztjlWuxN7AEN1RoAU1zdkuZJcgE2jPmmPOfd30"));
    // Each new verifier is 43 characters long, differs from the one before, and uses the base64url
    // alphabet without padding.
    const QByteArray v = GooglePkce::newVerifier();
    EXPECT_EQ(v.size(), 43);
    EXPECT_NE(v, GooglePkce::newVerifier());
    EXPECT_FALSE(v.contains('=') || v.contains('+') || v.contains('/'));
}

}  // namespace
}  // namespace talvor
