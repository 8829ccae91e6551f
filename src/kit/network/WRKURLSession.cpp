/*
 * Runs HTTP transfers for sessions of data, upload and download tasks, and runs single requests
 * synchronously, all through the network module's transfer group. A task made by a session waits
 * in taskSet until resume puts it in toStart. The session's one transfer thread takes that queue
 * and toCancel under the shared mutex, turns each task into a Transfer that collects headers, body
 * bytes or a temporary download file, and drives the group until transfers end. outcome turns each
 * end into a response or a KitError, and deliver runs the completion handler and the delegate
 * callbacks on the delegate queue before the task leaves taskSet.
 */
#include "kit/network/WRKURLSession.h"

// libcurl's header for its result codes only: the library itself is the network module's.
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <thread>
#include <utility>

#include "kit/FileBytes.h"
#include "kit/KitLog.h"
#include "kit/network/NetworkKeys.h"
#include "kit/network/NetworkModule.h"

namespace talvor::kit {

// Collects one transfer's reply as the network module calls back into it: header lines, body bytes
// kept in data or written to the download file, upload reads from body, and the trust decision.
// The flags set here are read afterwards by outcome.
struct WRKURLSessionTask::Transfer final : net::TransferSink {
    WRKURLSessionTaskRef task;  // none for a synchronous request
    net::TransferRequest request;
    // The upload source opened by configure; it belongs to this Transfer and the destructor closes
    // it.
    std::FILE* body = nullptr;
    // The temporary file a download task writes to; closeDownload nulls it, so a second close does
    // nothing.
    std::FILE* download = nullptr;
    std::string downloadPath;
    std::string data;
    HTTPURLResponse response;
    std::function<std::optional<bool>(const ServerTrust&)> challenge;
    std::function<void(std::string)> onData;
    bool pinRefused = false;
    bool cancelled = false;
    bool writeFailed = false;
    std::uint64_t maxBytes = 0;  // the cap on the body received
    // A running total, checked against maxBytes before each chunk is kept.
    std::uint64_t received = 0;
    bool tooLarge = false;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() override {
        if (body != nullptr) {
            std::fclose(body);
        }
        closeDownload();
    }
    void closeDownload() {
        if (download != nullptr) {
            std::fclose(download);
            download = nullptr;
        }
    }

    // The name is everything before the first colon, and leading spaces and tabs are trimmed from
    // the value. A repeated name is joined by addValue: "X-A: 1" then "x-a: 2" gives "1, 2".
    void headerLine(const std::string& line) override {
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (after a redirect or an interim answer) replaces the fields.
            response.headers = {};
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            const auto first = value.find_first_not_of(" \t");
            value = first == std::string::npos ? std::string() : value.substr(first);
            response.headers.addValue(line.substr(0, colon), value);
        }
    }

    // A chunk that would take the total past maxBytes is refused before anything is stored, and
    // returning false ends the transfer. Example: maxBytes 1000, received 900 and a 200-byte chunk
    // give 1100, so the chunk is refused. With maxBytes 0, any nonempty chunk is refused.
    bool bodyBytes(const char* bytes, std::size_t length) override {
        if (received + length > maxBytes) {
            tooLarge = true;
            return false;
        }
        received += length;
        if (download != nullptr) {
            if (std::fwrite(bytes, 1, length, download) != length) {
                writeFailed = true;
                return false;
            }
            return true;
        }
        // Without a download file the body stays in memory for the completion handler, and each
        // chunk also goes to onData when begin set it.
        data.append(bytes, length);
        if (onData) {
            onData(std::string(bytes, length));
        }
        return true;
    }

    // Gives 0 at the end of the file, and nullopt only when the stream reports an error with
    // nothing read.
    std::optional<std::size_t> readBody(char* into, std::size_t capacity) override {
        const std::size_t read = std::fread(into, 1, capacity, body);
        if (read == 0 && std::ferror(body)) {
            return std::nullopt;
        }
        return read;
    }

    // With no challenge handler it gives no opinion. An explicit refusal is remembered so that
    // outcome reports an untrusted server rather than the transfer's own result code.
    std::optional<bool> trust(const ServerTrust& chain) override {
        if (!challenge) {
            return std::nullopt;
        }
        const std::optional<bool> accepted = challenge(chain);
        if (accepted && !*accepted) {
            pinRefused = true;
        }
        return accepted;
    }
};

using Transfer = WRKURLSessionTask::Transfer;

// Shared by the session and the transfer thread, which holds a strong reference while it runs.
// Tasks hold only weak references to it.
struct WRKURLSessionState : std::enable_shared_from_this<WRKURLSessionState> {
    WRKURLSessionConfiguration configuration;
    std::shared_ptr<OperationQueue> delegateQueue;
    // An atomic rather than a member guarded by mutex, so makeTask takes identifiers without the
    // lock; they start at 1.
    std::atomic<std::uint64_t> nextIdentifier{1};

    mutable std::mutex mutex;  // guards the members below
    std::condition_variable wake;
    std::shared_ptr<WRKURLSessionDelegate> delegate;
    std::string description;
    // Holds each task from its creation until its completion has run on the delegate queue.
    std::vector<WRKURLSessionTaskRef> taskSet;
    // Filled by resume, and emptied by run with one swap per pass.
    std::vector<WRKURLSessionTaskRef> toStart;
    std::vector<std::uint64_t> toCancel;  // task identifiers
    // Set by stop; run returns at its next check, even with transfers still running.
    bool stopping = false;
    // Set by the thread itself only after it has dropped its transfers; stop waits on
    // workerEndedChanged for it.
    bool workerEnded = false;
    std::condition_variable workerEndedChanged;

    std::unique_ptr<net::TransferGroup> group;
    // Holds the state while it runs, so that a thread left by `stop` still has what it uses.
    std::thread worker;  // the only user of `group` and `running` once started
    // Keyed by task pointer; each Transfer's own task reference keeps the key's task alive.
    std::map<WRKURLSessionTask*, std::unique_ptr<Transfer>> running;

    void start();
    // Ends the transfer thread, waiting for it at most `limit`.
    void stop(std::chrono::milliseconds limit);
    void nudge();
    void run();
    // On the transfer thread as it ends: what still runs goes, silently.
    void dropTransfers();
    void begin(const WRKURLSessionTaskRef& task);
    void finish(std::unique_ptr<Transfer> transfer, const net::TransferEnd& end);
    void deliver(std::unique_ptr<Transfer> transfer, std::optional<HTTPURLResponse> response,
                 std::optional<KitError> error);
    void removeTask(const WRKURLSessionTask* task);
    WRKURLSession::TaskLists lists() const;
};

namespace {

// A session goes at quit: its transfer thread notices within moments unless something holds
// it up, and the quit has a second in all.
constexpr std::chrono::milliseconds kTransferThreadStopWait{300};

// Each such error carries the URL under the failing-URL key. sendSynchronousRequest relies on that
// key being present to put the caller's URL back.
KitError urlError(std::int64_t code, const std::string& url, std::string description) {
    KitError error{keys::NSURLErrorDomain, code, std::move(description), {}, {}};
    error.userInfo[keys::NSURLErrorFailingURLStringErrorKey] = url;
    return error;
}

// Sets `transfer` up for `request`; answers the failure when that is not possible.
std::optional<KitError> configure(Transfer& transfer, const URLRequest& request,
                                  const std::optional<std::string>& bodyFile,
                                  const WRKURLSessionConfiguration& configuration) {
    // The request's own cap wins over the configuration's.
    transfer.maxBytes = request.maximumResponseBytes.value_or(configuration.maximumResponseBytes);
    net::TransferRequest& out = transfer.request;
    out.url = request.URL;
    out.method = request.HTTPMethod;
    HTTPHeaderFields headers = request.headers;
    if (bodyFile) {
        // The kit uploads only what it packaged: a FIFO here would hold this thread (and the
        // quit that waits for it) for ever, a link or a device would send what no package
        // holds.
        FileOpening opening =
            openRegularFile(*bodyFile, configuration.maximumUploadBytes, FileLinks::Refuse);
        // opening.file is empty when the file is refused; the body then stays null and the
        // refusal's description forms the error.
        if (opening.file) {
            transfer.body = ::fdopen(opening.file->descriptor(), "rb");
        }
        if (transfer.body == nullptr) {
            return urlError(keys::NSURLErrorUnknown, request.URL,
                            "the body file " + *bodyFile + " " +
                                describe(opening.refusal, configuration.maximumUploadBytes));
        }
        opening.file->release();  // the stream closes it now
        // The file's size is the length sent, whatever the request said.
        headers.remove("Content-Length");
        out.bodyFileSize = opening.file->size();
    } else if (!request.HTTPBody.empty() || request.HTTPMethod == "POST" ||
               request.HTTPMethod == "PUT") {
        headers.remove("Content-Length");
        out.body = request.HTTPBody;
    }
    const bool hasBody = out.body.has_value() || out.bodyFileSize.has_value();
    // An empty value becomes "Name;", which in libcurl's header list sends the header with no
    // value, where "Name:" would remove it.
    for (const auto& [name, value] : headers.all()) {
        std::string line = name;
        if (value.empty()) {
            line += ';';
        } else {
            line += ": ";
            line += value;
        }
        out.headerLines.push_back(std::move(line));
    }
    // An Expect header the caller gave is kept as it is.
    if (hasBody && !headers.value("Expect")) {
        // No pause waiting for "100 Continue".
        out.headerLines.emplace_back("Expect:");
    }
    out.anchorsPEM = configuration.defaultAnchorsPEM;
    // A request timeout of zero or less falls back to the configuration's: a timeoutInterval of 0
    // gives timeoutIntervalForRequest.
    out.timeout = request.timeoutInterval > 0 ? request.timeoutInterval
                                              : configuration.timeoutIntervalForRequest;
    out.resourceTimeout = configuration.timeoutIntervalForResource;
    out.maximumResponseBytes = transfer.maxBytes;
    return std::nullopt;
}

KitError noNetwork(const std::string& url) {
    return urlError(keys::NSURLErrorUnknown, url, "no transfer could be made");
}

// The module's absence is in the log once; each request says it in its own error.
KitError noModule(const std::string& url) {
    return urlError(keys::NSURLErrorUnknown, url, "no network module: the kit's network is off");
}

// The response and the failure a finished transfer gives.
std::pair<std::optional<HTTPURLResponse>, std::optional<KitError>> outcome(
    Transfer& transfer, const net::TransferEnd& end) {
    // Synchronous transfers have no task, so for them the URL here is empty.
    const std::string url = transfer.task ? transfer.task->originalRequest().URL : std::string();
    // The checks run in a fixed order. A cancel outranks a trust refusal, the size cap, a write
    // failure and any result code: a cancelled transfer ended with CURLE_ABORTED_BY_CALLBACK
    // reports NSURLErrorCancelled, not the mapped code.
    if (transfer.cancelled) {
        return {std::nullopt, urlError(keys::NSURLErrorCancelled, url, "cancelled")};
    }
    if (transfer.pinRefused) {
        // Refused by the trust decision: reported as an untrusted server, never retried.
        return {std::nullopt, urlError(keys::NSURLErrorServerCertificateUntrusted, url,
                                       "the server's certificate is not trusted")};
    }
    if (transfer.tooLarge || end.resultCode == CURLE_FILESIZE_EXCEEDED) {
        return {std::nullopt, urlError(keys::NSURLErrorDataLengthExceedsMaximum, url,
                                       "the reply is larger than the request takes")};
    }
    if (transfer.writeFailed) {
        // A failed write to the download file is reported in the download-task domain, with no
        // failing URL.
        return {std::nullopt, KitError{keys::WRKURLSessionDownloadTaskError, -1, {}, {}, {}}};
    }
    if (end.resultCode != CURLE_OK) {
        return {std::nullopt, urlError(urlErrorCodeForCurlCode(end.resultCode), url, end.reason)};
    }
    transfer.response.statusCode = end.statusCode;
    // Uses the module's effective URL after redirects when it gives one, and the request's URL
    // otherwise.
    transfer.response.URL = !end.effectiveURL.empty() ? end.effectiveURL : url;
    return {transfer.response, std::nullopt};
}

}  // namespace

// Maps libcurl result codes onto NSURLError codes. CURLE_OK gives 0, and any code not listed gives
// NSURLErrorUnknown.
std::int64_t urlErrorCodeForCurlCode(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OK:
            return 0;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return keys::NSURLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return keys::NSURLErrorCannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT:
            return keys::NSURLErrorTimedOut;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return keys::NSURLErrorNetworkConnectionLost;
        case CURLE_URL_MALFORMAT:
            return keys::NSURLErrorBadURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return keys::NSURLErrorUnsupportedURL;
        case CURLE_TOO_MANY_REDIRECTS:
            return keys::NSURLErrorHTTPTooManyRedirects;
        case CURLE_SSL_CONNECT_ERROR:
            return keys::NSURLErrorSecureConnectionFailed;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return keys::NSURLErrorServerCertificateUntrusted;
        case CURLE_ABORTED_BY_CALLBACK:
            return keys::NSURLErrorCancelled;
        case CURLE_WRITE_ERROR:
            return keys::NSURLErrorCannotWriteToFile;
        case CURLE_FILESIZE_EXCEEDED:
            return keys::NSURLErrorDataLengthExceedsMaximum;
        default:
            return keys::NSURLErrorUnknown;
    }
}

// Answers nothing for every identifier, so sessionWithConfiguration given this result returns
// nullptr.
std::optional<WRKURLSessionConfiguration>
WRKURLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(const std::string&) {
    return std::nullopt;
}

// Task

WRKURLSessionTask::WRKURLSessionTask(Kind kind, std::uint64_t identifier, URLRequest request,
                                     std::optional<std::string> bodyFile)
    : kind_(kind),
      identifier_(identifier),
      request_(std::move(request)),
      bodyFile_(std::move(bodyFile)) {}

WRKURLSessionTask::~WRKURLSessionTask() = default;

std::string WRKURLSessionTask::taskDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void WRKURLSessionTask::setTaskDescription(std::string description) {
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
}

void WRKURLSessionTask::resume() {
    // exchange lets only the first call queue the task, whether that call came from resume or from
    // cancel.
    if (resumed_.exchange(true)) {
        return;
    }
    if (const auto session = session_.lock()) {
        std::lock_guard lock(session->mutex);
        // The task keeps no shared reference to itself, so it queues the reference that taskSet
        // holds.
        for (const auto& task : session->taskSet) {
            if (task.get() == this) {
                session->toStart.push_back(task);
            }
        }
        session->nudge();
    }
}

// resume runs first, so a task never resumed is put in toStart before its identifier goes into
// toCancel. When both reach run in the same pass, run begins the task before cancelling, so the
// cancel finds its transfer.
void WRKURLSessionTask::cancel() {
    resume();  // a task never started still completes, as cancelled
    if (const auto session = session_.lock()) {
        std::lock_guard lock(session->mutex);
        session->toCancel.push_back(identifier_);
        session->nudge();
    }
}

// Session state and its transfer thread

void WRKURLSessionState::start() {
    // Without a network module, or with no group made, no thread starts and
    // sessionWithConfiguration returns nullptr.
    if (const net::NetworkModule* module = net::networkModule()) {
        group = module->makeGroup();
    }
    if (group) {
        // The thread holds a shared reference to the state, so the state outlives the session
        // object until the thread ends.
        worker = std::thread([self = shared_from_this()] {
            self->run();
            self->dropTransfers();
            std::lock_guard lock(self->mutex);
            self->workerEnded = true;
            self->workerEndedChanged.notify_all();
        });
    }
}

void WRKURLSessionState::stop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    stopping = true;
    nudge();
    if (!worker.joinable()) {
        return;
    }
    // A thread cannot join itself, which would be needed if the session's last reference were
    // released on the transfer thread.
    if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();  // released from its own thread, which ends it
        return;
    }
    // As the crash kit's set-up does: a thread held up past the bound (in a blocking call of
    // a delegate, say) is left to end alone rather than holding the quit.
    if (!workerEndedChanged.wait_for(lock, limit, [this] { return workerEnded; })) {
        worker.detach();
        lock.unlock();
        log("[WRKURLSession] The transfer thread did not end within " +
            std::to_string(limit.count()) + " ms; it is left to end alone");
        return;
    }
    lock.unlock();
    worker.join();
}

// Partial download files are deleted, and no completion handler or delegate callback runs for
// these tasks.
void WRKURLSessionState::dropTransfers() {
    for (auto& [task, transfer] : running) {
        group->remove(task->taskIdentifier());
        transfer->closeDownload();
        if (!transfer->downloadPath.empty()) {
            std::error_code ignored;
            std::filesystem::remove(transfer->downloadPath, ignored);
        }
    }
    running.clear();
    group.reset();
}

// Called holding `mutex`.
void WRKURLSessionState::nudge() {
    // Wakes both the condition wait in run and, through wakeUp, the group's wait, so new work is
    // seen without waiting out the group's wait.
    wake.notify_all();
    if (group) {
        group->wakeUp();
    }
}

void WRKURLSessionState::run() {
    for (;;) {
        std::vector<WRKURLSessionTaskRef> starting;
        std::vector<std::uint64_t> cancelling;
        {
            std::unique_lock lock(mutex);
            // With transfers running it does not block here; instead the pass ends in the group's
            // wait, which nudge cuts short.
            if (running.empty()) {
                wake.wait(lock, [this] { return stopping || !toStart.empty(); });
            }
            // stopping is checked before the queues are taken, so tasks still queued at that point
            // are never begun and get no completion.
            if (stopping) {
                return;
            }
            // Each queue is taken whole under the lock and left empty, so begin, cancelling and
            // finish run without holding mutex.
            starting.swap(toStart);
            cancelling.swap(toCancel);
        }
        for (const auto& task : starting) {
            begin(task);
        }
        // The transfers hold what they need; a finished task must not outlive it here.
        starting.clear();
        // An identifier not in running, because its transfer already ended or begin failed, is
        // ignored.
        for (const std::uint64_t identifier : cancelling) {
            const auto found = std::find_if(running.begin(), running.end(), [&](const auto& entry) {
                return entry.first->taskIdentifier() == identifier;
            });
            if (found != running.end()) {
                auto transfer = std::move(found->second);
                running.erase(found);
                group->remove(identifier);
                transfer->cancelled = true;
                // The transfer leaves the group before finish, so perform can no longer report it.
                // Its cancelled flag makes outcome report a cancel.
                finish(std::move(transfer), net::TransferEnd{CURLE_ABORTED_BY_CALLBACK, {}, 0, {}});
            }
        }
        // perform gives the identifier and end of each transfer that ended; each one is found in
        // running by a linear search.
        for (const auto& ended : group->perform()) {
            const std::uint64_t identifier = ended.first;
            const auto found = std::find_if(running.begin(), running.end(), [&](const auto& entry) {
                return entry.first->taskIdentifier() == identifier;
            });
            if (found != running.end()) {
                auto transfer = std::move(found->second);
                running.erase(found);
                finish(std::move(transfer), ended.second);
            }
        }
        if (!running.empty()) {
            // Blocks in the group until there is activity or a wakeUp, so the loop does not spin
            // while transfers run.
            group->wait(1000);
        }
    }
}

// Builds the Transfer on the transfer thread. Any failure here is delivered as the task's
// completion, and the task never enters running.
void WRKURLSessionState::begin(const WRKURLSessionTaskRef& task) {
    auto transfer = std::make_unique<Transfer>();
    transfer->task = task;
    std::shared_ptr<WRKURLSessionDelegate> current;
    {
        std::lock_guard lock(mutex);
        // The delegate is read once under mutex, and the copy keeps it alive through this call
        // even if the session drops it.
        current = delegate;
    }
    if (current) {
        // The trust handler is copied whether or not the task has a completion handler.
        transfer->challenge = current->didReceiveChallenge;
    }
    if (auto error = configure(*transfer, task->request_, task->bodyFile_, configuration)) {
        deliver(std::move(transfer), std::nullopt, std::move(error));
        return;
    }
    if (task->kind_ == WRKURLSessionTask::Kind::Download) {
        // mkstemp replaces the trailing X's in place and creates the file, so path then names it.
        // The file is deleted after the download's completion or by dropTransfers.
        std::string path =
            (std::filesystem::temp_directory_path() / "talvor-download-XXXXXX").string();
        const int descriptor = mkstemp(path.data());
        transfer->download = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
        if (transfer->download == nullptr) {
            // fdopen failed on a valid descriptor, so the descriptor is closed here.
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            deliver(std::move(transfer), std::nullopt,
                    KitError{keys::WRKURLSessionDownloadTaskError, -1, {}, {}, {}});
            return;
        }
        transfer->downloadPath = path;
    } else if (task->invokesDelegate_ && current && current->didReceiveData) {
        // The weak reference lets a delegate the session has dropped, with no other owner, stop
        // getting chunks already queued.
        std::weak_ptr<WRKURLSessionDelegate> weakDelegate = current;
        std::shared_ptr<OperationQueue> queue = delegateQueue;
        transfer->onData = [task, weakDelegate, queue](std::string chunk) {
            queue->addOperation([task, weakDelegate, chunk = std::move(chunk)] {
                if (auto target = weakDelegate.lock(); target && target->didReceiveData) {
                    target->didReceiveData(task, chunk);
                }
            });
        };
    }
    // A failed add is reported as no transfer being made.
    if (!group->add(task->taskIdentifier(), transfer->request, *transfer)) {
        deliver(std::move(transfer), std::nullopt, noNetwork(task->request_.URL));
        return;
    }
    running.emplace(task.get(), std::move(transfer));
}

// Runs on the transfer thread, and didEndTransfer is called here synchronously, before anything is
// queued.
void WRKURLSessionState::finish(std::unique_ptr<Transfer> transfer, const net::TransferEnd& end) {
    transfer->closeDownload();
    auto [response, error] = outcome(*transfer, end);
    const WRKURLSessionTaskRef& task = transfer->task;
    std::shared_ptr<WRKURLSessionDelegate> current;
    {
        std::lock_guard lock(mutex);
        current = delegate;
    }
    // As the trust decision, whether or not the task has a completion handler.
    if (current && current->didEndTransfer && task->kind_ != WRKURLSessionTask::Kind::Download) {
        current->didEndTransfer(task, transfer->data, response, error);
    }
    // The response callback is queued before deliver queues the completion.
    if (response && task->invokesDelegate_ && current && current->didReceiveResponse) {
        delegateQueue->addOperation(
            [current, task, response = *response] { current->didReceiveResponse(task, response); });
    }
    deliver(std::move(transfer), std::move(response), std::move(error));
}

void WRKURLSessionState::deliver(std::unique_ptr<Transfer> transfer,
                                 std::optional<HTTPURLResponse> response,
                                 std::optional<KitError> error) {
    // std::function needs a copyable callable, so the unique ownership becomes shared to fit in
    // the queued lambda. The Transfer lives until that operation ends.
    std::shared_ptr<Transfer> done(std::move(transfer));
    // The task leaves the live list only once its completion has run, so a caller asking
    // for the live tasks from there still sees it.
    std::weak_ptr<WRKURLSessionState> self = done->task->session_;
    delegateQueue->addOperation(
        [self, done, response = std::move(response), error = std::move(error)] {
            // The delegate is read when the operation runs, so a delegate reset by invalidation
            // before then is not called.
            const WRKURLSessionTaskRef& task = done->task;
            std::shared_ptr<WRKURLSessionDelegate> current;
            if (const auto state = self.lock()) {
                std::lock_guard lock(state->mutex);
                current = state->delegate;
            }
            if (task->kind_ == WRKURLSessionTask::Kind::Download) {
                std::optional<std::string> location;
                // A location is given only for a download that ended with no error; a failed
                // download's temporary file is still removed below.
                if (!done->downloadPath.empty() && !error) {
                    location = done->downloadPath;
                }
                if (task->downloadCompletionHandler_) {
                    task->downloadCompletionHandler_(location, response, error);
                }
                if (location && task->invokesDelegate_ && current &&
                    current->didFinishDownloadingToURL) {
                    current->didFinishDownloadingToURL(task, *location);
                }
                // The file is removed as soon as the handler and didFinishDownloadingToURL return,
                // so they must copy or move it during the call.
                if (!done->downloadPath.empty()) {
                    std::error_code ignored;
                    std::filesystem::remove(done->downloadPath, ignored);
                }
            } else if (task->completionHandler_) {
                task->completionHandler_(done->data, response, error);
            }
            if (task->invokesDelegate_ && current && current->didCompleteWithError) {
                current->didCompleteWithError(task, error);
            }
            if (const auto state = self.lock()) {
                state->removeTask(task.get());
            }
        });
}

void WRKURLSessionState::removeTask(const WRKURLSessionTask* task) {
    std::lock_guard lock(mutex);
    std::erase_if(taskSet, [task](const auto& entry) { return entry.get() == task; });
}

// Session

std::shared_ptr<WRKURLSession> WRKURLSession::sessionWithConfiguration(
    const std::optional<WRKURLSessionConfiguration>& configuration,
    std::shared_ptr<WRKURLSessionDelegate> delegate,
    std::shared_ptr<OperationQueue> delegateQueue) {
    // A missing configuration, as backgroundSessionConfigurationWithIdentifier gives, yields no
    // session.
    if (!configuration) {
        return nullptr;
    }
    std::shared_ptr<WRKURLSession> session(new WRKURLSession());
    session->state_ = std::make_shared<WRKURLSessionState>();
    session->state_->configuration = *configuration;
    session->state_->delegate = std::move(delegate);
    session->state_->delegateQueue =
        delegateQueue ? std::move(delegateQueue) : newDefaultDelegateQueue();
    session->state_->start();
    // Without a group no thread runs, so no session is returned. The discarded session's
    // destructor still calls stop, which finds no thread to wait for.
    if (!session->state_->group) {
        return nullptr;
    }
    return session;
}

std::shared_ptr<OperationQueue> WRKURLSession::newDefaultDelegateQueue() {
    auto queue = std::make_shared<OperationQueue>("WRKURLSession delegate queue");
    // A limit of one operation at a time makes the default queue serial.
    queue->setMaxConcurrentOperationCount(1);
    return queue;
}

WRKURLSession::~WRKURLSession() {
    if (state_) {
        state_->stop(kTransferThreadStopWait);
    }
}

WRKURLSessionTaskRef WRKURLSession::makeTask(WRKURLSessionTask::Kind kind,
                                             const URLRequest& request,
                                             std::optional<std::string> bodyFile) {
    URLRequest merged = request;
    // Additional headers are added, not set: a request with "Accept: a" and a configured "Accept:
    // b" sends "a, b".
    for (const auto& [name, value] : state_->configuration.HTTPAdditionalHeaders.all()) {
        merged.headers.addValue(name, value);
    }
    WRKURLSessionTaskRef task(new WRKURLSessionTask(kind, state_->nextIdentifier.fetch_add(1),
                                                    std::move(merged), std::move(bodyFile)));
    // The task joins taskSet here but starts only when resume is called.
    task->session_ = state_;
    std::lock_guard lock(state_->mutex);
    state_->taskSet.push_back(task);
    return task;
}

WRKURLSessionTaskRef WRKURLSession::dataTaskWithRequest(const URLRequest& request,
                                                        WRKURLSessionTask::DataCompletion handler) {
    auto task = makeTask(WRKURLSessionTask::Kind::Data, request, std::nullopt);
    // A task given a completion handler skips the per-task delegate callbacks; didEndTransfer and
    // the trust handler still apply to it.
    if (handler) {
        task->completionHandler_ = std::move(handler);
        task->invokesDelegate_ = false;
    }
    return task;
}

WRKURLSessionTaskRef WRKURLSession::uploadTaskWithRequest(
    const URLRequest& request, const std::string& fromFile,
    WRKURLSessionTask::DataCompletion handler) {
    URLRequest withoutBody = request;
    // Any in-memory body is dropped; the file given is what is sent.
    withoutBody.HTTPBody.clear();
    auto task = makeTask(WRKURLSessionTask::Kind::Upload, withoutBody, fromFile);
    if (handler) {
        task->completionHandler_ = std::move(handler);
        task->invokesDelegate_ = false;
    }
    return task;
}

WRKURLSessionTaskRef WRKURLSession::downloadTaskWithRequest(
    const URLRequest& request, WRKURLSessionTask::DownloadCompletion handler) {
    auto task = makeTask(WRKURLSessionTask::Kind::Download, request, std::nullopt);
    if (handler) {
        task->downloadCompletionHandler_ = std::move(handler);
        task->invokesDelegate_ = false;
    }
    return task;
}

WRKURLSession::TaskLists WRKURLSession::tasks() const {
    return state_->lists();
}

WRKURLSession::TaskLists WRKURLSessionState::lists() const {
    WRKURLSession::TaskLists lists;
    std::lock_guard lock(mutex);
    for (const auto& task : taskSet) {
        switch (task->kind()) {
            case WRKURLSessionTask::Kind::Data:
                lists.dataTasks.push_back(task);
                break;
            case WRKURLSessionTask::Kind::Upload:
                lists.uploadTasks.push_back(task);
                break;
            case WRKURLSessionTask::Kind::Download:
                lists.downloadTasks.push_back(task);
                break;
        }
    }
    return lists;
}

WRKURLSessionTaskRef WRKURLSession::taskWithDescription(const std::string& description) const {
    const TaskLists lists = tasks();
    // Upload tasks are searched first, then data tasks, then download tasks. The first match wins,
    // and the result is nullptr when nothing matches.
    for (const auto* list : {&lists.uploadTasks, &lists.dataTasks, &lists.downloadTasks}) {
        for (const auto& task : *list) {
            if (task->taskDescription() == description) {
                return task;
            }
        }
    }
    return nullptr;
}

void WRKURLSession::getTasksWithCompletionHandler(std::function<void(const TaskLists&)> handler) {
    std::weak_ptr<WRKURLSessionState> weak = state_;
    // Answers on the delegate queue; if the state is already gone, the lists are empty.
    state_->delegateQueue->addOperation([weak, handler = std::move(handler)] {
        const auto state = weak.lock();
        handler(state ? state->lists() : TaskLists{});
    });
}

void WRKURLSession::invalidateAndCancel() {
    std::vector<WRKURLSessionTaskRef> live;
    {
        std::lock_guard lock(state_->mutex);
        // The list is copied and the lock released before cancelling, since cancel locks the same
        // mutex.
        live = state_->taskSet;
    }
    for (const auto& task : live) {
        task->cancel();
    }
    std::lock_guard lock(state_->mutex);
    // Tasks still running read the delegate when they finish, so from here on they find none.
    state_->delegate.reset();
}

void WRKURLSession::finishTasksAndInvalidate() {
    // Running tasks carry on and still call their completion handlers; only the delegate is
    // dropped.
    std::lock_guard lock(state_->mutex);
    state_->delegate.reset();
}

const WRKURLSessionConfiguration& WRKURLSession::configuration() const {
    return state_->configuration;
}

std::shared_ptr<OperationQueue> WRKURLSession::delegateQueue() const {
    return state_->delegateQueue;
}

std::string WRKURLSession::sessionDescription() const {
    std::lock_guard lock(state_->mutex);
    return state_->description;
}

void WRKURLSession::setSessionDescription(std::string description) {
    std::lock_guard lock(state_->mutex);
    state_->description = std::move(description);
}

KitError WRKURLSession::unavailableError(const std::string& url) {
    // Tells a missing module apart from a module that could not make a transfer.
    return net::networkModule() == nullptr ? noModule(url) : noNetwork(url);
}

// Runs one transfer on the calling thread with no session, task or delegate queue. The body-file
// check in configure comes before the module check.
WRKURLSession::Result WRKURLSession::sendSynchronousRequest(
    const URLRequest& request, const WRKURLSessionConfiguration& configuration,
    const std::optional<std::string>& bodyFile,
    std::function<std::optional<bool>(const ServerTrust&)> challenge) {
    URLRequest merged = request;
    for (const auto& [name, value] : configuration.HTTPAdditionalHeaders.all()) {
        merged.headers.addValue(name, value);
    }
    Transfer transfer;
    transfer.challenge = std::move(challenge);
    if (auto error = configure(transfer, merged, bodyFile, configuration)) {
        return {{}, std::nullopt, std::move(error)};
    }
    const net::NetworkModule* module = net::networkModule();
    if (module == nullptr) {
        return {{}, std::nullopt, noModule(request.URL)};
    }
    // nullopt from performOne means no transfer was made.
    const std::optional<net::TransferEnd> end = module->performOne(transfer.request, transfer);
    if (!end) {
        return {{}, std::nullopt, noNetwork(request.URL)};
    }
    auto [response, error] = outcome(transfer, *end);
    // outcome had no task and left the failing URL empty. Where the key exists, the caller's URL
    // replaces it, and an error without the key, such as a failed download write, is left as it
    // is.
    if (error && error->userInfo.count(keys::NSURLErrorFailingURLStringErrorKey) != 0) {
        error->userInfo[keys::NSURLErrorFailingURLStringErrorKey] = request.URL;
    }
    return {std::move(transfer.data), std::move(response), std::move(error)};
}

}  // namespace talvor::kit
