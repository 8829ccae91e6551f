/*
 * Wreckord is the crash-reporting kit's single instance, started either by the kit host through
 * initializeIfNeeded or from code through startWithAPIKey. Its one-time start gathers the install
 * and bundle identity and builds a WRKCrashReportingController with this object as that
 * controller's delegate, then starts the analytics. The controller calls back through the
 * reportingController methods, which read the application's WreckordDelegate as a shared_ptr
 * snapshot under delegateMutex_ and post its callbacks to the main queue. Reports of earlier runs
 * that are crashes are also handed to the analytics once each, through
 * WRKHandOffPreviousSessionCrash. The user-data setters pass straight on to the user-logging and
 * exception recorders.
 */
#include "crash/Wreckord.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "crash/WRKReport.h"
#include "kit/AnalyticsHandOff.h"
#include "kit/DispatchQueue.h"
#include "kit/KitLog.h"
#include "kit/MainBundle.h"
#include "kit/Tally.h"
#include "kit/Trellis.h"

namespace talvor::crash {
namespace {

// An empty optional is passed on as a null value pointer; a present string lends its c_str only
// for the length of this call.
void recordInternal(const char* key, const std::optional<std::string>& value) {
    WRKUserLoggingRecordInternalKeyValue(key, value ? value->c_str() : nullptr);
}

// Answers an empty string both when the Info dictionary lacks the key and when the entry under it
// is not a string.
std::string infoString(const kit::MainBundle& bundle, const std::string& key) {
    const kit::PlistValue* value = bundle.objectForInfoDictionaryKey(key);
    return value != nullptr && value->string() != nullptr ? *value->string() : std::string();
}

}  // namespace

// Answers true only when the report is a crash, has a creation date and its mark file could not be
// found already there; the analytics call itself is posted to the main queue, so it runs after
// this returns.
bool WRKHandOffPreviousSessionCrash(const WRKInternalReport& report) {
    WRKReport object(report);
    if (!object.isCrash()) {
        return false;
    }
    const auto created = object.dateCreated();
    if (!created) {
        return false;
    }
    // Told once: a report still waiting at quit (its question unanswered) is met again at the
    // next start, and its crash must not be counted again. The mark is made, never replaced,
    // so that of two copies starting together one tells. A hidden name: the kit's own mark,
    // never part of what is sent.
    const std::filesystem::path told = report.path() / ".analytics-told";
    // With O_CREAT and O_EXCL the check and the create are one step: of several openers only one
    // gets a descriptor and the others get EEXIST.
    const int mark = ::open(told.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only EEXIST counts as told before; any other open failure falls through and still tells the
    // analytics, leaving no mark behind.
    if (mark < 0 && errno == EEXIST) {
        return false;
    }
    // The mark is only the file's existence; nothing is written to it, so the descriptor is closed
    // at once.
    if (mark >= 0) {
        ::close(mark);
    }
    // The creation time as fractional seconds since its clock's epoch; only this number and the
    // identifier go into the posted task, not the report.
    const double seconds = std::chrono::duration<double>(created->time_since_epoch()).count();
    kit::DispatchQueue::main().async([seconds, id = object.identifier()] {
        kit::log("[Wreckord:Crash] The analytics hear of the crash of session " + id);
        kit::reportPreviousSessionCrash(seconds);
    });
    return true;
}

Wreckord& Wreckord::sharedInstance() {
    // Never released: uploads and the crash handler may still use it while the process
    // ends, after other statics are gone.
    static Wreckord* const instance = new Wreckord;
    return *instance;
}

std::string Wreckord::bundleIdentifier() {
    return "com.quillon.wreckord.mac";
}

std::string Wreckord::kitDisplayVersion() {
    return "3.9.3";
}

std::string Wreckord::kitBuildVersion() {
    return "128";
}

// Safe to repeat from the host, because start() runs its body once per process.
void Wreckord::initializeIfNeeded() {
    sharedInstance().start();
}

Wreckord& Wreckord::startWithAPIKey(const std::string& apiKey) {
    return startWithAPIKey(apiKey, std::shared_ptr<WreckordDelegate>());
}

// A null delegate leaves any earlier one in place rather than clearing it.
Wreckord& Wreckord::startWithAPIKey(const std::string& apiKey,
                                    std::shared_ptr<WreckordDelegate> delegate) {
    Wreckord& instance = sharedInstance();
    if (delegate) {
        instance.setDelegate(std::move(delegate));
    }
    // The host has no operation of its own for starting its kits with a key, so the key
    // is stored on it and it is started with this kit, as a configured host.
    kit::Trellis& sdk = kit::Trellis::sharedSDK();
    // The mode is read before being overwritten, so the host ends up marked Configured even in the
    // Nimbus case, where the key is not stored and no kit is started.
    const std::uint64_t mode = sdk.installationMode();
    sdk.setInstallationMode(kit::Trellis::Configured);
    if (mode == kit::Trellis::Nimbus) {
        kit::log(
            "[Wreckord] Warning, calling startWithAPIKey:... after [NMBApp configure] or "
            "NimbusApp.configure() is not supported");
        return instance;
    }
    sdk.setAPIKey(apiKey);
    // The host is started with this kit only; an exception thrown for a wrong host configuration
    // propagates to the caller.
    kit::Trellis::with({&kit::KitClass::of<Wreckord>()});
    return instance;
}

// The delay argument is unnamed and never read.
Wreckord& Wreckord::startWithAPIKey(const std::string& apiKey, double) {
    kit::log("[Wreckord] Warning, startWithAPIKey:afterDelay: is deprecated.");
    return startWithAPIKey(apiKey);
}

Wreckord& Wreckord::startWithAPIKey(const std::string& apiKey,
                                    std::shared_ptr<WreckordDelegate> delegate, double) {
    kit::log("[Wreckord] Warning, startWithAPIKey:delegate:afterDelay: is deprecated.");
    return startWithAPIKey(apiKey, std::move(delegate));
}

// std::call_once makes concurrent first callers wait until the body finishes; if the body throws,
// the flag stays unset and a later call runs it again.
void Wreckord::start() {
    std::call_once(startOnce_, [this] {
        // The profiling mark is taken before any logging or identity work and handed to the
        // controller's start below.
        const WRKProfileMark mark = WRKProfilingStart();
        kit::log("[Wreckord] Version " + kitDisplayVersion() + " (" + kitBuildVersion() + ")");
        kit::Trellis& sdk = kit::Trellis::sharedSDK();
        if (sdk.debug()) {
            const WRKHostFactsText host = WRKHostCurrentFacts();
            kit::log("[Wreckord] Running on " + host.model + ", " + host.osDisplayVersion + " (" +
                     host.osBuildVersion + ")");
        }
        // Posted rather than called, so the deprecation warning is logged after this start and
        // judges the delegate present at that time.
        kit::DispatchQueue::main().async([this] { warnDelegateAboutMethods(); });
        const std::shared_ptr<const kit::MainBundle> bundle = kit::MainBundle::main();
        WRKCaptureIdentity identity;
        // A missing key, bundle identifier or Info string becomes an empty string in the identity,
        // never an absent one.
        identity.apiKey = sdk.APIKey().value_or("");
        identity.installID = installID();
        identity.executionIdentifier = sdk.executionIdentifier();
        identity.firstInstall = sdk.isFirstInstall();
        identity.bundleIdentifier = bundle->bundleIdentifier().value_or("");
        identity.bundleVersion = infoString(*bundle, "CFBundleVersion");
        identity.shortBundleVersion = infoString(*bundle, "CFBundleShortVersionString");
        // The crash callback is copied once here, so a delegate set after start never changes it;
        // this is why the crashing thread can read crashCallback_ without the mutex.
        if (const auto current = delegate(); current && current->didDetectCrash) {
            crashCallback_ = current->didDetectCrash;
        }
        crashReportingController_ = std::make_unique<WRKCrashReportingController>(
            WRKFileManager::standard(), static_cast<WRKCrashReportingControllerDelegate*>(this));
        // Set before the controller's start and left true even when that start fails, so
        // crashReportingController() and currentReportPath then still reach the controller.
        started_ = true;
        // A failed start is only logged; the analytics below start all the same.
        if (!crashReportingController_->start(identity, mark)) {
            kit::log("[Wreckord] Crash reporting could not be initialized");
        }
        // There is no beta channel here, so the analytics start without a token.
        kit::startAnalytics(std::nullopt);
    });
}

void Wreckord::warnDelegateAboutMethods() {
    const auto current = delegate();
    if (!current) {
        return;
    }
    if (current->didDetectCrashDuringPreviousExecutionWithReport ||
        current->didDetectCrashDuringPreviousExecution) {
        kit::log(
            "[Wreckord] The Wreckord delegate implements deprecated methods.  Please see "
            "Wreckord.h for details.");
    }
}

// The mutex covers only the swap; started_ is atomic and read outside it. A delegate set after
// start does not change the crash callback copied at start.
void Wreckord::setDelegate(std::shared_ptr<WreckordDelegate> delegate) {
    {
        std::lock_guard lock(delegateMutex_);
        delegate_ = std::move(delegate);
    }
    if (started_) {
        kit::log(
            "[Wreckord] Warning, setting delegate after start. Make sure to set the Wreckord "
            "delegate before calling startWithAPIKey:.., or +[Trellis with...] to avoid missing "
            "some delegate callbacks.");
    }
}

// Returns a copy of the shared pointer, so a caller keeps the delegate alive even if setDelegate
// replaces it meanwhile.
std::shared_ptr<WreckordDelegate> Wreckord::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_;
}

std::string Wreckord::installID() const {
    // No earlier version kept an identifier of its own here: the kit's store is the only
    // one (and it lives where such a file would).
    return kit::Trellis::sharedSDK().installID();
}

std::optional<std::string> Wreckord::APIKey() const {
    return kit::Trellis::sharedSDK().APIKey();
}

bool Wreckord::isFirstInstall() const {
    return kit::Trellis::sharedSDK().isFirstInstall();
}

std::string Wreckord::version() const {
    return kitDisplayVersion();
}

std::optional<kit::PlistDictionary> Wreckord::kitInfo() const {
    return std::nullopt;
}

// The argument is ignored.
void Wreckord::setKitInfo(const std::optional<kit::PlistDictionary>&) {}

std::optional<kit::PlistDictionary> Wreckord::settingsDictionary() const {
    return std::nullopt;
}

void Wreckord::logEvent(const std::string& name) {
    logEvent(name, std::nullopt);
}

void Wreckord::logEvent(const std::string& name,
                        const std::optional<kit::TLYAttributes>& attributes) {
    kit::Tally::logCustomEventWithName(name, attributes);
}

// The flag is passed on to the host even after start; the warning only adds a log line.
void Wreckord::setDebugMode(bool debug) {
    kit::Trellis::sharedSDK().setDebug(debug);
    if (started_) {
        kit::log("[Wreckord] Warning, consider enabling debug mode before starting Wreckord");
    }
}

bool Wreckord::debugMode() const {
    return kit::Trellis::sharedSDK().debug();
}

// True when the delegate answers any of the three report callbacks; the read-only
// didDetectReportForLastExecution alone does not count.
bool Wreckord::reportingControllerMustInformDelegateOfReports() {
    const auto current = delegate();
    return current && (current->didDetectReportForLastExecutionWithCompletion ||
                       current->didDetectCrashDuringPreviousExecutionWithReport ||
                       current->didDetectCrashDuringPreviousExecution);
}

// With no delegate, or one that leaves this empty, background sessions are allowed; otherwise the
// delegate's answer decides.
bool Wreckord::reportingControllerCanUseBackgroundSessions() {
    const auto current = delegate();
    return current && current->canUseBackgroundSessions ? current->canUseBackgroundSessions()
                                                        : true;
}

// With no delegate, or no answer, the default is false.
bool Wreckord::reportingControllerEnsureDeliveryOfUnixSignal(int signal) {
    const auto current = delegate();
    return current && current->ensureDeliveryOfUnixSignal
               ? current->ensureDeliveryOfUnixSignal(signal)
               : false;
}

void Wreckord::reportingControllerInternalDidDetectReportForLastExecution(
    const WRKInternalReport& report) {
    // Called for every report the controller finds; the hand-off itself skips non-crashes and
    // reports already told, so its answer is not needed here.
    WRKHandOffPreviousSessionCrash(report);
}

// The read-only callback is posted first. Unless the delegate answers a report callback,
// completion(true) sends the report at once; otherwise one WRKReport is shared by every posted
// callback. With the completion form the delegate decides; without it the report is submitted here
// before the older callbacks run. E.g. a delegate with only didDetectCrashDuringPreviousExecution
// gets completion(true) immediately, then that callback on the main queue.
void Wreckord::reportingControllerDidDetectReportForLastExecution(
    const WRKInternalReport& report, std::function<void(bool submit)> completion) {
    const auto current = delegate();
    std::shared_ptr<WRKReport> object;
    if (current && current->didDetectReportForLastExecution) {
        object = std::make_shared<WRKReport>(report, true);
        kit::DispatchQueue::main().async(
            [current, object] { current->didDetectReportForLastExecution(object); });
    }
    if (!reportingControllerMustInformDelegateOfReports()) {
        completion(true);
        return;
    }
    // Made only when the read-only callback did not already make one, so all callbacks see the
    // same object.
    if (!object) {
        object = std::make_shared<WRKReport>(report, true);
    }
    if (current->didDetectReportForLastExecutionWithCompletion) {
        kit::DispatchQueue::main().async([current, object, completion] {
            current->didDetectReportForLastExecutionWithCompletion(object, completion);
        });
    } else {
        completion(true);
    }
    // Posted in every case; each older callback is checked inside the task and skipped when empty.
    kit::DispatchQueue::main().async([current, object] {
        if (current->didDetectCrashDuringPreviousExecutionWithReport) {
            current->didDetectCrashDuringPreviousExecutionWithReport(object);
        }
        if (current->didDetectCrashDuringPreviousExecution) {
            current->didDetectCrashDuringPreviousExecution();
        }
    });
}

// Empty until start copies the delegate's didDetectCrash, so before start, or without that
// callback, this answers false.
bool Wreckord::shouldInstallCrashCallback() {
    return static_cast<bool>(crashCallback_);
}

// Runs on the crashing thread; only the function copied at start is called, and no lock is taken.
void Wreckord::detectedCrash() {
    if (crashCallback_) {
        crashCallback_();
    }
}

bool Wreckord::isWreckordStarted() const {
    return started_;
}

// Empty before start or without a controller; after that the controller's own answer is passed on,
// which may itself be empty.
std::optional<std::filesystem::path> Wreckord::currentReportPath() const {
    if (!started_ || !crashReportingController_) {
        return std::nullopt;
    }
    return crashReportingController_->currentReportPath();
}

void Wreckord::setUserIdentifier(const std::optional<std::string>& identifier) {
    recordInternal(WRKUserIdentifierKey, identifier);
}

void Wreckord::setUserName(const std::optional<std::string>& name) {
    recordInternal(WRKUserNameKey, name);
}

void Wreckord::setUserEmail(const std::optional<std::string>& email) {
    recordInternal(WRKUserEmailKey, email);
}

// Custom keys go to the user-key recorder, while the identity and platform setters use the
// internal one; an empty value is passed as a null pointer.
void Wreckord::setObjectValue(const std::optional<std::string>& value, const std::string& key) {
    WRKUserLoggingRecordUserKeyValue(key.c_str(), value ? value->c_str() : nullptr);
}

// E.g. -42 is stored as the text "-42".
void Wreckord::setIntValue(long long value, const std::string& key) {
    setObjectValue(std::to_string(value), key);
}

// Booleans are stored as the text "1" or "0".
void Wreckord::setBoolValue(bool value, const std::string& key) {
    setObjectValue(value ? "1" : "0", key);
}

void Wreckord::setFloatValue(float value, const std::string& key) {
    // The shortest text that reads back as the same float ("0.1", not "0.100000001").
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    // On a to_chars error the text "0" is stored rather than leaving the key unset.
    setObjectValue(error == std::errc() ? std::string(text, end) : std::string("0"), key);
}

void Wreckord::setDevelopmentPlatformName(const std::optional<std::string>& name) {
    recordInternal(WRKDevelopmentPlatformNameKey, name);
}

void Wreckord::setDevelopmentPlatformVersion(const std::optional<std::string>& version) {
    recordInternal(WRKDevelopmentPlatformVersionKey, version);
}

std::optional<std::string> Wreckord::developmentPlatformName() const {
    kit::log("[Wreckord] developmentPlatformName is write-only");
    return std::nullopt;
}

std::optional<std::string> Wreckord::developmentPlatformVersion() const {
    kit::log("[Wreckord] developmentPlatformVersion is write-only");
    return std::nullopt;
}

void Wreckord::recordError(const WRKError& error, const WRKInfoPairs& additionalUserInfo) {
    WRKUserLoggingRecordError(error, additionalUserInfo);
}

void Wreckord::recordCustomException(const std::string& name, const std::string& reason,
                                     const std::vector<WRKStackFrame>& frames) {
    // An empty frame list is passed as a null pointer with a count of 0.
    WRKExceptionRecord(WRKExceptionTypeCustom, name.c_str(), reason.c_str(),
                       frames.empty() ? nullptr : frames.data(), frames.size(), false);
}

bool Wreckord::monitorErrorsForWebViewConfiguration(WRKWebViewConfiguration* configuration) {
    // The message handler is added only for a non-null configuration, but setup is attempted in
    // either case and its answer returned.
    if (configuration != nullptr) {
        configuration->addScriptMessageHandler(
            WRKWebViewMessageHandlerName, [](const WRKWebViewScriptMessage& message) {
                // A message that cannot be recorded is only logged; later messages are still
                // handled.
                if (!WRKWebViewHandleScriptMessage(message)) {
                    kit::log("[Wreckord] Unable to record exception from WKWebView");
                }
            });
    }
    if (!WRKWebViewSetupConfigurationForMonitoring(configuration)) {
        kit::log("[Wreckord] Unable to monitor the web view configuration");
        return false;
    }
    return true;
}

void Wreckord::crash() {
    __builtin_trap();
}

void Wreckord::throwException() {
    WRKExceptionRaiseTestCppException();
}

}  // namespace talvor::crash
