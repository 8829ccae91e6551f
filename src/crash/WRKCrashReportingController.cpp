/*
 * Gathers host facts for crash records and runs the controller that starts capture and handles
 * earlier runs' reports. The controller owns a one-at-a-time operation queue and a network client,
 * and creates its settings and reports controller on first use under mutex_. Start uses a launch
 * marker to spot a run that ended early, locks and creates this run's folder, starts capture, then
 * queues earlier runs' active, processing and prepared reports. Closures given to queues or the
 * delegate hold a weak pointer to alive_ and do nothing once the controller is gone. User prompts
 * are shown one at a time on the main queue.
 */
#include "crash/WRKCrashReportingController.h"
#include "kit/KitPaths.h"

#include <gnu/libc-version.h>
#include <sys/utsname.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "crash/WRKException.h"
#include "crash/WRKHomeFolders.h"
#include "crash/WRKMachException.h"
#include "crash/WRKReportConsent.h"
#include "crash/WRKSDKLog.h"
#include "crash/WRKSignal.h"
#include "crash/WRKUserLogging.h"
#include "kit/DispatchQueue.h"
#include "kit/ExecutableImage.h"
#include "kit/FileBytes.h"
#include "kit/KitConsent.h"
#include "kit/KitLog.h"
#include "kit/NotificationCenter.h"
#include "kit/TRLHost.h"
#include "kit/Trellis.h"

namespace talvor::crash {
namespace fs = std::filesystem;
namespace {

// The value of the first "model name" line, after its colon with leading spaces dropped and cut to
// 127 characters; an unreadable file reads as empty and gives "(failed)".
std::string cpuBrand() {
    const std::string cpuinfo = kit::readRegularFile("/proc/cpuinfo").value_or("");
    std::istringstream lines(cpuinfo);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("model name", 0) == 0) {
            if (const auto colon = line.find(':'); colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                return value.substr(0, 127);
            }
        }
    }
    return "(failed)";
}

// The locale identifier of the messages' locale ("de_CH" of "de_CH.UTF-8@euro").
std::string currentLocale() {
    // The first variable that is set and non-empty decides; a "C" or "POSIX" value ends the search
    // instead of falling through to the next variable.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            std::string locale(value);
            locale = locale.substr(0, locale.find_first_of(".@"));
            if (locale == "C" || locale == "POSIX") {
                break;
            }
            return locale;
        }
    }
    return "en_US_POSIX";
}

std::string documentsFolder() {
    const fs::path base = kit::userHomeFolder();
    std::error_code ec;
    // The home folder's Documents subfolder when it is a directory; otherwise, including on any
    // error, the home folder itself.
    return fs::is_directory(base / "Documents", ec) ? (base / "Documents").string() : base.string();
}

std::string versionText(const kit::SDKVersion& version) {
    // Gives "major.minor.bugfix", for example 10.15.0.
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.bugfix);
}

}  // namespace

WRKHostFactsText WRKHostCurrentFacts() {
    WRKHostFactsText facts;
    struct utsname names {};
    // When uname fails the machine reads "(failed)", and the model falls back to that same text.
    const bool haveNames = ::uname(&names) == 0;
    facts.machine = haveNames ? names.machine : "(failed)";
    facts.model = kit::TRLHostModelInfo().value_or(facts.machine);
    facts.cpu = cpuBrand();
    facts.osBuildVersion = kit::TRLHostOSBuildVersion().value_or("");
    facts.osDisplayVersion = kit::TRLHostOSDisplayVersion();
    facts.locale = currentLocale();
    return facts;
}

std::string WRKNumberText(double value) {
    char text[32];
    // Gives the shortest text that reads back as the same double, such as "1.5"; if it does not
    // fit the buffer the text is "0".
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

namespace {

// Function-local statics, shared by every controller in the process; the prompt slot is only read
// or replaced while holding this mutex.
std::mutex& promptMutex() {
    static std::mutex mutex;
    return mutex;
}

WRKPermissionPrompt& promptSlot() {
    static WRKPermissionPrompt prompt;
    return prompt;
}

}  // namespace

void WRKCrashReportingController::setPermissionPrompt(WRKPermissionPrompt prompt) {
    std::lock_guard lock(promptMutex());
    promptSlot() = std::move(prompt);
}

// A null delegate is replaced by the built-in default, so delegate_ is never null.
WRKCrashReportingController::WRKCrashReportingController(
    WRKFileManager fileManager, WRKCrashReportingControllerDelegate* delegate, Seams seams)
    : fileManager_(std::move(fileManager)),
      delegate_(delegate != nullptr ? delegate : &defaultDelegate_),
      seams_(std::move(seams)),
      queue_(std::make_shared<kit::OperationQueue>("com.quillon.wreckord.mac.work-queue")) {
    // One operation at a time makes the queue serial, so work enqueued here never runs
    // concurrently.
    queue_->setMaxConcurrentOperationCount(1);
    WRKNetworkClient::Seams network = seams_.network;
    // The network client inherits the controller's clock and debug switch where its own seams
    // leave them unset.
    if (!network.clock) {
        network.clock = seams_.clock;
    }
    if (!network.debug) {
        network.debug = seams_.debug;
    }
    networkClient_ = std::make_unique<WRKNetworkClient>(
        queue_, fileManager_, static_cast<WRKNetworkClientDelegate*>(this), std::move(network));
}

WRKCrashReportingController::~WRKCrashReportingController() {
    // Observers go first so that no notification reaches an object being torn down.
    for (const kit::NotificationCenter::Token token : activeTokens_) {
        kit::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // Dropping the token makes every pending enqueued, main-queue and delegate closure find its
    // weak pointer expired and return.
    alive_.reset();
    queue_->cancelAllOperations();
    queue_->waitUntilAllOperationsAreFinished();
    // The queue is drained again after the network client is destroyed, then the run's lock file
    // is closed, which releases its lock.
    networkClient_.reset();
    queue_->waitUntilAllOperationsAreFinished();
    if (runLock_ >= 0) {
        ::close(runLock_);
    }
}

kit::Clock& WRKCrashReportingController::clock() const {
    return seams_.clock != nullptr ? *seams_.clock : kit::Clock::shared();
}

bool WRKCrashReportingController::debugging() const {
    return seams_.debug ? seams_.debug() : kit::Trellis::sharedSDK().debug();
}

void WRKCrashReportingController::enqueue(std::function<void()> work) {
    // The closure does nothing once the controller is gone or quitting. Otherwise working_ counts
    // it while it runs, so applicationWillTerminate can wait for it.
    std::weak_ptr<Token> weak = alive_;
    queue_->addOperation([this, weak, work = std::move(work)] {
        const auto alive = weak.lock();
        if (!alive) {
            return;
        }
        {
            std::lock_guard lock(workMutex_);
            if (quitting_) {
                return;  // what it would have done waits for the next start
            }
            ++working_;
        }
        work();
        std::lock_guard lock(workMutex_);
        --working_;
        workDone_.notify_all();
    });
}

void WRKCrashReportingController::applicationWillTerminate(std::chrono::milliseconds wait) {
    {
        std::lock_guard lock(workMutex_);
        // Set under workMutex_ so that any closure not yet past its check returns without running.
        quitting_ = true;
    }
    queue_->cancelAllOperations();
    {
        std::lock_guard lock(mutex_);
        if (reportsController_) {
            reportsController_->stop();
        }
    }
    std::unique_lock lock(workMutex_);
    // Waits at most `wait` for running work to drain; on timeout it only logs.
    if (!workDone_.wait_for(lock, wait, [this] { return working_ == 0; })) {
        kit::log("[Wreckord:Crash] Quitting while a report is handled; it is whole on disk");
    }
}

void WRKCrashReportingController::onMain(std::function<void()> work) {
    std::weak_ptr<Token> weak = alive_;
    // Runs only while the controller lives; unlike enqueue it does not look at quitting_.
    kit::DispatchQueue::main().async([weak, work = std::move(work)] {
        if (const auto alive = weak.lock()) {
            work();
        }
    });
}

const WRKSettings& WRKCrashReportingController::settings() {
    std::lock_guard lock(mutex_);
    // Asked of the delegate once and cached; later calls return the same object under the same
    // lock.
    if (!settings_) {
        settings_ = delegate_->settingsForCrashReportingController();
    }
    return *settings_;
}

WRKReportsController& WRKCrashReportingController::reportsController() {
    std::lock_guard lock(mutex_);
    // Created on first use and given the queue, the network client and a debug callback.
    if (!reportsController_) {
        reportsController_ = std::make_unique<WRKReportsController>(
            queue_, static_cast<WRKReportsControllerDelegate*>(this), networkClient_.get(),
            fileManager_, [this] { return debugging(); });
    }
    return *reportsController_;
}

bool WRKCrashReportingController::needsToPrompt() {
    const PromptChoice choice = promptChoice_;
    // After a Send or Always Send answer no question is asked again; a Declined answer still
    // counts as needing one, and showNextPrompt settles it.
    if (choice == Send || choice == AlwaysSend) {
        return false;
    }
    return settings().userPromptEnabled();
}

bool WRKCrashReportingController::canAskTheUser() {
    // True if the delegate takes reports itself or a prompt has been installed.
    if (delegate_->reportingControllerMustInformDelegateOfReports()) {
        return true;
    }
    std::lock_guard lock(promptMutex());
    return static_cast<bool>(promptSlot());
}

bool WRKCrashReportingController::canProcessUrgentReports() {
    // A report is handled at once only if the settings allow it, no question is pending, and the
    // delegate need not be told.
    return settings().canProcessUrgentReports() && !needsToPrompt() &&
           !delegate_->reportingControllerMustInformDelegateOfReports();
}

std::uint32_t WRKCrashReportingController::machExceptionMask() {
    std::uint32_t mask = 0;
    for (const int signal : WRKFatalSignals) {
        // The mask covers only the fatal signals whose delivery the delegate asks to ensure.
        if (delegate_->reportingControllerEnsureDeliveryOfUnixSignal(signal)) {
            mask |= WRKMachExceptionMaskForSignal(signal);
        }
    }
    return mask;
}

fs::path WRKCrashReportingController::launchMarkerPath() const {
    return fileManager_.structurePath() / WRKLaunchMarkerName;
}

void WRKCrashReportingController::createLaunchMarker() const {
    // O_NOFOLLOW refuses a symbolic link at the path, and O_TRUNC leaves the marker empty; a
    // failure to create it is ignored.
    const int fd = ::open(launchMarkerPath().c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

fs::path WRKCrashReportingController::lockPathForRun(const std::string& name) const {
    // The lock file for a run is structurePath/.locks/<name>.lock.
    return fileManager_.structurePath() / ".locks" / (name + ".lock");
}

bool WRKCrashReportingController::lockCurrentRun(const std::string& name) {
    std::error_code ec;
    fs::create_directories(lockPathForRun(name).parent_path(), ec);
    const int fd =
        ::open(lockPathForRun(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The lock is exclusive and does not wait, so a run folder already locked by another process
    // makes this fail at once.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        kit::log("[Wreckord:Crash] Unable to lock the run's report folder " + name);
        return false;
    }
    // The descriptor stays open for the controller's life; closing it in the destructor releases
    // the lock.
    runLock_ = fd;
    return true;
}

bool WRKCrashReportingController::isRunFolderInUse(const fs::path& folder) const {
    const fs::path lock = lockPathForRun(folder.filename().string());
    // There is no O_CREAT, so a run without a lock file counts as not in use.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Only a refusal with EWOULDBLOCK means another process holds the lock. Any other result,
    // including getting the lock, counts as free, and the lock taken here ends at close.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held) {
        // The run that held it has ended: its lock file goes before its folder is handled.
        ::unlink(lock.c_str());
    }
    ::close(fd);
    return held;
}

bool WRKCrashReportingController::start(const WRKCaptureIdentity& identity, WRKProfileMark mark) {
    identity_ = identity;
    if (identity.bundleIdentifier.empty()) {
        kit::log("[Wreckord] An application must have a valid bundle idenifier in its Info.plist");
        return false;
    }
    if (!settings().crashReportingEnabled()) {
        kit::log("[Wreckord:Crash] Reporting is disabled");
        fileManager_.removeContentsOfAllPaths();
        return false;
    }
    // Read here, on the starting thread: the packaging thread must not read the environment.
    WRKHomeFoldersOfRun();
    // The queue is drained before going on, so legacy folders are gone before any report folder is
    // listed.
    enqueue([this] { fileManager_.removeLegacyDirectories(); });
    queue_->waitUntilAllOperationsAreFinished();
    // The quit stops report handling, within its part of the quit's second.
    activeTokens_.push_back(kit::NotificationCenter::defaultCenter().addObserver(
        WRKApplicationWillTerminateNotification,
        [this] { applicationWillTerminate(kWRKQuitWait); }));
    // Reports are sent even when this run's capture cannot start.
    activeTokens_.push_back(kit::NotificationCenter::defaultCenter().addObserver(
        kit::TRLDataSharingDidChangeNotification, [this] { dropPreparedReportsIfSharingOff(); }));
    if (!fileManager_.prepareForNewLaunch()) {
        return false;
    }
    // A marker left from the last launch means that run never reached its first turn of the main
    // queue.
    const bool urgent = fs::exists(launchMarkerPath());
    if (urgent) {
        if (debugging()) {
            kit::log(
                "[Wreckord:Crash] Last launch failed: this may indicate a crash shortly after app "
                "launch.");
        }
    } else {
        createLaunchMarker();
    }
    // The current run's lock is taken before its folder exists, so that no other instance
    // ever sees the folder unlocked.
    std::vector<fs::path> earlier;
    createLaunchMarker();
    // The earlier runs' folders are listed only once this run's lock is held; if locking fails, no
    // earlier report is handled and no folder is set up.
    if (lockCurrentRun(identity.executionIdentifier)) {
        earlier = fileManager_.activePathContents();
        current_ = fileManager_.setupNewPathForExecutionIdentifier(identity.executionIdentifier);
    }
    if (!current_) {
        kit::log("[Wreckord:Crash] Unable to setup a new report");
    } else if (!startCrashReporter(identity, *current_)) {
        kit::log("[Wreckord:Crash] Unable to start crash reporter");
        current_.reset();
    }
    // A marker still there at the next launch means this run ended before its first turn of
    // the main queue.
    onMain([this, mark] {
        std::error_code ec;
        fs::remove(launchMarkerPath(), ec);
        const std::string seconds = WRKNumberText(WRKProfileEnd(mark) / 1000.0);
        WRKUserLoggingRecordInternalKeyValue(WRKFirstRunLoopTimeKey, seconds.c_str());
    });
    // This run's own folder and folders locked by running instances are skipped.
    for (const fs::path& folder : earlier) {
        if (folder.filename() == identity.executionIdentifier) {
            continue;
        }
        if (isRunFolderInUse(folder)) {
            kit::log("[Wreckord:Crash] Leaving " + folder.string() +
                     " alone: another instance is running with it");
            continue;
        }
        processExistingActiveReport(folder, urgent);
    }
    processExistingProcessingReports();
    processExistingPreparedReports();
    const std::string seconds = WRKNumberText(WRKProfileEnd(mark) / 1000.0);
    WRKUserLoggingRecordInternalKeyValue(WRKKitStartTimeKey, seconds.c_str());
    // The return value tells whether capture started; earlier reports have been queued either way.
    return current_.has_value();
}

void WRKCrashReportingController::processExistingActiveReport(const fs::path& folder, bool urgent) {
    std::optional<WRKInternalReport> report =
        WRKInternalReport::withPath(folder, folder.filename().string());
    // Before anyone is told of it or asked about it.
    if (!report || reportsController().discardReportWithRefusedRecord(*report)) {
        return;
    }
    if (!report->needsToBeSubmitted()) {
        // A report that needs no submission is removed on the queue.
        enqueue([this, path = report->path()] { fileManager_.removeItemAtPath(path); });
        return;
    }
    // Before anyone hears of it: neither the analytics nor the user's question may carry a
    // crash of a run that did not share.
    if (reportsController().discardIfItsRunDidNotShare(*report)) {
        return;
    }
    delegate_->reportingControllerInternalDidDetectReportForLastExecution(*report);
    // After a launch that ended early, the report may be submitted at once without waiting for the
    // delegate's answer.
    if (urgent && canProcessUrgentReports()) {
        reportsController().prepareAndSubmitReport(*report, true, true);
        return;
    }
    std::weak_ptr<Token> weak = alive_;
    delegate_->reportingControllerDidDetectReportForLastExecution(
        *report, [this, weak, report = *report](bool submitIt) {
            if (!weak.lock()) {
                return;
            }
            enqueue([this, report, submitIt] {
                if (!submitIt) {
                    if (debugging()) {
                        kit::log("[Wreckord:Crash] Removing report at request of delegate");
                    }
                    fileManager_.removeItemAtPath(report.path());
                } else if (needsToPrompt()) {
                    displayPermissionAlertForReport(report);
                } else {
                    submit(report);
                }
            });
        });
}

void WRKCrashReportingController::submit(const WRKInternalReport& report) {
    reportsController().prepareAndSubmitReport(report, false, true);
}

void WRKCrashReportingController::processExistingProcessingReports() {
    enqueue([this] {
        // Discarded items in both folders are cleared before the processing folders are listed.
        fileManager_.removeDiscardedItemsInDirectory(fileManager_.processingPath());
        // What a removal of an earlier run's folder that was cut short left.
        fileManager_.removeDiscardedItemsInDirectory(fileManager_.activePath());
        for (const fs::path& folder : fileManager_.processingPathContents()) {
            if (auto report = WRKInternalReport::withPath(folder, folder.filename().string())) {
                // Left by a quit midway through its symbolication: done again (the mark goes
                // first, so that a crash while doing it does not bring it back every start).
                std::error_code ec;
                // Reports whose mark file was present are symbolicated again; remove returns true
                // only when the file existed.
                const bool again = fs::remove(folder / WRKReportSymbolicateAgainFile, ec);
                reportsController().prepareAndSubmitReport(*report, false, again);
            }
        }
    });
}

void WRKCrashReportingController::processExistingPreparedReports() {
    // Prepared reports are uploaded only after the network client's reconnect attempt completes,
    // and files removed in the meantime are skipped.
    networkClient_->attemptToReconnectBackgroundSessionWithCompletionBlock([this] {
        enqueue([this] {
            for (const fs::path& file : fileManager_.preparedPathContents()) {
                std::error_code ec;
                if (fs::exists(file, ec)) {
                    reportsController().uploadPackagedReportAtPath(file, false);
                }
            }
        });
    });
}

void WRKCrashReportingController::dropPreparedReportsIfSharingOff() {
    if (kit::TRLDataSharingAllowed()) {
        return;
    }
    // Whatever the switch says when the queue gets to it: switched on again meanwhile (the
    // queue may be symbolicating for seconds), what was waiting still goes.
    enqueue([this] {
        // Only logs when something was actually waiting.
        if (!fileManager_.preparedPathContents().empty()) {
            fileManager_.removeContentsOfDirectoryAtPath(fileManager_.preparedPath());
            kit::log(
                "[Wreckord:Crash] Sharing data with the service was switched off; crash "
                "reports waiting to be sent are deleted");
        }
    });
}

void WRKCrashReportingController::displayPermissionAlertForReport(const WRKInternalReport& report) {
    WRKPromptTexts texts;
    // The prompt texts are read here, off the main queue; only the queueing and showing of the
    // question runs on the main queue.
    texts.title = settings().interactivePromptTitle();
    texts.message = settings().interactivePromptMessage();
    texts.cancel = settings().interactivePromptCancelTitle();
    texts.send = settings().interactivePromptSendTitle();
    texts.alwaysSend = settings().interactivePromptAlwaysSendTitle();
    if (debugging()) {
        kit::log("[Wreckord:Crash] Displaying permission alert");
    }
    onMain([this, texts, report] {
        waitingForPrompt_.emplace_back(report, texts);
        showNextPrompt();
    });
}

// On the main queue. One question at a time: the answer to the first may settle the rest.
void WRKCrashReportingController::showNextPrompt() {
    while (!promptOpen_ && !waitingForPrompt_.empty()) {
        // Named members, not a structured binding: the answer's closures capture the report.
        const auto next = waitingForPrompt_.front();
        waitingForPrompt_.pop_front();
        const WRKInternalReport& report = next.first;
        const WRKPromptTexts& texts = next.second;
        const PromptChoice choice = promptChoice_;
        // An earlier answer settles queued reports without asking again.
        if (choice == Send || choice == AlwaysSend) {
            permissionAnswered(report, true);
            continue;
        }
        if (choice == Declined) {
            permissionAnswered(report, false);
            continue;
        }
        WRKPermissionPrompt prompt;
        {
            std::lock_guard lock(promptMutex());
            prompt = promptSlot();
        }
        // With no prompt installed, the report is neither sent nor removed.
        if (!prompt) {
            kit::log("[Wreckord:Crash] No way to ask the user; the report at " +
                     report.path().string() + " waits for a later run");
            continue;
        }
        // Set before the prompt runs, so the loop asks no second question until the answer's
        // main-queue closure clears it and calls showNextPrompt again.
        promptOpen_ = true;
        std::weak_ptr<Token> weak = alive_;
        prompt(texts, [this, weak, report](bool submitIt, bool always) {
            if (!weak.lock()) {
                return;
            }
            onMain([this, report, submitIt, always] {
                // No means Declined, yes with always means AlwaysSend, and any other yes means
                // Send; later reports reuse this answer.
                promptChoice_ = !submitIt ? Declined : always ? AlwaysSend : Send;
                promptOpen_ = false;
                permissionAnswered(report, submitIt);
                showNextPrompt();
            });
        });
    }
}

void WRKCrashReportingController::permissionAnswered(const WRKInternalReport& report,
                                                     bool submitIt) {
    // The removal or submission runs on the work queue, never on the main queue.
    enqueue([this, report, submitIt] {
        if (!submitIt) {
            if (debugging()) {
                kit::log("[Wreckord:Crash] Removing report at request of user");
            }
            fileManager_.removeItemAtPath(report.path());
            return;
        }
        submit(report);
    });
}

bool WRKCrashReportingController::networkClientCanUseBackgroundSessions() {
    return delegate_->reportingControllerCanUseBackgroundSessions();
}

void WRKCrashReportingController::networkClientDidFinishUpload(
    const fs::path& path, const std::optional<kit::KitError>& error) {
    reportsController().reportUploadAtPathCompletedWithError(path, error);
}

void WRKCrashReportingController::reportsControllerDidCompletePackageSubmission(
    const fs::path& path, const std::optional<kit::KitError>& error) {
    if (!error) {
        if (debugging()) {
            kit::log("[Wreckord:Crash] report submission successful");
        }
        return;
    }
    if (debugging()) {
        kit::log("[Wreckord:Crash] report submission failed with error " + kit::describe(*error));
    }
    const std::string description = kit::describe(*error);
    WRKSDKLogWarn("Error: failed to submit report '%s'\n", description.c_str());
    std::error_code ignored;
    // A failed upload whose file is gone is not tried again.
    if (!fs::exists(path, ignored)) {
        return;  // refused for good and deleted: nothing to try again
    }
    std::weak_ptr<Token> weak = alive_;
    // The retry waits kRetryDelay on the controller's clock, then checks liveness and goes through
    // the work queue like other work.
    kit::DispatchQueue::global().after(clock(), kRetryDelay, [this, weak, path] {
        if (!weak.lock()) {
            return;
        }
        enqueue([this, path] {
            if (debugging()) {
                kit::log("[Wreckord:Crash] re-attempting report submission");
            }
            reportsController().uploadPackagedReportAtPath(path, false);
        });
    });
}

bool WRKCrashReportingController::startCrashReporter(const WRKCaptureIdentity& identity,
                                                     const fs::path& folder) {
    const WRKSettings& config = settings();
    const WRKHostFactsText host = WRKHostCurrentFacts();
    const std::optional<WRKBinaryImageDetails> image = WRKBinaryImageMainExecutable();
    const std::string uuid = image ? image->uuid : std::string();
    const std::string architecture = image ? image->architecture : kit::imageArchitectureName();
    const std::string minimum = image ? versionText(image->minimumOS) : "0.0.0";
    // The build version is the C library's version with ".0" appended, so "2.35" becomes "2.35.0".
    const std::string built = std::string(::gnu_get_libc_version()) + ".0";
    const std::string folderText = folder.string();
    const std::string documents = documentsFolder();

    WRKContextInitData data;
    // data holds pointers into the strings above, so it is only good while these locals live and
    // unchanged.
    data.apiKey = identity.apiKey.c_str();
    data.firstInstall = identity.firstInstall;
    data.previouslyCrashedFileRootPath = folderText.c_str();
    data.sessionID = identity.executionIdentifier.c_str();
    data.installID = identity.installID.c_str();
    data.host.model = host.model.c_str();
    data.host.machine = host.machine.c_str();
    data.host.cpu = host.cpu.c_str();
    data.host.osBuildVersion = host.osBuildVersion.c_str();
    data.host.osDisplayVersion = host.osDisplayVersion.c_str();
    data.host.locale = host.locale.c_str();
    data.application.bundleID = identity.bundleIdentifier.c_str();
    data.application.buildVersion = identity.bundleVersion.c_str();
    data.application.displayVersion = identity.shortBundleVersion.c_str();
    data.executable.architecture = architecture.c_str();
    // An empty identifier is passed as null.
    data.executable.uuid = uuid.empty() ? nullptr : uuid.c_str();
    data.executable.base = image ? image->range.loadAddress : 0;
    data.executable.size = image ? image->size() : 0;
    data.executable.minimumSDKVersion = minimum.c_str();
    data.executable.builtSDKVersion = built.c_str();
    data.documentsPath = documents.c_str();
    data.machExceptionMask = machExceptionMask();
    data.errorsEnabled = config.errorReportingEnabled();
    data.customExceptionsEnabled = config.customExceptionsEnabled();
    data.maxCustomExceptions = config.maxCustomExceptions();
    data.errorLogBufferSize = config.errorLogBufferSize();
    data.logBufferSize = config.logBufferSize();
    data.maxKeyValues = config.maxCustomKeys();
    if (delegate_->shouldInstallCrashCallback()) {
        // A lambda without captures turns into a plain function pointer; the delegate reaches it
        // through the context pointer.
        data.crashCallback = [](void* context) {
            static_cast<WRKCrashReportingControllerDelegate*>(context)->detectedCrash();
        };
        data.crashCallbackContext = delegate_;
    }
    if (!WRKContextInitialize(&data)) {
        return false;
    }
    // Each run starts recorded as in the foreground; the observers below update the flag as the
    // application's state changes.
    WRKUserLoggingRecordInternalKeyValue(WRKInBackgroundKey, "0");
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    // The run's record holds the user's choice as it stands, so that the next start sends
    // its report only if this run shared.
    WRKRecordDataSharing();
    activeTokens_.push_back(center.addObserver(kit::TRLDataSharingDidChangeNotification,
                                               [] { WRKRecordDataSharing(); }));
    // Either spelling of each change: the application posts one of them.
    for (const char* name :
         {WRKApplicationWillBecomeActiveNotification, WRKApplicationDidBecomeActiveNotification}) {
        activeTokens_.push_back(center.addObserver(
            name, [] { WRKUserLoggingRecordInternalKeyValue(WRKInBackgroundKey, "0"); }));
    }
    for (const char* name :
         {WRKApplicationDidResignActiveNotification, WRKApplicationWillResignActiveNotification}) {
        activeTokens_.push_back(center.addObserver(
            name, [] { WRKUserLoggingRecordInternalKeyValue(WRKInBackgroundKey, "1"); }));
    }
    // Something started after the kit may have put its own handlers in front of ours; by
    // now the application's start-up is mostly done. The check holds nothing of this object.
    const bool askingWithNoOneToAsk = config.userPromptEnabled() && !canAskTheUser();
    // After kWRKHandlerCheckDelay, checks that the exception and signal handlers are still in
    // place.
    kit::DispatchQueue::global().after(clock(), kWRKHandlerCheckDelay, [askingWithNoOneToAsk] {
        WRKExceptionCheckHandlers();
        WRKSignalCheckHandlers();
        if (askingWithNoOneToAsk) {
            kit::log(
                "[Wreckord:Crash] The service asks that the user agree before each crash "
                "report is sent, and this program has no way to ask: reports are kept, not "
                "sent.");
        }
    });
    return true;
}

}  // namespace talvor::crash
