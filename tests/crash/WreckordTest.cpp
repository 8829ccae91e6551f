/*
 * Tests the Wreckord crash kit as its host sees it: starting it by key or through the host, the
 * host facts it reports, debug mode, events handed to analytics, its identity, the run's report
 * folder and metadata, and how an earlier run's report reaches analytics and the application's
 * delegate. Several tests install a shared Trellis host over a temporary folder and point
 * XDG_CACHE_HOME there, so report folders stay inside it, then restore the shared host, main
 * bundle and environment afterwards. Work handed to the main queue runs only when
 * DispatchQueue::drainMain is called, which lets tests check the state both before and after it.
 * Starting by key runs in a child process, because the kit starts once per process.
 */
#include "crash/Wreckord.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "crash/WRKContext.h"
#include "crash/WRKFile.h"
#include "crash/WRKInternalReport.h"
#include "crash/WRKReport.h"
#include "kit/AnalyticsHandOff.h"
#include "kit/DispatchQueue.h"
#include "kit/KitLog.h"
#include "kit/MainBundle.h"
#include "kit/PropertyList.h"
#include "kit/TLYEvent.h"
#include "kit/Tally.h"
#include "kit/Trellis.h"
#include "kit/WRKUserDefaults.h"

namespace talvor::crash {
namespace {

using kit::KitClass;
using kit::Trellis;

// A kit host of the test's own over a temporary folder (the report folders go there too),
// with Wreckord registered; the shared host, main bundle, log and cache folder come back
// afterwards.
class HostSandbox {
  public:
    // By default the bundle gives an identifier and a key "from-plist" with no kits listed; dir_
    // is declared before store_, so the folder exists when store_ is built from it.
    explicit HostSandbox(const std::string& name,
                         kit::PlistDictionary info = {{"CFBundleIdentifier", "com.example.Fixture"},
                                                      {"Trellis",
                                                       kit::PlistDictionary{
                                                           {"APIKey", "from-plist"},
                                                           {"Kits", kit::PlistArray{}}}}})
        : dir_(madeFolder(name)), store_(dir_ / "store") {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        // Remembers whether XDG_CACHE_HOME was set at all, so the destructor can restore it or
        // unset it.
        savedCache_ = cache != nullptr ? std::optional<std::string>(cache) : std::nullopt;
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        // Wreckord is registered before fresh() hands the registry to a new host.
        registry_.add(KitClass::of<Wreckord>());
        bundle_ = std::make_shared<kit::MainBundle>(std::move(info), dir_);
        // setMain returns the bundle it replaced, which the destructor puts back.
        previousBundle_ = kit::MainBundle::setMain(bundle_);
        fresh();
        // The capture is made last and dropped first in the destructor, so it covers the time the
        // sandbox's host is in place.
        log_.emplace();
    }
    ~HostSandbox() {
        log_.reset();
        Trellis::setSharedSDK(nullptr);
        kit::MainBundle::setMain(previousBundle_);
        if (savedCache_) {
            ::setenv("XDG_CACHE_HOME", savedCache_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // A new shared host over the same bundle and store, as in a later run.
    Trellis& fresh() {
        // Replaces the shared host with one over the same bundle, store and registry, so stored
        // identifiers carry over as they would in a later launch.
        Trellis::setSharedSDK(std::make_unique<Trellis>(bundle_, store_, registry_));
        return Trellis::sharedSDK();
    }
    // The log lines since the last call.
    std::vector<std::string> takeLines() { return log_->take(); }

  private:
    static std::filesystem::path madeFolder(const std::string& name) {
        // The name and pid keep folders of different tests and processes apart; an existing folder
        // is reused as it is.
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("talvor-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }

    std::filesystem::path dir_;
    kit::WRKUserDefaults store_;
    kit::KitRegistry registry_;
    std::shared_ptr<kit::MainBundle> bundle_;
    std::shared_ptr<const kit::MainBundle> previousBundle_;
    std::optional<std::string> savedCache_;
    std::optional<kit::test::LogCapture> log_;
};

// The exact lines the host and kit log; the tests compare them whole.
constexpr char kNetworkOff[] =
    "[Trellis] No service endpoints are configured: the kit's network is off (no settings "
    "download, no application registration)";
constexpr char kDelegateAfterStart[] =
    "[Wreckord] Warning, setting delegate after start. Make sure to set the Wreckord delegate "
    "before calling startWithAPIKey:.., or +[Trellis with...] to avoid missing some delegate "
    "callbacks.";

// Each way of starting from code, in one fresh process (the kit starts once per process):
// the key given wins over the configuration, the host starts with this kit alone and is
// marked as configured, the kit itself starts only once, and with no endpoint configured
// the host says that nothing is sent. A host that a host analytics library configured
// keeps its own key and starts nothing.
void startWithAKeyInThisProcess() {
    // The failures, told on standard error, which the parent shows.
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        // The sandbox sits inside the reporter's scope, so failures in its teardown are caught
        // too, and it is gone before the process exits.
        HostSandbox sandbox("startkey");
        auto mine = std::make_shared<WreckordDelegate>();
        struct Row {
            const char* what;
            std::function<Wreckord&()> start;
            std::string key;
            bool givesDelegate;
            std::vector<std::string> lines;
        };
        // The rows run in order in one process: only the first expects the version line, and the
        // rows that pass a delegate expect the warning that it was set after start.
        const Row rows[] = {
            {"key",
             []() -> Wreckord& { return Wreckord::startWithAPIKey("key-1"); },
             "key-1",
             false,
             {"[Wreckord] Version 3.9.3 (128)", kNetworkOff}},
            {"key and delegate",
             [&]() -> Wreckord& { return Wreckord::startWithAPIKey("key-2", mine); },
             "key-2",
             true,
             {kDelegateAfterStart, kNetworkOff}},
            {"key after a delay",
             []() -> Wreckord& { return Wreckord::startWithAPIKey("key-3", 30.0); },
             "key-3",
             false,
             {"[Wreckord] Warning, startWithAPIKey:afterDelay: is deprecated.", kNetworkOff}},
            {"key and delegate after a delay",
             [&]() -> Wreckord& { return Wreckord::startWithAPIKey("key-4", mine, 30.0); },
             "key-4",
             true,
             {"[Wreckord] Warning, startWithAPIKey:delegate:afterDelay: is deprecated.",
              kDelegateAfterStart, kNetworkOff}},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            // Each row gets a new host, as in a fresh launch, while the kit's started state
            // carries over from earlier rows.
            Trellis& sdk = sandbox.fresh();
            // Clears the delegate so that each row's delegate check starts from none; the lines
            // this logs are then discarded.
            Wreckord::sharedInstance().setDelegate(nullptr);
            sandbox.takeLines();
            EXPECT_EQ(&row.start(), &Wreckord::sharedInstance());
            EXPECT_EQ(sandbox.takeLines(), row.lines);
            EXPECT_EQ(sdk.APIKey(), row.key);
            EXPECT_EQ(Wreckord::sharedInstance().APIKey(), row.key);
            EXPECT_EQ(sdk.installationMode(), Trellis::Configured);
            EXPECT_EQ(sdk.kitClasses(), (std::vector<const KitClass*>{&KitClass::of<Wreckord>()}));
            EXPECT_TRUE(Wreckord::sharedInstance().isWreckordStarted());
            EXPECT_EQ(Wreckord::sharedInstance().delegate(), row.givesDelegate ? mine : nullptr);
            // Once started, a second start stores the key but starts nothing again.
            Wreckord::startWithAPIKey("again");
            EXPECT_EQ(sandbox.takeLines(),
                      std::vector<std::string>{
                          "[Trellis] [Trellis +with] called multiple times. Only the first "
                          "call is honored, please pass all kits you wish to initialize"});
            EXPECT_EQ(sdk.kitClasses().size(), 1u);
            EXPECT_EQ(sdk.APIKey(), "again");
        }

        Trellis& nimbus = sandbox.fresh();
        // In Nimbus mode, starting by key only warns: the mode becomes Configured, no kit is
        // listed, and the key given is not stored.
        nimbus.setInstallationMode(Trellis::Nimbus);
        sandbox.takeLines();
        EXPECT_EQ(&Wreckord::startWithAPIKey("key-5"), &Wreckord::sharedInstance());
        EXPECT_EQ(sandbox.takeLines(),
                  std::vector<std::string>{
                      "[Wreckord] Warning, calling startWithAPIKey:... after [NMBApp "
                      "configure] or NimbusApp.configure() is not supported"});
        EXPECT_EQ(nimbus.installationMode(), Trellis::Configured);
        EXPECT_TRUE(nimbus.kitClasses().empty());
        EXPECT_EQ(nimbus.APIKey(), "from-plist") << "the key given is not stored";
    }

    // Each caught failure is printed as file:line: message, the only way the parent sees what went
    // wrong in the child.
    for (int i = 0; i < failures.size(); ++i) {
        const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
        std::fprintf(stderr, "%s:%d: %s\n", failure.file_name() ? failure.file_name() : "?",
                     failure.line_number(), failure.message());
    }
    std::fflush(stderr);
    // _Exit ends the child without running atexit handlers or static destructors; the status is 0
    // only if no failure was caught.
    std::_Exit(failures.size() == 0 ? 0 : 1);
}

// In a process of its own: the kit starts once per process.
TEST(crashWreckord, StartingWithAKeyStartsTheHostWithThisKitOnlyOnce) {
    // The threadsafe style re-runs the test binary for the child, so the child starts with no kit
    // started; the empty pattern accepts any standard error output, and only exit status 0 passes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithAKeyInThisProcess(), ::testing::ExitedWithCode(0), "");
}

// The host's facts read through the kit, and the older interface that keeps nothing.
TEST(crashWreckord, AnswersTheHostsFactsAndKeepsNothingForTheOlderInterface) {
    HostSandbox sandbox("facts");
    Wreckord& kit = Wreckord::sharedInstance();
    Trellis& first = Trellis::sharedSDK();
    // The sandbox's store is new, so it holds no install identifier yet.
    EXPECT_TRUE(kit.isFirstInstall()) << "the store had no install identifier";
    EXPECT_EQ(kit.installID(), first.installID());
    EXPECT_EQ(kit.APIKey(), "from-plist");
    // The kit reads the key from the host at each call, so changing the host's key shows up at
    // once.
    first.setAPIKey("from-code");
    EXPECT_EQ(kit.APIKey(), "from-code");
    const std::string installID = first.installID();
    // A new host over the same store reads the identifier stored by the first host.
    Trellis& later = sandbox.fresh();
    EXPECT_FALSE(kit.isFirstInstall()) << "a later run reads the stored identifier";
    EXPECT_EQ(kit.installID(), installID);
    EXPECT_EQ(later.installID(), installID);

    EXPECT_EQ(kit.version(), "3.9.3");
    // The older interface accepts kit info but keeps nothing, and the settings are empty too.
    kit.setKitInfo(kit::PlistDictionary{{"a", "b"}});
    EXPECT_FALSE(kit.kitInfo());
    EXPECT_FALSE(kit.settingsDictionary());
}

// The switch goes both ways: switching debug mode off must not leave it on.
TEST(crashWreckord, DebugModeFollowsTheSwitch) {
    HostSandbox sandbox("debug");
    Wreckord& kit = Wreckord::sharedInstance();
    // The sequence repeats false and goes back to true, so a switch that only toggles or only ever
    // sets would fail.
    for (const bool on : {true, false, false, true, false}) {
        kit.setDebugMode(on);
        EXPECT_EQ(kit.debugMode(), on);
        EXPECT_EQ(Trellis::sharedSDK().debug(), on);
    }
}

// Events go to the analytics kit as custom events with their attributes; while a host
// analytics library configured the host the analytics record none.
TEST(crashWreckord, LogEventHandsCustomEventsToTheAnalytics) {
    // Keeps every plain event it is given and ignores crash events.
    class Recorder final : public kit::TLYEventRecorder {
      public:
        void logEvent(std::shared_ptr<const kit::TLYEvent> event) override {
            events.push_back(std::move(event));
        }
        void logCrashEvent(std::shared_ptr<const kit::TLYCrashEvent>) override {}
        std::vector<std::shared_ptr<const kit::TLYEvent>> events;
    };
    HostSandbox sandbox("logevent");
    auto recorder = std::make_shared<Recorder>();
    // A fresh shared Tally stands in during the test; the previous one is kept and restored at the
    // end.
    auto previousTally = kit::Tally::setSharedInstance(std::make_unique<kit::Tally>());
    kit::Tally::sharedInstance().setTallyController(recorder);

    const kit::TLYAttributes attributes{{"count", 2}, {"where", "alarm list"}};
    Wreckord::sharedInstance().logEvent("opened");
    Wreckord::sharedInstance().logEvent("saved", attributes);
    ASSERT_EQ(recorder->events.size(), 2u);
    // dynamic_cast gives null for anything but a custom event, which the assertion below catches.
    const auto* opened = dynamic_cast<const kit::TLYCustomEvent*>(recorder->events[0].get());
    const auto* saved = dynamic_cast<const kit::TLYCustomEvent*>(recorder->events[1].get());
    ASSERT_TRUE(opened && saved);
    EXPECT_EQ(opened->customEventName(), "opened");
    // An event logged without attributes has none, rather than an empty set.
    EXPECT_FALSE(opened->customAttributes());
    EXPECT_EQ(saved->customEventName(), "saved");
    ASSERT_TRUE(saved->customAttributes());
    EXPECT_EQ(*saved->customAttributes(), attributes);

    // In Nimbus mode the event is not recorded, so the count stays at 2.
    Trellis::sharedSDK().setInstallationMode(Trellis::Nimbus);
    Wreckord::sharedInstance().logEvent("ignored");
    EXPECT_EQ(recorder->events.size(), 2u);

    kit::Tally::setSharedInstance(std::move(previousTally));
}

TEST(crashWreckord, TheHostSeesTheKitsIdentity) {
    const KitClass& wreckord = KitClass::of<Wreckord>();
    struct Row {
        const char* what;
        std::string actual;
        std::string expected;
    };
    const Row rows[] = {
        {"name", wreckord.name, "Wreckord"},
        {"bundleIdentifier", wreckord.bundleIdentifier(), "com.quillon.wreckord.mac"},
        {"kitDisplayVersion", wreckord.kitDisplayVersion(), "3.9.3"},
        {"kitBuildVersion", wreckord.kitBuildVersion ? wreckord.kitBuildVersion() : "", "128"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.actual, row.expected) << row.what;
    }
    // The host needs initializeIfNeeded to start the kit itself.
    EXPECT_TRUE(wreckord.initializeIfNeeded);
}

// Started by the host, the kit makes the run's report folder and records the run's
// metadata there; an earlier run's folder with nothing to send goes.
TEST(crashWreckord, StartedByTheHostAsItsOnlyKit) {
    // The capture is held in an optional so it can be ended before the environment is restored.
    std::optional<kit::test::LogCapture> log(std::in_place);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("talvor-crash-" + std::to_string(::getpid()));
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // The value is copied now for the restore; later, the pointer is only tested for null.
    const std::string savedCache = cache != nullptr ? cache : "";
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    // The active folder sits under the cache folder, keyed by the bundle identifier given below.
    const std::filesystem::path active =
        dir / "cache/talvor/com.wreckord.data/com.example.Fixture/v3/active";
    // An earlier run's folder with nothing in it, which the kit is expected to remove.
    std::filesystem::create_directories(active / "0123456789abcdef0123456789abcdef");
    kit::WRKUserDefaults store(dir / "store");
    kit::KitRegistry registry;
    registry.add(KitClass::of<Wreckord>());
    const kit::PlistDictionary info{
        {"CFBundleIdentifier", "com.example.Fixture"},
        {"Trellis", kit::PlistDictionary{{"APIKey", "key"}, {"Kits", kit::PlistArray{}}}}};
    auto bundle = std::make_shared<kit::MainBundle>(info, dir);
    auto previousBundle = kit::MainBundle::setMain(bundle);
    Trellis::setSharedSDK(std::make_unique<Trellis>(bundle, store, registry));

    // Starts the host with Wreckord as its only kit.
    const Trellis& sdk = Trellis::with({&KitClass::of<Wreckord>()});

    EXPECT_EQ(sdk.kitClasses(), (std::vector<const KitClass*>{&KitClass::of<Wreckord>()}));
    EXPECT_TRUE(Wreckord::sharedInstance().isWreckordStarted());
    // Starting again (the host's initialisation and a direct start) changes nothing.
    Wreckord::initializeIfNeeded();
    EXPECT_TRUE(Wreckord::sharedInstance().isWreckordStarted());
    const auto run = Wreckord::sharedInstance().currentReportPath();
    ASSERT_TRUE(run);
    // The run's folder is named after the host's execution identifier.
    EXPECT_EQ(*run, active / sdk.executionIdentifier());
    const auto metadata = WRKFileReadSections((*run / "metadata.clsrecord").string(), false);
    ASSERT_TRUE(metadata);
    // Four sections are expected: the first holds the identity, and the third holds the
    // application.
    ASSERT_EQ(metadata->size(), 4u);
    const JSONValue* identity = (*metadata)[0].find("identity");
    ASSERT_TRUE(identity && identity->find("api_key"));
    EXPECT_EQ(*identity->find("api_key")->string(), "key");
    EXPECT_EQ(*identity->find("session_id")->string(), sdk.executionIdentifier());
    EXPECT_EQ(*identity->find("install_id")->string(), sdk.installID());
    EXPECT_EQ(*(*metadata)[2].find("application")->find("bundle_id")->string(),
              "com.example.Fixture");
    // The earlier folder is removed on the controller's operation queue, so the test waits for
    // that queue before checking.
    Wreckord::sharedInstance()
        .crashReportingController()
        ->operationQueue()
        ->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(std::filesystem::exists(active / "0123456789abcdef0123456789abcdef"));
    const std::vector<std::string> lines = log->lines();
    const std::vector<std::string> expected = {"[Wreckord] Version 3.9.3 (128)"};
    ASSERT_FALSE(lines.empty());
    // Every line but the last is the version line; the last must start with "[Trellis] ", since
    // rfind from position 0 returns 0 only for a prefix.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected);
    EXPECT_EQ(lines.back().rfind("[Trellis] ", 0), 0u);

    // Puts back the shared host, main bundle, log and cache setting, then deletes the folder.
    Trellis::setSharedSDK(nullptr);
    kit::MainBundle::setMain(previousBundle);
    log.reset();
    if (cache != nullptr) {
        ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
    std::filesystem::remove_all(dir);
}

// The analytics hear of an earlier run's crash (at its report's creation) on the main
// queue; a report without a crash tells them nothing.
TEST(crashWreckord, TheAnalyticsHearOfThePreviousSessionsCrash) {
    // Keeps the timestamp of each crash event and ignores plain events.
    class Recorder final : public kit::TLYEventRecorder {
      public:
        void logEvent(std::shared_ptr<const kit::TLYEvent>) override {}
        void logCrashEvent(std::shared_ptr<const kit::TLYCrashEvent> event) override {
            crashes.push_back(event->crashTimestamp());
        }
        std::vector<double> crashes;
    };
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("talvor-handoff-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A host of the test's own: the analytics read its debug flag.
    kit::WRKUserDefaults store(dir / "store");
    kit::KitRegistry registry;
    auto bundle = std::make_shared<kit::MainBundle>(
        kit::PlistDictionary{{"CFBundleIdentifier", "com.example.Fixture"}}, dir);
    Trellis::setSharedSDK(std::make_unique<Trellis>(bundle, store, registry));
    auto recorder = std::make_shared<Recorder>();
    // The shared Tally is cleared and the factory is set to return the recorder before analytics
    // start, so the recorder receives what the analytics record.
    kit::Tally::setSharedInstance(nullptr);
    kit::Tally::setControllerFactory(
        [recorder](const std::optional<std::string>&) { return recorder; });
    kit::startAnalytics(std::nullopt);

    WRKContextInitData data;
    data.apiKey = "key";
    data.sessionID = "0123456789abcdef";
    // The report is built over a folder holding the metadata just recorded, and the test requires
    // it to have a creation date.
    ASSERT_TRUE(WRKContextRecordMetadata((dir / WRKReportMetadataFile).c_str(), data));
    const auto report = WRKInternalReport::withPath(dir, "0123456789abcdef");
    ASSERT_TRUE(report && report->dateCreated());

    EXPECT_FALSE(WRKHandOffPreviousSessionCrash(*report)) << "no crash in it yet";
    kit::DispatchQueue::drainMain();
    EXPECT_TRUE(recorder->crashes.empty());

    // A signal record turns the report into one with a crash.
    std::ofstream(dir / "signal.clsrecord") << "{\"signal\":{\"number\":11,\"time\":1700000000}}\n";
    EXPECT_TRUE(WRKHandOffPreviousSessionCrash(*report));
    EXPECT_TRUE(recorder->crashes.empty()) << "told on the main queue";
    kit::DispatchQueue::drainMain();
    // The expected timestamp is the report's creation time in seconds since the epoch, not the
    // time inside the signal record.
    const double created =
        std::chrono::duration<double>(report->dateCreated()->time_since_epoch()).count();
    EXPECT_EQ(recorder->crashes, std::vector<double>{created});

    // The report met again at the next start (its question was left unanswered): the crash
    // was told already.
    const auto again = WRKInternalReport::withPath(dir, "0123456789abcdef");
    ASSERT_TRUE(again);
    EXPECT_FALSE(WRKHandOffPreviousSessionCrash(*again));
    kit::DispatchQueue::drainMain();
    EXPECT_EQ(recorder->crashes, std::vector<double>{created});

    // Clears the factory, shared Tally and shared host so later tests don't reach this recorder.
    kit::Tally::setControllerFactory(nullptr);
    kit::Tally::setSharedInstance(nullptr);
    Trellis::setSharedSDK(nullptr);
    std::filesystem::remove_all(dir);
}

// How the application's delegate decides over a report of an earlier run: not at all (sent
// without asking), told only, asked (its answer decides), or told the older way.
TEST(crashWreckord, TheApplicationsDelegateDecidesWhenItAnswersTheQuestion) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("talvor-decide-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The report holds a signal record, so it reports a crash.
    std::ofstream(dir / "signal.clsrecord") << "{\"signal\":{\"number\":11,\"time\":1700000000}}\n";
    const auto report = WRKInternalReport::withPath(dir, "0123456789abcdef");
    ASSERT_TRUE(report);

    struct Seen {
        std::vector<std::string> calls;
        // Starts true, so cases whose delegate is never told still pass the read-only check.
        bool readOnly = true;
    };
    struct Case {
        const char* what;
        std::function<std::shared_ptr<WreckordDelegate>(Seen&)> make;
        bool mustInform;
        std::optional<bool> beforeMainQueue;  // the completion's answer before a main turn
        std::optional<bool> after;
        std::vector<std::string> calls;
    };
    // No delegate, or one that answers nothing: the completion gets true at once and nothing is
    // called. Told only: true at once, with the telling after a main-queue turn. Asked: no answer
    // until the main-queue turn, then the delegate's false. The older way: true at once, then the
    // report callback and the plain callback, in that order.
    const Case cases[] = {
        {"no delegate", [](Seen&) { return nullptr; }, false, true, true, {}},
        {"a delegate that answers nothing",
         [](Seen&) { return std::make_shared<WreckordDelegate>(); },
         false,
         true,
         true,
         {}},
        {"told only",
         [](Seen& seen) {
             auto delegate = std::make_shared<WreckordDelegate>();
             delegate->didDetectReportForLastExecution = [&seen](std::shared_ptr<WRKReport> r) {
                 seen.calls.push_back("told");
                 seen.readOnly = r->isReadOnly() && !r->canRecordNewValues();
             };
             return delegate;
         },
         false,
         true,
         true,
         {"told"}},
        {"asked, and declines",
         [](Seen& seen) {
             auto delegate = std::make_shared<WreckordDelegate>();
             delegate->didDetectReportForLastExecutionWithCompletion =
                 [&seen](std::shared_ptr<WRKReport> r, std::function<void(bool)> answer) {
                     seen.calls.push_back("asked " + r->identifier());
                     answer(false);
                 };
             return delegate;
         },
         true,
         std::nullopt,
         false,
         {"asked 0123456789abcdef"}},
        {"told the older way",
         [](Seen& seen) {
             auto delegate = std::make_shared<WreckordDelegate>();
             delegate->didDetectCrashDuringPreviousExecutionWithReport =
                 [&seen](std::shared_ptr<WRKReport>) { seen.calls.push_back("legacy report"); };
             delegate->didDetectCrashDuringPreviousExecution = [&seen] {
                 seen.calls.push_back("legacy");
             };
             return delegate;
         },
         true,
         true,
         true,
         {"legacy report", "legacy"}},
    };
    WRKCrashReportingControllerDelegate& kit = Wreckord::sharedInstance();
    const auto previous = Wreckord::sharedInstance().delegate();
    for (const Case& c : cases) {
        // Runs any main-queue work left from the previous case, whose callbacks hold that case's
        // Seen, before a new one is made.
        kit::DispatchQueue::drainMain();
        Seen seen;
        // The delegate's callbacks hold seen by reference, and all of them run within this
        // iteration.
        Wreckord::sharedInstance().setDelegate(c.make(seen));
        EXPECT_EQ(kit.reportingControllerMustInformDelegateOfReports(), c.mustInform) << c.what;
        std::optional<bool> answer;
        // The question reaches the kit through its controller-delegate interface, with a
        // completion that records the answer.
        kit.reportingControllerDidDetectReportForLastExecution(
            *report, [&answer](bool submit) { answer = submit; });
        EXPECT_EQ(answer, c.beforeMainQueue) << c.what;
        EXPECT_TRUE(seen.calls.empty()) << c.what << ": the application hears on the main queue";
        kit::DispatchQueue::drainMain();
        EXPECT_EQ(answer, c.after) << c.what;
        EXPECT_EQ(seen.calls, c.calls) << c.what;
        EXPECT_TRUE(seen.readOnly) << c.what;
    }
    // Restores the delegate that was in place before the test, then removes the report folder.
    Wreckord::sharedInstance().setDelegate(previous);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace talvor::crash
