/*
 * Uploads packaged report files to the service and decides, for each reply, whether the file is
 * removed, the delegate is told, or the upload is tried again. A shared Core holds the queue, file
 * manager, delegate, session and pinner. The client owns the Core, and queued and timed callbacks
 * hold only a weak reference, so work that runs after the client is gone finds nothing and stops.
 * An urgent upload without background support runs synchronously on the calling thread. Otherwise
 * startUploadRequest queues an operation that calls Core::startTask, whose task completion reaches
 * Core::completed, which either finishes or schedules startTask again after retryDelay.
 */
#include "crash/WRKNetworkClient.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "crash/WRKSDKLog.h"
#include "kit/DispatchQueue.h"
#include "kit/KitConsent.h"
#include "kit/KitJson.h"
#include "kit/KitLog.h"
#include "kit/Trellis.h"
#include "kit/network/TRLNetworkResponseHandler.h"
#include "kit/network/TRLServiceTrust.h"
#include "kit/network/WRKURLSession.h"

namespace talvor::crash {
namespace fs = std::filesystem;
using kit::KitError;
using kit::URLRequest;

namespace {

// True only for a regular file this process may read; a missing file and a directory both fail, so
// neither is uploaded.
bool readable(const fs::path& path) {
    return ::access(path.c_str(), R_OK) == 0 && fs::is_regular_file(path);
}

// The response rules, and one more for a report: the service took it only when its reply
// is the JSON its type announces (or empty). A body that is not JSON came from something
// else on the way (a portal, a proxy's page), so the report stays for a later try. A reply
// cut off or past the session's cap never gets here as a success.
void judgeUpload(const std::string& body, const std::optional<kit::HTTPURLResponse>& response,
                 const URLRequest& request, const std::optional<KitError>& error,
                 const std::function<void(bool, const std::optional<KitError>&)>& block) {
    // The shared rules decide first. Only a final success (no retry, no error) has its body
    // checked, and a non-empty body that fails to parse becomes a Failure error carrying the
    // status code, or 0 without a response. For example, a 200 with an HTML page becomes a failure
    // with no retry.
    kit::TRLNetworkResponseHandler::handleCompletedResponse(
        response, request, error, [&](bool retry, const std::optional<KitError>& outcome) {
            if (!retry && !outcome && !body.empty() && !kit::json::parse(body)) {
                block(false, kit::TRLNetworkResponseHandler::errorForResponse(
                                 response, kit::TRLNetworkResponseHandler::Failure,
                                 response ? response->statusCode : 0));
                return;
            }
            // Retry requests and errors from the rules pass through unchanged.
            block(retry, outcome);
        });
}

// Removes the report's file once the service acknowledged it, before anyone is told.
void removeIfAcknowledged(const WRKFileManager& files, const fs::path& path,
                          const std::string& body,
                          const std::optional<kit::HTTPURLResponse>& response,
                          const URLRequest& request, const std::optional<KitError>& error) {
    judgeUpload(body, response, request, error,
                [&](bool retry, const std::optional<KitError>& outcome) {
                    // Only a final success removes the file; a retry or an error leaves it for
                    // completed to reschedule or report.
                    if (!retry && !outcome) {
                        files.removeItemAtPath(path);
                    }
                });
}

}  // namespace

// State shared between the client and its asynchronous callbacks, held by shared_ptr so that
// callbacks can keep a weak_ptr and notice when the client has been destroyed.
struct WRKNetworkClient::Core : std::enable_shared_from_this<Core> {
    std::shared_ptr<kit::OperationQueue> queue;
    WRKFileManager fileManager;
    // May be null, in which case finish tells no one.
    WRKNetworkClientDelegate* delegate = nullptr;
    Seams seams;
    // Set once in the constructor from the delegate's answer at that time.
    bool canUseBackgroundSession = false;
    kit::WRKURLSessionConfiguration configuration;
    std::optional<kit::TRLCertificatePinner> pinner;

    std::mutex mutex;  // guards session and ended
    std::shared_ptr<kit::WRKURLSession> session;
    // Set only by the client's destructor; once true, currentSession returns null and finish drops
    // results.
    bool ended = false;

    Core(std::shared_ptr<kit::OperationQueue> q, WRKFileManager fm) : fileManager(std::move(fm)) {
        queue = std::move(q);
    }

    // The seam's clock when set, so retry waits can run on a test clock.
    kit::Clock& clock() const { return seams.clock ? *seams.clock : kit::Clock::shared(); }
    bool debug() const { return seams.debug ? seams.debug() : kit::Trellis::sharedSDK().debug(); }

    // In debug mode, or with nothing pinned, the default handling; else the pinned roots.
    std::optional<bool> trusts(const kit::ServerTrust& trust) const {
        if (!pinner || debug()) {
            return std::nullopt;
        }
        return pinner->handleChallenge(trust);
    }

    // Creates the session lazily under the mutex and returns it, or null after the client ended.
    std::shared_ptr<kit::WRKURLSession> currentSession() {
        std::lock_guard lock(mutex);
        if (ended) {
            return nullptr;
        }
        if (!session) {
            auto trust = std::make_shared<kit::WRKURLSessionDelegate>();
            std::weak_ptr<Core> weak = weak_from_this();
            // A challenge that arrives after the Core is gone is refused (false) rather than given
            // the default handling.
            trust->didReceiveChallenge = [weak](const kit::ServerTrust& chain) {
                const auto core = weak.lock();
                return core ? core->trusts(chain) : std::optional<bool>(false);
            };
            // Not a moment later: a quit right after the reply would leave the report to be
            // sent again at the next start.
            trust->didEndTransfer = [files = fileManager](
                                        const kit::WRKURLSessionTaskRef& task,
                                        const std::string& body,
                                        const std::optional<kit::HTTPURLResponse>& response,
                                        const std::optional<KitError>& error) {
                // The file manager is captured by copy, so this hook works without the Core. The
                // label set by startTask rebuilds the path as root / label: root "/r" with label
                // "prepared/a.multipartmime" gives "/r/prepared/a.multipartmime". A task with an
                // empty label removes nothing.
                const std::string label = task->taskDescription();
                if (!label.empty()) {
                    removeIfAcknowledged(files, files.rootPath() / label, body, response,
                                         task->originalRequest(), error);
                }
            };
            session = kit::WRKURLSession::sessionWithConfiguration(configuration, std::move(trust),
                                                                   queue);
            // The session stays null on failure, so the next call tries to create it again;
            // callers treat null as nothing to do.
            if (!session) {
                kit::log("[Wreckord:Crash:Client] Failed to initialize");
            }
        }
        return session;
    }

    bool isEnded() {
        std::lock_guard lock(mutex);
        return ended;
    }

    void finish(const fs::path& path, const std::optional<KitError>& error) {
        // Results reach the delegate only while the client lives.
        if (!isEnded() && delegate != nullptr) {
            delegate->networkClientDidFinishUpload(path, error);
        }
    }

    void startTask(const URLRequest& request, const fs::path& path, const std::string& label,
                   int attempt);
    void completed(const URLRequest& request, const std::string& label, int attempt,
                   const std::string& body, const std::optional<kit::HTTPURLResponse>& response,
                   const std::optional<KitError>& error);
};

// The base is the server's Retry-After raised to at least 2, and the exponent is the attempt
// raised to at least 1; the result is capped at 3600 s. Example: retryAfter 0 and attempt 3 give
// 2^3 = 8 s; retryAfter 10 and attempt 4 give 10000, capped to 3600.
double WRKNetworkClient::retryDelay(double retryAfter, int attempt) {
    const double base = std::max(retryAfter, 2.0);
    return std::min(std::pow(base, std::max(attempt, 1)), 3600.0);
}

WRKNetworkClient::WRKNetworkClient(std::shared_ptr<kit::OperationQueue> queue,
                                   WRKFileManager fileManager, WRKNetworkClientDelegate* delegate,
                                   Seams seams)
    : core_(std::make_shared<Core>(std::move(queue), std::move(fileManager))) {
    core_->delegate = delegate;
    core_->seams = std::move(seams);
    // The delegate is asked once, here; a later change in its answer is not seen.
    core_->canUseBackgroundSession =
        delegate != nullptr && delegate->networkClientCanUseBackgroundSessions();
    core_->configuration = kit::TRLServiceSessionConfiguration();
    // The seam's PEM roots replace the configured default anchors; pinning still applies through
    // trusts.
    if (core_->seams.anchorsPEM) {
        core_->configuration.defaultAnchorsPEM = core_->seams.anchorsPEM;
    }
    core_->pinner = kit::TRLServicePinner();
    if (!supportsBackgroundRequests() && core_->debug()) {
        kit::log(
            "[Wreckord:Crash:Client] Background session uploading not supported, asynchronous "
            "uploading will be used");
    }
}

// Marks the Core ended and takes the session out under the lock, then cancels it outside the lock
// so the mutex is not held during teardown. Pending callbacks then find either the Core gone or
// ended set.
WRKNetworkClient::~WRKNetworkClient() {
    std::shared_ptr<kit::WRKURLSession> session;
    {
        std::lock_guard lock(core_->mutex);
        core_->ended = true;
        session = std::move(core_->session);
    }
    if (session) {
        session->invalidateAndCancel();
    }
}

// Requires both the delegate's permission given at construction and a background configuration for
// the identifier.
bool WRKNetworkClient::supportsBackgroundRequests() const {
    // No session here outlives the process.
    return core_->canUseBackgroundSession &&
           kit::WRKURLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
               "com.quillon.wreckord.mac.crash.background-session")
               .has_value();
}

void WRKNetworkClient::attemptToReconnectBackgroundSessionWithCompletionBlock(
    const std::function<void()>& block) {
    if (block) {
        block();
    }
}

// Strips the root by plain string prefix: with root "/r", "/r/prepared/a" gives "prepared/a". "/r"
// itself, "/r/" and "/rx/a" are all rejected, because the path must be longer than the root plus a
// slash and that slash must follow the root.
std::optional<std::string> WRKNetworkClient::taskDescriptionForPath(const fs::path& path) const {
    const std::string root = core_->fileManager.rootPath().string();
    const std::string full = path.string();
    if (full.size() <= root.size() + 1 || full.compare(0, root.size(), root) != 0 ||
        full[root.size()] != '/') {
        WRKSDKLogWarn("Error: path '%s' is not at the root '%s'", full.c_str(), root.c_str());
        return std::nullopt;
    }
    return full.substr(root.size() + 1);
}

void WRKNetworkClient::startUploadRequest(const URLRequest& request, const fs::path& filePath,
                                          bool immediately) {
    const std::optional<std::string> label = taskDescriptionForPath(filePath);
    // A path outside the root is dropped; only the SDK log says so.
    if (!label) {
        return;
    }
    // The blocking path runs only when background requests are unsupported; otherwise an urgent
    // upload takes the queued path below, without the duplicate check.
    if (immediately && !supportsBackgroundRequests()) {
        if (!readable(filePath)) {
            WRKSDKLogWarn("Error: file unreadable\n");
            return;
        }
        // The reference stays valid for the whole synchronous call because core_ keeps the Core
        // alive.
        const Core& core = *core_;
        const kit::WRKURLSession::Result result = kit::WRKURLSession::sendSynchronousRequest(
            request, core_->configuration, filePath.string(),
            [&core](const kit::ServerTrust& trust) { return core.trusts(trust); });
        // Only an acknowledged success removes the file and tells the delegate; failures and retry
        // requests report nothing and leave the file.
        judgeUpload(result.data, result.response, request, result.error,
                    [&](bool retry, const std::optional<KitError>& error) {
                        if (!retry && !error) {
                            core_->fileManager.removeItemAtPath(filePath);
                            core_->finish(filePath, std::nullopt);
                        }
                    });
        return;
    }
    // The queued path works through a weak reference, so an operation still queued after the
    // client is destroyed does nothing.
    std::weak_ptr<Core> weak = core_;
    core_->queue->addOperation([weak, request, filePath, label = *label, immediately] {
        const std::shared_ptr<Core> core = weak.lock();
        if (!core) {
            return;
        }
        const auto session = core->currentSession();
        // A task already labelled with this file means the same report is in flight; the skip is
        // only for non-urgent uploads, and only when a session exists.
        if (!immediately && session && session->taskWithDescription(label)) {
            if (core->debug()) {
                kit::log(
                    "[Wreckord:Crash:Client] A task currently exists for this upload, skipping");
            }
            return;
        }
        // Attempt 0 is the first try, which skips the sharing check in startTask.
        core->startTask(request, filePath, label, 0);
    });
}

void WRKNetworkClient::Core::startTask(const URLRequest& request, const fs::path& path,
                                       const std::string& label, int attempt) {
    // The sharing check runs only on retries; the removal error is ignored, and the delegate is
    // told later on the queue, not from inside this call.
    if (attempt > 0 && !kit::TRLDataSharingAllowed()) {
        // Switched off while the report waited to be tried again: as at the first try, a
        // report is deleted rather than kept to go out once sharing is on again.
        std::error_code ignored;
        fs::remove(path, ignored);
        kit::log("[Wreckord:Crash:Client] Sharing was switched off: report deleted unsent");
        std::weak_ptr<Core> weak = shared_from_this();
        queue->addOperation([weak, path] {
            if (const auto core = weak.lock()) {
                core->finish(path, KitError(WRKNetworkErrorDomain, WRKNetworkErrorSharingOff,
                                            "sharing was switched off", {}));
            }
        });
        return;
    }
    // An unreadable file is reported as UnreadableFile through the queue and is not deleted.
    if (!readable(path)) {
        std::weak_ptr<Core> weak = shared_from_this();
        queue->addOperation([weak, path] {
            if (const auto core = weak.lock()) {
                core->finish(path, KitError(WRKNetworkErrorDomain, WRKNetworkErrorUnreadableFile,
                                            std::nullopt, {}, {{"path", path.string()}}));
            }
        });
        return;
    }
    const auto current = currentSession();
    // Without a session (ended or not created), nothing is reported and the file stays.
    if (!current) {
        return;
    }
    std::weak_ptr<Core> weak = shared_from_this();
    const kit::WRKURLSessionTaskRef task = current->uploadTaskWithRequest(
        request, path.string(),
        [weak, request, path, label, attempt](const std::string& body,
                                              const std::optional<kit::HTTPURLResponse>& response,
                                              const std::optional<KitError>& error) {
            if (const auto core = weak.lock()) {
                core->completed(request, label, attempt, body, response, error);
            }
        });
    // The label is set before resume so that didEndTransfer and taskWithDescription can find the
    // task by its file.
    task->setTaskDescription(label);
    task->resume();
}

void WRKNetworkClient::Core::completed(const URLRequest& request, const std::string& label,
                                       int attempt, const std::string& body,
                                       const std::optional<kit::HTTPURLResponse>& response,
                                       const std::optional<KitError>& error) {
    // Replies that arrive after the destructor has run are ignored entirely, including any retry.
    if (isEnded()) {
        return;
    }
    const fs::path file = fileManager.rootPath() / label;
    judgeUpload(
        body, response, request, error, [&](bool retry, const std::optional<KitError>& outcome) {
            // Success or a final error goes to the delegate; removal after a success is done by
            // the session's didEndTransfer hook, not here.
            if (!retry) {
                finish(file, outcome);
                return;
            }
            // Attempts count from 0, so a retry request at attempt 5 gives up: at most five
            // retries and six tries in all, and the last outcome is kept as the underlying error.
            if (attempt + 1 > kRetryLimit) {
                finish(file, KitError(WRKNetworkErrorDomain, WRKNetworkErrorRetryLimit,
                                      "gave up after the last retry",
                                      outcome ? std::vector<KitError>{*outcome}
                                              : std::vector<KitError>{}));
                return;
            }
            // The delay uses the number of the retry about to run. With a Retry-After of 0, the
            // waits are 2, 4, 8, 16 and 32 seconds.
            const double seconds = retryDelay(
                kit::TRLNetworkResponseHandler::retryValueForResponse(response), attempt + 1);
            std::weak_ptr<Core> weak = shared_from_this();
            // The wait runs on the global queue using the Core's clock, then moves to the work
            // queue so startTask runs there like the first try.
            kit::DispatchQueue::global().after(
                clock(),
                std::chrono::duration_cast<kit::Clock::Duration>(
                    std::chrono::duration<double>(seconds)),
                [weak, request, file, label, attempt] {
                    if (const auto core = weak.lock()) {
                        core->queue->addOperation([weak, request, file, label, attempt] {
                            // Checked again after the wait, because the client may have ended
                            // meanwhile.
                            if (const auto again = weak.lock(); again && !again->isEnded()) {
                                again->startTask(request, file, label, attempt + 1);
                            }
                        });
                    }
                });
        });
}

}  // namespace talvor::crash
