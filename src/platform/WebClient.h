#pragma once

#include "LoopbackServer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace talvor::platform {

using WebHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// One HTTP exchange of bounded size and time: a server that never answers, or answers without
// end, must not hold its caller or fill the memory. Redirects are followed only to places no
// less safe (never from https to http).
struct WebRequest {
    QByteArray verb = "GET";
    QUrl url;
    WebHeaders headers;  // sent as they are ("Content-Type", "Authorization", ...)
    QByteArray body;
    // A longer body fails the exchange as soon as it is announced or has come; none of it is
    // kept.
    qint64 maxBytes = 16 << 20;
    // The longest wait for the next byte.
    std::chrono::milliseconds idleTimeout{15000};
    // The longest the whole exchange may take, however slowly it trickles; none: only the idle
    // wait bounds it.
    std::optional<std::chrono::milliseconds> deadline;
    int maxRedirects = 50;
    // Certificates (PEM) trusted besides the system's, for a server of one's own.
    QList<QByteArray> trustedCertificates;
};

struct WebReply {
    enum class Failure {
        None,      // the server answered, with any status
        NotWeb,    // not an http or https address
        TooLarge,  // the body was longer than the request allowed
        TimedOut,  // no byte within the idle wait, or past the deadline
        Network,   // no answer: name, connection, TLS or protocol (`error` says)
        NoModule,  // the network module could not be opened (`error` says why)
    };
    Failure failure = Failure::None;
    int status = 0;  // the HTTP status of the answer; 0 when none came
    QByteArray body;
    // As the server sent them, but for the coding and the length of a body inflated here.
    WebHeaders headers;
    // Why it failed, in words for a log or a message; for an answer with an error status, the
    // status in words ("... server replied: Not Found"); empty when nothing went wrong.
    QString error;

    bool answered() const { return failure == Failure::None; }
    // The first header of that name, whatever its case; empty when none.
    QByteArray header(const QByteArray& name) const;
};

// A request under way. Cancelled, it is abandoned: its answer is never delivered. A copy
// refers to the same request; one that has ended, or was never sent, does nothing.
class WebCall {
  public:
    // What a client keeps of each request until it ends.
    class Running {
      public:
        virtual ~Running() = default;
        virtual void cancel() = 0;
    };

    WebCall() = default;
    explicit WebCall(std::weak_ptr<Running> running) : running_(std::move(running)) {}

    void cancel();
    bool isRunning() const { return !running_.expired(); }

  private:
    std::weak_ptr<Running> running_;
};

// Sends HTTP requests, one client per user, on the thread that made it. Its end abandons every
// request still under way.
class WebClient {
  public:
    using Done = std::function<void(const WebReply& reply)>;
    virtual ~WebClient() = default;

    // `done` is called once, from the event loop and never within this call (a failure known
    // at once included), unless the request is cancelled or the client ends first.
    virtual WebCall send(const WebRequest& request, Done done) = 0;
    // Abandons every request under way and lets go of the connections and the threads that
    // keep them (at quit: none may outlive the application); a later request opens them again.
    virtual void close() {}
};

// The call of a request that fails before it starts: `reply` reaches `done` from the event
// loop, as any answer does, unless the call is cancelled or `context` ends first.
inline WebCall failLater(QObject& context, WebReply reply, WebClient::Done done) {
    struct Failing final : WebCall::Running {
        void cancel() override { cancelled = true; }
        bool cancelled = false;
    };
    auto failing = std::make_shared<Failing>();
    QTimer::singleShot(0, &context, [failing, reply = std::move(reply), done = std::move(done)] {
        if (!failing->cancelled) {
            done(reply);
        }
    });
    return WebCall(failing);
}

// A client of the network module, which its first request opens: the program does not load Qt
// Network, the proxy and TLS libraries before something is fetched. Without the module every
// request fails with `Failure::NoModule`, said once in the log.
std::unique_ptr<WebClient> makeWebClient();

// What the network module gives the program: HTTP clients, and the loopback servers a browser
// sign-in returns to (LoopbackServer.h).
class WebModule {
  public:
    virtual ~WebModule() = default;
    virtual std::unique_ptr<WebClient> makeClient() = 0;
    // None, with `error` set, when no port could be had.
    virtual std::unique_ptr<LoopbackServer> listenOnLoopback(LoopbackServer::Accepted accepted,
                                                             QString* error) = 0;
};

// The module's one exported function: its web module, logging through `log`.
inline constexpr char kWebModuleEntry[] = "talvor_web_module";
using WebModuleEntry = WebModule* (*)(void (*log)(const QString& line));

}  // namespace talvor::platform
