/*
 * Serves the browser's return from a sign-in. start opens a loopback server whose connections wait
 * in reading_ until their request line arrives. onReceived then answers bad requests at once, or
 * hands the first GET of "/" to the handler as its query plus an Answer owning the connection. An
 * Answer sends one HTML page, or the default "Sign-in ended" page when destroyed still pending, so
 * the browser is not left waiting. answered_ turns every later request into a 404 until start runs
 * again.
 */
#include "LoopbackRedirectListener.h"

#include "LoopbackServer.h"

#include <utility>

namespace talvor::platform {

namespace {

// Bytes collected before the request line must have ended: 16 KiB, above which the reply is 431.
constexpr qsizetype kMaxRequestHead = 16 * 1024;

QByteArray htmlEscaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// Each reply closes the connection; Content-Length is the body's byte count, so the error replies
// carry an empty body with length 0.
void answer(LoopbackConnection& connection, int status, const QByteArray& reason,
            const QByteArray& body) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "Connection: close\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    out += body;
    connection.sendAndClose(out);
}

// Title and text are HTML-escaped, so a "<" or "&" in them shows as written.
QByteArray pageBody(const LoopbackRedirectListener::Page& page) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + htmlEscaped(page.title) +
           "</title></head><body><h1>" + htmlEscaped(page.title) + "</h1><p>" +
           htmlEscaped(page.text) + "</p></body></html>";
}

}  // namespace

LoopbackRedirectListener::Answer::Answer(std::unique_ptr<LoopbackConnection> connection)
    : connection_(std::move(connection)) {}

LoopbackRedirectListener::Answer::~Answer() {
    if (isPending()) {
        send({QStringLiteral("Sign-in ended"),
              QStringLiteral("Talvor ended this sign-in. You can close this window.")});
    }
}

LoopbackRedirectListener::Answer::Answer(Answer&& other) noexcept
    : connection_(std::move(other.connection_)) {}

LoopbackRedirectListener::Answer& LoopbackRedirectListener::Answer::operator=(
    Answer&& other) noexcept {
    if (this != &other) {
        // The old connection moves into a temporary whose destructor sends the default page, so a
        // browser this Answer still held is answered rather than cut.
        Answer dropped(std::move(*this));
        connection_ = std::move(other.connection_);
    }
    return *this;
}

bool LoopbackRedirectListener::Answer::isPending() const {
    return connection_ && connection_->isOpen();
}

void LoopbackRedirectListener::Answer::send(const Page& page) {
    // A browser that gave up meanwhile hears nothing.
    if (const std::unique_ptr<LoopbackConnection> connection = std::move(connection_);
        connection && connection->isOpen()) {
        answer(*connection, 200, "OK", pageBody(page));
    }
}

LoopbackRedirectListener::LoopbackRedirectListener() = default;

LoopbackRedirectListener::~LoopbackRedirectListener() {
    stop();
}

bool LoopbackRedirectListener::start(Handler handler, QString* error) {
    stop();
    QString why;
    server_ = listenOnLoopback(
        [this](std::unique_ptr<LoopbackConnection> connection) {
            onConnection(std::move(connection));
        },
        &why);
    if (!server_) {
        if (error) {
            *error = QStringLiteral("Talvor cannot listen for the browser's return: %1").arg(why);
        }
        return false;
    }
    handler_ = std::move(handler);
    answered_ = false;
    return true;
}

void LoopbackRedirectListener::stop() {
    server_.reset();
    // Their handlers may be running: the connections hold on to them until they return.
    reading_.clear();
    handler_ = nullptr;
}

quint16 LoopbackRedirectListener::port() const {
    return server_ ? server_->port() : 0;
}

QUrl LoopbackRedirectListener::redirectUri() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

void LoopbackRedirectListener::onConnection(std::unique_ptr<LoopbackConnection> connection) {
    LoopbackConnection* key = connection.get();
    // The raw pointer keys reading_ and stays valid while the map owns the connection; the closed
    // handler erases the entry, which destroys it.
    connection->receive([this, key](const QByteArray& bytes) { onReceived(key, bytes); },
                        [this, key] { reading_.erase(key); });
    reading_.emplace(key, Reading{std::move(connection), QByteArray()});
}

void LoopbackRedirectListener::onReceived(LoopbackConnection* key, const QByteArray& bytes) {
    const auto it = reading_.find(key);
    if (it == reading_.end()) {
        return;
    }
    it->second.head += bytes;
    const qsizetype lineEnd = it->second.head.indexOf('\n');
    // Keeps reading while under the cap with no newline yet; e.g. 20000 bytes without "\n" exceed
    // 16384 and go on to the 431 below, even if a newline came later.
    if (it->second.head.size() <= kMaxRequestHead && lineEnd < 0) {
        return;
    }
    // Answered, the connection is not read any more; closed, it goes once the answer is out.
    const QByteArray head = std::move(it->second.head);
    std::unique_ptr<LoopbackConnection> connection = std::move(it->second.connection);
    reading_.erase(it);
    if (head.size() > kMaxRequestHead) {
        answer(*connection, 431, "Request Header Fields Too Large", QByteArray());
        return;
    }
    // A line such as "GET /?code=x HTTP/1.1" splits into three parts; its second part supplies the
    // path, which must be "/", and the query.
    const QList<QByteArray> requestLine = head.left(lineEnd).trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "GET") {
        answer(*connection, 405, "Method Not Allowed", QByteArray());
        return;
    }
    const QUrl target(QString::fromLatin1(requestLine[1]));
    if (target.path() != QLatin1String("/") || answered_ || !handler_) {
        answer(*connection, 404, "Not Found", QByteArray());
        return;
    }
    answered_ = true;
    // The handler may stop the listener, or end it: this connection is the answer's alone.
    connection->receive(nullptr, nullptr);
    // Copied because the handler may call stop, which clears handler_ while it runs.
    const Handler handler = handler_;
    handler(QUrlQuery(target), Answer(std::move(connection)));
}

}  // namespace talvor::platform
