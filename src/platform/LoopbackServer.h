#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace talvor::platform {

// A connection a loopback server took. Its handlers are called from the event loop, never
// within a call of this, and either may end the connection (destroy this).
class LoopbackConnection {
  public:
    using Received = std::function<void(const QByteArray& bytes)>;
    using Closed = std::function<void()>;
    // Dropped open, the connection is cut; dropped after sendAndClose(), what was written still
    // goes out.
    virtual ~LoopbackConnection() = default;

    // What the peer sends from now on, and once that it hung up; empty handlers: nothing more
    // is told (bytes that come are dropped).
    virtual void receive(Received received, Closed closed) = 0;
    // Sends `bytes` and closes: no handler is called after this.
    virtual void sendAndClose(const QByteArray& bytes) = 0;
    // Neither closed nor hung up by the peer.
    virtual bool isOpen() const = 0;
};

// A TCP server on 127.0.0.1 only, on a port the system picks. Dropped, it stops listening and
// hands no more connections over; those handed over are their owners'.
class LoopbackServer {
  public:
    // Called from the event loop for each connection; may drop the server.
    using Accepted = std::function<void(std::unique_ptr<LoopbackConnection> connection)>;
    virtual ~LoopbackServer() = default;
    virtual quint16 port() const = 0;
};

// A loopback server of the network module, which this opens at its first use; none, with
// `error` set, when no port could be had or the module is missing (said once in the log).
std::unique_ptr<LoopbackServer> listenOnLoopback(LoopbackServer::Accepted accepted, QString* error);

}  // namespace talvor::platform
