// The web module's entry: HTTP requests on a QNetworkAccessManager, each bounded in size and
// time as the program asks, and loopback servers (QtLoopbackServer.cpp).
#include "platform/WebClient.h"

#include "BodyInflater.h"
#include "QtLoopbackServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace talvor::platform {
namespace {

// How far Qt's HTTP thread may read ahead of the reply's reader.
constexpr qint64 kReadAheadBytes = 64 * 1024;

QString notWebMessage(const QUrl& url) {
    return QStringLiteral("Not a web address: %1").arg(url.toString());
}

bool isWeb(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Qt's errors that only put an answer's error status in words: the answer itself came. (Qt
// calls a 400 an invalid operation.) On an answer without an error status the same errors say
// that its body could not be had.
bool isStatusError(QNetworkReply::NetworkError error, const QVariant& status) {
    if (!status.isValid() || status.toInt() < 400) {
        return false;
    }
    return error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

QNetworkRequest networkRequest(const WebRequest& request) {
    QNetworkRequest out(request.url);
    out.setTransferTimeout(static_cast<int>(request.idleTimeout.count()));
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    out.setMaximumRedirectsAllowed(request.maxRedirects);
    bool encodingAsked = false;
    for (const auto& [name, value] : request.headers) {
        out.setRawHeader(name, value);
        encodingAsked = encodingAsked || name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
    }
    // Asked by us, a compressed body reaches us as it came, to be inflated under the cap.
    if (!encodingAsked) {
        out.setRawHeader("Accept-Encoding", "gzip, deflate");
    }
    if (!request.trustedCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        for (const QByteArray& pem : request.trustedCertificates) {
            ssl.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
        }
        out.setSslConfiguration(ssl);
    }
    return out;
}

class QtWebClient;

// One request, its body read as it streams, up to its cap.
class Exchange final : public WebCall::Running {
  public:
    Exchange(QtWebClient& client, QNetworkReply* reply, const WebRequest& request,
             WebClient::Done done)
        : client_(client), reply_(reply), maxBytes_(request.maxBytes), done_(std::move(done)) {}

    void start(const WebRequest& request);
    void cancel() override;
    // Leaves the reply without a word: its client is going.
    void drop();

  private:
    void read();
    // Keeps what `raw`, the body as it came, holds: inflated where it was compressed.
    void take(const QByteArray& raw);
    void finished();

    QtWebClient& client_;
    QNetworkReply* reply_;
    qint64 maxBytes_;
    WebClient::Done done_;
    // What our connections to the reply hang on: cut alone, they leave Qt's own in place (its
    // abort reaches the HTTP thread through them, and closes the connection).
    QObject listening_;
    QTimer* deadline_ = nullptr;  // the reply's
    QByteArray body_;
    qint64 received_ = 0;  // of the body as it came
    bool bodyBegun_ = false;
    std::optional<BodyInflater> inflater_;
    QString unreadable_;  // why the body cannot be read, where it cannot
    bool exceeded_ = false;
    bool late_ = false;
};

class QtWebClient final : public WebClient {
  public:
    ~QtWebClient() override {
        for (auto& [key, exchange] : running_) {
            exchange->drop();
        }
        running_.clear();
        // Ended from within an answer, the reply answering is still in its own signal.
        if (*answering_ > 0 && network_) {
            network_.release()->deleteLater();
        }
    }

    WebCall send(const WebRequest& request, Done done) override {
        if (!isWeb(request.url)) {
            WebReply reply;
            reply.failure = WebReply::Failure::NotWeb;
            reply.error = notWebMessage(request.url);
            return failLater(context_, std::move(reply), std::move(done));
        }
        if (!network_) {
            network_ = std::make_unique<QNetworkAccessManager>();
        }
        const QNetworkRequest outgoing = networkRequest(request);
        QNetworkReply* reply = nullptr;
        if (request.verb == "GET") {
            reply = network_->get(outgoing);
        } else if (request.verb == "POST") {
            reply = network_->post(outgoing, request.body);
        } else {
            reply = network_->sendCustomRequest(outgoing, request.verb, request.body);
        }
        auto exchange = std::make_shared<Exchange>(*this, reply, request, std::move(done));
        running_.emplace(exchange.get(), exchange);
        exchange->start(request);
        return WebCall(exchange);
    }

    // The exchange's last owner, for the exchange to keep alive while it answers.
    std::shared_ptr<Exchange> forget(Exchange* exchange) {
        const auto it = running_.find(exchange);
        if (it == running_.end()) {
            return nullptr;
        }
        std::shared_ptr<Exchange> kept = std::move(it->second);
        running_.erase(it);
        return kept;
    }

    // How many answers are being delivered: outlives the client, which one of them may end.
    const std::shared_ptr<int> answering_ = std::make_shared<int>(0);

  private:
    // Made at the first request: it reads the proxy settings.
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unordered_map<Exchange*, std::shared_ptr<Exchange>> running_;
    QObject context_;
};

void Exchange::start(const WebRequest& request) {
    // Qt's HTTP thread reads as fast as the server sends and tells the reply only when it is
    // not still reading, so against a fast server no readyRead comes while an endless body
    // piles up. A read buffer holds that thread back, but the reply passes it on only to a
    // request already started, and starting is queued after this; so it is set again once the
    // start (or a redirect's new start) has run, through a queued call.
    QNetworkReply* reply = reply_;
    const auto holdBack = [reply] {
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(kReadAheadBytes); }, Qt::QueuedConnection);
    };
    reply->setReadBufferSize(kReadAheadBytes);
    holdBack();
    QObject::connect(reply, &QNetworkReply::redirected, &listening_, holdBack);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &listening_, [this] { read(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &listening_, [this] { read(); });
    QObject::connect(reply, &QNetworkReply::finished, &listening_, [this] { finished(); });
    if (request.deadline) {
        // The idle wait restarts with every byte: a server sending one now and then would
        // hold the request open for ever.
        deadline_ = new QTimer(reply);
        deadline_->setSingleShot(true);
        QObject::connect(deadline_, &QTimer::timeout, &listening_, [this] {
            late_ = true;
            reply_->abort();
        });
        deadline_->start(*request.deadline);
    }
}

void Exchange::read() {
    // An aborted reply (a deadline) has nothing more to read.
    if (exceeded_ || !unreadable_.isEmpty() || !reply_->isOpen()) {
        return;
    }
    const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > maxBytes_) {
        exceeded_ = true;
    } else {
        const QByteArray raw = reply_->read(maxBytes_ + 1 - received_);
        received_ += raw.size();
        if (!raw.isEmpty()) {
            take(raw);
        }
        exceeded_ = received_ > maxBytes_ || body_.size() > maxBytes_;
    }
    if (exceeded_ || !unreadable_.isEmpty()) {
        body_.clear();
        reply_->abort();
    }
}

void Exchange::take(const QByteArray& raw) {
    if (!bodyBegun_) {
        // Read here, not with the first headers: a redirect's would not be the body's.
        bodyBegun_ = true;
        const QByteArray coding = reply_->rawHeader("Content-Encoding");
        inflater_ = BodyInflater::forEncoding(coding);
        if (!inflater_ && BodyInflater::needed(coding)) {
            unreadable_ = QStringLiteral("The answer came in an encoding that cannot be read (%1)")
                              .arg(QString::fromLatin1(coding));
            return;
        }
    }
    if (!inflater_) {
        body_ += raw;
    } else if (!inflater_->inflate(raw, body_, maxBytes_ + 1)) {
        unreadable_ = QStringLiteral("The answer's compressed body is damaged");
    }
}

void Exchange::finished() {
    read();
    QNetworkReply* reply = reply_;
    reply->disconnect(&listening_);
    if (deadline_ != nullptr) {
        deadline_->stop();
    }
    reply->deleteLater();
    // Kept alive through `done`, which may end the client.
    const std::shared_ptr<Exchange> self = client_.forget(this);
    WebReply out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.status = status.isValid() ? status.toInt() : 0;
    const QNetworkReply::NetworkError error = reply->error();
    // The body could not be had whole: why, or empty when it was (or something else failed).
    QString bodyLost = unreadable_;
    if (bodyLost.isEmpty() && inflater_ && !inflater_->ended() && !late_ &&
        (error == QNetworkReply::NoError || isStatusError(error, status))) {
        bodyLost = QStringLiteral("The answer's compressed body was cut short");
    }
    const auto keepHeaders = [&out, reply, inflated = inflater_.has_value()] {
        for (const QNetworkReply::RawHeaderPair& header : reply->rawHeaderPairs()) {
            // An inflated body is neither of the length nor in the coding the server said.
            if (inflated && (header.first.compare("Content-Encoding", Qt::CaseInsensitive) == 0 ||
                             header.first.compare("Content-Length", Qt::CaseInsensitive) == 0)) {
                continue;
            }
            out.headers.emplace_back(header.first, header.second);
        }
    };
    if (exceeded_) {
        out.failure = WebReply::Failure::TooLarge;
        out.error = QStringLiteral("The answer is larger than %1 bytes").arg(maxBytes_);
    } else if (!bodyLost.isEmpty() && out.status >= 400) {
        // An error status stands without its body: its headers may still say when to ask again.
        keepHeaders();
        out.error = bodyLost;
    } else if (!bodyLost.isEmpty()) {
        out.failure = WebReply::Failure::Network;
        out.error = bodyLost;
    } else if (late_ || error == QNetworkReply::OperationCanceledError ||
               error == QNetworkReply::TimeoutError) {
        // Nothing else aborts a request that is not cancelled: Qt's idle wait or our deadline.
        out.failure = WebReply::Failure::TimedOut;
        out.error = late_ ? QStringLiteral("No whole answer in time") : reply->errorString();
    } else if (error != QNetworkReply::NoError && !isStatusError(error, status)) {
        out.failure = WebReply::Failure::Network;
        out.error = reply->errorString();
    } else {
        out.body = std::exchange(body_, QByteArray());
        keepHeaders();
        if (error != QNetworkReply::NoError) {
            out.error = reply->errorString();
        }
    }
    WebClient::Done done = std::move(done_);
    if (self && done) {
        const std::shared_ptr<int> answering = client_.answering_;
        ++*answering;
        done(out);
        --*answering;
    }
}

void Exchange::cancel() {
    const std::shared_ptr<Exchange> self = client_.forget(this);
    drop();
}

void Exchange::drop() {
    done_ = nullptr;
    reply_->disconnect(&listening_);
    if (deadline_ != nullptr) {
        deadline_->stop();
    }
    reply_->abort();
    reply_->deleteLater();
}

class QtWebModule final : public WebModule {
  public:
    std::unique_ptr<WebClient> makeClient() override { return std::make_unique<QtWebClient>(); }
    std::unique_ptr<LoopbackServer> listenOnLoopback(LoopbackServer::Accepted accepted,
                                                     QString* error) override {
        return listenWithQt(std::move(accepted), error);
    }
};

}  // namespace
}  // namespace talvor::platform

extern "C" talvor::platform::WebModule* talvor_web_module(void (* /*log*/)(const QString& line)) {
    static talvor::platform::QtWebModule module;
    return &module;
}
