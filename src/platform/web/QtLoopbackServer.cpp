#include "QtLoopbackServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace talvor::platform {
namespace {

// The sockets are deleted later, never at once: a handler may end its connection, or the
// server, from within the socket's or the server's own signal.
class QtLoopbackConnection final : public LoopbackConnection {
  public:
    explicit QtLoopbackConnection(QTcpSocket* socket) : socket_(socket) {
        socket_->setParent(nullptr);  // the server's end does not take it along
    }

    ~QtLoopbackConnection() override {
        // Cut, the socket says so at once: nobody is to hear it.
        QObject::disconnect(socket_, nullptr, &context_, nullptr);
        if (!closing_) {
            socket_->abort();
        }
        if (socket_->state() == QAbstractSocket::UnconnectedState) {
            socket_->deleteLater();
        } else {
            // Closing: it goes once what was written is out.
            QObject::connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
        }
    }

    void receive(Received received, Closed closed) override {
        const bool first = !listening_;
        listening_ = true;
        received_ = std::move(received);
        closed_ = std::move(closed);
        if (!first) {
            return;
        }
        QObject::connect(socket_, &QTcpSocket::readyRead, &context_, [this] { deliver(); });
        QObject::connect(socket_, &QTcpSocket::disconnected, &context_, [this] { hungUp(); });
        // What came before anyone listened, and a peer already gone, are told from the loop.
        QTimer::singleShot(0, &context_, [this] {
            if (socket_->state() == QAbstractSocket::UnconnectedState) {
                hungUp();
            } else {
                deliver();
            }
        });
    }

    void sendAndClose(const QByteArray& bytes) override {
        if (closing_) {
            return;
        }
        closing_ = true;
        received_ = nullptr;
        closed_ = nullptr;
        if (socket_->state() == QAbstractSocket::ConnectedState) {
            socket_->write(bytes);
            socket_->disconnectFromHost();
        }
    }

    bool isOpen() const override {
        return !closing_ && socket_->state() == QAbstractSocket::ConnectedState;
    }

  private:
    // Each handler is called on a copy: it may destroy this, and with it the original.
    void deliver() {
        const QByteArray bytes = socket_->readAll();
        if (bytes.isEmpty() || closing_ || !received_) {
            return;
        }
        const Received received = received_;
        received(bytes);
    }

    void hungUp() {
        if (closing_ || !closed_) {
            return;
        }
        const Closed closed = std::exchange(closed_, nullptr);
        received_ = nullptr;
        closed();
    }

    QTcpSocket* socket_;
    Received received_;
    Closed closed_;
    bool listening_ = false;
    bool closing_ = false;
    QObject context_;  // last: its connections go first
};

class QtLoopbackServer final : public LoopbackServer {
  public:
    explicit QtLoopbackServer(Accepted accepted)
        : server_(new QTcpServer), accepted_(std::move(accepted)) {}

    ~QtLoopbackServer() override {
        server_->close();
        // Connections not taken yet are its children and go with it.
        server_->deleteLater();
    }

    bool listen(QString* error) {
        // Loopback only: what a browser brings back (a one-time code) is nobody else's on the
        // network to reach or race for.
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            if (error != nullptr) {
                *error = server_->errorString();
            }
            return false;
        }
        QObject::connect(server_, &QTcpServer::newConnection, &context_, [this] { acceptAll(); });
        return true;
    }

    quint16 port() const override { return server_->serverPort(); }

  private:
    void acceptAll() {
        const std::weak_ptr<bool> alive = alive_;
        while (!alive.expired() && server_->hasPendingConnections()) {
            auto connection =
                std::make_unique<QtLoopbackConnection>(server_->nextPendingConnection());
            const Accepted accepted = accepted_;
            accepted(std::move(connection));
        }
    }

    QTcpServer* server_;
    Accepted accepted_;
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QObject context_;  // last: its connections go first
};

}  // namespace

std::unique_ptr<LoopbackServer> listenWithQt(LoopbackServer::Accepted accepted, QString* error) {
    auto server = std::make_unique<QtLoopbackServer>(std::move(accepted));
    if (!server->listen(error)) {
        return nullptr;
    }
    return server;
}

}  // namespace talvor::platform
