/*
 * Builds the pieces of a Google OAuth sign-in and runs one sign-in at a time. Helper types pick
 * the endpoints and the client credentials, turn token-endpoint answers into a GoogleAuthorization
 * that round-trips through JSON, and make the PKCE verifier, challenge and state.
 * GoogleSignIn::start opens a loopback listener, sends the browser to the authorization address
 * with the state and challenge, and arms a time-out. onRedirect checks the state and hands the
 * code to exchange, whose reply arrives in exchanged. Each path ends in finish, which answers the
 * waiting browser, resets everything through cancel and only then runs the completion.
 */
#include "GoogleAuth.h"

#include "GoogleBuiltInClient.h"

#include "platform/BrowserOpener.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace talvor {

namespace {

// URL-safe base64 without '=' padding, so the values go into a query or form body unescaped: 32
// bytes give 43 characters, 16 bytes give 22.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Fills the buffer with the system generator one 32-bit word at a time, writing count / 4 words;
// the callers here pass 32 and 16.
QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// application/x-www-form-urlencoded, every reserved character escaped (codes hold "/").
QByteArray formEncoded(const std::vector<std::pair<QString, QString>>& fields) {
    QByteArray out;
    for (const auto& [key, value] : fields) {
        if (!out.isEmpty()) {
            out += '&';
        }
        // Key and value are each percent-encoded, so a '/' becomes %2F and a space %20. Pairs keep
        // the order given, and an empty list gives an empty body.
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

qint64 nowUnix() {
    // Whole seconds since the epoch from the shared clock, with any fraction dropped; this is the
    // "now" that token expiries are measured against.
    return static_cast<qint64>(platform::Clock::shared().now().timeIntervalSince1970());
}

}  // namespace

GoogleEndpoints GoogleEndpoints::google() {
    return {QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
            QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
            QUrl(QStringLiteral("https://www.googleapis.com"))};
}

GoogleEndpoints GoogleEndpoints::under(const QUrl& base) {
    GoogleEndpoints e;
    e.authorization = base.resolved(QUrl(QStringLiteral("/o/oauth2/v2/auth")));
    e.token = base.resolved(QUrl(QStringLiteral("/token")));
    e.apiBase = base;
    return e;
}

GoogleClientCredentials GoogleClientCredentials::environment() {
    return {qEnvironmentVariable("TALVOR_GOOGLE_CLIENT_ID"),
            qEnvironmentVariable("TALVOR_GOOGLE_CLIENT_SECRET")};
}

GoogleClientCredentials GoogleClientCredentials::builtIn() {
    return {QString::fromUtf8(kBuiltInGoogleClientId),
            QString::fromUtf8(kBuiltInGoogleClientSecret)};
}

GoogleClientCredentials GoogleClientCredentials::fromEnvironment(
    const platform::UserDefaults& defaults, const GoogleClientCredentials& builtIn) {
    // Trace: the environment gives only an id, and the user entered only an id. ownClient is true,
    // so the fallback is the entered pair and the secret stays empty. isComplete() is then false,
    // rather than pairing the id with the built-in secret. If nothing was entered, both empty
    // fields come from builtIn.
    GoogleClientCredentials c = environment();
    const GoogleClientCredentials entered{defaults.stringForKey(kIdKey),
                                          defaults.stringForKey(kSecretKey)};
    const bool ownClient = !entered.clientId.isEmpty() || !entered.clientSecret.isEmpty();
    const GoogleClientCredentials& fallback = ownClient ? entered : builtIn;
    if (c.clientId.isEmpty()) {
        c.clientId = fallback.clientId;
    }
    if (c.clientSecret.isEmpty()) {
        c.clientSecret = fallback.clientSecret;
    }
    return c;
}

QString googleTabPlace() {
    return QCoreApplication::translate(
        "Google",
        "the Google tab (Settings, Minnow; or Settings, Menubar Calendar with Mini Calendar "
        "chosen)");
}

QString GoogleClientCredentials::missingMessage() {
    return QCoreApplication::translate(
               "Google",
               "No Google client is set up: enter the client ID and secret of your Google "
               "desktop client on %1, or give them in TALVOR_GOOGLE_CLIENT_ID and "
               "TALVOR_GOOGLE_CLIENT_SECRET")
        .arg(googleTabPlace());
}

bool GoogleAuthorization::needsRefresh(qint64 now) const {
    // Uses a 60-second margin. With expiresAtUnix 1000, a now of 940 gives 1000 >= 1000 and needs
    // a refresh, while 939 does not. An empty access token always needs one.
    return accessToken.isEmpty() || now + 60 >= expiresAtUnix;
}

// Uses the same keys that fromJson reads, so fromJson(toJson()) gives back an equal value whenever
// the refresh token is non-empty.
QByteArray GoogleAuthorization::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("access_token"), accessToken);
    o.insert(QStringLiteral("refresh_token"), refreshToken);
    o.insert(QStringLiteral("email"), email);
    o.insert(QStringLiteral("scope"), scope);
    o.insert(QStringLiteral("expiry"), expiresAtUnix);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Anything that is not a JSON object, or has no refresh token, is refused. Absent fields become
// empty strings or an expiry of 0, which needsRefresh then treats as expired.
std::optional<GoogleAuthorization> GoogleAuthorization::fromJson(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    GoogleAuthorization a;
    a.accessToken = o.value(QStringLiteral("access_token")).toString();
    a.refreshToken = o.value(QStringLiteral("refresh_token")).toString();
    a.email = o.value(QStringLiteral("email")).toString();
    a.scope = o.value(QStringLiteral("scope")).toString();
    a.expiresAtUnix = o.value(QStringLiteral("expiry")).toInteger();
    if (!a.canAuthorize()) {
        return std::nullopt;
    }
    return a;
}

std::optional<GoogleAuthorization> GoogleAuthorization::fromTokenResponse(
    const QJsonObject& answer, qint64 now, const GoogleAuthorization* previous) {
    // Starts from a copy of `previous`, so each field the answer leaves empty keeps its old value.
    // The access token and expiry are always replaced.
    GoogleAuthorization a = previous ? *previous : GoogleAuthorization{};
    a.accessToken = answer.value(QStringLiteral("access_token")).toString();
    if (a.accessToken.isEmpty()) {
        return std::nullopt;
    }
    // A missing expires_in counts as 3600: with now at 1000 the token expires at 4600. The result
    // may still have no refresh token when `previous` is null, so callers check canAuthorize().
    const qint64 lifetime = answer.value(QStringLiteral("expires_in")).toInteger(3600);
    a.expiresAtUnix = now + lifetime;
    if (const QString refresh = answer.value(QStringLiteral("refresh_token")).toString();
        !refresh.isEmpty()) {
        a.refreshToken = refresh;
    }
    if (const QString scope = answer.value(QStringLiteral("scope")).toString(); !scope.isEmpty()) {
        a.scope = scope;
    }
    if (const QString email = emailFromIdToken(answer.value(QStringLiteral("id_token")).toString());
        !email.isEmpty()) {
        a.email = email;
    }
    return a;
}

QString GoogleAuthorization::emailFromIdToken(const QString& idToken) {
    // Only the middle segment is decoded and read as JSON; the signature is not checked. A token
    // that is not exactly three dot-separated parts, or whose payload is not a JSON object, gives
    // an empty string.
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        return {};
    }
    const QByteArray payload =
        QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(payload).object().value(QStringLiteral("email")).toString();
}

QByteArray GooglePkce::newVerifier() {
    // The verifier is the base64 text itself, and challengeFor hashes those ASCII bytes. This is
    // why start sends S256 with the challenge and exchange sends the verifier unchanged.
    return randomBytes(32).toBase64(kBase64Url);
}

QByteArray GooglePkce::challengeFor(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(kBase64Url);
}

QByteArray GooglePkce::newState() {
    return randomBytes(16).toBase64(kBase64Url);
}

QString googleFailureMessage(int status, const QByteArray& body, const QString& networkError) {
    // Status 0 means no HTTP answer arrived. A 2xx status reaches here only when the caller could
    // not use the body, so it is reported as unreadable.
    if (status == 0) {
        return QStringLiteral("Google could not be reached: %1")
            .arg(networkError.isEmpty() ? QStringLiteral("no answer") : networkError);
    }
    if (status >= 200 && status < 300) {
        return QStringLiteral("Google sent an answer Talvor cannot read (status %1)").arg(status);
    }
    // A body that is not a JSON object gives an empty object, so detail stays empty and only the
    // status is reported.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    QString detail;
    if (const QJsonValue e = o.value(QStringLiteral("error")); e.isObject()) {
        detail = e.toObject().value(QStringLiteral("message")).toString();
    } else if (e.isString()) {
        // The token endpoint: {"error": "invalid_grant", "error_description": "..."}
        detail = e.toString();
        const QString more = o.value(QStringLiteral("error_description")).toString();
        if (!more.isEmpty()) {
            // Example: 400 with {"error":"invalid_grant","error_description":"Bad Request"} gives
            // "...(status 400): invalid_grant (Bad Request)".
            detail += QStringLiteral(" (") + more + QLatin1Char(')');
        }
    }
    if (detail.isEmpty()) {
        return QStringLiteral("Google answered with an error (status %1)").arg(status);
    }
    return QStringLiteral("Google answered with an error (status %1): %2").arg(status).arg(detail);
}

namespace {

// What the browser that came back shows: how the sign-in ended.
platform::LoopbackRedirectListener::Page browserPage(bool signedIn, QString why) {
    if (signedIn) {
        return {QStringLiteral("Signed in"),
                QStringLiteral("Talvor is signed in to Google. You can close this window.")};
    }
    // Trailing periods are removed so the template's own "%1." does not print two: "No code."
    // becomes "No code. You can close…".
    while (why.endsWith(QLatin1Char('.'))) {
        why.chop(1);
    }
    return {QStringLiteral("Not signed in"),
            QStringLiteral("%1. You can close this window and sign in again in Talvor.").arg(why)};
}

}  // namespace

GoogleSignIn::GoogleSignIn(platform::WebClient& web, platform::Scheduler& scheduler,
                           platform::BrowserOpener& browser, GoogleEndpoints endpoints,
                           GoogleClientCredentials credentials, std::chrono::milliseconds timeout)
    : web_(web),
      scheduler_(scheduler),
      browser_(browser),
      endpoints_(std::move(endpoints)),
      credentials_(std::move(credentials)),
      timeout_(timeout) {}

GoogleSignIn::~GoogleSignIn() {
    // Stops the timer, listener and web call, so none of their callbacks, which capture this, runs
    // after destruction. The completion is not called.
    cancel();
}

void GoogleSignIn::cancel() {
    // Cleared first so that a finish arriving from the timer or a web reply returns at once.
    // cancel can be called when nothing runs, and start and finish both rely on that.
    running_ = false;
    completion_ = nullptr;
    timer_.cancel();
    listener_.stop();
    browserAnswer_.reset();  // a browser still waiting hears that the sign-in ended
    browserOpened_ = false;
    address_.clear();
    exchange_.cancel();
}

void GoogleSignIn::start(Completion completion) {
    // Ends any earlier sign-in without running its completion. With incomplete credentials the
    // completion runs synchronously, inside start.
    cancel();
    completion_ = std::move(completion);
    running_ = true;
    if (!credentials_.isComplete()) {
        finish(std::nullopt, GoogleClientCredentials::missingMessage());
        return;
    }
    QString error;
    if (!listener_.start(
            [this](const QUrlQuery& q, platform::LoopbackRedirectListener::Answer answer) {
                onRedirect(q, std::move(answer));
            },
            &error)) {
        platform::log(QStringLiteral("Unexpected error starting redirect handler %1").arg(error));
        finish(std::nullopt, error);
        return;
    }
    // The same redirect URI must appear in the authorization request and the token request, so it
    // is kept for exchange.
    redirectUri_ = listener_.redirectUri();
    verifier_ = GooglePkce::newVerifier();
    // A fresh verifier and state each time, so an answer to an earlier sign-in fails the state
    // check.
    state_ = GooglePkce::newState();
    QUrl url = endpoints_.authorization;
    url.setQuery(QString::fromLatin1(formEncoded({
                     {QStringLiteral("client_id"), credentials_.clientId},
                     {QStringLiteral("redirect_uri"), redirectUri_.toString()},
                     {QStringLiteral("response_type"), QStringLiteral("code")},
                     {QStringLiteral("scope"),
                      QStringLiteral("https://www.googleapis.com/auth/calendar email")},
                     {QStringLiteral("state"), QString::fromLatin1(state_)},
                     {QStringLiteral("code_challenge"),
                      QString::fromLatin1(GooglePkce::challengeFor(verifier_))},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                     // A refresh token, so that the sign-in lasts.
                     {QStringLiteral("access_type"), QStringLiteral("offline")},
                 })),
                 QUrl::StrictMode);
    // The scheduler takes seconds as a double: the default 60000 ms becomes 60.0. A time-out
    // reaches finish only while the sign-in still runs.
    timer_ = scheduler_.scheduleAfter(std::chrono::duration<double>(timeout_).count(),
                                      [this] { finish(std::nullopt, kTimeOutMessage); });
    // Stored before the browser is tried, so address() can offer it for opening by hand when no
    // browser starts.
    address_ = url;
    // Without a browser the sign-in waits all the same: the address can be opened by hand.
    browserOpened_ = browser_.openInBrowser(url);
    if (!browserOpened_) {
        platform::log(QStringLiteral("Google sign-in: no browser could be started"));
    }
}

std::optional<QUrl> GoogleSignIn::address() const {
    // After a valid redirect the listener is stopped, so during the code exchange this returns
    // nothing.
    if (!running_ || !listener_.isListening()) {
        return std::nullopt;
    }
    return address_;
}

void GoogleSignIn::onRedirect(const QUrlQuery& query,
                              platform::LoopbackRedirectListener::Answer answer) {
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    // Kept before any check, so every finish below, including a refusal, sends the waiting browser
    // a page.
    browserAnswer_ = std::move(answer);
    // A missing or different state is refused before the error or code is looked at. finish then
    // stops the listener through cancel.
    if (state.isEmpty() || state.toLatin1() != state_) {
        finish(std::nullopt, QStringLiteral("The answer to the Google sign-in did not belong to "
                                            "it and was refused; please sign in again"));
        return;
    }
    if (!error.isEmpty() || code.isEmpty()) {
        // Example: the user declines, Google returns error=access_denied, and the message reads
        // "Google did not sign you in (access_denied)".
        const QString why = error.isEmpty() ? QStringLiteral("no code") : error;
        platform::log(QStringLiteral("Error = Google sign-in: %1").arg(why));
        finish(std::nullopt, QStringLiteral("Google did not sign you in (%1)").arg(why));
        return;
    }
    listener_.stop();  // one code per sign-in
    // The browser is told once the exchange has its answer.
    exchange(code);
}

void GoogleSignIn::exchange(const QString& code) {
    platform::WebRequest request;
    request.verb = "POST";
    request.url = endpoints_.token;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // Sends the client secret, the same redirect URI, and the verifier whose SHA-256 matches the
    // challenge sent in start.
    request.body =
        formEncoded({{QStringLiteral("code"), code},
                     {QStringLiteral("client_id"), credentials_.clientId},
                     {QStringLiteral("client_secret"), credentials_.clientSecret},
                     {QStringLiteral("redirect_uri"), redirectUri_.toString()},
                     {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                     {QStringLiteral("code_verifier"), QString::fromLatin1(verifier_)}});
    request.idleTimeout = std::chrono::milliseconds(kGoogleTransferTimeoutMs);
    // The handle is kept so that cancel can drop the request; the callback captures this.
    exchange_ = web_.send(request, [this](const platform::WebReply& reply) { exchanged(reply); });
}

void GoogleSignIn::exchanged(const platform::WebReply& reply) {
    // An unanswered request counts as status 0, which googleFailureMessage reports as unreachable.
    const int status = reply.answered() ? reply.status : 0;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    std::optional<GoogleAuthorization> a;
    if (status == 200 && doc.isObject()) {
        a = GoogleAuthorization::fromTokenResponse(doc.object(), nowUnix(), nullptr);
    }
    // There are two failures. A readable 200 with an access token but no refresh token gets its
    // own advice, since it cannot last. Anything else, including a 200 that is not JSON or has no
    // access token, is described by googleFailureMessage.
    if (!a || !a->canAuthorize()) {
        const QString message =
            a ? QStringLiteral(
                    "Google gave no lasting sign-in; remove Talvor under Third-party "
                    "access in your Google account and sign in again")
              : googleFailureMessage(status, reply.body, reply.error);
        platform::log(QStringLiteral("Error = Google sign-in: %1").arg(message));
        finish(std::nullopt, message);
        return;
    }
    finish(std::move(a), QString());
}

void GoogleSignIn::finish(std::optional<GoogleAuthorization> authorization,
                          const QString& message) {
    // Makes finish run once: a time-out after the exchange, or a reply after a time-out, is
    // ignored.
    if (!running_) {
        return;
    }
    if (browserAnswer_) {
        // On success the browser gets the signed-in page and the message, which is empty, is not
        // used.
        browserAnswer_->send(browserPage(authorization.has_value(), message));
    }
    // Moved out before cancel, because cancel clears completion_.
    Completion completion = std::move(completion_);
    cancel();
    // Last: the completion may destroy this object.
    if (completion) {
        completion(std::move(authorization), message);
    }
}

}  // namespace talvor
