/*
 * Sends packaged event files to the service and decides when a failed send is tried again.
 * TLYUploadOperation builds the POST for one package and hands it to TLYUploader. The uploader
 * skips a name already in flight, opens the file as a regular file, and starts an upload task on a
 * session it builds lazily, using the package's unique name as the task description. When a task
 * completes, the delegate's answer, produced through TLYNetworkRetryHandler, either restarts it
 * after a jittered exponential back-off from a per-name TLYBackoffTimer or ends it. An upload's
 * end is reported through finish on the uploader's queue, which frees the in-flight name and tells
 * the delegate.
 */
#include "kit/TLYUploader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "kit/FileBytes.h"
#include "kit/KitConsent.h"
#include "kit/KitLog.h"
#include "kit/TLYApplication.h"
#include "kit/TLYFileUtils.h"
#include "kit/TLYLogger.h"
#include "kit/TRLMultipartMimeStreamEncoder.h"
#include "kit/Trellis.h"
#include "kit/network/NetworkKeys.h"
#include "kit/network/TRLNetworkResponseHandler.h"
#include "kit/network/TRLServiceTrust.h"

namespace talvor::kit {
namespace {

// This jitter is used when a given coefficient fails jitterCoefficientIsValid. It spreads each
// delay over about 0.9 to 1.1 times its base value.
constexpr double kDefaultJitter = static_cast<double>(0.1f);

// Converts a delay in seconds to a clock duration without overflow. NaN, zero and negative delays
// become zero, and large ones are capped at half the largest duration. For example, -3 or NaN
// gives zero.
Clock::Duration saturatingSeconds(double seconds) {
    const double limit =
        std::chrono::duration<double>(Clock::Duration::max()).count() / 2;  // room to add
    if (!(seconds > 0)) {
        return Clock::Duration::zero();
    }
    return std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(std::min(seconds, limit)));
}

}  // namespace

// Back-off

TLYBackoffTimer::TLYBackoffTimer(double initialValue, Clock* clock, RandomSource* random)
    : TLYBackoffTimer(initialValue, kDefaultJitter, clock, random) {}

// An invalid jitter coefficient falls back to the default, and a null clock or random source falls
// back to the shared one, so these members are never null.
TLYBackoffTimer::TLYBackoffTimer(double initialValue, double jitterCoefficient, Clock* clock,
                                 RandomSource* random)
    : initialValue_(initialValue),
      jitter_(jitterCoefficientIsValid(jitterCoefficient) ? jitterCoefficient : kDefaultJitter),
      clock_(clock != nullptr ? clock : &Clock::shared()),
      random_(random != nullptr ? random : &RandomSource::shared()) {}

// Scales random_'s next uniform value into [1 - j, 1 + j]. With j = 0.1 and a random value of
// 0.25, the factor is 0.9 + 0.2 * 0.25 = 0.95.
double TLYBackoffTimer::generateRandomJitter() const {
    const double j = jitterCoefficientIsValid(jitter_) ? jitter_ : kDefaultJitter;
    const double min = 1 - j;
    const double max = 1 + j;
    return min + (max - min) * random_->nextUniform();
}

// The delay is base^retryCount times the jitter factor, capped at kMaxDelay. The base is the
// server's initial value but at least 2, and a non-finite value counts as 2. For example, initial
// 3, third retry and factor 1.05 give 27 * 1.05 = 28.35 seconds. A count of 0 is treated as 1.
double TLYBackoffTimer::computeDelay(double initialValue, std::uint64_t retryCount) const {
    const double factor = generateRandomJitter();
    const double exponent = retryCount == 0 ? 1.0 : static_cast<double>(retryCount);
    const double base = std::max(2.0, std::isfinite(initialValue) ? initialValue : 2.0);
    // The server's wait grows by its own power; past an hour it would only strand the file.
    return std::min(std::pow(base, exponent) * factor, kMaxDelay);
}

// The retry is counted before the delay is computed, so the first call uses exponent 1. The block
// is handed to the clock to run once that delay has passed.
void TLYBackoffTimer::executeBlockAfterNextInterval(std::function<void()> block) {
    ++retryCount_;
    const double delay = computeDelay(initialValue_, retryCount_);
    clock_->schedule(saturatingSeconds(delay), std::move(block));
}

// Retry decision

TLYNetworkRetryHandler::TLYNetworkRetryHandler(std::optional<TRLCertificatePinner> pinner,
                                               Clock* clock, RandomSource* random)
    : pinner_(std::move(pinner)), clock_(clock), random_(random) {}

// Gives no decision (nullopt) when the shared SDK is in debug mode or no pinner was given;
// otherwise the pinner decides.
std::optional<bool> TLYNetworkRetryHandler::handleChallenge(const ServerTrust& trust) const {
    if (Trellis::sharedSDK().debug() || !pinner_) {
        return std::nullopt;
    }
    return pinner_->handleChallenge(trust);
}

// One timer per identifier is created on first use and then reused, so its retry count keeps
// growing across every retry of the same upload name. The initial value only matters at creation:
// later calls with another server hint keep the first. An empty identifier gets no timer.
std::shared_ptr<TLYBackoffTimer> TLYNetworkRetryHandler::timerForIdentifier(
    const std::string& identifier, double initialRetryValue) {
    if (identifier.empty()) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    auto& timer = retryTimerMap_[identifier];
    if (!timer) {
        timer = std::make_shared<TLYBackoffTimer>(initialRetryValue, clock_, random_);
    }
    return timer;
}

// Builds a network-domain error carrying the identifier ("(null)" when empty), plus the failing
// URL when the request has one.
KitError TLYNetworkRetryHandler::errorWithCode(std::int64_t code, const std::string& identifier,
                                               const URLRequest& request) {
    std::map<std::string, std::string> info{
        {TLYNetworkRetryHandlerIdentifierKey, identifier.empty() ? "(null)" : identifier}};
    if (!request.URL.empty()) {
        info.emplace(keys::NSURLErrorFailingURLStringErrorKey, request.URL);
    }
    return KitError(keys::TRLNetworkErrorDomain, code, std::nullopt, {}, std::move(info));
}

void TLYNetworkRetryHandler::handleCompletedRequest(const URLRequest& request,
                                                    const std::optional<HTTPURLResponse>& response,
                                                    const std::string& identifier,
                                                    const std::optional<KitError>& error,
                                                    Completion completion,
                                                    std::uint64_t maxRetries) {
    // The response handler decides whether the outcome can be retried; an outcome that cannot ends
    // at once with the handler's error.
    TRLNetworkResponseHandler::handleCompletedResponse(
        response, request, error, [&](bool retry, const std::optional<KitError>& handlerError) {
            if (!retry) {
                completion(false, handlerError);
                return;
            }
            // The server's retry hint seeds the timer's base, and it has effect only when this
            // identifier's timer is first created.
            const double initial = TRLNetworkResponseHandler::retryValueForResponse(response);
            const auto timer = timerForIdentifier(identifier, initial);
            if (!timer) {
                completion(false, handlerError
                                      ? *handlerError
                                      : errorWithCode(TLYRetryErrorNoTimer, identifier, request));
                return;
            }
            // The count is read before executeBlockAfterNextInterval raises it, so a retry is
            // scheduled while the count so far is at most maxRetries. After that, the upload ends
            // with the handler's error or TLYRetryErrorExhausted.
            if (timer->retryCount() <= maxRetries) {
                timer->executeBlockAfterNextInterval(
                    [completion, handlerError] { completion(true, handlerError); });
                return;
            }
            completion(false, handlerError
                                  ? *handlerError
                                  : errorWithCode(TLYRetryErrorExhausted, identifier, request));
        });
}

// Uploader

std::shared_ptr<TLYUploader> TLYUploader::make(
    const std::shared_ptr<OperationQueue>& queue, std::weak_ptr<TLYUploaderDelegate> delegate,
    std::optional<WRKURLSessionConfiguration> configuration) {
    // Built with a shared_ptr owner, which the weak_from_this calls in later callbacks need.
    // Without a configuration, the service's session configuration is used.
    std::shared_ptr<TLYUploader> uploader(new TLYUploader());
    uploader->queue_ = queue;
    uploader->delegate_ = std::move(delegate);
    uploader->configuration_ =
        configuration ? std::move(*configuration) : TRLServiceSessionConfiguration();
    return uploader;
}

TLYUploader::~TLYUploader() = default;

// Builds the session on first use, taking the resource timeout from low-power mode at that moment.
// A later change of mode or timeout only takes effect after dropSession clears it. Challenges
// reach the delegate through a weak reference and get no decision once it is gone.
std::shared_ptr<WRKURLSession> TLYUploader::session() {
    if (!session_) {
        WRKURLSessionConfiguration configuration = configuration_;
        configuration.timeoutIntervalForResource =
            lowPowerMode() ? lowPowerUploadTimeout_ : defaultUploadTimeout_;
        auto delegate = std::make_shared<WRKURLSessionDelegate>();
        std::weak_ptr<TLYUploaderDelegate> weakDelegate = delegate_;
        delegate->didReceiveChallenge = [weakDelegate](const ServerTrust& trust) {
            const auto target = weakDelegate.lock();
            return target ? target->uploaderDidReceiveChallenge(trust) : std::nullopt;
        };
        session_ = WRKURLSession::sessionWithConfiguration(configuration, std::move(delegate),
                                                           queue_.lock());
    }
    return session_;
}

void TLYUploader::dropSession() {
    // A session ends its transfers when it goes, so a dropped one is kept until they are done.
    std::erase_if(retiredSessions_, [](const auto& old) {
        // A retired session is released only when it has no upload, data or download tasks left,
        // and this check runs only on a later dropSession call.
        const auto tasks = old->tasks();
        return tasks.uploadTasks.empty() && tasks.dataTasks.empty() && tasks.downloadTasks.empty();
    });
    if (session_) {
        retiredSessions_.push_back(std::move(session_));
        session_.reset();
    }
}

// The new value is set on the queue, and the session is dropped so the next upload builds one with
// it. Nothing happens when the queue is gone.
void TLYUploader::setDefaultUploadTimeout(double seconds) {
    std::weak_ptr<TLYUploader> weak = weak_from_this();
    if (auto queue = queue_.lock()) {
        queue->addOperation([weak, seconds] {
            if (auto self = weak.lock()) {
                self->defaultUploadTimeout_ = seconds;
                self->dropSession();
            }
        });
    }
}

// Same as setDefaultUploadTimeout, but for the timeout used while low-power mode is on.
void TLYUploader::setLowPowerUploadTimeout(double seconds) {
    std::weak_ptr<TLYUploader> weak = weak_from_this();
    if (auto queue = queue_.lock()) {
        queue->addOperation([weak, seconds] {
            if (auto self = weak.lock()) {
                self->lowPowerUploadTimeout_ = seconds;
                self->dropSession();
            }
        });
    }
}

// Returns a copy taken under the lock, so a caller can read it from any thread.
std::set<std::string> TLYUploader::uploadsInFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

void TLYUploader::startUploadRequest(const URLRequest& request, const std::string& filePath,
                                     const std::string& uniqueName) {
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        // A name counts as running when it is in inFlight_, or when the current or a retired
        // session has a task with that description, which startNewUploadRequest sets to the name.
        // A duplicate is skipped without calling finish, so the delegate hears of the first upload
        // only.
        running = !uniqueName.empty() && inFlight_.count(uniqueName) > 0;
    }
    // The sessions' own lists as well.
    const auto hasTask = [&](const std::shared_ptr<WRKURLSession>& session) {
        return session && session->taskWithDescription(uniqueName) != nullptr;
    };
    if (running || (!uniqueName.empty() &&
                    (hasTask(session_) ||
                     std::any_of(retiredSessions_.begin(), retiredSessions_.end(), hasTask)))) {
        TLYLogger::sharedLogger().logWithLabel(
            "TLYUploader", "A task currently exists for '" + uniqueName + "', skipping");
        return;
    }
    // An empty name is not tracked; startNewUploadRequest then fails it with
    // TLYUploaderErrorMissingArgument.
    if (!uniqueName.empty()) {
        std::lock_guard lock(mutex_);
        inFlight_.insert(uniqueName);
    }
    startNewUploadRequest(request, filePath, uniqueName);
}

void TLYUploader::startNewUploadRequest(const URLRequest& request, const std::string& filePath,
                                        const std::string& uniqueName) {
    // Early failures are reported through finish on the queue rather than inline, and finish frees
    // the name and tells the delegate. When the queue is gone, nothing is reported.
    const auto end = [&](const KitError& error) {
        std::weak_ptr<TLYUploader> weak = weak_from_this();
        if (auto queue = queue_.lock()) {
            queue->addOperation([weak, uniqueName, error] {
                if (auto self = weak.lock()) {
                    self->finish(uniqueName, error);
                }
            });
        }
    };
    // Failure errors carry the file path and unique name, each written as "(null)" when empty.
    const auto fail = [&](std::int64_t code) {
        end(KitError(keys::TRLNetworkErrorDomain, code, std::nullopt, {},
                     {{"NSFilePath", filePath.empty() ? "(null)" : filePath},
                      {TLYUploaderUniqueNameKey, uniqueName.empty() ? "(null)" : uniqueName}}));
    };
    if (request.URL.empty() || filePath.empty() || uniqueName.empty()) {
        fail(TLYUploaderErrorMissingArgument);
        return;
    }
    // Packaging writes regular files only; anything else here (a FIFO would hold the
    // session's thread, and the quit with it) is dropped unsent, as is a file gone.
    const FileOpening opening =
        openRegularFile(filePath, configuration_.maximumUploadBytes, FileLinks::Refuse);
    // Only a non-regular or oversized file is logged; any other refusal fails silently with
    // TLYUploaderErrorUnreadable.
    if (!opening.file) {
        if (opening.refusal == FileRefusal::NotARegularFile ||
            opening.refusal == FileRefusal::TooLarge) {
            log("[Tally:TLYUploader] Dropping the package " + filePath + " unsent: it " +
                describe(opening.refusal, configuration_.maximumUploadBytes));
        }
        fail(TLYUploaderErrorUnreadable);
        return;
    }
    const auto current = session();
    if (!current) {
        // The transport's failure, not the file's: the file waits for a run that can send it.
        end(WRKURLSession::unavailableError(request.URL));
        return;
    }
    std::weak_ptr<TLYUploader> weak = weak_from_this();
    // The completion holds the uploader weakly, so a task that ends after the uploader is gone is
    // ignored.
    auto task = current->uploadTaskWithRequest(
        request, filePath,
        [weak, request, uniqueName](const std::string&,
                                    const std::optional<HTTPURLResponse>& response,
                                    const std::optional<KitError>& error) {
            if (auto self = weak.lock()) {
                self->taskCompleted(request, uniqueName, response, error);
            }
        });
    // startUploadRequest searches the sessions for this description, so it must equal the unique
    // name.
    task->setTaskDescription(uniqueName);
    task->resume();
}

void TLYUploader::taskCompleted(const URLRequest& request, const std::string& name,
                                const std::optional<HTTPURLResponse>& response,
                                const std::optional<KitError>& error) {
    // Without a delegate no retry decision can be made, so the name is freed but finish is not
    // called.
    const auto delegate = delegate_.lock();
    if (!delegate) {
        std::lock_guard lock(mutex_);
        inFlight_.erase(name);
        return;
    }
    std::weak_ptr<TLYUploader> weak = weak_from_this();
    delegate->uploaderCompletedRequest(
        *this, request, response, name, error,
        [weak, request, name](bool retry, const std::optional<KitError>& finalError) {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            // A retry keeps the name in inFlight_ for the whole back-off, so a new start for the
            // same package is skipped until the retry ends.
            if (retry) {
                TLYLogger::sharedLogger().log("Retrying task with name " + name);
                self->restartTask(request, name);
            } else {
                // The completion may come from a timer's thread: the end is told on the queue.
                if (auto queue = self->queue_.lock()) {
                    queue->addOperation([weak, name, finalError] {
                        if (auto again = weak.lock()) {
                            again->finish(name, finalError);
                        }
                    });
                }
            }
        });
}

void TLYUploader::restartTask(const URLRequest& request, const std::string& name) {
    std::weak_ptr<TLYUploader> weak = weak_from_this();
    if (auto queue = queue_.lock()) {
        queue->addOperation([weak, request, name] {
            const auto self = weak.lock();
            const auto delegate = self ? self->delegate_.lock() : nullptr;
            if (!delegate) {
                return;
            }
            // The path is asked of the delegate again, so the retry sends the file the delegate
            // currently maps the name to.
            const auto path = delegate->uploaderFilePathForUniqueName(*self, name);
            // Sharing switched off during the back-off: the retry sends nothing, and what was
            // packaged is dropped, as it is when sharing is off at the first try.
            if (!TRLDataSharingAllowed()) {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
                TLYLogger::sharedLogger().log("Sharing is off: packaged events for '" + name +
                                              "' dropped before a retry.");
                // Reported to the delegate as an end with no error.
                self->finish(name, std::nullopt);
                return;
            }
            // The same request: its header values (the packaged time too) are the first try's.
            self->startNewUploadRequest(request, path.string(), name);
        });
    }
}

void TLYUploader::finish(const std::string& name, const std::optional<KitError>& error) {
    {
        std::lock_guard lock(mutex_);
        // The name is freed before the delegate is told, so the delegate can start the same
        // package again from inside uploaderDidFinishUpload.
        inFlight_.erase(name);
    }
    if (const auto delegate = delegate_.lock()) {
        delegate->uploaderDidFinishUpload(*this, name, error);
    }
}

// Extensions never use background requests. Elsewhere, they are supported when a background
// configuration can be made for the fixed identifier.
bool TLYUploader::supportsBackgroundRequests() {
    if (TLYApplication::hostApplication().isExtension()) {
        return false;
    }
    return WRKURLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
               "io.tally.background-session")
        .has_value();
}

// Only queues the block; no session is reconnected here, and the block is dropped when the queue
// is gone.
void TLYUploader::attemptToReconnectBackgroundSessionWithCompletionBlock(
    std::function<void()> block) {
    if (auto queue = queue_.lock()) {
        queue->addOperation(std::move(block));
    }
}

// Upload operation

TLYUploadOperation::TLYUploadOperation(std::shared_ptr<TLYUploader> uploader,
                                       std::optional<std::string> tallyURL,
                                       std::optional<std::string> apiKey,
                                       std::filesystem::path multipartURL, std::string boundary)
    : uploader_(std::move(uploader)),
      tallyURL_(std::move(tallyURL)),
      apiKey_(std::move(apiKey)),
      multipartURL_(std::move(multipartURL)),
      boundary_(std::move(boundary)) {}

// Content-Length is the package file's size at the moment the request is built. The packaged
// timestamp is whole seconds, floored and clamped at zero, so 12.9 gives "12" and -4 gives "0".
URLRequest TLYUploadOperation::requestForTime(double now) const {
    URLRequest request;
    request.URL = tallyURL_.value_or("");
    request.HTTPMethod = "POST";
    request.setValue(
        TRLMultipartMimeStreamEncoder::contentTypeHTTPHeaderValueWithBoundary(boundary_),
        "Content-Type");
    request.setValue(std::to_string(TLYFileUtils::fileSizeAtURL(multipartURL_)), "Content-Length");
    request.setValue(kUserAgent, "User-Agent");
    request.setValue(keys::TRLDeveloperToken, "X-WRECKORD-DEVELOPER-TOKEN");
    request.setValue("Tally Mac SDK", "X-WRECKORD-API-CLIENT-TYPE");
    request.setValue("30", "X-WRECKORD-API-CLIENT-VERSION");
    request.setValue("1.3.7", "X-WRECKORD-API-CLIENT-DISPLAY-VERSION");
    request.setValue("30", "X-WRECKORD-API-CLIENT-BUILD-VERSION");
    request.setValue(apiKey_.value_or(""), "X-WRECKORD-API-KEY");
    const double seconds = std::max(0.0, std::floor(now));
    request.setValue(std::to_string(static_cast<std::uint64_t>(seconds)),
                     "X-Wreckord-Api-Client-Packaged-Timestamp");
    return request;
}

void TLYUploadOperation::main() {
    // A cancelled operation, or one without an uploader, does nothing and keeps its file.
    if (isCancelled() || !uploader_) {
        return;
    }
    // Nothing leaves the machine without an endpoint (the file stays for a run that has one)
    // or against the user's choice: what was gathered while sharing was off is dropped, so
    // that switching it on later never sends it.
    if (!tallyURL_) {
        return;
    }
    if (!TRLDataSharingAllowed()) {
        std::error_code ignored;
        std::filesystem::remove(multipartURL_, ignored);
        TLYLogger::sharedLogger().log("Sharing is off: packaged events for '" +
                                      multipartURL_.stem().string() + "' dropped.");
        return;
    }
    const URLRequest request = requestForTime(Clock::shared().wallSeconds());
    // The unique name is the file name without its last extension. It also serves as the task
    // description and the in-flight key.
    const std::string uniqueName = multipartURL_.stem().string();
    TLYLogger::sharedLogger().log("Transmitting packaged events for '" + uniqueName + "'.");
    uploader_->startUploadRequest(request, multipartURL_.string(), uniqueName);
}

}  // namespace talvor::kit
