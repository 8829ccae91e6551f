#include "CappedFetch.h"

#include "platform/WebClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace talvor {

ReplyCap::ReplyCap(QNetworkReply& reply, qint64 maxBytes) : state_(std::make_shared<State>()) {
    state_->maxBytes = maxBytes;
    // Qt's HTTP thread reads as fast as the server sends and tells the reply only when it
    // is not still reading, so against a fast server no readyRead comes while an endless
    // body piles up. A read buffer holds that thread back, but the reply passes it on only
    // to a request already started, and starting is queued after this; so it is set again
    // once the start (or a redirect's new start) has run. It reaches that thread through a
    // queued call: a server answering within microseconds can, on a loaded machine, still
    // get its body flowing first, and Qt then reads on until the server stops.
    const auto holdBack = [r = &reply] {
        QMetaObject::invokeMethod(
            r, [r] { r->setReadBufferSize(kReadAheadBytes); }, Qt::QueuedConnection);
    };
    reply.setReadBufferSize(kReadAheadBytes);
    holdBack();
    QObject::connect(&reply, &QNetworkReply::redirected, &reply, holdBack);
    QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply,
                     [r = &reply, state = state_] { read(*r, *state); });
    QObject::connect(&reply, &QNetworkReply::readyRead, &reply,
                     [r = &reply, state = state_] { read(*r, *state); });
}

void ReplyCap::read(QNetworkReply& reply, State& state) {
    // An aborted reply (a deadline) has nothing more to read.
    if (state.exceeded || !reply.isOpen()) {
        return;
    }
    const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > state.maxBytes) {
        state.exceeded = true;
    } else {
        state.body += reply.read(state.maxBytes + 1 - state.body.size());
        state.exceeded = state.body.size() > state.maxBytes;
    }
    if (state.exceeded) {
        state.body.clear();
        reply.abort();
    }
}

std::optional<QByteArray> ReplyCap::take(QNetworkReply& reply) {
    read(reply, *state_);
    if (state_->exceeded) {
        return std::nullopt;
    }
    return std::exchange(state_->body, QByteArray());
}

CappedFetch::CappedFetch(QObject* parent) : QObject(parent), web_(platform::makeWebClient()) {}

CappedFetch::~CappedFetch() = default;

void CappedFetch::get(const QUrl& url, const Limits& limits, const Done& done) {
    platform::WebRequest request;
    request.url = url;
    request.maxBytes = limits.maxBytes;
    request.idleTimeout = limits.timeout;
    // The client's words are the fetcher's, an error status's included.
    web_->send(request, [done](const platform::WebReply& reply) {
        Result result;
        if (reply.answered() && reply.error.isEmpty()) {
            result.data = reply.body;
        } else {
            result.error = reply.error;
        }
        done(result);
    });
}

}  // namespace talvor
