/*
 * Turns one capped GET into a Result: the URL and limits go to a web client the fetcher makes and
 * owns, and its reply reaches `done` as the body when answered without an error, otherwise as the
 * client's error text.
 */
#include "CappedFetch.h"

#include "platform/WebClient.h"

namespace talvor {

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
