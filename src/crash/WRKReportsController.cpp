/*
 * Carries a report through discard checks, symbolication in "processing", packaging into
 * "prepared", removal of its folder and an upload handed to the network client. Consent is checked
 * twice: against the choice recorded by the report's own run before any processing, and against
 * the current choice before upload. runStoppable registers the operation under way in
 * runningMutex_, so stop() can cancel it from another thread and mark a half-symbolicated folder.
 * Once stopped, no new operation or upload starts. On completion the packaged file is deleted
 * after a success or a refusal by the service.
 */
#include "crash/WRKReportsController.h"

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "crash/WRKPackageReport.h"
#include "crash/WRKProcessReport.h"
#include "crash/WRKReportConsent.h"
#include "kit/FileBytes.h"
#include "kit/KitConsent.h"
#include "kit/KitLog.h"
#include "kit/OutputStream.h"
#include "kit/TLYNimbusAnalyticsBridge.h"
#include "kit/TRLMultipartMimeStreamEncoder.h"
#include "kit/Trellis.h"
#include "kit/network/NetworkKeys.h"
#include "kit/network/TRLNetworkOperation.h"
#include "kit/network/TRLURLBuilder.h"
#include "kit/network/WRKURLSession.h"

namespace talvor::crash {
namespace fs = std::filesystem;

// Returns false without logging unless the host is in nimbus mode and an analytics library is
// registered. The time is sent as whole milliseconds: 12.3456 s gives llround(12345.6) = 12346.
bool WRKFCRAnalyticsLogCrashWithTimeStamp(double crashTime, bool debugging) {
    if (!kit::Trellis::sharedSDK().nimbusMode()) {
        return false;
    }
    const std::shared_ptr<kit::TLYHostAnalytics> library =
        kit::TLYNimbusAnalyticsBridge::registeredNimbusAnalytics();
    if (!library) {
        return false;
    }
    if (debugging) {
        kit::log("[Wreckord:Crash:Reports:Event] Sending event.");
    }
    kit::JsonObject parameters;
    parameters.set("timestamp", static_cast<std::int64_t>(std::llround(crashTime * 1000.0)));
    parameters.set("_r", 1);
    parameters.set("fatal", 1);
    library->logInternalEventWithOrigin("clx", "_ae", parameters);
    return true;
}

// The delegate and network client are held as plain pointers and dereferenced on every submission,
// so the caller must keep them alive for as long as the controller is used.
WRKReportsController::WRKReportsController(std::shared_ptr<kit::OperationQueue> queue,
                                           WRKReportsControllerDelegate* delegate,
                                           WRKNetworkClient* networkClient,
                                           WRKFileManager fileManager, std::function<bool()> debug)
    : queue_(std::move(queue)),
      delegate_(delegate),
      networkClient_(networkClient),
      fileManager_(std::move(fileManager)),
      debug_(std::move(debug)) {}

bool WRKReportsController::debugging() const {
    // An injected debug_ callback takes precedence over the shared SDK's flag.
    return debug_ ? debug_() : kit::Trellis::sharedSDK().debug();
}

namespace {

// Packaging writes regular files only: anything else in "prepared" would hold the upload (a
// FIFO) or send what no report holds, and waiting does not change that. Why the file at
// `path` is such; none for a packaged file or one gone.
std::optional<std::string> packagedFileRefusal(const fs::path& path) {
    // Files larger than the default upload maximum are refused along with non-regular files and
    // links.
    constexpr std::uint64_t kCap = kit::WRKURLSessionConfiguration::kDefaultMaximumUploadBytes;
    const kit::FileOpening opening = kit::openRegularFile(path, kCap, kit::FileLinks::Refuse);
    // A missing or unreadable file is not removed here: a missing one then fails the size check in
    // uploadPackagedReportAtPath and is skipped.
    if (opening.file || opening.refusal == kit::FileRefusal::Missing ||
        opening.refusal == kit::FileRefusal::Unreadable) {
        return std::nullopt;
    }
    return kit::describe(opening.refusal, kCap);
}

// A quit, not a crash, stopped the report's symbolication: nothing stands against doing it
// again at the next start.
void markToSymbolicateAgain(const fs::path& folder) {
    // The marker is an empty file whose presence is all that counts, so the descriptor is closed
    // at once; if creation fails, no mark is left.
    if (const int fd = kit::createPrivateFile(folder / WRKReportSymbolicateAgainFile); fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

void WRKReportsController::stop() {
    // Taking the same lock as runStoppable means stop either sees the operation registered and
    // cancels it, or the runner sees stopped_ and never starts it.
    std::lock_guard lock(runningMutex_);
    stopped_ = true;
    if (running_) {
        running_->cancel();
    }
    // Marked here as well: a step that does not stop in time ends with the process.
    if (symbolicating_) {
        markToSymbolicateAgain(*symbolicating_);
    }
}

bool WRKReportsController::runStoppable(const std::shared_ptr<kit::Operation>& operation,
                                        const std::optional<fs::path>& symbolicating) {
    {
        // The stopped_ check and the registration happen under one lock, so no operation can begin
        // after stop() has run.
        std::lock_guard lock(runningMutex_);
        if (stopped_) {
            return false;
        }
        running_ = operation;
        symbolicating_ = symbolicating;
    }
    // Run outside the lock: holding it here would block stop() until the whole operation ended,
    // and it could no longer cancel it.
    operation->start();
    std::lock_guard lock(runningMutex_);
    running_.reset();
    symbolicating_.reset();
    // Cancellation is the only signal of a stop; an operation that fails in some other way still
    // returns true here.
    return !operation->isCancelled();
}

bool WRKReportsController::discardReportWithRefusedRecord(const WRKInternalReport& report) {
    const std::optional<std::string> why = report.refusedRecord();
    if (!why) {
        return false;
    }
    kit::log("[Wreckord:Crash:Reports] Dropping the report at " + report.path().string() +
             " unsent: " + *why);
    // Removed without opening its records, since a FIFO among them could block a read.
    fileManager_.discardItemAtPath(report.path());
    return true;
}

bool WRKReportsController::discardIfItsRunDidNotShare(const WRKInternalReport& report) {
    if (WRKReportRunSharedData(report)) {
        return false;
    }
    kit::log(
        "[Wreckord:Crash:Reports] Sharing data with the service was off in the run of "
        "report '" +
        report.identifier() + "': it is deleted, not sent");
    // Returns true even when removal fails, so the report is still not sent.
    if (!fileManager_.discardItemAtPath(report.path())) {
        kit::log("[Wreckord:Crash:Reports] Unable to remove a report not to be sent");
    }
    return true;
}

bool WRKReportsController::prepareAndSubmitReport(WRKInternalReport report, bool urgent,
                                                  bool withProcessing) {
    // The refused-record check comes first, so a folder holding a FIFO or link is never opened to
    // read its consent record.
    if (discardReportWithRefusedRecord(report) || discardIfItsRunDidNotShare(report)) {
        return false;
    }
    const WRKSettings& settings = delegate_->settingsForReportsController();
    if (withProcessing) {
        // moveItemAtPath moves the folder into the processing directory, so it ends at
        // processingPath/directoryName. setPath keeps the report object pointing there.
        const fs::path processing = fileManager_.processingPath() / report.directoryName();
        if (report.path() != processing) {
            if (!fileManager_.moveItemAtPath(report.path(), fileManager_.processingPath())) {
                kit::log("[Wreckord:Crash:Reports] Unable to move report for processing");
                return false;
            }
            report.setPath(processing);
        }
        // The processing folder is passed so that a stop during symbolication marks this folder to
        // be symbolicated again.
        if (!runStoppable(std::make_shared<WRKProcessReportOperation>(
                              report, std::make_shared<WRKSymbolResolver>()),
                          processing)) {
            // The folder stays in "processing", whole, for the next start.
            markToSymbolicateAgain(processing);
            kit::log("[Wreckord:Crash:Reports] Quitting: the report at " + processing.string() +
                     " is processed at the next start");
            return false;
        }
    }
    if (!settings.shouldPackageReports()) {
        // The folder is left where it now is, which is "processing" when processing ran.
        kit::log("[Wreckord:Crash:Reports] Report packaging disabled");
        return false;
    }
    auto packaging = std::make_shared<WRKPackageReportOperation>(report, fileManager_);
    // No folder is passed, so a stop during packaging leaves no marker; the folder stays to be
    // packaged again.
    const bool packagedWhole = runStoppable(packaging);
    const std::optional<fs::path> packaged = packaging->finalPath();
    // A cancelled run and a failed run without a final path are logged differently. In both cases
    // the report folder is kept.
    if (!packagedWhole || !packaged) {
        kit::log(packagedWhole ? "[Wreckord:Crash:Reports] Unable to package report"
                               : "[Wreckord:Crash:Reports] Quitting: the report at " +
                                     report.path().string() + " is packaged at the next start");
        return false;
    }
    // Read before the folder goes: the crash's time, else (a crash recorded only as an
    // exception has none) the run's start.
    const bool isCrash = report.isCrash();
    // For a crash with neither date, the default Date gives 0.0 seconds. For a non-crash the value
    // is 0.0 and is not used.
    const double crashTime =
        isCrash ? std::chrono::duration<double>(
                      report.crashedOnDate()
                          .value_or(report.dateCreated().value_or(WRKInternalReport::Date()))
                          .time_since_epoch())
                      .count()
                : 0.0;
    // Never left half removed: the next start would package what is left and send it again.
    if (!fileManager_.discardItemAtPath(report.path())) {
        kit::log("[Wreckord:Crash:Reports] Unable to remove a processing item");
    }
    kit::log("[Wreckord:Crash:Reports] Packaged report with id '" + report.identifier() +
             "' for submission");
    const bool started = uploadPackagedReportAtPath(*packaged, urgent);
    // Analytics hear of a crash only once its upload was handed to the network.
    if (started && isCrash) {
        WRKFCRAnalyticsLogCrashWithTimeStamp(crashTime, debugging());
    }
    return started;
}

bool WRKReportsController::mayUpload(const WRKSettings& settings) {
    if (!settings.shouldSubmitReports()) {
        kit::log("[Wreckord:Crash:Reports] Submission disabled");
        return false;
    }
    // Checked before the endpoint, so with sharing off the missing-endpoint line is not logged.
    if (!kit::TRLDataSharingAllowed()) {
        return false;
    }
    if (!settings.reportsEndpoint()) {
        // The exchange returns the previous value, so only the first caller on any thread logs,
        // once per controller.
        if (!saidNoEndpoint_.exchange(true)) {
            kit::log(
                "[Wreckord:Crash:Reports] No reports endpoint is configured; reports stay in " +
                fileManager_.preparedPath().string());
        }
        return false;
    }
    return true;
}

std::optional<std::string> WRKReportsController::uploadURL() {
    const auto endpoint = delegate_->settingsForReportsController().reportsEndpoint();
    if (!endpoint) {
        return std::nullopt;
    }
    std::string base = *endpoint;
    // Trailing slashes are stripped before the fixed path is appended: "x//" becomes "x".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    kit::TRLURLBuilder builder = kit::TRLURLBuilder::URLWithBase(base);
    builder.appendComponent("/sdk-api/v1/platforms/");
    builder.appendComponent("mac");
    builder.appendComponent("/apps/");
    builder.appendComponent(delegate_->bundleIdentifierForReportsController());
    builder.appendComponent("/reports");
    return builder.URL();
}

// Static, and it reads no controller state. The same locale fills both language headers.
kit::URLRequest WRKReportsController::mutableRequestWithURL(const std::string& url, double timeout,
                                                            const std::string& apiKey) {
    kit::URLRequest request;
    request.URL = url;
    request.timeoutInterval = timeout;
    const std::string locale = kit::TRLNetworkOperation::localeIdentifier();
    request.setValue(WRKReportsUserAgent, "User-Agent");
    request.setValue("application/json", "Accept");
    request.setValue("utf-8", "Accept-Charset");
    request.setValue(locale, "Accept-Language");
    request.setValue(locale, "Content-Language");
    request.setValue(keys::TRLDeveloperToken, "X-Wreckord-Developer-Token");
    request.setValue("com.quillon.wreckord.mac", "X-Wreckord-API-Client-Id");
    request.setValue("3.9.3", "X-Wreckord-API-Client-Display-Version");
    request.setValue("128", "X-Wreckord-API-Client-Build-Version");
    request.setValue(apiKey, "X-Wreckord-API-Key");
    return request;
}

bool WRKReportsController::uploadPackagedReportAtPath(const fs::path& path, bool urgent) {
    // A refused file is removed rather than kept, since waiting would not change what it is.
    if (const std::optional<std::string> why = packagedFileRefusal(path)) {
        kit::log("[Wreckord:Crash:Reports] Dropping the packaged report " + path.string() +
                 " unsent: it " + *why);
        fileManager_.removeItemAtPath(path);
        return false;
    }
    const WRKSettings& settings = delegate_->settingsForReportsController();
    // Deletion applies only while submission is on. With submission off, mayUpload below returns
    // false and the file stays in "prepared".
    if (settings.shouldSubmitReports() && !kit::TRLDataSharingAllowed()) {
        // Kept, it would go out once the user switched sharing on again: what is gathered
        // while sharing is off is never sent.
        if (!saidNoConsent_.exchange(true)) {
            kit::log(
                "[Wreckord:Crash:Reports] Sharing data with the service is switched off; "
                "crash reports are deleted, not sent");
        }
        if (!fileManager_.removeItemAtPath(path)) {
            kit::log("[Wreckord:Crash:Reports] Unable to remove a report not to be sent");
        }
        return false;
    }
    if (!mayUpload(settings)) {
        return false;
    }
    {
        std::lock_guard lock(runningMutex_);
        if (stopped_) {
            // Checked under runningMutex_ so a concurrent stop() is seen before anything is handed
            // to the network.
            return false;  // the packaged file waits in "prepared" for the next start
        }
    }
    if (debugging()) {
        kit::log(std::string("[Wreckord:Crash:Reports] Submitting report") +
                 (urgent ? " as urgent" : ""));
        kit::log(std::string("[Wreckord:Crash:Reports] Submitting ") + (urgent ? "sync" : "async") +
                 " " + path.string());
    }
    const std::optional<std::uint64_t> size = fileManager_.fileSizeAtPath(path);
    // A zero-length or unmeasurable file is treated as already submitted and is skipped but not
    // removed.
    if (!size || *size == 0) {
        if (debugging()) {
            kit::log("[Wreckord:Crash:Reports] Already-submitted report being ignored");
        }
        return false;
    }
    const std::optional<kit::URLRequest> request = uploadRequestForPackagedReport(path, urgent);
    if (!request) {
        return false;
    }
    networkClient_->startUploadRequest(*request, path, urgent);
    // True means the upload was started, not that it was delivered; the outcome arrives in
    // reportUploadAtPathCompletedWithError.
    return true;
}

std::optional<kit::URLRequest> WRKReportsController::uploadRequestForPackagedReport(
    const fs::path& path, bool urgent) {
    const auto url = uploadURL();
    if (!url) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> size = fileManager_.fileSizeAtPath(path);
    if (!size) {
        kit::log("[Wreckord:Crash:Reports] Could not determine size of multipart mime file");
        return std::nullopt;
    }
    // An urgent upload gets 2 s only when the client cannot run it in the background; otherwise it
    // gets 10 s.
    const double timeout = urgent && !networkClient_->supportsBackgroundRequests()
                               ? kWRKUrgentUploadTimeout
                               : kWRKUploadTimeout;
    kit::URLRequest request =
        mutableRequestWithURL(*url, timeout, delegate_->APIKeyForReportsController());
    request.HTTPMethod = "POST";
    // The multipart boundary is taken from the file's stem, so "abc.x" gives boundary "abc". The
    // packaged file must therefore be named after the boundary its body was written with.
    request.setValue(kit::TRLMultipartMimeStreamEncoder::contentTypeHTTPHeaderValueWithBoundary(
                         path.stem().string()),
                     "Content-Type");
    // The size is read again here, separately from the check in uploadPackagedReportAtPath.
    request.setValue(std::to_string(*size), "Content-Length");
    return request;
}

void WRKReportsController::reportUploadAtPathCompletedWithError(
    const fs::path& path, const std::optional<kit::KitError>& error) {
    if (debugging()) {
        kit::log("[Wreckord:Crash:Reports] completed submission of " + path.string());
    }
    // A report the service refused (a 4xx in its own JSON) would be refused again: sending it
    // at every start and every retry would cost the user for nothing. A proxy's or a portal's
    // page with a 4xx never reached the service: the report stays.
    const auto contentType = [&error] {
        // Dereferences error without checking it: the lambda is called only after the && chain
        // below has confirmed an error is present.
        const auto it = error->userInfo.find("content_type");
        return it == error->userInfo.end() ? std::string() : it->second;
    };
    // For example, a client error whose content type is "application/json; charset=utf-8" counts
    // as refused and is deleted. One with "text/html" is kept for another try.
    const bool refused = error && error->domain == keys::TRLNetworkErrorDomain &&
                         error->code == keys::TRLNetworkErrorClient &&
                         contentType().find("json") != std::string::npos;
    if (refused) {
        kit::log("[Wreckord:Crash:Reports] The service refused " + path.filename().string() +
                 "; it is deleted");
    }
    // Any other error keeps the file in place for a later attempt.
    if ((!error || refused) && !fileManager_.removeItemAtPath(path)) {
        kit::log("[Wreckord:Crash:Reports] Unable to remove packaged submission");
    }
    // Told after any removal, so the delegate sees the file already gone on success or refusal.
    delegate_->reportsControllerDidCompletePackageSubmission(path, error);
}

}  // namespace talvor::crash
