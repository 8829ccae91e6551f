/*
 * Implements GoogleApi's call pipeline: start() files each call in calls_ with a deadline timer,
 * send() refreshes the access token first when it has run out, transmit() sends the request with
 * the bearer token, and answered() then refreshes after a first 401, schedules a retry for a 429
 * or a non-POST 5xx, or turns the reply into a GoogleReply. finish() is the one exit: it removes
 * the call from calls_ and cancels its timers and send before the callback, so any late news for
 * that id finds nothing and returns. Refreshes are shared: refreshThen() queues the waiting calls,
 * only the first sends the token request, and refreshEnded() resumes them all with one outcome.
 */
#include "GoogleApi.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>

namespace talvor {

namespace {

// Fractional seconds, the unit scheduleAfter takes here: 1500 ms gives 1.5.
double seconds(std::chrono::milliseconds wait) {
    return std::chrono::duration<double>(wait).count();
}

// Wall-clock seconds since 1970, cut to whole seconds, as needsRefresh and fromTokenResponse take
// them.
qint64 nowUnix() {
    return static_cast<qint64>(platform::Clock::shared().now().timeIntervalSince1970());
}

// Only the value is percent-encoded; the key goes in as written, so a value "a b" gives
// "key=a%20b".
QByteArray formField(const char* key, const QString& value) {
    return QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
}

// The idle timeout stops a transfer that goes quiet; the call's own deadline is a separate timer.
// A body beyond maxBytes comes back as Failure::TooLarge.
platform::WebRequest googleRequest(const QByteArray& verb, const QUrl& url,
                                   platform::WebHeaders headers, const QByteArray& body,
                                   qint64 maxBytes) {
    platform::WebRequest request;
    request.verb = verb;
    request.url = url;
    request.headers = std::move(headers);
    request.body = body;
    request.maxBytes = maxBytes;
    request.idleTimeout = std::chrono::milliseconds(kGoogleTransferTimeoutMs);
    return request;
}

}  // namespace

QString GoogleApi::tooLargeMessage(qint64 maxBytes) {
    return QStringLiteral("Google sent an answer larger than %1 bytes; it was not read")
        .arg(maxBytes);
}

std::optional<std::chrono::milliseconds> googleRetryAfter(const QByteArray& header,
                                                          const QDateTime& now) {
    const QByteArray text = header.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool isNumber = false;
    // A header of digits only is a count of seconds: "120" gives 120 s. A negative count is
    // refused here rather than read as a date.
    const qint64 seconds = text.toLongLong(&isNumber);
    if (isNumber) {
        if (seconds < 0) {
            return std::nullopt;
        }
        // Capping at 366 days keeps the conversion to milliseconds from overflowing;
        // googleRetryDelay then refuses anything beyond maxRetryDelay anyway.
        constexpr qint64 kYear = 366LL * 24 * 3600;  // far beyond any cap, and no overflow
        return std::chrono::seconds(std::min(seconds, kYear));
    }
    // "Sun, 06 Nov 1994 08:49:37 GMT": Qt's RFC 2822 reading takes numeric zones only.
    QString date = QString::fromLatin1(text);
    // Swapping " GMT" for " +0000" lets Qt read the HTTP date form.
    if (date.endsWith(QLatin1String(" GMT"))) {
        date.chop(4);
        date += QLatin1String(" +0000");
    }
    const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!at.isValid()) {
        return std::nullopt;
    }
    // A date already past gives a wait of zero, never a negative one.
    return std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(at)));
}

std::optional<std::chrono::milliseconds> googleRetryDelay(
    const GoogleLimits& limits, int retriesSoFar,
    const std::optional<std::chrono::milliseconds>& retryAfter,
    std::chrono::milliseconds timeLeft) {
    // The checks run in order: retries used up, then a Google-named wait over the cap, then the
    // wait against the time left.
    if (retriesSoFar >= limits.maxRetries) {
        return std::nullopt;
    }
    // The cap is the wait when Google names none and 20 or more retries were made, which the guard
    // below skips.
    std::chrono::milliseconds wait = limits.maxRetryDelay;
    if (retryAfter) {
        if (*retryAfter > limits.maxRetryDelay) {
            return std::nullopt;  // sooner than asked would only be refused again
        }
        wait = *retryAfter;
    } else if (retriesSoFar < 20) {
        // Doubling from the first delay: with the defaults, retries 0, 1 and 2 wait 1000, 2000 and
        // 4000 ms, all under the 30000 ms cap. The guard keeps the shift from overflowing.
        wait = std::min<std::chrono::milliseconds>(limits.firstRetryDelay * (1LL << retriesSoFar),
                                                   limits.maxRetryDelay);
    }
    // A wait that would end at or after the deadline is not scheduled: with 800 ms left and a 1000
    // ms wait the call fails now.
    if (wait >= timeLeft) {
        return std::nullopt;
    }
    return wait;
}

double GoogleDeadline::secondsLeft(const platform::Clock& clock) const {
    // Both sides are monotonic seconds, so the result is positive before the deadline and not more
    // than 0 after it.
    return monotonic - clock.monotonic();
}

GoogleDeadline googleDeadline(const platform::Scheduler& scheduler, const GoogleLimits& limits) {
    // With the default two-minute syncDeadline the deadline is the monotonic time now plus 120.
    return GoogleDeadline{scheduler.clock().monotonic() +
                          std::chrono::duration<double>(limits.syncDeadline).count()};
}

std::optional<QString> GooglePaging::advance(const QString& next) {
    // A repeated token is caught before the page count, and a new token is remembered even when
    // the cap then stops the listing.
    if (!seen_.insert(next).second) {
        return QStringLiteral("Google sent the same page of a list twice; Talvor stopped there");
    }
    // pages_ starts at 1 for the first page, so with maxPages 100 the listing stops once 100 pages
    // have been asked for.
    if (pages_ >= maxPages_) {
        return QStringLiteral("Google's list runs past %1 pages; Talvor stopped there")
            .arg(maxPages_);
    }
    ++pages_;
    token_ = next;
    return std::nullopt;
}

GoogleApi::GoogleApi(platform::WebClient& web, platform::Scheduler& scheduler,
                     GoogleEndpoints endpoints, GoogleClientCredentials credentials,
                     GoogleAuthorization authorization, Changed changed, Revoked revoked,
                     GoogleLimits limits)
    : web_(web),
      scheduler_(scheduler),
      endpoints_(std::move(endpoints)),
      credentials_(std::move(credentials)),
      authorization_(std::move(authorization)),
      changed_(std::move(changed)),
      revoked_(std::move(revoked)),
      limits_(limits) {}

GoogleApi::~GoogleApi() {
    // Sends and the refresh are cancelled without any callback, so no completion runs once the
    // object is gone.
    for (auto& [id, call] : calls_) {
        call.sent.cancel();
    }
    refreshCall_.cancel();
}

void GoogleApi::abandon(const QString& message) {
    // Moving the map out first means calls a completion starts land in the now-empty calls_ and
    // are not swept into this ending.
    std::map<std::uint64_t, Call> calls = std::move(calls_);
    calls_.clear();
    // Every waiter resumes one of the calls being ended here, so none is resumed.
    waitingForRefresh_.clear();  // they belong to the calls
    for (auto& [id, call] : calls) {
        call.sent.cancel();
    }
    refreshCall_.cancel();
    refreshDeadline_.cancel();
    for (auto& [id, call] : calls) {
        // Status 0 marks a call that got no answer from the service.
        call.callback(GoogleReply{0, {}, message});
    }
}

void GoogleApi::get(const QByteArray& path, Callback callback,
                    std::optional<GoogleDeadline> deadline) {
    start("GET", path, {}, std::move(callback), deadline);
}

void GoogleApi::post(const QByteArray& path, const QJsonObject& body, Callback callback) {
    start("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(callback),
          std::nullopt);
}

void GoogleApi::patch(const QByteArray& path, const QJsonObject& body, Callback callback) {
    start("PATCH", path, QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(callback),
          std::nullopt);
}

void GoogleApi::deleteResource(const QByteArray& path, Callback callback) {
    start("DELETE", path, {}, std::move(callback), std::nullopt);
}

void GoogleApi::start(const QByteArray& verb, const QByteArray& path, const QByteArray& body,
                      Callback callback, std::optional<GoogleDeadline> deadline) {
    const std::uint64_t id = nextCall_++;
    Call call;
    call.verb = verb;
    call.path = path;
    call.body = body;
    call.callback = std::move(callback);
    // A call with no deadline of its own gets a sync's time from now.
    call.deadline = deadline.value_or(googleDeadline(scheduler_, limits_));
    call.timer =
        scheduler_.scheduleAfter(call.deadline.secondsLeft(scheduler_.clock()), [this, id] {
            // If the call already finished, finish finds no entry and this does nothing.
            finish(id, GoogleReply{0, {}, kTooSlowMessage});
        });
    // Filed before send so that send and the refresh path can find it by id.
    calls_.emplace(id, std::move(call));
    send(id);
}

void GoogleApi::send(std::uint64_t id) {
    const auto it = calls_.find(id);
    if (it == calls_.end()) {
        return;
    }
    // A call whose token was already refreshed for it is not refreshed again, even if needsRefresh
    // still holds.
    if (!it->second.refreshed && authorization_.needsRefresh(nowUnix())) {
        refreshAndSend(id, 0);
        return;
    }
    transmit(id);
}

void GoogleApi::refreshAndSend(std::uint64_t id, int statusIfRefused) {
    calls_.at(id).refreshed = true;
    // Captures the id, not the Call, since the call may have ended by the time the refresh
    // answers.
    refreshThen([this, id, statusIfRefused](const QString& error) {
        if (!error.isEmpty()) {
            finish(id, GoogleReply{statusIfRefused, {}, error});
            return;
        }
        transmit(id);
    });
}

void GoogleApi::transmit(std::uint64_t id) {
    const auto it = calls_.find(id);
    if (it == calls_.end()) {
        return;  // ended while it waited
    }
    Call& call = it->second;
    QUrl url = endpoints_.apiBase;
    // The path's bytes are appended to the encoded base, so its query must already be encoded;
    // strict mode refuses a malformed result.
    url = QUrl::fromEncoded(url.toEncoded() + call.path, QUrl::StrictMode);
    platform::WebHeaders headers = {
        {"Authorization", "Bearer " + authorization_.accessToken.toLatin1()},
        {"Accept", "application/json"}};
    // Only a request with a body, a POST or PATCH here, is labelled JSON.
    if (!call.body.isEmpty()) {
        headers.emplace_back("Content-Type", "application/json");
    }
    // Kept in the call so finish, abandon or the destructor can cancel the try under way.
    call.sent = web_.send(
        googleRequest(call.verb, url, std::move(headers), call.body, limits_.maxReplyBytes),
        [this, id](const platform::WebReply& reply) { answered(id, reply); });
}

void GoogleApi::answered(std::uint64_t id, const platform::WebReply& reply) {
    const auto it = calls_.find(id);
    if (it == calls_.end()) {
        return;
    }
    Call& call = it->second;
    // A reply cut at the size cap gets its own message rather than the generic failure.
    if (reply.failure == platform::WebReply::Failure::TooLarge) {
        finish(id, GoogleReply{0, {}, tooLargeMessage(limits_.maxReplyBytes)});
        return;
    }
    if (!reply.answered()) {
        finish(id, GoogleReply{0, {}, googleFailureMessage(0, QByteArray(), reply.error)});
        return;
    }
    const int status = reply.status;
    const QByteArray& body = reply.body;
    // Only the first 401 leads to a refresh and one resend; a 401 after a refresh falls through to
    // a failure with status 401.
    if (status == 401 && !call.refreshed) {
        refreshAndSend(id, 401);
        return;
    }
    if (const std::optional<std::chrono::milliseconds> wait = retryWait(call, reply)) {
        ++call.retries;
        platform::debugLog(QStringLiteral("Google: status %1, sent again in %2 ms")
                               .arg(status)
                               .arg(wait->count()));
        // The retry goes back through send(), so an expired token is refreshed first unless one
        // already was for this call; the deadline timer keeps running meanwhile.
        call.retry = scheduler_.scheduleAfter(seconds(*wait), [this, id] { send(id); });
        return;
    }
    GoogleReply out;
    out.status = status;
    // A 2xx with an empty body is a success with null json, as for a deletion; a 2xx with
    // unreadable or non-object JSON keeps its status but fails.
    if (status < 200 || status >= 300) {
        out.message = googleFailureMessage(status, body, reply.error);
    } else if (!body.trimmed().isEmpty()) {
        QJsonParseError error{};
        out.json = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !out.json.isObject()) {
            out.json = QJsonDocument();
            out.message = googleFailureMessage(status, body, QString());
        }
    }
    finish(id, out);
}

std::optional<std::chrono::milliseconds> GoogleApi::retryWait(
    const Call& call, const platform::WebReply& reply) const {
    // A 429 was not carried out; a POST that failed otherwise may have been, and sent again
    // would make a second event.
    const int status = reply.status;
    const bool refused = status == 429;
    const bool failed = status >= 500 && status < 600 && call.verb != "POST";
    if (!refused && !failed) {
        return std::nullopt;
    }
    // The time left is floored to whole milliseconds; once the deadline has passed it is 0 or
    // less, and googleRetryDelay refuses any wait.
    const auto timeLeft = std::chrono::milliseconds(static_cast<std::int64_t>(
        std::floor(call.deadline.secondsLeft(scheduler_.clock()) * 1000.0)));
    return googleRetryDelay(limits_, call.retries,
                            googleRetryAfter(reply.header("Retry-After"),
                                             platform::Clock::shared().now().toQDateTime()),
                            timeLeft);
}

void GoogleApi::finish(std::uint64_t id, const GoogleReply& reply) {
    // Extracting before the callback means a second finish for the same id, from the timer and the
    // reply racing, returns at once, and a callback that calls abandon does not see this call.
    auto node = calls_.extract(id);
    if (node.empty()) {
        return;
    }
    Call& call = node.mapped();
    call.sent.cancel();
    call.timer.cancel();
    call.retry.cancel();
    call.callback(reply);
}

void GoogleApi::refreshThen(std::function<void(const QString& error)> next) {
    waitingForRefresh_.push_back(std::move(next));
    // Only the first waiter sends the token request; later ones just queue for its outcome.
    if (waitingForRefresh_.size() > 1) {
        return;  // one refresh serves every call waiting for it
    }
    const QByteArray form = formField("client_id", credentials_.clientId) + '&' +
                            formField("client_secret", credentials_.clientSecret) + '&' +
                            formField("refresh_token", authorization_.refreshToken) + '&' +
                            formField("grant_type", QStringLiteral("refresh_token"));
    refreshCall_ = web_.send(googleRequest("POST", endpoints_.token,
                                           {{"Content-Type", "application/x-www-form-urlencoded"}},
                                           form, limits_.maxReplyBytes),
                             [this](const platform::WebReply& reply) {
                                 // An answer in time stops the renewal's deadline.
                                 refreshDeadline_.cancel();
                                 renewed(reply);
                             });
    // Every call waiting for it waits on a renewal that drips: it has a sync's time, no more.
    refreshDeadline_ = scheduler_.scheduleAfter(seconds(limits_.syncDeadline), [this] {
        refreshCall_.cancel();
        platform::log(
            QStringLiteral("Google: the sign-in could not be renewed: %1").arg(kTooSlowMessage));
        refreshEnded(kTooSlowMessage);
    });
}

void GoogleApi::renewed(const platform::WebReply& reply) {
    const int status = reply.status;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    std::optional<GoogleAuthorization> fresh;
    if (reply.answered() && status == 200 && doc.isObject()) {
        fresh = GoogleAuthorization::fromTokenResponse(doc.object(), nowUnix(), &authorization_);
    }
    QString error;
    if (fresh) {
        authorization_ = *fresh;
        // The keeper is told of the new token before the waiting calls go on with it.
        if (changed_) {
            changed_(authorization_);
        }
    } else if (reply.answered() && (status == 400 || status == 401) &&
               doc.object().value(QStringLiteral("error")).toString() ==
                   QLatin1String("invalid_grant")) {
        error = kRevokedMessage;
        platform::log(QStringLiteral("Google: the sign-in was refused; it is forgotten"));
    } else {
        error = reply.failure == platform::WebReply::Failure::TooLarge
                    ? tooLargeMessage(limits_.maxReplyBytes)
                    : googleFailureMessage(reply.answered() ? status : 0, reply.body, reply.error);
        platform::log(QStringLiteral("Google: the sign-in could not be renewed: %1").arg(error));
    }
    refreshEnded(error);
}

void GoogleApi::refreshEnded(const QString& error) {
    // Cleared before resuming, so a resumed call that needs a refresh starts a new one instead of
    // joining this ended one.
    auto waiting = std::move(waitingForRefresh_);
    waitingForRefresh_.clear();
    if (error == kRevokedMessage && revoked_) {
        revoked_();  // may retire this object, which stays alive until the loop turns
    }
    // Each waiter from refreshAndSend transmits on an empty error, else finishes its call with the
    // error.
    for (auto& resume : waiting) {
        resume(error);
    }
}

}  // namespace talvor
