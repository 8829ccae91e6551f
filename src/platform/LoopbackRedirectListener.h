#pragma once

#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QTcpServer;

namespace talvor::platform {

// The one-shot web server a browser sign-in returns to: it listens on 127.0.0.1 only, on a
// port the system picks, takes the first GET to its path and hands the request's query over
// once, with the browser waiting for its answer: a short page, sent when the handler knows
// how the sign-in ended. Anything else gets 404 and is ignored.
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
        explicit Answer(QTcpSocket* socket);
        ~Answer();
        Answer(Answer&& other) noexcept;
        Answer& operator=(Answer&& other) noexcept;
        Answer(const Answer&) = delete;
        Answer& operator=(const Answer&) = delete;

        void send(const Page& page);
        bool isPending() const { return socket_ != nullptr; }

      private:
        QPointer<QTcpSocket> socket_;
    };
    using Handler = std::function<void(const QUrlQuery& query, Answer answer)>;

    LoopbackRedirectListener();
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    // Starts listening; false (with `error`) when no port could be had.
    bool start(Handler handler, QString* error);
    // Stops listening and drops open connections; the handler is not called after this.
    void stop();
    bool isListening() const;
    // "http://127.0.0.1:<port>/" while listening.
    QUrl redirectUri() const;
    quint16 port() const;

  private:
    void onConnection();
    void onReadable(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> server_;
    Handler handler_;
    bool answered_ = false;
};

}  // namespace talvor::platform
