/*
 * Sends requests through a WRKURLSession and retries them with growing waits. Every public start
 * method funnels into attempt, which checks for an endpoint and for data-sharing consent, starts a
 * data or download task, and hands its outcome to TRLNetworkResponseHandler. A retryable outcome
 * schedules the next attempt on the global queue after delayFor's wait. State lives in a Core
 * owned by the client; tasks, waits and the trust callback hold it only through weak pointers, so
 * once the client is gone pending retries stop. Clock and random source come from Seams, else the
 * shared ones are used.
 */
#include "kit/network/TRLNetworkClient.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

#include "kit/KitConsent.h"
#include "kit/KitLog.h"
#include "kit/Trellis.h"
#include "kit/network/NetworkKeys.h"
#include "kit/network/TRLNetworkResponseHandler.h"

namespace talvor::kit {

// Clock and random source are not owned here; when null, the shared instances are used.
struct TRLNetworkClient::Core {
    std::shared_ptr<WRKURLSession> session;
    std::optional<TRLCertificatePinner> pinner;
    Clock* clock = nullptr;
    RandomSource* random = nullptr;
    std::function<bool()> debug;
    // Keeps the missing-endpoint message to one per client, however many requests lack an
    // endpoint.
    std::once_flag noEndpointOnce;

    Clock& clockInUse() const { return clock != nullptr ? *clock : Clock::shared(); }
    RandomSource& randomInUse() const {
        return random != nullptr ? *random : RandomSource::shared();
    }
    // Maps a uniform draw onto the range: with 0.9 and 1.1, a draw of 0.5 gives 1.0.
    double randomDouble(double min, double max) const {
        return min + (max - min) * randomInUse().nextUniform();
    }
    double delayFor(const std::optional<HTTPURLResponse>& response, std::uint64_t retryCount) const;
    void runAfter(const std::optional<HTTPURLResponse>& response, std::uint64_t attempts,
                  DispatchQueue& queue, DispatchQueue::Work block) const;
};

namespace {

// Every wait is multiplied by a factor from this range, so equal retries do not all land at the
// same moment.
constexpr float kJitterMin = 0.9f;
constexpr float kJitterMax = 1.1f;

using Core = TRLNetworkClient::Core;

KitError noTaskError() {
    return TRLNetworkResponseHandler::errorForCode(keys::TRLNetworkErrorNoTask, {});
}

// Starts one attempt of `request`; `Kind` picks a data or a download task.
template <WRKURLSessionTask::Kind Kind, typename Completion>
void attempt(const std::weak_ptr<Core>& weakCore, const URLRequest& request,
             std::uint64_t retryLimit, std::uint64_t tries, Completion completion) {
    // The client is already gone: nothing is sent and the completion is never called.
    const auto core = weakCore.lock();
    if (!core) {
        return;
    }
    if (request.URL.empty()) {
        // No default service: a request without an endpoint is never sent.
        std::call_once(core->noEndpointOnce, [] {
            log(KitLogLevel::Info,
                "[Trellis] No service endpoint is configured: the kit sends nothing");
        });
        completion({}, std::nullopt, noTaskError());
        return;
    }
    if (!TRLDataSharingAllowed()) {
        // Switched off while a try or a wait was under way (a wait can last an hour): the
        // service hears nothing more, and the flow ends on the error, with its one log line.
        completion({}, std::nullopt,
                   KitError(keys::TRLNetworkErrorDomain, keys::TRLNetworkErrorSharingOff,
                            "sharing data with the service was switched off"));
        return;
    }
    // Filled in only once the task exists, so finished can read the request the task actually
    // sent; before that, or once the task is gone, it falls back to the copy.
    auto sent = std::make_shared<std::weak_ptr<WRKURLSessionTask>>();
    auto finished = [weakCore, request, retryLimit, tries, completion, sent](
                        auto result, const std::optional<HTTPURLResponse>& response,
                        const std::optional<KitError>& error) {
        const auto task = sent->lock();
        const URLRequest& asSent = task ? task->originalRequest() : request;
        TRLNetworkResponseHandler::handleCompletedResponse(
            response, asSent, error, [&](bool retry, const std::optional<KitError>& outcome) {
                if (!retry) {
                    completion(result, response, outcome);
                    return;
                }
                // tries counts earlier sends from 0, so with retryLimit 3 a request is sent at
                // most four times; the fourth retryable outcome ends here, and the completion gets
                // no result and no response.
                if (tries >= retryLimit) {
                    auto limitError = TRLNetworkResponseHandler::errorForCode(
                        keys::TRLNetworkErrorRetryLimit,
                        {{"retryLimit", std::to_string(retryLimit)},
                         {keys::NSURLErrorFailingURLStringErrorKey, request.URL}});
                    completion({}, std::nullopt, limitError);
                    return;
                }
                // The core went away during the try: the retryable outcome is delivered as final
                // instead of scheduling another try.
                const auto alive = weakCore.lock();
                if (!alive) {
                    completion(result, response, outcome);
                    return;
                }
                // Waits delayFor(response, tries), then tries again with tries + 1 and the same
                // completion.
                alive->runAfter(response, tries, DispatchQueue::global(),
                                [weakCore, request, retryLimit, tries, completion] {
                                    attempt<Kind>(weakCore, request, retryLimit, tries + 1,
                                                  completion);
                                });
            });
    };
    WRKURLSessionTaskRef task;
    // Chosen at compile time: each instantiation builds one kind of task, and its result (download
    // location or body data) reaches finished unchanged.
    if constexpr (Kind == WRKURLSessionTask::Kind::Download) {
        task = core->session->downloadTaskWithRequest(
            request, [finished](const std::optional<std::string>& location,
                                const std::optional<HTTPURLResponse>& response,
                                const std::optional<KitError>& error) {
                finished(location, response, error);
            });
    } else {
        task = core->session->dataTaskWithRequest(
            request,
            [finished](const std::string& data, const std::optional<HTTPURLResponse>& response,
                       const std::optional<KitError>& error) { finished(data, response, error); });
    }
    // The session gave no task: fails at once with TRLNetworkErrorNoTask and is not retried.
    if (!task) {
        completion({}, std::nullopt, noTaskError());
        return;
    }
    *sent = task;
    task->resume();
}

}  // namespace

TRLNetworkClient::TRLNetworkClient(std::shared_ptr<Core> core) : core_(std::move(core)) {}

std::unique_ptr<TRLNetworkClient> TRLNetworkClient::initWithSessionConfiguration(
    const std::optional<WRKURLSessionConfiguration>& configuration,
    std::shared_ptr<OperationQueue> queue,
    std::optional<std::vector<TRLCertificate>> pinnedCertificates, Seams seams) {
    auto core = std::make_shared<Core>();
    if (pinnedCertificates) {
        core->pinner.emplace(std::move(*pinnedCertificates));
    }
    core->clock = seams.clock;
    core->random = seams.random;
    // Without a debug seam the flag is read from the shared SDK on every challenge.
    core->debug = seams.debug ? std::move(seams.debug)
                              : std::function<bool()>([] { return Trellis::sharedSDK().debug(); });
    auto delegate = std::make_shared<WRKURLSessionDelegate>();
    std::weak_ptr<Core> weak = core;
    // Runs on each trust challenge: false refuses once the client is gone, none leaves the
    // decision to the session (debug mode or no pinned certificates), otherwise the pinner
    // decides.
    delegate->didReceiveChallenge = [weak](const ServerTrust& trust) -> std::optional<bool> {
        const auto owner = weak.lock();
        if (!owner) {
            return false;
        }
        if (owner->debug() || !owner->pinner) {
            return std::nullopt;
        }
        return owner->pinner->handleChallenge(trust);
    };
    core->session =
        WRKURLSession::sessionWithConfiguration(configuration, delegate, std::move(queue));
    // A session that cannot be made leaves the caller with no client.
    if (!core->session) {
        return nullptr;
    }
    return std::unique_ptr<TRLNetworkClient>(new TRLNetworkClient(std::move(core)));
}

std::unique_ptr<TRLNetworkClient> TRLNetworkClient::initWithSessionConfiguration(
    const std::optional<WRKURLSessionConfiguration>& configuration,
    std::shared_ptr<OperationQueue> queue,
    std::optional<std::vector<TRLCertificate>> pinnedCertificates) {
    return initWithSessionConfiguration(configuration, std::move(queue),
                                        std::move(pinnedCertificates), Seams());
}

std::unique_ptr<TRLNetworkClient> TRLNetworkClient::initWithQueue(
    std::shared_ptr<OperationQueue> queue,
    std::optional<std::vector<TRLCertificate>> pinnedCertificates) {
    return initWithSessionConfiguration(WRKURLSessionConfiguration::defaultSessionConfiguration(),
                                        std::move(queue), std::move(pinnedCertificates));
}

// The Core is owned only by this client, so after this the weak pointers held by tasks and waits
// no longer lock and pending retries stop.
TRLNetworkClient::~TRLNetworkClient() {
    core_->session->finishTasksAndInvalidate();
}

void TRLNetworkClient::startDataTaskWithRequest(const URLRequest& request,
                                                DataCompletion completion) {
    startDataTaskWithRequest(request, kDefaultRetryLimit, std::move(completion));
}

void TRLNetworkClient::startDataTaskWithRequest(const URLRequest& request, std::uint64_t retryLimit,
                                                DataCompletion completion) {
    startDataTaskWithRequest(request, retryLimit, 0, std::move(completion));
}

// tries lets a caller start part-way through the count: with retryLimit 3 and tries 2, at most two
// sends happen.
void TRLNetworkClient::startDataTaskWithRequest(const URLRequest& request, std::uint64_t retryLimit,
                                                std::uint64_t tries, DataCompletion completion) {
    attempt<WRKURLSessionTask::Kind::Data>(core_, request, retryLimit, tries,
                                           std::move(completion));
}

void TRLNetworkClient::startDownloadTaskWithRequest(const URLRequest& request,
                                                    DownloadCompletion completion) {
    startDownloadTaskWithRequest(request, kDefaultRetryLimit, std::move(completion));
}

void TRLNetworkClient::startDownloadTaskWithRequest(const URLRequest& request,
                                                    std::uint64_t retryLimit,
                                                    DownloadCompletion completion) {
    startDownloadTaskWithRequest(request, retryLimit, 0, std::move(completion));
}

void TRLNetworkClient::startDownloadTaskWithRequest(const URLRequest& request,
                                                    std::uint64_t retryLimit, std::uint64_t tries,
                                                    DownloadCompletion completion) {
    attempt<WRKURLSessionTask::Kind::Download>(core_, request, retryLimit, tries,
                                               std::move(completion));
}

// The wait grows as base to the power of the retry count: with no Retry-After the base is 2, so
// count 3 gives 8 seconds times 0.9 to 1.1, that is 7.2 to 8.8, and a Retry-After of 120 with
// count 2 gives 14400 before the cap.
double Core::delayFor(const std::optional<HTTPURLResponse>& response,
                      std::uint64_t retryCount) const {
    const double base = std::max(TRLNetworkResponseHandler::retryValueForResponse(response), 2.0);
    // Count 0 uses exponent 1, the same as count 1, so the first two waits are both about base
    // seconds.
    const double exponent = retryCount == 0 ? 1.0 : static_cast<double>(retryCount);
    const double delay = std::pow(base, exponent) * randomDouble(kJitterMin, kJitterMax);
    // pow overflows to infinity for large counts; that, like any wait above kMaxRetryDelay,
    // becomes kMaxRetryDelay.
    return std::isfinite(delay) ? std::min(delay, TRLNetworkClient::kMaxRetryDelay)
                                : TRLNetworkClient::kMaxRetryDelay;
}

void Core::runAfter(const std::optional<HTTPURLResponse>& response, std::uint64_t attempts,
                    DispatchQueue& queue, DispatchQueue::Work block) const {
    // Seconds as a double are converted to the clock's duration; duration_cast truncates toward
    // zero.
    const auto delay = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(delayFor(response, attempts)));
    // Scheduled against clockInUse(), the injected clock when one was given.
    queue.after(clockInUse(), delay, std::move(block));
}

double TRLNetworkClient::computeDelayForResponse(const std::optional<HTTPURLResponse>& response,
                                                 std::uint64_t retryCount) const {
    return core_->delayFor(response, retryCount);
}

double TRLNetworkClient::generateRandomJitter() const {
    // One factor in [0.9, 1.1], drawn from the same source delayFor uses.
    return randomDoubleWithMin(kJitterMin, kJitterMax);
}

double TRLNetworkClient::randomDoubleWithMin(double min, double max) const {
    return core_->randomDouble(min, max);
}

void TRLNetworkClient::runAfterRetryValueFromResponse(
    const std::optional<HTTPURLResponse>& response, std::uint64_t attempts, DispatchQueue& queue,
    DispatchQueue::Work block) const {
    core_->runAfter(response, attempts, queue, std::move(block));
}

void TRLNetworkClient::runAfterRetryValueFromResponse(
    const std::optional<HTTPURLResponse>& response, std::uint64_t attempts,
    DispatchQueue::Work block) const {
    runAfterRetryValueFromResponse(response, attempts, DispatchQueue::global(), std::move(block));
}

// The client stays as an object, and later attempts still ask this same session for tasks.
void TRLNetworkClient::invalidateAndCancel() {
    core_->session->invalidateAndCancel();
}

const std::shared_ptr<WRKURLSession>& TRLNetworkClient::session() const {
    return core_->session;
}

const std::optional<TRLCertificatePinner>& TRLNetworkClient::certPinner() const {
    return core_->pinner;
}

}  // namespace talvor::kit
