#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <memory>

namespace talvor::platform {

class LoopbackConnection;
class LoopbackServer;

// The one-shot web server a browser sign-in returns to: it listens on 127.0.0.1 only, on a
// port the system picks, takes the first GET to its path and hands the request's query over
// once, with the browser waiting for its answer: a short page, sent when the handler knows
// how the sign-in ended. Anything else gets 404 and is ignored. The sockets are the network
// module's (LoopbackServer.h), which the first start opens.
class LoopbackRedirectListener {
  public:
    struct Page {
        QString title;
        QString text;
    };
    // The browser's request, held open until it is answered. Sent at most once; dropped
    // unsent, it tells the browser that Talvor ended the sign-in, so no browser waits forever.
    class Answer {
      public:
        explicit Answer(std::unique_ptr<LoopbackConnection> connection);
        ~Answer();
        Answer(Answer&& other) noexcept;
        Answer& operator=(Answer&& other) noexcept;
        Answer(const Answer&) = delete;
        Answer& operator=(const Answer&) = delete;

        void send(const Page& page);
        // Unsent, and the browser still waits.
        bool isPending() const;

      private:
        std::unique_ptr<LoopbackConnection> connection_;
    };
    using Handler = std::function<void(const QUrlQuery& query, Answer answer)>;

    LoopbackRedirectListener();
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    // Starts listening; false (with `error`) when no port could be had or the network module
    // is missing.
    bool start(Handler handler, QString* error);
    // Stops listening and drops open connections; the handler is not called after this. The
    // handler may call it.
    void stop();
    bool isListening() const { return server_ != nullptr; }
    // "http://127.0.0.1:<port>/" while listening.
    QUrl redirectUri() const;
    quint16 port() const;

  private:
    // A connection whose request line has not all come.
    struct Reading {
        std::unique_ptr<LoopbackConnection> connection;
        QByteArray head;
    };
    void onConnection(std::unique_ptr<LoopbackConnection> connection);
    void onReceived(LoopbackConnection* connection, const QByteArray& bytes);

    std::unique_ptr<LoopbackServer> server_;
    std::map<LoopbackConnection*, Reading> reading_;
    Handler handler_;
    bool answered_ = false;
};

}  // namespace talvor::platform
