/*
 * Records usage events into log files under a per-app cache folder and moves each finished file
 * through compression, multipart MIME packaging, pruning and upload. The file work runs as
 * operations on eventQueue_, which runs one operation at a time. setUp is queued first, so later
 * operations find the folders, metadata and uploader in place. Events come from callers, app
 * lifecycle notifications and crash reports. The first valid settings dictionary decides whether
 * collection runs, and the data-sharing switch wipes stored files. The uploader reports back
 * through the delegate methods, which decide whether a packaged file is deleted or kept for
 * another try.
 */
#include "kit/TLYTallyController.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "kit/KitConsent.h"
#include "kit/KitKeys.h"
#include "kit/KitPaths.h"
#include "kit/MainBundle.h"
#include "kit/TLYActivity.h"
#include "kit/TLYCurrentLogFile.h"
#include "kit/TLYEvent.h"
#include "kit/TLYFileUtils.h"
#include "kit/TLYLogFileOperations.h"
#include "kit/TLYLogger.h"
#include "kit/TLYWriteEventOperation.h"
#include "kit/TRLMultipartMimeStreamEncoder.h"
#include "kit/Trellis.h"
#include "kit/network/NetworkKeys.h"
#include "kit/network/TRLServiceTrust.h"

namespace talvor::kit {
namespace {

namespace fs = std::filesystem;

// A file's extension gives its stage: events are written to .log, compressed to .gz, then packaged
// as .multipartmime, whose stem is the MIME boundary.
constexpr char kLogExtension[] = "log";
constexpr char kCompressedExtension[] = "gz";
constexpr char kPackagedExtension[] = "multipartmime";
constexpr char kTerminatedNotification[] = "NSApplicationWillTerminateNotification";

// Each of these notifications becomes a lifecycle event through applicationLifecycleEvent.
const char* const kLifecycleNotifications[] = {kTerminatedNotification,
                                               "NSApplicationWillResignActiveNotification",
                                               "NSApplicationDidBecomeActiveNotification"};

TLYLogger& logger() {
    return TLYLogger::sharedLogger();
}

std::string describeError(const KitError& error) {
    return describe(error);
}

}  // namespace

// Folders

fs::path TLYTallyController::rootDirectory() {
    return userCachesFolder() / "com.wreckord.data" /
           MainBundle::main()->bundleIdentifier().value_or("") / "analytics" / "v2";
}

fs::path TLYTallyController::eventDirectoryForRootDirectory(const fs::path& root) {
    return root / "events";
}

fs::path TLYTallyController::crashMetadataPathForRootDirectory(const fs::path& root) {
    return root / "crash_metadata";
}

// Recovers the boundary that multipartMimeURLWithBoundary put in the name, e.g.
// "abc.multipartmime" gives "abc". Other files give nothing, so uploadMultipartFiles skips them.
std::optional<std::string> TLYTallyController::boundaryFromURL(const fs::path& file) {
    if (TLYFileUtils::extensionOf(file) != kPackagedExtension) {
        return std::nullopt;
    }
    return file.stem().string();
}

fs::path TLYTallyController::generateNewLogPath() const {
    return TLYCurrentLogFile::generateNewLogPath(rootEventDirectory_);
}

fs::path TLYTallyController::multipartMimeURLWithBoundary(const std::string& boundary) const {
    return rootEventDirectory_ / (boundary + "." + kPackagedExtension);
}

// Start

TLYTallyController::TLYTallyController(fs::path root, Seams seams)
    : root_(std::move(root)), seams_(std::move(seams)) {}

std::shared_ptr<TLYTallyController> TLYTallyController::make(
    const std::optional<std::string>& betaToken) {
    return make(betaToken, rootDirectory(), {});
}

std::shared_ptr<TLYTallyController> TLYTallyController::make(
    const std::optional<std::string>& betaToken, fs::path rootDirectory, Seams seams) {
    std::shared_ptr<TLYTallyController> controller(
        new TLYTallyController(std::move(rootDirectory), std::move(seams)));
    // start runs only once the shared_ptr owns the object, because it hands out weak_from_this(),
    // which is empty before that.
    controller->start(betaToken);
    return controller;
}

void TLYTallyController::installAsTallyController() {
    // Each controller the Tally factory makes is started at once, in the default root folder.
    Tally::setControllerFactory([](const std::optional<std::string>& token) {
        return std::shared_ptr<TLYEventRecorder>(make(token));
    });
}

TLYTallyController::~TLYTallyController() {
    for (const auto token : observers_) {
        NotificationCenter::defaultCenter().removeObserver(token);
    }
}

void TLYTallyController::start(const std::optional<std::string>& betaToken) {
    // One operation at a time: this ordering is what serializes writes, rotations and uploads and
    // the members they change.
    eventQueue_ = std::make_shared<OperationQueue>("io.tally.EventQueue");
    eventQueue_->setMaxConcurrentOperationCount(1);
    // Queued work and observers hold only a weak pointer, so they never keep the controller alive;
    // when lock() fails the work does nothing.
    std::weak_ptr<TLYTallyController> weak = weak_from_this();
    // setUp is the queue's first operation, so the events enqueued further down are recorded only
    // after the folder, metadata and uploader exist.
    eventQueue_->addOperation([weak, betaToken] {
        if (auto self = weak.lock()) {
            self->setUp(betaToken);
        }
    });
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : kLifecycleNotifications) {
        observers_.push_back(center.addObserver(name, nullptr, [weak](const Notification& n) {
            if (auto self = weak.lock()) {
                self->applicationLifecycleEvent(n.name);
            }
        }));
    }
    observers_.push_back(center.addObserver(TRLDataSharingDidChangeNotification, [weak] {
        if (auto self = weak.lock()) {
            self->dropStoredEventsIfSharingOff();
        }
    }));
    observers_.push_back(center.addObserver(keys::TRLSettingsAvailableNotification, [weak] {
        if (auto self = weak.lock()) {
            self->initializeSettingsIfNeededWithTrellisSettings(Trellis::sharedSDK().settings());
        }
    }));
    Trellis& host = Trellis::sharedSDK();
    if (host.isFirstInstall()) {
        enqueueEvent(TLYLifecycleEvent::installEvent(), false);
    }
    enqueueEvent(TLYLifecycleEvent::appLaunchedEvent(), false);
    // The host's settings may already be there. If not, the settings-available observer above
    // delivers them later, and only the first valid dictionary is applied.
    initializeSettingsIfNeededWithTrellisSettings(host.settings());
    host.setAdvertisingToken(std::nullopt);
}

void TLYTallyController::setUp(const std::optional<std::string>& betaToken) {
    rootEventDirectory_ = eventDirectoryForRootDirectory(root_);
    std::error_code ignored;
    fs::create_directories(rootEventDirectory_, ignored);
    // Each run starts a new log file instead of appending to one an earlier run left;
    // cleanupAndProcessExistingFiles submits those files instead.
    currentLogURL_ = generateNewLogPath();
    settings_ = TLYSettings();
    auto metadata = std::make_shared<TLYMetadata>(
        TLYMetadata::initWithTrellis(Trellis::sharedSDK(), betaToken));
    metadata_ = metadata;
    // Rotating the crash metadata file yields the metadata an earlier run stored, and
    // recordCrashEvent writes crash events with it. When nothing was stored, an empty
    // TLYCrashMetadata takes its place, so the pointer is not null afterwards.
    TLYRotateCrashMetadataOperation rotation(crashMetadataPathForRootDirectory(root_), *metadata);
    rotation.start();
    previousExecutionMetadata_ = rotation.crashMetadata();
    if (!previousExecutionMetadata_) {
        previousExecutionMetadata_ = std::make_shared<TLYCrashMetadata>();
    }
    networkRetryHandler_ =
        std::make_unique<TLYNetworkRetryHandler>(TRLServicePinner(), seams_.clock, seams_.random);
    uploader_ = TLYUploader::make(eventQueue_, weak_from_this(), seams_.uploadConfiguration);
    nimbusAnalyticsBridge_ = std::make_unique<TLYNimbusAnalyticsBridge>();
    // Runs last, after the uploader exists, because its success block queues uploads of packaged
    // files.
    cleanupAndProcessExistingFiles();
}

// Settings

void TLYTallyController::initializeSettingsIfNeededWithTrellisSettings(
    const std::optional<JsonValue>& dictionary) {
    std::weak_ptr<TLYTallyController> weak = weak_from_this();
    // Queued, so the settings change only on the event queue and after setUp. An absent
    // dictionary, or one arriving after valid settings are set, is ignored.
    eventQueue_->addOperation([weak, dictionary] {
        const auto self = weak.lock();
        if (!self || !dictionary || self->settings_.valid()) {
            return;  // the first valid settings hold for the life of the process
        }
        self->settings_ = TLYSettings(dictionary);
        // uploadAllMultipartFiles lists the folder when this runs, so files packaged earlier in
        // this run, while settings were missing, are sent now.
        if (self->settings_.shouldCollectAnalytics()) {
            const JsonValue* analytics =
                dictionary->object() ? dictionary->object()->find("analytics") : nullptr;
            logger().log("Tally enabled with settings: " +
                         (analytics ? json::serialize(*analytics).value_or("(null)") : "(null)"));
            logger().log("Logging events to " + self->rootEventDirectory_.string());
            self->setupFlushTimer();
            self->uploader_->setDefaultUploadTimeout(self->settings_.defaultUploadTimeout());
            self->uploader_->setLowPowerUploadTimeout(self->settings_.lowPowerUploadTimeout());
            self->uploadAllMultipartFiles();
        } else {
            logger().log("Tally is disabled. Cleaning up.");
            self->removeAllLogs();
        }
    });
}

bool TLYTallyController::shouldLogEvent() const {
    // Nothing is kept while the user has sharing off: what is never written can never be
    // sent once sharing is switched on again.
    if (!TRLDataSharingAllowed()) {
        // saidSharingOff_ limits the message to once per stretch with sharing off. Clearing it
        // below lets the next switch-off log again.
        if (!saidSharingOff_) {
            saidSharingOff_ = true;
            logger().log("Sharing is off: usage events are not recorded.");
        }
        return false;
    }
    saidSharingOff_ = false;
    // Before any valid settings arrive, events are recorded; if the settings then turn collection
    // off, removeAllLogs deletes them.
    return !settings_.valid() || settings_.shouldCollectAnalytics();
}

bool TLYTallyController::sampledOut(const TLYEvent& event) const {
    // The filter decides from the beta token, installation id and sampling rate. A true answer
    // drops the event before it reaches a file.
    if (!eventFilter_.shouldDiscardEvent(&event, metadata_->betaToken, metadata_->installationId,
                                         settings_.samplingRate())) {
        return false;
    }
    logger().log("Application is enabled for sampling, skipping " + event.description());
    return true;
}

// Events

void TLYTallyController::logEvent(std::shared_ptr<const TLYEvent> event) {
    logger().log("Logging Tally event: " + event->description());
    enqueueEvent(event, false);
}

void TLYTallyController::logCrashEvent(std::shared_ptr<const TLYCrashEvent> event) {
    enqueueEvent(std::move(event), true);
}

void TLYTallyController::applicationLifecycleEvent(const std::string& notificationName) {
    enqueueEvent(TLYLifecycleEvent::eventWithNotification(notificationName), false);
}

void TLYTallyController::enqueueEvent(const std::shared_ptr<const TLYEvent>& event, bool crash) {
    // The activity stays open until the record step, and the write that step queues later, have
    // finished. The record block holds it only weakly, and if it is already gone the event is
    // dropped.
    const auto activity = TLYActivityOperation::operationByStartingActivityName(
        crash ? "io.tally.RecordCrashEvent" : "io.tally.RecordEvent",
        TLYActivityTerminationDisabled);
    std::weak_ptr<TLYTallyController> weak = weak_from_this();
    std::weak_ptr<Operation> weakActivity = activity;
    auto record = BlockOperation::make([weak, event, crash, weakActivity] {
        const auto self = weak.lock();
        const auto protecting = weakActivity.lock();
        if (!self || !protecting) {
            return;
        }
        if (crash) {
            self->recordCrashEvent(event, protecting);
        } else {
            self->recordEvent(event, protecting);
        }
    });
    // record is queued before the activity, and the activity depends on it, so the activity cannot
    // finish first.
    activity->addDependency(record);
    eventQueue_->addOperation(record);
    eventQueue_->addOperation(activity);
}

void TLYTallyController::recordEvent(const std::shared_ptr<const TLYEvent>& event,
                                     const std::shared_ptr<Operation>& activity) {
    if (!shouldLogEvent() || sampledOut(*event)) {
        return;
    }
    // Forwarding happens before the file write and does not depend on whether the write succeeds.
    logEventToNimbus(*event);
    // The write captures the current currentLogURL_, so a rotation queued just after it still
    // leaves this event in the file being rotated.
    auto write = std::make_shared<TLYWriteEventOperation>(event, metadata_, currentLogURL_);
    activity->addDependency(write);
    eventQueue_->addOperation(write);
    // The quit's event closes the run's file as well, so a run's events leave with it.
    const bool quitting = event->name() == "app_terminated";
    // This operation holds the one-at-a-time queue, so the queued write has not run yet and the
    // file measured here does not hold this event.
    if (shouldSubmitLogAtURL(currentLogURL_) || event->triggersFlush() || quitting) {
        rotateAndSubmitCurrentLog();
    }
}

void TLYTallyController::recordCrashEvent(const std::shared_ptr<const TLYEvent>& event,
                                          const std::shared_ptr<Operation>& activity) {
    logger().log("Attempting to log " + event->name());
    if (!shouldLogEvent() || sampledOut(*event)) {
        return;
    }
    std::error_code error;
    // An existing current file is rotated away first, so the crash event lands alone in a fresh
    // file. That file is then rotated and submitted at once, without waiting for a size or flush
    // trigger.
    if (fs::is_regular_file(currentLogURL_, error)) {
        rotateAndSubmitCurrentLog();
    }
    auto write =
        std::make_shared<TLYWriteEventOperation>(event, previousExecutionMetadata_, currentLogURL_);
    activity->addDependency(write);
    eventQueue_->addOperation(write);
    rotateAndSubmitCurrentLog();
}

void TLYTallyController::logEventToNimbus(const TLYEvent& event) {
    if (!settings_.shouldForwardToNimbusAnalytics()) {
        return;
    }
    // Events recognized as TLYPredefinedEvent named "purchase" are forwarded only when the
    // include-purchase setting is on. All other events pass once forwarding is on.
    if (const auto* predefined = dynamic_cast<const TLYPredefinedEvent*>(&event);
        predefined != nullptr && predefined->predefinedEventName() == "purchase" &&
        !settings_.shouldIncludePurchaseEventsInForwardedNimbusEvents()) {
        return;
    }
    nimbusAnalyticsBridge_->logEvent(event);
}

bool TLYTallyController::shouldSubmitLogAtURL(const fs::path& file) const {
    return TLYCurrentLogFile::shouldSubmitLogAtURL(file, settings_.maximumPayloadSize());
}

// Rotation

void TLYTallyController::rotateAndSubmitCurrentLog() {
    const auto activity = TLYActivityOperation::operationByStartingActivityName(
        "io.tally.RotateAndSubmit", TLYActivityTerminationDisabled | TLYActivityBackground);
    // The path is swapped before anything is queued, so every write queued from now on goes to the
    // new file while the old one is compressed.
    const fs::path old = currentLogURL_;
    currentLogURL_ = generateNewLogPath();
    const auto operations = operationsForUncompressedLog(old);
    // The background activity stays open until compression, packaging, pruning and upload of this
    // file have all finished.
    for (const auto& operation : operations) {
        activity->addDependency(operation);
    }
    eventQueue_->addOperations(operations, false);
    eventQueue_->addOperation(activity);
}

std::vector<std::shared_ptr<Operation>> TLYTallyController::operationsForUncompressedLog(
    const fs::path& file) {
    // A wrong extension is only logged; the chain is still built.
    if (TLYFileUtils::extensionOf(file) != kLogExtension) {
        logger().log("Error: attempted to submit file with invalid extension " +
                     TLYFileUtils::extensionOf(file) + ", should be " + kLogExtension);
    }
    fs::path compressed = file;
    // For example "x.log" becomes "x.gz".
    compressed.replace_extension(kCompressedExtension);
    auto compress = std::make_shared<TLYCompressLogOperation>(file, compressed);
    std::weak_ptr<TLYCompressLogOperation> weakCompress = compress;
    compress->setCompletionBlock([weakCompress, file] {
        // Only once the compressed copy is whole; otherwise the next start tries again.
        if (auto done = weakCompress.lock(); done && done->success()) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    });
    auto rest = operationsForCompressedLog(compressed);
    // The returned list is compress, package, prune, upload, each depending on the one before.
    rest.front()->addDependency(compress);
    rest.insert(rest.begin(), compress);
    return rest;
}

std::vector<std::shared_ptr<Operation>> TLYTallyController::operationsForCompressedLog(
    const fs::path& file) {
    if (TLYFileUtils::extensionOf(file) != kCompressedExtension) {
        logger().log("Error: attempted to submit file with invalid extension " +
                     TLYFileUtils::extensionOf(file) + ", should be " + kCompressedExtension);
    }
    // The packaged file is named after its boundary, so a later run can rebuild the upload from
    // the file name alone through boundaryFromURL.
    const std::string boundary = TRLMultipartMimeStreamEncoder::generateBoundary();
    const fs::path packaged = multipartMimeURLWithBoundary(boundary);
    auto package = std::make_shared<TLYPackageLogOperation>(file, packaged, boundary);
    std::weak_ptr<TLYPackageLogOperation> weakPackage = package;
    package->setCompletionBlock([weakPackage, file] {
        if (auto done = weakPackage.lock(); done && done->success()) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    });
    auto prune = pruneOperation();
    prune->addDependency(package);
    auto upload = uploadOperationForFileAtURL(packaged, boundary);
    upload->addDependency(prune);
    return {package, prune, upload};
}

// A run that cannot send (offline, no settings yet) packages a file on every activation:
// the folder keeps only the newest ones, as a new start does.
std::shared_ptr<Operation> TLYTallyController::pruneOperation() {
    std::weak_ptr<TLYTallyController> weak = weak_from_this();
    return BlockOperation::make([weak] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // A negative setting counts as 0, which removes every packaged file.
        const auto limit = static_cast<std::size_t>(
            std::max<std::int64_t>(self->settings_.maxPendingSendFiles(), 0));
        std::vector<std::pair<double, fs::path>> byDate;
        for (const auto& file :
             TLYFileUtils::filesWithExtension(kPackagedExtension, self->rootEventDirectory_)) {
            byDate.emplace_back(TLYFileUtils::fileCreatedDateAtURL(file, 0), file);
        }
        if (byDate.size() <= limit) {
            return;
        }
        // Sorted newest first by creation date, then everything past the first limit entries is
        // removed. With a limit of 100 and 103 files, the 3 oldest go.
        std::sort(byDate.begin(), byDate.end(), std::greater<>());
        for (std::size_t i = limit; i < byDate.size(); ++i) {
            std::error_code ignored;
            fs::remove(byDate[i].second, ignored);
        }
    });
}

std::shared_ptr<Operation> TLYTallyController::uploadOperationForFileAtURL(
    const fs::path& file, const std::string& boundary) {
    // The settings are asked when the upload's turn comes, not when it is queued: a file
    // packaged while the first settings were on their way is sent with them, not left for
    // the next start.
    std::weak_ptr<TLYTallyController> weak = weak_from_this();
    auto upload = BlockOperation::make([weak, file, boundary] {
        const auto self = weak.lock();
        if (!self || !self->settings_.valid()) {
            return;  // the file stays for the settings' arrival or a later run
        }
        // The URL is read at this point as well; a url setting that is missing or not https
        // reaches TLYUploadOperation as no value.
        TLYUploadOperation(self->uploader_, self->settings_.tallyURL(), self->metadata_->APIKey,
                           file, boundary)
            .start();
    });
    upload->setName("io.tally.Upload");
    return upload;
}

void TLYTallyController::cleanupAndProcessExistingFiles() {
    if (!TRLDataSharingAllowed()) {
        // Left by a run that had sharing on: switching it off withdraws them too.
        logger().log("Sharing is off: stored usage events dropped.");
        removeAllLogs();
        return;
    }
    // The cap comes from the settings reset earlier in setUp, because the host's dictionary is
    // applied by a later queue operation.
    auto cleanup = std::make_shared<TLYCleanupFilesOperation>(
        rootEventDirectory_,
        static_cast<std::uint64_t>(std::max<std::int64_t>(settings_.maxPendingSendFiles(), 0)));
    std::weak_ptr<TLYTallyController> weak = weak_from_this();
    cleanup->setSuccessBlock([weak](const std::set<fs::path>& eventFiles,
                                    const std::set<fs::path>& compressedFiles,
                                    const std::set<fs::path>& packagedFiles) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        for (const auto& file : eventFiles) {
            // The current path belongs to this run and is left for its writes. Any other .log file
            // comes from an earlier run and goes through the full chain.
            if (file != self->currentLogURL_) {
                self->eventQueue_->addOperations(self->operationsForUncompressedLog(file), false);
            }
        }
        for (const auto& file : compressedFiles) {
            self->eventQueue_->addOperations(self->operationsForCompressedLog(file), false);
        }
        // Packaged files left by earlier runs are queued for upload once the uploader's reconnect
        // attempt completes.
        self->uploader_->attemptToReconnectBackgroundSessionWithCompletionBlock(
            [weak, packagedFiles] {
                if (auto again = weak.lock()) {
                    again->uploadMultipartFiles(packagedFiles);
                }
            });
    });
    eventQueue_->addOperation(cleanup);
}

void TLYTallyController::dropStoredEventsIfSharingOff() {
    if (TRLDataSharingAllowed()) {
        return;
    }
    std::weak_ptr<TLYTallyController> weak = weak_from_this();
    // On the queue: after the writes and packaging asked for before the switch, which would
    // otherwise leave their files behind, and before the events of a switch back on, which
    // are kept. Whatever the switch says by then: what came before it still goes.
    eventQueue_->addOperation([weak] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        logger().log("Sharing is off: stored usage events dropped.");
        self->removeAllLogs();
        // A fresh path, so the next event starts a new file instead of reusing the name of the one
        // just removed.
        self->currentLogURL_ = self->generateNewLogPath();
    });
}

void TLYTallyController::uploadAllMultipartFiles() {
    uploadMultipartFiles(TLYFileUtils::filesWithExtension(kPackagedExtension, rootEventDirectory_));
}

void TLYTallyController::uploadMultipartFiles(const std::set<fs::path>& files) {
    for (const auto& file : files) {
        // Files whose name yields no boundary are skipped and stay on disk.
        if (const auto boundary = boundaryFromURL(file)) {
            eventQueue_->addOperation(uploadOperationForFileAtURL(file, *boundary));
        }
    }
}

void TLYTallyController::removeAllLogs() {
    for (const auto& file : TLYFileUtils::allFilesInDirectory(rootEventDirectory_)) {
        std::error_code ignored;
        // remove_all also clears any subfolder. Errors are ignored and leave that entry behind.
        fs::remove_all(file, ignored);
    }
}

// Flush timer

void TLYTallyController::setupFlushTimer() {
    const double interval = settings_.flushInterval();
    // The negated test also catches NaN, so a zero, negative or NaN interval stops any running
    // timer. Assigning below replaces, and so destroys, a timer from an earlier call.
    if (!(interval > 0)) {
        flushTimer_.reset();
        return;
    }
    std::weak_ptr<TLYTallyController> weak = weak_from_this();
    flushTimer_ = std::make_unique<TLYTimer>(
        interval, eventQueue_, "io.tally.TimedEventsFlush",
        [weak] {
            if (auto self = weak.lock()) {
                self->flushTimerFired();
            }
        },
        seams_.clock);
}

void TLYTallyController::flushTimerFired() {
    // The interval is checked again at each tick. The timer rotates only when shouldSubmitLogAtURL
    // agrees for the current file under the maximum payload size.
    if (!(settings_.flushInterval() > 0)) {
        flushTimer_.reset();
        return;
    }
    if (shouldSubmitLogAtURL(currentLogURL_)) {
        rotateAndSubmitCurrentLog();
    }
}

// Uploader delegate

fs::path TLYTallyController::uploaderFilePathForUniqueName(TLYUploader&, const std::string& name) {
    // Same naming as multipartMimeURLWithBoundary, so an upload's name is its file's boundary.
    return rootEventDirectory_ / (name + "." + kPackagedExtension);
}

// True deletes the packaged file. That happens on success and on the network-domain codes treated
// as final: client error, missing argument and unreadable file. Any other network-domain code also
// returns false and keeps the file.
bool TLYTallyController::uploadEndIsFinal(const std::optional<KitError>& error) {
    if (!error) {
        return true;
    }
    if (error->domain != keys::TRLNetworkErrorDomain) {
        return false;  // the transport failed: the file waits for a later run
    }
    return error->code == keys::TRLNetworkErrorClient ||
           error->code == TLYUploaderErrorMissingArgument ||
           error->code == TLYUploaderErrorUnreadable;
}

void TLYTallyController::uploaderDidFinishUpload(TLYUploader&, const std::string& name,
                                                 const std::optional<KitError>& error) {
    if (error) {
        logger().log("Failed to upload '" + name + "': " + describeError(*error));
    }
    logger().log("Finished transmission of '" + name + "'.");
    if (uploadEndIsFinal(error)) {
        std::error_code ignored;
        fs::remove(rootEventDirectory_ / (name + "." + kPackagedExtension), ignored);
    }
}

std::optional<bool> TLYTallyController::uploaderDidReceiveChallenge(const ServerTrust& trust) {
    // Before setUp has made the handler, there is no answer.
    return networkRetryHandler_ ? networkRetryHandler_->handleChallenge(trust) : std::nullopt;
}

void TLYTallyController::uploaderCompletedRequest(TLYUploader&, const URLRequest& request,
                                                  const std::optional<HTTPURLResponse>& response,
                                                  const std::string& name,
                                                  const std::optional<KitError>& error,
                                                  TLYNetworkRetryHandler::Completion handler) {
    // The wrapper only adds logging. It reports the original error, then passes the retry
    // handler's decision and error to the uploader unchanged.
    networkRetryHandler_->handleCompletedRequest(
        request, response, name, error,
        [name, error, handler](bool retry, const std::optional<KitError>& handlerError) {
            if (error) {
                logger().log("Error transmitting '" + name + "': " + describeError(*error));
            }
            if (retry) {
                logger().log("Scheduling retry for '" + name + "'.");
            }
            handler(retry, handlerError);
        });
}

// Waiting

bool TLYTallyController::waitUntilIdle(std::chrono::milliseconds limit) {
    // Polls every 2 ms. With a zero limit the loop is skipped and only the final check runs.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (eventQueue_->operationCount() == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return eventQueue_->operationCount() == 0;
}

bool TLYTallyController::drain(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Idle also needs no uploads in flight. This check comes before the deadline test, so a
        // zero limit still returns true when everything is idle.
        const bool idle = eventQueue_->operationCount() == 0 &&
                          (!uploader_ || uploader_->uploadsInFlight().empty());
        if (idle) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace talvor::kit
