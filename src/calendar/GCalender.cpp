/*
 * Connects the calendar to a user's Google calendars: a sign-in kept in the secret store becomes a
 * GoogleApi service, through which calendars and events are listed page by page and events are
 * made or removed. Each service gets a generation number, and its callbacks check that number
 * together with the shared alive flag, so a service dropped by signing out, signing in anew or
 * quitting no longer writes into this object. Failures found before any request is sent reach
 * their completions through the event loop, not inside the call that asked. A month's load asks
 * every enabled calendar at once and gathers the answers in one shared record. Only when the last
 * answer arrives does it replace the month's Google events, and only if no later load of that
 * month has begun since.
 */
#include "GCalender.h"

#include "CalMonth.h"
#include "PublicCalendarFeeds.h"
#include "platform/BrowserOpener.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QTimeZone>
#include <QTimer>

#include <set>

namespace talvor {

namespace {

// Posted once a month's events are filled in, when the calendars could not be listed for a month,
// and when loads are cancelled, so that whatever waits on a load stops waiting.
const QString kEventsLoaded = QStringLiteral("EventsLoaded");

// Percent-encodes the whole text, '/' and '@' included, so a calendar or event id stays a single
// segment of the request path.
QByteArray pathSegment(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

// Only the value is encoded, the key being a fixed word: a page token holding '&' or '=' cannot
// then split into another pair of the query.
QByteArray queryPair(const char* key, const QString& value) {
    return QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
}

// A QDateTime in UTC prints with a trailing 'Z', the form the timeMin and timeMax parameters take.
QString rfc3339Utc(Date date) {
    return date.toQDateTime().toUTC().toString(Qt::ISODate);
}

// Asked of the platform clock on each call, so a zone change made while running is seen by the
// next event read or written.
QTimeZone localZone() {
    return platform::Clock::shared().currentZone();
}

// The instant given to an all-day event: the start of its day in the current local zone.
Date localMidnight(QDate day) {
    return Date::fromLocal(day, QTime(0, 0), localZone());
}

// An event's start or end: a date-time with its offset, or an all-day date.
struct EventTime {
    // Set for both forms; for an all-day date it is the local midnight of that day.
    std::optional<Date> instant;
    // Set only for an all-day date, and its presence is what marks an event as all-day.
    std::optional<QDate> day;
};

// "dateTime" wins, and "date" is looked at only when "dateTime" is missing or empty. A value that
// fails to parse leaves both fields unset, which makes eventFromResource drop the event; {"date":
// day 5} gives that day and local midnight of day 5.
EventTime eventTime(const QJsonObject& o) {
    EventTime t;
    if (const QString dt = o.value(QStringLiteral("dateTime")).toString(); !dt.isEmpty()) {
        // With milliseconds allowed, a time with a fraction of a second and an offset parses as
        // well as one without.
        const QDateTime parsed = QDateTime::fromString(dt, Qt::ISODateWithMs);
        if (parsed.isValid()) {
            t.instant = Date::fromQDateTime(parsed);
        }
    } else if (const QString d = o.value(QStringLiteral("date")).toString(); !d.isEmpty()) {
        const QDate parsed = QDate::fromString(d, Qt::ISODate);
        if (parsed.isValid()) {
            t.day = parsed;
            t.instant = localMidnight(parsed);
        }
    }
    return t;
}

// The completion later, on the main loop, unless the back end is gone by then.
void later(const std::shared_ptr<bool>& alive, GCalender::Completion completion, bool ok,
           QString message) {
    // A zero-delay single shot runs on a later turn of the event loop; the alive flag is read only
    // then, so a back end destroyed meanwhile leaves the completion uncalled, and an empty
    // completion is skipped.
    QTimer::singleShot(
        0, [alive, completion = std::move(completion), ok, message = std::move(message)] {
            if (*alive && completion) {
                completion(ok, message);
            }
        });
}

// Dropped on the next turn of the loop: the call delivering to us may be inside it.
template <typename T>
void retire(std::unique_ptr<T> object) {
    // The unique pointer becomes a shared one held by the lambda, so the object is destroyed when
    // the lambda is, after the loop has run it; a null pointer schedules nothing.
    if (object) {
        QTimer::singleShot(0, [held = std::shared_ptr<T>(std::move(object))] {});
    }
}

// Handed to completions and page callbacks whenever no service exists, including when the user
// signed out while pages were still coming in.
const QString kNotSignedIn = QStringLiteral("Not signed in to Google Calendar");
// The %1 is filled by logoutFromGoogle with the secrets folder in the platform's native
// separators.
const QString kSignInNotRemoved = QStringLiteral(
    "Signed out of Google for this session only: your sign-in could not be removed from "
    "Talvor's Secrets folder (%1) or the keyring, so Talvor would sign in again at its next "
    "start. Make that folder writable (or unlock the keyring), then sign in and out again.");

// Only web addresses: the page opens in the browser, and the event is someone else's text.
bool isWebAddress(const QString& text) {
    // Strict parsing refuses loosely formed addresses; a host is required as well, so a
    // scheme-only or relative text is refused too.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// An event's gadget as the Calendar API gives it ("link", "iconLink", "width", "height");
// none without a page. Its icon is fetched when a day view shows it.
std::optional<Gadget> gadgetOf(const QJsonObject& o) {
    // A missing or non-http link yields no gadget at all, whatever the icon and sizes say.
    const QString link = o.value(QStringLiteral("link")).toString();
    if (!isWebAddress(link)) {
        return std::nullopt;
    }
    Gadget g;
    g.urlString = link;
    // An icon that is not a web address is left out while the gadget itself is kept.
    if (const QString icon = o.value(QStringLiteral("iconLink")).toString(); isWebAddress(icon)) {
        g.imageUrlString = icon;
    }
    // A page larger than any screen is someone's mistake.
    const auto side = [&](const char* key) {
        // A missing or non-number value reads as 0; for example a width of 5000 becomes 2000 and a
        // height of -3 becomes 0.
        return static_cast<float>(std::clamp(o.value(QLatin1String(key)).toDouble(), 0.0, 2000.0));
    };
    g.width = side("width");
    g.height = side("height");
    return g;
}

}  // namespace

// Uses the web client the services give; only without one does it make and own a client of its
// own, and `web_` refers to whichever is in use.
GCalender::GCalender(Services services)
    : services_(std::move(services)),
      ownWeb_(services_.web != nullptr ? nullptr : platform::makeWebClient()),
      web_(services_.web != nullptr ? *services_.web : *ownWeb_) {}

// Clears the flag shared with queued completions and pending callbacks, so each of them finds it
// false and does nothing.
GCalender::~GCalender() {
    *alive_ = false;
}

GCalender& GCalender::sharedInterface() {
    // Never destroyed: its web client must not outlive the application object's end.
    static GCalender* shared = [] {
        Services s;
        s.secrets = &platform::SecretStore::shared();
        s.browser = &platform::BrowserOpener::shared();
        s.center = &platform::NotificationCenter::defaultCenter();
        s.currentCredentials = [] {
            return GoogleClientCredentials::fromEnvironment(platform::UserDefaults::standard());
        };
        s.storedChoices = subscribedEventsChoice;
        auto* made = new GCalender(std::move(s));
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // At quit the instance drops its service and closes its web client while the
            // application object still exists, since the instance itself is kept.
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             [made] { made->stopAtQuit(); });
        }
        return made;
    }();
    return *shared;
}

GCalender* GCalender::installed() {
    // Null when no Google back end is registered or the registered one is not of this type.
    return dynamic_cast<GCalender*>(CalendarBackEnds::installed(CalendarBackEnds::Kind::Google));
}

// The entry for `calendarId` in the "SubscribedEvents" dictionary of the user defaults; a missing
// entry or any value that is not a list counts as no choice.
std::optional<QVariantList> GCalender::subscribedEventsChoice(const QString& calendarId) {
    const QVariant stored = platform::UserDefaults::standard()
                                .dictionaryForKey(QStringLiteral("SubscribedEvents"))
                                .value(calendarId);
    if (stored.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return stored.toList();
}

GoogleClientCredentials GCalender::credentials() const {
    // The function, when given, is asked each time, so a sign-in or service started later takes
    // current credentials; otherwise the fixed ones are used.
    return services_.currentCredentials ? services_.currentCredentials() : services_.credentials;
}

bool GCalender::isLoggedInViaGoogle() const {
    // A kept sign-in that could not be removed counts as absent for the rest of the run, even
    // though it is still in the store.
    if (keptSignInLeft_) {
        return false;
    }
    const platform::SecretStore::Loaded kept = services_.secrets->load(kAuthorizationName);
    // Signed in only when a secret is kept and it parses as an authorization.
    return kept.secret && GoogleAuthorization::fromJson(*kept.secret).has_value();
}

QString GCalender::loggedInUser() const {
    // "NA" both without a service and when the authorization carries no email.
    if (!api_ || api_->authorization().email.isEmpty()) {
        return QStringLiteral("NA");
    }
    return api_->authorization().email;
}

// Installs a service from the kept sign-in; false when none is kept, when it cannot be read
// (logged), or when sign-out left it behind.
bool GCalender::setUpAuthorizationService() {
    if (keptSignInLeft_) {
        return false;
    }
    const platform::SecretStore::Loaded kept = services_.secrets->load(kAuthorizationName);
    std::optional<GoogleAuthorization> a;
    if (kept.secret) {
        a = GoogleAuthorization::fromJson(*kept.secret);
        if (!a) {
            platform::log(QStringLiteral("Google: the kept sign-in cannot be read; sign in again"));
        }
    }
    if (!a) {
        return false;
    }
    installService(*a);
    return true;
}

bool GCalender::setAuthorization(const std::optional<GoogleAuthorization>& authorization) {
    // Saved only when it can authorize; a null authorization, or one that cannot, removes the kept
    // one instead. The result says whether the store did what was asked.
    if (authorization && authorization->canAuthorize()) {
        if (services_.secrets->save(kAuthorizationName, authorization->toJson()) !=
            platform::SecretStore::Outcome::Done) {
            platform::log(QStringLiteral(
                "Google: the sign-in could not be kept; it lasts until Talvor quits"));
            return false;
        }
    } else if (services_.secrets->remove(kAuthorizationName) !=
               platform::SecretStore::Outcome::Done) {
        platform::log(QStringLiteral("Google: the kept sign-in could not be removed"));
        return false;
    }
    return true;
}

void GCalender::installService(const GoogleAuthorization& authorization) {
    // The old service's calls are abandoned with this message before the new one exists, so an
    // answer of the old account cannot reach a request of the new one.
    dropService(
        QStringLiteral("The Google sign-in changed while this was under way; "
                       "please try again"));
    std::weak_ptr<bool> alive = alive_;
    // Each later dropService or install raises serviceGeneration_, so `current` turns false for
    // every callback made for this service.
    const std::uint64_t generation = ++serviceGeneration_;
    auto current = [this, alive, generation] {
        const std::shared_ptr<bool> a = alive.lock();
        return a && *a && generation == serviceGeneration_;
    };
    api_ = std::make_unique<GoogleApi>(
        web_, scheduler(), services_.endpoints, credentials(), authorization,
        [this, current](const GoogleAuthorization& fresh) {
            // A renewed authorization is kept only while this service is still the current one;
            // one from an abandoned service is ignored.
            if (current()) {
                setAuthorization(fresh);
            }
        },
        [this, current] {
            // Nothing can renew it: forget it, so that signing in again asks Google anew.
            if (current()) {
                // True when the removal failed, so the sign-in still in the store is not taken up
                // again in this run.
                keptSignInLeft_ = !setAuthorization(std::nullopt);
                dropService(GoogleApi::kRevokedMessage);
                // Heard of in the background (a month's events): the calendar says it.
                if (services_.center != nullptr) {
                    services_.center->post(kSignInLostNotification);
                }
            }
        },
        services_.limits);
}

void GCalender::dropService(const QString& message) {
    // Raised first, so callbacks of the outgoing service already see themselves as stale while it
    // is being abandoned.
    ++serviceGeneration_;
    loadFailures_.clear();  // of the account that was signed in
    // Moved out before abandon runs, so `api_` is already empty for anything abandon calls back
    // into.
    std::unique_ptr<GoogleApi> old = std::move(api_);
    if (old) {
        old->abandon(message);
    }
    // Destroyed on the next loop turn rather than here, since this may run inside one of the old
    // service's own callbacks.
    retire(std::move(old));
}

// Reuses the current service or builds one from the kept sign-in; otherwise, when `failWith` is
// given, its completion is moved out and later called with kNotSignedIn.
bool GCalender::ensureService(Completion* failWith) {
    if (api_ || setUpAuthorizationService()) {
        return true;
    }
    if (failWith) {
        later(alive_, std::move(*failWith), false, kNotSignedIn);
    }
    return false;
}

void GCalender::loginToGoogle(Completion completion) {
    // With a sign-in left behind by a failed sign-out, the store is not consulted and the browser
    // sign-in always starts.
    const platform::SecretStore::Loaded kept = keptSignInLeft_
                                                   ? platform::SecretStore::Loaded{}
                                                   : services_.secrets->load(kAuthorizationName);
    if (kept.secret) {
        if (std::optional<GoogleAuthorization> a = GoogleAuthorization::fromJson(*kept.secret)) {
            // A kept sign-in needs no browser; the completion still comes on a later loop turn, as
            // it would after a browser sign-in.
            installService(*a);
            later(alive_, std::move(completion), true, QString());
            return;
        }
    }
    if (signIn_) {
        signIn_->cancel();  // one sign-in at a time; the one replaced reports nothing
    }
    retire(std::move(signIn_));
    // Made fresh for each attempt, with the credentials current at this moment.
    signIn_ =
        std::make_unique<GoogleSignIn>(web_, scheduler(), *services_.browser, services_.endpoints,
                                       credentials(), services_.signInTimeout);
    std::shared_ptr<bool> alive = alive_;
    signIn_->start([this, alive, completion = std::move(completion)](
                       std::optional<GoogleAuthorization> a, const QString& message) {
        if (!*alive) {
            return;
        }
        if (a) {
            // A renewal that cannot be kept leaves the kept sign-in to restore; this one, if
            // not kept, is gone at the next start.
            signInKept_ = setAuthorization(a);
            // A sign-in that was saved overwrote the one that could not be removed, so the flag
            // clears; an unsaved one leaves the flag as it was.
            keptSignInLeft_ = keptSignInLeft_ && !signInKept_;
            installService(*a);
        }
        // A failure before the browser opened comes inside start(): the caller hears it later.
        later(alive, completion, a.has_value(), a ? QString() : message);
    });
}

std::optional<GCalender::SignInPage> GCalender::signInPage() const {
    // Present only while a sign-in is under way and has an address for the user to open.
    const std::optional<QUrl> address = signIn_ ? signIn_->address() : std::nullopt;
    if (!address) {
        return std::nullopt;
    }
    return SignInPage{*address, signIn_->browserOpened()};
}

void GCalender::logoutFromGoogle(Completion completion) {
    if (signIn_) {
        signIn_->cancel();
    }
    retire(std::move(signIn_));
    // A kept sign-in that cannot be removed would be taken up again at the next look: not in
    // this run, and the user hears that the next start would.
    keptSignInLeft_ = false;
    // The flag is cleared first because isLoggedInViaGoogle answers false while it is set; this
    // way, after a failed removal, it reads the store and the flag is set only if the sign-in is
    // still kept there.
    keptSignInLeft_ = !setAuthorization(std::nullopt) && isLoggedInViaGoogle();
    signInKept_ = true;
    // The calendars listed for the account signed out are forgotten, so the next month load lists
    // them again.
    personalSources_.clear();
    personalSourcesLoaded_ = false;
    // Calls still under way end with kNotSignedIn through abandon.
    dropService(kNotSignedIn);
    // Success is reported either way; a message is added only when the sign-in remains in the
    // store.
    later(alive_, std::move(completion), true,
          keptSignInLeft_ ? kSignInNotRemoved.arg(
                                QDir::toNativeSeparators(platform::FileSecretStore::usersFolder()))
                          : QString());
}

void GCalender::loadPersonalSources(SourcesCompletion completion) {
    if (!api_) {
        platform::debugLog(QStringLiteral("nil"));
    }
    // Without a sign-in the completion gets no sources and kNotSignedIn on a later loop turn.
    if (!ensureService(nullptr)) {
        std::shared_ptr<bool> alive = alive_;
        QTimer::singleShot(0, [alive, completion = std::move(completion)] {
            if (*alive) {
                completion(std::nullopt, kNotSignedIn);
            }
        });
        return;
    }
    // One deadline covers every page of the listing, not each page alone.
    listCalendars(googleDeadline(scheduler(), services_.limits), std::move(completion));
}

platform::Scheduler& GCalender::scheduler() const {
    return services_.scheduler ? *services_.scheduler : platform::Scheduler::shared();
}

void GCalender::listCalendars(GoogleDeadline deadline, SourcesCompletion completion) {
    // Starts from an empty list; a failure is logged once here, whichever page it happened on.
    listCalendarsPage(
        GooglePaging(deadline, services_.limits.maxPages), {},
        [completion = std::move(completion)](
            const std::optional<std::vector<CalSourcePtr>>& sources, const QString& message) {
            if (!sources) {
                platform::log(
                    QStringLiteral("Google: the calendars could not be listed: %1").arg(message));
            }
            completion(sources, message);
        });
}

void GCalender::listCalendarsPage(GooglePaging paging, std::vector<CalSourcePtr> sources,
                                  SourcesCompletion completion) {
    if (!api_) {  // signed out while the pages came in
        completion(std::nullopt, kNotSignedIn);
        return;
    }
    // Only calendars the user owns are listed, which is why each listed one can take new events.
    QByteArray path = "/calendar/v3/users/me/calendarList?minAccessRole=owner";
    if (!paging.token().isEmpty()) {
        path += '&' + queryPair("pageToken", paging.token());
    }
    const GoogleDeadline deadline = paging.deadline();
    // Mutable because the paging state, the sources gathered so far and the completion are moved
    // on into the call for the next page.
    auto onPage = [this, paging = std::move(paging), sources = std::move(sources),
                   completion = std::move(completion)](const GoogleReply& reply) mutable {
        if (!reply.ok()) {
            // The calendars known so far stay: a failed refresh blanks nothing.
            completion(std::nullopt, reply.message);
            return;
        }
        const QJsonObject page = reply.json.object();
        // Entries without an id are skipped, since nothing could be asked of them later.
        for (const QJsonValue v : page.value(QStringLiteral("items")).toArray()) {
            const QJsonObject entry = v.toObject();
            const QString id = entry.value(QStringLiteral("id")).toString();
            if (id.isEmpty()) {
                continue;
            }
            CalSourcePtr s = CalSource::initWithToken(
                QString(), entry.value(QStringLiteral("summary")).toString(), QUrl());
            s->setCanCreate(true);
            s->setIdentifier(id);
            // The value, not its presence: "selected": false is a calendar the user hid.
            s->setEnabled(entry.value(QStringLiteral("selected")).toBool(false));
            // Google's background color string; one QColor cannot parse gives an invalid color.
            s->setDisplayColor(QColor(entry.value(QStringLiteral("backgroundColor")).toString()));
            if (services_.storedChoices) {
                // The choice stored for this id, if any, is handed over after Google's values are
                // set.
                s->updateFromPrefEncoding(services_.storedChoices(id));
            }
            sources.push_back(std::move(s));
        }
        const QString next = page.value(QStringLiteral("nextPageToken")).toString();
        if (!next.isEmpty()) {
            // advance gives a message when paging must stop; the whole listing then fails rather
            // than reporting some of the calendars.
            if (const std::optional<QString> stop = paging.advance(next)) {
                completion(std::nullopt, *stop);
                return;
            }
            listCalendarsPage(std::move(paging), std::move(sources), std::move(completion));
            return;
        }
        // Only a complete listing replaces the calendars known so far.
        personalSources_ = std::move(sources);
        personalSourcesLoaded_ = true;
        completion(personalSources_, QString());
    };
    api_->get(path, std::move(onPage), deadline);
}

// Gathers one calendar's events in [from, to] across pages; on failure `done` gets no items and
// the reason, on success every item and an empty message.
void GCalender::listEventsPage(
    const QString& calendarId, Date from, Date to, GooglePaging paging,
    std::vector<QJsonObject> items,
    std::function<void(std::vector<QJsonObject> items, QString message)> done) {
    if (!api_) {  // signed out while the pages came in
        done({}, kNotSignedIn);
        return;
    }
    // Repeating events come as their occurrences, in order, page after page.
    QByteArray path = "/calendar/v3/calendars/" + pathSegment(calendarId) + "/events?" +
                      queryPair("timeMin", rfc3339Utc(from)) + '&' +
                      queryPair("timeMax", rfc3339Utc(to)) +
                      "&singleEvents=true&orderBy=startTime&maxResults=2500";
    // The token of the page before; the first page goes without one.
    if (!paging.token().isEmpty()) {
        path += '&' + queryPair("pageToken", paging.token());
    }
    const GoogleDeadline deadline = paging.deadline();
    // `from` and `to` are captured so that each later page asks for the same range.
    auto onPage = [this, calendarId, from, to, paging = std::move(paging), items = std::move(items),
                   done = std::move(done)](const GoogleReply& reply) mutable {
        if (!reply.ok()) {
            done({}, reply.message);
            return;
        }
        const QJsonObject page = reply.json.object();
        for (const QJsonValue v : page.value(QStringLiteral("items")).toArray()) {
            // Items are kept as JSON here; turning them into events is left to eventFromResource.
            items.push_back(v.toObject());
        }
        const QString next = page.value(QStringLiteral("nextPageToken")).toString();
        if (!next.isEmpty()) {
            if (const std::optional<QString> stop = paging.advance(next)) {
                done({}, *stop);
                return;
            }
            listEventsPage(calendarId, from, to, std::move(paging), std::move(items),
                           std::move(done));
            return;
        }
        // An empty message is what loadEventsOfSources takes as success.
        done(std::move(items), QString());
    };
    api_->get(path, std::move(onPage), deadline);
}

void GCalender::loadEventsInBatch(const std::shared_ptr<CalMonth>& month) {
    // A null month is ignored rather than loaded.
    if (!month) {
        return;
    }
    if (!ensureService(nullptr)) {
        // Without a sign-in, the month's Google events are removed right away.
        month->removeEventsOf(CalendarBackEnds::Kind::Google);
        return;
    }
    const GoogleDeadline deadline = googleDeadline(scheduler(), services_.limits);
    // Calendars already listed are used without asking Google for them again.
    if (!personalSources_.empty()) {
        loadEventsOfSources(month, deadline);
        return;
    }
    std::weak_ptr<CalMonth> weak = month;
    // Counted while calendars are listed for a month; cancelLoads sets it to 0 and raises
    // loadsCancelled_, which the callback compares so it does not count out again.
    ++listingForMonths_;
    const std::uint64_t cancels = loadsCancelled_;
    std::shared_ptr<bool> alive = alive_;
    listCalendars(deadline,
                  [this, alive, weak, cancels, deadline](
                      const std::optional<std::vector<CalSourcePtr>>& sources, const QString&) {
                      if (!*alive || cancels != loadsCancelled_) {
                          return;  // cancelled: already counted out
                      }
                      --listingForMonths_;
                      if (!sources) {
                          // Google could not be asked: the month keeps what it showed, and
                          // the windows stop waiting.
                          services_.center->post(kEventsLoaded);
                          return;
                      }
                      // The month may have been released while the calendars were listed; then
                      // nothing is filled.
                      std::shared_ptr<CalMonth> m = weak.lock();
                      if (m && !sources->empty()) {
                          loadEventsOfSources(m, deadline);
                          return;
                      }
                      // Listed but none there: the month's Google events are removed.
                      if (m) {
                          m->removeEventsOf(CalendarBackEnds::Kind::Google);  // none left
                      }
                      services_.center->post(kEventsLoaded);
                  });
}

// The reason the last load of that calendar failed; none when it last succeeded or never failed.
std::optional<QString> GCalender::loadFailure(const QString& calendarId) const {
    const auto found = loadFailures_.constFind(calendarId);
    if (found == loadFailures_.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void GCalender::cancelLoads() {
    // With nothing loading, nothing is posted.
    if (!isLoading()) {
        return;
    }
    // Pending loads then find no entry in their month's slot, so their answers change no month.
    loads_.clear();
    listingForMonths_ = 0;
    ++loadsCancelled_;
    services_.center->post(kEventsLoaded);
}

void GCalender::stopAtQuit() {
    // Raised so that callbacks of the dropped service treat themselves as stale.
    ++serviceGeneration_;
    api_.reset();  // its calls end unanswered
    if (signIn_) {
        signIn_->cancel();
    }
    // Its connections' thread would live on past the application object.
    web_.close();
    // Pending loads are forgotten, and the raised loadsCancelled_ silences listings under way.
    loads_.clear();
    listingForMonths_ = 0;
    ++loadsCancelled_;
}

// Asks every chosen calendar for the month's range at once; a shared Gathering counts the answers,
// and the last one replaces the month's Google events in one step.
void GCalender::loadEventsOfSources(const std::shared_ptr<CalMonth>& month,
                                    GoogleDeadline deadline) {
    std::vector<CalSourcePtr> sources;
    // A calendar that is both listed and enabled elsewhere is asked once, by id.
    std::set<QString> seen;
    auto consider = [&](const CalSourcePtr& s) {
        // A source without a calendar id is nothing Google can be asked for.
        if (s && s->enabled() && !s->identifier().isEmpty() &&
            seen.insert(s->identifier()).second) {
            sources.push_back(s);
        }
    };
    for (const CalSourcePtr& s : personalSources_) {
        consider(s);
    }
    for (const CalSourcePtr& s : CalSource::enabledSources()) {
        // The public calendars are read from their feeds, signed in or not.
        if (!PublicCalendarFeeds::serves(*s)) {
            consider(s);
        }
    }
    // Each load gets a new number and takes the month's slot, so an earlier load of the same month
    // that finishes later finds another number there and leaves the month alone.
    const std::uint64_t load = nextLoad_++;
    loads_[month.get()] = load;
    struct Gathering {
        std::size_t left = 0;
        std::vector<CalEventPtr> events;
        // Names and reasons are joined into one log line when the last calendar answers.
        QStringList failures;  // logged together: one sync, one line
        QSet<QString> failed;  // their calendars' identifiers
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->left = sources.size();
    std::weak_ptr<CalMonth> weak = month;
    // The raw pointer is only a key into loads_ and is still usable after the month is gone; the
    // weak pointer is what reaches the month.
    const CalMonth* key = month.get();
    auto finishOne = [this, gathering, weak, key, load] {
        // Only the last answer goes on; with three calendars, the third answer brings the count to
        // 0.
        if (--gathering->left > 0) {
            return;
        }
        if (!gathering->failures.isEmpty()) {
            platform::log(QStringLiteral("Google: the events of %1 could not be loaded")
                              .arg(gathering->failures.join(QStringLiteral("; "))));
        }
        const auto it = loads_.find(key);
        if (it == loads_.end() || it->second != load) {
            return;  // a later load of this month owns it now
        }
        loads_.erase(it);
        std::shared_ptr<CalMonth> m = weak.lock();
        if (!m) {
            return;
        }
        // Replaced only now: until the answer is in, the month shows what it showed (a load
        // cancelled or superseded takes nothing away), and never the same event twice. A
        // calendar that could not be asked (offline) keeps what it showed.
        m->removeEventsOf(CalendarBackEnds::Kind::Google, gathering->failed);
        for (const CalEventPtr& e : gathering->events) {
            for (const CalEventDay& d : e->adjustedDaysForCalendar(m->calendar())) {
                // Only the days of this month are added; an event spanning the last day of one
                // month and the first of the next adds one day to each month.
                if (d.era() == m->era() && d.year() == m->year() && d.month() == m->month()) {
                    m->addEvent(d, d.day());
                }
            }
        }
        // The public calendars' events are filed into the month too before it is finalized.
        PublicCalendarFeeds::shared().fileEvents(*m);
        m->finalizeEventAdd();
        // Windows waiting on this month hear that it is filled.
        services_.center->post(kEventsLoaded);
    };
    if (sources.empty()) {
        // With no calendar to ask, the count is set to 1 so the single finishOne below reaches 0,
        // clears the month's Google events and posts.
        gathering->left = 1;
        finishOne();
        return;
    }
    // The month's first and last dates bound every query made for it.
    const Date from = month->earliestDate();
    const Date to = month->latestDate();
    for (const CalSourcePtr& source : sources) {
        listEventsPage(source->identifier(), from, to,
                       GooglePaging(deadline, services_.limits.maxPages), {},
                       [this, gathering, source, finishOne](const std::vector<QJsonObject>& items,
                                                            const QString& message) {
                           // A non-empty message marks failure: the calendar is named in the log
                           // line, and its events are kept in the month.
                           if (!message.isEmpty()) {
                               gathering->failures.append(
                                   QStringLiteral("\"%1\" (%2)").arg(source->name(), message));
                               gathering->failed.insert(source->identifier());
                               if (api_) {  // signed out meanwhile: nothing to say
                                   loadFailures_.insert(source->identifier(), message);
                               }
                           } else {
                               // A success clears a failure recorded by an earlier load.
                               loadFailures_.remove(source->identifier());
                           }
                           // On failure the items are empty, so only successful calendars add
                           // events.
                           for (const QJsonObject& item : items) {
                               if (CalEventPtr e = eventFromResource(item, source)) {
                                   gathering->events.push_back(std::move(e));
                               }
                           }
                           finishOne();
                       });
    }
}

CalEventPtr GCalender::eventFromResource(const QJsonObject& item, const CalSourcePtr& source) {
    // Cancelled items carry no event to show and are dropped.
    if (item.value(QStringLiteral("status")).toString() == QLatin1String("cancelled")) {
        return nullptr;
    }
    const EventTime start = eventTime(item.value(QStringLiteral("start")).toObject());
    // An item whose start cannot be read is dropped.
    if (!start.instant) {
        return nullptr;
    }
    const EventTime end = eventTime(item.value(QStringLiteral("end")).toObject());
    double duration = 0;
    // An end after the start gives the difference; an all-day event without a usable end lasts to
    // the next local midnight; otherwise the duration stays 0. A day-5 all-day event ending on day
    // 6 lasts 86,400 seconds, outside a DST change.
    if (end.instant && *end.instant > *start.instant) {
        duration = end.instant->timeIntervalSince(*start.instant);
    } else if (start.day) {
        duration = localMidnight(start.day->addDays(1)).timeIntervalSince(*start.instant);
    }
    CalEventPtr e = CalEvent::initWithStartTime(
        *start.instant, duration, item.value(QStringLiteral("summary")).toString(),
        item.value(QStringLiteral("description")).toString(), source);
    e->setIsAllDay(start.day.has_value());
    // The event id is what deleteEvent removes for one occurrence; recurringEventId, empty for a
    // single event, names the series.
    e->setEditLink_(item.value(QStringLiteral("id")).toString());
    e->setOriginalEditLink(item.value(QStringLiteral("recurringEventId")).toString());
    // An item without a gadget object yields an empty object and so no gadget.
    e->setGadget(gadgetOf(item.value(QStringLiteral("gadget")).toObject()));
    e->setOrigin(CalendarBackEnds::Kind::Google);
    return e;
}

QJsonObject GCalender::eventResource(const QString& title, const QString& description, bool allDay,
                                     Date startDate, Date endDate, int32_t recurrance,
                                     int32_t reminderMinutes, int32_t reminderType) {
    // Start and end are written in the current local zone, and the zone's id is sent along so
    // Google expands repeats in it.
    const QTimeZone zone = localZone();
    const QString zoneName = QString::fromUtf8(zone.id());
    QJsonObject start;
    QJsonObject end;
    if (allDay) {
        const QDate first = startDate.toQDateTime().toTimeZone(zone).date();
        // The last day is never before the first; for example first day 5 and last day 7 give an
        // end date of day 8.
        const QDate last = std::max(first, endDate.toQDateTime().toTimeZone(zone).date());
        // Google's all-day end is the day after the last one: the same day would be an
        // empty event, which it refuses.
        start.insert(QStringLiteral("date"), first.toString(Qt::ISODate));
        end.insert(QStringLiteral("date"), last.addDays(1).toString(Qt::ISODate));
    } else {
        // Timed events carry the zone's offset in their date-time strings.
        start.insert(QStringLiteral("dateTime"),
                     startDate.toQDateTime().toTimeZone(zone).toString(Qt::ISODate));
        end.insert(QStringLiteral("dateTime"),
                   endDate.toQDateTime().toTimeZone(zone).toString(Qt::ISODate));
    }
    start.insert(QStringLiteral("timeZone"), zoneName);
    end.insert(QStringLiteral("timeZone"), zoneName);

    QJsonObject event;
    event.insert(QStringLiteral("summary"), title);
    if (!description.isEmpty()) {
        event.insert(QStringLiteral("description"), description);
    }
    event.insert(QStringLiteral("start"), start);
    event.insert(QStringLiteral("end"), end);

    // None adds no recurrence, and the event is made once.
    if (recurrance == None) {
        platform::debugLog(QStringLiteral("No Recurrance"));
    } else {
        // Daily, Weekly and Yearly map to their words, and any other value to MONTHLY; Weekly
        // becomes "RRULE:FREQ=WEEKLY".
        const char* word = recurrance == Daily    ? "DAILY"
                           : recurrance == Weekly ? "WEEKLY"
                           : recurrance == Yearly ? "YEARLY"
                                                  : "MONTHLY";
        event.insert(QStringLiteral("recurrence"),
                     QJsonArray{QStringLiteral("RRULE:FREQ=") + QLatin1String(word)});
    }
    // Zero minutes keeps the calendar's default reminders; any other value replaces them with this
    // one.
    if (reminderMinutes != 0) {
        QJsonObject override;
        // kEmailReminder gives an email reminder and every other type a popup.
        override.insert(QStringLiteral("method"), reminderType == kEmailReminder
                                                      ? QStringLiteral("email")
                                                      : QStringLiteral("popup"));
        override.insert(QStringLiteral("minutes"), reminderMinutes);
        QJsonObject reminders;
        reminders.insert(QStringLiteral("useDefault"), false);
        reminders.insert(QStringLiteral("overrides"), QJsonArray{override});
        event.insert(QStringLiteral("reminders"), reminders);
    } else {
        platform::debugLog(QStringLiteral("No Reminder"));
    }
    return event;
}

void GCalender::insertEvent(const CalSourcePtr& source, const QJsonObject& resource,
                            Completion completion) {
    // Checked before a service is set up, so a missing calendar is reported even when not signed
    // in.
    if (!source || source->identifier().isEmpty()) {
        later(alive_, std::move(completion), false,
              QStringLiteral("Choose a Google calendar for the event"));
        return;
    }
    // On failure ensureService has already moved the completion into a deferred call.
    if (!ensureService(&completion)) {
        return;
    }
    // The calendar id is percent-encoded as one path segment.
    api_->post("/calendar/v3/calendars/" + pathSegment(source->identifier()) + "/events", resource,
               [completion = std::move(completion)](const GoogleReply& reply) {
                   if (reply.ok()) {
                       platform::debugLog(QStringLiteral("Event Added"));
                   }
                   completion(reply.ok(), reply.message);
               });
}

void GCalender::addQuickEventwithTitle(const QString& title, const CalSourcePtr& source,
                                       Completion completion) {
    // From now, for kQuickEventLength, timed, with no description, repetition or reminder.
    const Date now = platform::Clock::shared().now();
    insertEvent(source,
                eventResource(title, QString(), false, now,
                              now.addingTimeInterval(kQuickEventLength), None, 0, 0),
                std::move(completion));
}

void GCalender::createNewEventForSource(const CalSourcePtr& source, const QString& title,
                                        const QString& description, bool allDay, Date startDate,
                                        Date endDate, int32_t recurrance, int32_t reminderMinutes,
                                        int32_t reminderType, Completion completion) {
    insertEvent(source,
                eventResource(title, description, allDay, startDate, endDate, recurrance,
                              reminderMinutes, reminderType),
                std::move(completion));
}

void GCalender::deleteEvent(const CalEvent& event, Completion completion, DeleteScope scope) {
    const CalSourcePtr& source = event.source();
    // A source id and the event's own id are both needed to name the resource to remove.
    if (!source || source->identifier().isEmpty() || event.editLink_().isEmpty()) {
        later(alive_, std::move(completion), false,
              QStringLiteral("This event is not one of your Google calendars'"));
        return;
    }
    if (!ensureService(&completion)) {
        return;
    }
    // "This and following" on a repeating occurrence changes the series rather than removing one
    // resource.
    if (scope == DeleteScope::ThisAndFollowing && !event.originalEditLink().isEmpty()) {
        endSeriesBefore(source, event, std::move(completion));
        return;
    }
    // For a single event the series id is empty, so every scope removes the event itself.
    const QString& id = scope == DeleteScope::WholeSeries && !event.originalEditLink().isEmpty()
                            ? event.originalEditLink()
                            : event.editLink_();
    api_->deleteResource("/calendar/v3/calendars/" + pathSegment(source->identifier()) +
                             "/events/" + pathSegment(id),
                         [completion = std::move(completion)](const GoogleReply& reply) {
                             // Gone already is what was asked for.
                             const bool ok = reply.ok() || reply.status == 410;
                             completion(ok, ok ? QString() : reply.message);
                         });
}

// Fetches the series and either removes it whole or cuts its rules short before `occurrence`.
void GCalender::endSeriesBefore(const CalSourcePtr& source, const CalEvent& occurrence,
                                Completion completion) {
    const QByteArray path = "/calendar/v3/calendars/" + pathSegment(source->identifier()) +
                            "/events/" + pathSegment(occurrence.originalEditLink());
    const Date start = occurrence.startDate();
    const bool allDay = occurrence.isAllDay();
    // Captured so that a sign-in changed while the fetch was under way cannot patch the series
    // through the new account.
    const std::uint64_t generation = serviceGeneration_;
    std::shared_ptr<bool> alive = alive_;
    api_->get(path, [this, alive, generation, path, start, allDay,
                     completion = std::move(completion)](const GoogleReply& reply) mutable {
        if (!reply.ok()) {
            completion(false, reply.message);
            return;
        }
        if (!*alive || generation != serviceGeneration_ || !api_) {
            completion(false, kNotSignedIn);
            return;
        }
        const QJsonObject series = reply.json.object();
        const EventTime first = eventTime(series.value(QStringLiteral("start")).toObject());
        const QJsonArray rules = series.value(QStringLiteral("recurrence")).toArray();
        auto done = [completion = std::move(completion)](const GoogleReply& r) {
            const bool ok = r.ok() || r.status == 410;
            completion(ok, ok ? QString() : r.message);
        };
        // From the first occurrence on, nothing of the series is left.
        if (rules.isEmpty() || !first.instant || start <= *first.instant) {
            api_->deleteResource(path, std::move(done));
            return;
        }
        api_->patch(path,
                    QJsonObject{{QStringLiteral("recurrence"),
                                 recurrenceEndedBefore(rules, start, allDay)}},
                    std::move(done));
    });
}

QJsonArray GCalender::recurrenceEndedBefore(const QJsonArray& recurrence, Date occurrence,
                                            bool allDay) {
    // All-day series end on the local day before the occurrence, as yyyyMMdd; timed ones end one
    // second before it, in UTC with a trailing Z.
    const QString until = allDay ? occurrence.toQDateTime()
                                       .toTimeZone(localZone())
                                       .date()
                                       .addDays(-1)
                                       .toString(QStringLiteral("yyyyMMdd"))
                                 : occurrence.addingTimeInterval(-1).toQDateTime().toUTC().toString(
                                       QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QJsonArray lines;
    for (const QJsonValue v : recurrence) {
        const QString line = v.toString();
        // EXDATE and RDATE lines, and any other non-RRULE line, are kept as they are.
        if (!line.startsWith(QLatin1String("RRULE:"), Qt::CaseInsensitive)) {
            lines.append(line);  // dates added or left out stay as they are
            continue;
        }
        // Drops the six letters of "RRULE:" before splitting the rule into its parts.
        QStringList parts = line.mid(6).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // COUNT and UNTIL cannot both stand, so any old one of either goes before the new UNTIL;
        // "FREQ=WEEKLY;COUNT=10" becomes "FREQ=WEEKLY;UNTIL=…" with the computed value.
        parts.removeIf([](const QString& p) {
            return p.startsWith(QLatin1String("UNTIL="), Qt::CaseInsensitive) ||
                   p.startsWith(QLatin1String("COUNT="), Qt::CaseInsensitive);
        });
        parts.append(QStringLiteral("UNTIL=") + until);
        lines.append(QStringLiteral("RRULE:") + parts.join(QLatin1Char(';')));
    }
    return lines;
}

namespace {

// The interface's completion gets a message only on failure and only when there is one; an empty
// completion is called with nothing.
std::function<void(bool, const QString&)> toInterface(CalendarBackEnd::Completion completion) {
    return [completion = std::move(completion)](bool ok, const QString& message) {
        if (completion) {
            completion(ok,
                       ok || message.isEmpty() ? std::nullopt : std::optional<QString>(message));
        }
    };
}

}  // namespace

void GCalender::addQuickEventwithTitle(const QString& title, const CalSourcePtr& source,
                                       const CalendarBackEnd::Completion& completion) {
    // Adapts the interface's completion and goes through the overload that builds the quick event.
    addQuickEventwithTitle(title, source, Completion(toInterface(completion)));
}

void GCalender::createNewEventForSource(const CalSourcePtr& source, const QString& title,
                                        const QString& description, bool allDay, Date startDate,
                                        Date endDate, int recurrance, int reminderMinutes,
                                        int reminderType,
                                        const CalendarBackEnd::Completion& completion) {
    // The interface counts repetitions from -1 (none); ours from 0. Out of range is none,
    // not a guess.
    const int32_t ours = recurrance >= -1 && recurrance <= 3 ? recurrance + 1 : None;
    // For example the interface's -1 becomes 0 and its 1 becomes 2, while 9 becomes None; negative
    // reminder minutes become 0, which sets no reminder.
    createNewEventForSource(source, title, description, allDay, startDate, endDate, ours,
                            std::max(0, reminderMinutes), reminderType,
                            Completion(toInterface(completion)));
}

void GCalender::deleteEvent(const CalEvent& event, platform::RemoveScope scope,
                            const CalendarBackEnd::Completion& completion) {
    // ThisEvent maps to one occurrence, All to the whole series, and every other scope to this
    // occurrence and those after it.
    const DeleteScope ours = scope == platform::RemoveScope::ThisEvent ? DeleteScope::ThisOccurrence
                             : scope == platform::RemoveScope::All     ? DeleteScope::WholeSeries
                                                                   : DeleteScope::ThisAndFollowing;
    deleteEvent(event, Completion(toInterface(completion)), ours);
}

}  // namespace talvor
