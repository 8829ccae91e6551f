/*
 * Opens the network module once, on first need, and hands out clients that open it only at their
 * first request. webModule() keeps the outcome, the module or why it is missing, for the process's
 * life; LazyWebClient and listenOnLoopback both read it. Without the module each request gets a
 * NoModule reply through the event loop, and listenOnLoopback returns null with the reason in
 * `error`.
 */
#include "WebClient.h"

#include "ProgramModule.h"

#include <QObject>

namespace talvor::platform {
namespace {

struct LoadedModule {
    WebModule* module = nullptr;
    QString missing;
};

const LoadedModule& webModule() {
    // A function-local static: only the first call opens the module, and a failure is remembered
    // too, so it is never retried.
    static const LoadedModule loaded = [] {
        QString why;
        // Never closed: the clients it made may outlive every caller.
        if (auto entry = reinterpret_cast<WebModuleEntry>(openModuleEntry(
                kWebModule, kWebModuleEntry,
                QStringLiteral("nothing is fetched, and no sign-in in the browser"), &why))) {
            return LoadedModule{entry(&logFromModule), {}};
        }
        return LoadedModule{nullptr, why};
    }();
    return loaded;
}

QString missingMessage(const QString& why) {
    return QStringLiteral("the network module is missing (%1)").arg(why);
}

// Every request fails, later, as a request does.
class MissingWebClient final : public WebClient {
  public:
    explicit MissingWebClient(QString why) : why_(std::move(why)) {}

    WebCall send(const WebRequest& /*request*/, Done done) override {
        WebReply reply;
        reply.failure = WebReply::Failure::NoModule;
        reply.error = missingMessage(why_);
        // The reply comes through a zero-delay timer bound to context_, so a client destroyed
        // first drops the pending failure.
        return failLater(context_, std::move(reply), std::move(done));
    }

  private:
    QString why_;
    QObject context_;
};

// Opens the module at its first request, so that a user may keep a client from its start.
class LazyWebClient final : public WebClient {
  public:
    WebCall send(const WebRequest& request, Done done) override {
        // Made once; close() resets it, so the next send makes a new client while the module stays
        // open.
        if (!client_) {
            const LoadedModule& loaded = webModule();
            client_ = loaded.module != nullptr ? loaded.module->makeClient()
                                               : std::make_unique<MissingWebClient>(loaded.missing);
        }
        return client_->send(request, std::move(done));
    }
    void close() override { client_.reset(); }

  private:
    std::unique_ptr<WebClient> client_;
};

}  // namespace

void WebCall::cancel() {
    if (const std::shared_ptr<Running> running = running_.lock()) {
        // Resetting first makes a second cancel on this copy do nothing.
        running_.reset();
        running->cancel();
    }
}

QByteArray WebReply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return QByteArray();
}

std::unique_ptr<WebClient> makeWebClient() {
    return std::make_unique<LazyWebClient>();
}

std::unique_ptr<LoopbackServer> listenOnLoopback(LoopbackServer::Accepted accepted,
                                                 QString* error) {
    const LoadedModule& loaded = webModule();
    if (loaded.module == nullptr) {
        if (error != nullptr) {
            *error = missingMessage(loaded.missing);
        }
        return nullptr;
    }
    return loaded.module->listenOnLoopback(std::move(accepted), error);
}

}  // namespace talvor::platform
