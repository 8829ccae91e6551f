/*
 * Drives the analytics controller end to end over a sandboxed host bundle, a manual clock and a
 * no-jitter random source. Each test logs events, applies settings or posts notifications, then
 * reads back the current log and the packaged multipart files in the events folder. Fixture
 * helpers wait for the controller to go idle after every action, so assertions only see finished
 * file work. Free tests check the termination-holding activity counts, the timer firing on its
 * queue, extension detection from bundle info, and the bridge that turns events into host
 * analytics calls with sanitised names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AnalyticsTestSupport.h"
#include "KitSandbox.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "kit/KitJson.h"
#include "kit/NotificationCenter.h"
#include "kit/TLYActivity.h"
#include "kit/TLYApplication.h"
#include "kit/TLYEvent.h"
#include "kit/TLYNimbusAnalyticsBridge.h"
#include "kit/TLYTallyController.h"
#include "kit/TLYTimer.h"

namespace talvor::kit {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A parse failure records a non-fatal failure showing the text and returns a default JsonValue, so
// the calling test still runs to its own checks.
JsonValue document(const std::string& text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : JsonValue();
}

// A controller over a sandboxed host and caches, on a manual clock. No endpoint is set, so
// packaged files stay where the tests can read them.
class kitAnalyticsController : public ::testing::Test {
  protected:
    // The bundle plist carries an identifier and an API key with an empty Kits array. The manual
    // clock and no-jitter source are made shared here, before start() builds a controller that
    // reads them.
    void SetUp() override {
        sandbox_.install(
            test::plist("<key>CFBundleIdentifier</key><string>org.talvor.test</string>"
                        "<key>Trellis</key><dict><key>APIKey</key><string>k</string><key>Kits</"
                        "key><array/></dict>"));
        Clock::setShared(&clock_);
        RandomSource::setShared(&random_);
    }
    // The controller goes first so that it is gone before the shared clock and random source it
    // was built with are unset.
    void TearDown() override {
        controller_.reset();
        RandomSource::setShared(nullptr);
        Clock::setShared(nullptr);
    }
    TLYTallyController& start() {
        // No endpoint is passed, so packaged files stay in the folder. Waiting for idle lets
        // launch-time work (install and launch events, the first rotation) finish before the test
        // looks.
        controller_ = TLYTallyController::make(std::nullopt, root_, {&clock_, &random_, {}});
        idle();
        return *controller_;
    }
    // ASSERT_TRUE inside a helper returns only from the helper; the calling test records the fatal
    // failure but keeps running.
    void idle() { ASSERT_TRUE(controller_->waitUntilIdle()); }
    void settings(const std::string& text) {
        controller_->initializeSettingsIfNeededWithTrellisSettings(document(text));
        idle();
    }
    void custom(const std::string& name) {
        controller_->logEvent(std::make_shared<TLYCustomEvent>(name, std::nullopt));
        idle();
    }
    void post(const char* notification) {
        NotificationCenter::defaultCenter().post(notification);
        idle();
    }
    // The path comes from the controller's own static mapping, so it is the same folder the
    // controller writes to.
    fs::path events() const { return TLYTallyController::eventDirectoryForRootDirectory(root_); }
    std::vector<fs::path> packaged() const {
        return test::filesWithExtension(events(), "multipartmime");
    }
    std::vector<std::string> currentNames() const {
        return test::names(TLYEventLogFile::readRecords(controller_->currentLogURL()));
    }
    // The packaged files' record names, oldest first by the names they hold.
    std::vector<std::vector<std::string>> packagedNames() const {
        // Each entry pairs the milliseconds of the file's second record (the first after metadata,
        // or 0 when there is none) with its names, so the sort below orders by time and then by
        // names.
        std::vector<std::pair<std::uint64_t, std::vector<std::string>>> all;
        for (const auto& file : packaged()) {
            const auto records = test::packagedRecords(file);
            all.emplace_back(records.size() > 1 ? records[1].milliseconds : 0,
                             test::names(records));
        }
        std::sort(all.begin(), all.end());
        std::vector<std::vector<std::string>> out;
        for (auto& [time, list] : all) {
            out.push_back(std::move(list));
        }
        return out;
    }
    // Advancing one second between events gives each packaged file a distinct timestamp, which
    // packagedNames relies on for its order.
    void tick() { clock_.advance(1s); }

    test::KitSandbox sandbox_;
    test::ManualClock clock_;
    test::NoJitter random_;
    // This initializer reads sandbox_.dir, so sandbox_ must stay declared above root_.
    fs::path root_ = sandbox_.dir / "analytics";
    std::shared_ptr<TLYTallyController> controller_;
};

using Names = std::vector<std::string>;

// Before any settings arrive events are written and files rotated, but nothing is sent: the
// packaged file waits.
TEST_F(kitAnalyticsController, RecordsBeforeSettingsAndKeepsPackagesWhileInvalid) {
    start();
    // A first install packages the install event immediately, while app_launched starts the next
    // current file.
    EXPECT_EQ(packagedNames(), (std::vector<Names>{{"metadata", "app_installed"}}))
        << "the first install rotates at once";
    EXPECT_EQ(currentNames(), (Names{"metadata", "app_launched"}));
    custom("before settings");
    EXPECT_EQ(currentNames(), (Names{"metadata", "app_launched", "custom"}));
    // Nothing has been sent or compressed yet, so no .gz file is in the folder.
    EXPECT_TRUE(test::filesWithExtension(events(), "gz").empty());
}

TEST_F(kitAnalyticsController, RotatesOnTheEventThatFindsTheFileOverTheLimit) {
    start();
    // The check is made before writing: a file at, say, 580 bytes takes the next event without
    // rotating even if it grows to 640, and the event after that finds 640 > 600, appends its own
    // line and then rotates.
    settings(R"({"analytics":{"max_byte_size_per_file":600}})");
    const std::size_t before = packaged().size();
    std::uintmax_t size = fs::file_size(controller_->currentLogURL());
    // The loop stops at the first rotation, with 20 events as an upper bound, so at most one new
    // package can appear.
    for (int i = 0; i < 20 && packaged().size() == before; ++i) {
        const std::uintmax_t sizeBefore = size;
        tick();
        custom("grow");
        if (packaged().size() > before) {
            EXPECT_GT(sizeBefore, 600u) << "rotated although the file was within the limit";
            const auto last = packagedNames().back();
            EXPECT_EQ(last.back(), "custom") << "the event's own line is the file's last";
            // After a rotation the next current file is not created until another event is
            // written.
            EXPECT_FALSE(fs::exists(controller_->currentLogURL()));
        } else {
            EXPECT_LE(sizeBefore, 600u) << "not rotated although over the limit";
            size = fs::file_size(controller_->currentLogURL());
        }
    }
    EXPECT_EQ(packaged().size(), before + 1);
}

// A crash with earlier events in the current file starts a file of its own, headed by the
// previous execution's metadata.
TEST_F(kitAnalyticsController, CrashEventTwoRotations) {
    start();
    const auto firstSession = TLYEventLogFile::readRecords(controller_->currentLogURL());
    ASSERT_FALSE(firstSession.empty());
    // The controller is torn down and the events folder emptied, so the restart below is a plain
    // launch: no install package, only the launch in the current file.
    controller_.reset();
    fs::remove_all(events());
    sandbox_.install(
        test::plist("<key>CFBundleIdentifier</key><string>org.talvor.test</string>"
                    "<key>Trellis</key><dict><key>APIKey</key><string>k</string><key>Kits</"
                    "key><array/></dict>"));
    start();
    ASSERT_EQ(currentNames(), (Names{"metadata", "app_launched"}));
    // The crash finds app_launched in the current file, so that file is packaged first and the
    // crash gets a second file of its own.
    controller_->logCrashEvent(std::make_shared<TLYCrashEvent>(1'600'000'000.0, 0));
    idle();
    const auto files = packagedNames();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], (Names{"metadata", "app_launched"}));
    EXPECT_EQ(files[1], (Names{"metadata", "app_crashed"}));
    for (const auto& file : packaged()) {
        const auto records = test::packagedRecords(file);
        if (records.back().name == "app_crashed") {
            // The crash file's metadata line must equal the first session's metadata, not the
            // second's.
            EXPECT_EQ(records[0].json, firstSession[0].json)
                << "the crash file carries the crashed session's metadata";
        }
    }
    EXPECT_FALSE(fs::exists(controller_->currentLogURL()));
}

TEST_F(kitAnalyticsController, AnalyticsOffPurgesFolderAndRecordsNothing) {
    start();
    ASSERT_FALSE(packaged().empty());
    // Turning collection off deletes every file already in the events folder; later events and
    // notifications write nothing.
    settings(R"({"features":{"collect_analytics":false}})");
    EXPECT_TRUE(TLYFileUtils::allFilesInDirectory(events()).empty());
    custom("after");
    post("NSApplicationDidBecomeActiveNotification");
    EXPECT_TRUE(TLYFileUtils::allFilesInDirectory(events()).empty());
}

// The first valid settings hold: a later document with a flush interval makes no timer,
// and a nil one changes nothing.
TEST_F(kitAnalyticsController, FirstValidSettingsWinAndZeroIntervalHasNoTimer) {
    start();
    // A missing settings document leaves the settings invalid, so the next real document still
    // counts as the first.
    controller_->initializeSettingsIfNeededWithTrellisSettings(std::nullopt);
    idle();
    EXPECT_FALSE(controller_->settings().valid());
    settings(R"({"analytics":{"flush_interval_secs":0,"max_byte_size_per_file":10}})");
    EXPECT_FALSE(controller_->hasFlushTimer());
    // This second document is ignored: no timer is created and the payload size stays at the first
    // document's 10.
    settings(R"({"analytics":{"flush_interval_secs":60,"max_byte_size_per_file":99999}})");
    EXPECT_FALSE(controller_->hasFlushTimer());
    EXPECT_EQ(controller_->settings().maximumPayloadSize(), 10);
}

// The flush timer rotates a file that has grown past the limit without a further event, and
// leaves a smaller one alone.
TEST_F(kitAnalyticsController, FlushTimerRotatesOnlyOversize) {
    start();
    const std::size_t before = packaged().size();
    settings(R"({"analytics":{"flush_interval_secs":60,"max_byte_size_per_file":100000}})");
    ASSERT_TRUE(controller_->hasFlushTimer());
    // 61 seconds passes the 60-second interval once, firing the timer a single time.
    clock_.advance(61s);
    idle();
    EXPECT_EQ(packaged().size(), before) << "a small file is not flushed by the timer";
    EXPECT_EQ(currentNames(), (Names{"metadata", "app_launched"}));
}

TEST_F(kitAnalyticsController, FlushTimerRotatesAFileOverTheLimit) {
    start();
    const std::size_t before = packaged().size();
    settings(R"({"analytics":{"flush_interval_secs":60,"max_byte_size_per_file":10}})");
    // app_launched's file is already over 10 bytes: the timer alone rotates it.
    clock_.advance(61s);
    idle();
    EXPECT_EQ(packaged().size(), before + 1);
    EXPECT_EQ(packagedNames().back(), (Names{"metadata", "app_launched"}));
}

// Offline for a long run: every activation packages a file, and the folder keeps only the
// newest few.
TEST_F(kitAnalyticsController, RotationRespectsPendingLimit) {
    start();
    // Six notifications alternate between became-active (even i) and will-resign (odd i); the last
    // one, i = 5, produces app_became_inactive, which must head the newest of the three kept
    // files.
    settings(R"({"analytics":{"max_pending_send_file_count":3}})");
    for (int i = 0; i < 6; ++i) {
        tick();
        post(i % 2 ? "NSApplicationWillResignActiveNotification"
                   : "NSApplicationDidBecomeActiveNotification");
    }
    const auto files = packagedNames();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files.back(), (Names{"metadata", "app_became_inactive"})) << "the newest stay";
}

// Events handed over keep the program from ending until they are on disk.
TEST_F(kitAnalyticsController, QuitEventIsWrittenAndItsFileClosed) {
    start();
    post("NSApplicationWillTerminateNotification");
    // drain returns true once the quit event is written, and no termination hold is left behind.
    EXPECT_TRUE(controller_->drain(5s));
    EXPECT_EQ(TLYActivity::suddenTerminationDisabledCount(), 0);
    EXPECT_EQ(packagedNames().back(), (Names{"metadata", "app_launched", "app_terminated"}));
    // No .log file remains because the current file was closed and packaged on quit.
    EXPECT_TRUE(test::filesWithExtension(events(), "log").empty());
}

// From the hand-over until its line is on disk, an event keeps the program from ending; a
// quit waiting for that is let go once the line is written.
TEST_F(kitAnalyticsController, AnEventHandedOverHoldsTerminationUntilWritten) {
    start();
    const int before = TLYActivity::suddenTerminationDisabledCount();
    const int automaticBefore = TLYActivity::automaticTerminationDisabledCount();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The test relies on this blocking operation running ahead of the event below, so the event
    // cannot reach disk until the promise is set.
    controller_->eventQueue()->addOperation([released] { released.wait(); });
    controller_->logEvent(std::make_shared<TLYCustomEvent>("held", std::nullopt));
    // Both counts rise at hand-over, before the queue has written anything.
    EXPECT_EQ(TLYActivity::suddenTerminationDisabledCount(), before + 1);
    EXPECT_EQ(TLYActivity::automaticTerminationDisabledCount(), automaticBefore + 1);
    // While the event is held, waiting for termination times out and returns false.
    EXPECT_FALSE(TLYActivity::waitUntilTerminationAllowed(20ms));
    release.set_value();
    EXPECT_TRUE(TLYActivity::waitUntilTerminationAllowed(10s));
    idle();
    EXPECT_EQ(currentNames(), (Names{"metadata", "app_launched", "custom"}));
}

TEST(kitAnalyticsActivity, EndTwiceReenablesOnce) {
    const int sudden = TLYActivity::suddenTerminationDisabledCount();
    const int automatic = TLYActivity::automaticTerminationDisabledCount();
    // TerminationDisabled raises both the sudden and the automatic count, while
    // SuddenTerminationDisabled raises only the sudden one: here sudden goes up by 2 and automatic
    // by 1.
    auto a = TLYActivity::beginActivity("a", TLYActivityTerminationDisabled);
    auto b = TLYActivity::beginActivity("b", TLYActivitySuddenTerminationDisabled);
    EXPECT_EQ(TLYActivity::suddenTerminationDisabledCount(), sudden + 2);
    EXPECT_EQ(TLYActivity::automaticTerminationDisabledCount(), automatic + 1);
    a->end();
    // A second end() on the same activity has no further effect; each count drops only once.
    a->end();
    EXPECT_EQ(TLYActivity::suddenTerminationDisabledCount(), sudden + 1);
    EXPECT_EQ(TLYActivity::automaticTerminationDisabledCount(), automatic);
    // Activity b still holds sudden termination, so waiting still fails.
    EXPECT_FALSE(TLYActivity::waitUntilTerminationAllowed(10ms));
    b.reset();  // ending by going away
    EXPECT_EQ(TLYActivity::suddenTerminationDisabledCount(), sudden);
    EXPECT_TRUE(TLYActivity::waitUntilTerminationAllowed(10ms));
}

TEST(kitAnalyticsTimer, FiresEveryIntervalOnItsQueueUntilDestroyed) {
    test::ManualClock clock;
    auto queue = std::make_shared<OperationQueue>("timer");
    queue->setMaxConcurrentOperationCount(1);
    std::atomic<int> fired{0};
    auto timer = std::make_unique<TLYTimer>(
        600, queue, "flush", [&] { ++fired; }, &clock);
    EXPECT_DOUBLE_EQ(timer->tolerance(), 60.0);
    clock.advance(599s);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(fired.load(), 0);
    clock.advance(1s);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(fired.load(), 1);
    // 1200 more seconds pass two more interval boundaries (1200 s and 1800 s), taking the count
    // from 1 to 3.
    clock.advance(1200s);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(fired.load(), 3);
    // Destroying the timer cancels it: no further firings, and the clock holds no pending timer.
    timer.reset();
    clock.advance(6000s);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(fired.load(), 3);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// The host counts as an extension only with a well-formed extension entry; a mal-formed
// one is said in the log, whatever the analytics' debug mode.
TEST(kitAnalyticsHostApplication, ExtensionTable) {
    struct Case {
        const char* what;
        PlistDictionary info;
        bool extension;
        const char* logged;
    };
    // The two dictionaries differ only in the type of the point identifier: text in one, an
    // integer in the other.
    PlistDictionary point{{"NSExtensionPointIdentifier", PlistValue(std::string("com.x.widget"))}};
    PlistDictionary pointless{{"NSExtensionPointIdentifier", PlistValue(std::int64_t(3))}};
    const std::vector<Case> cases = {
        {"no entry", {}, false, nullptr},
        {"an entry of text",
         {{"NSExtension", PlistValue(std::string("widget"))}},
         false,
         "Error: NSExtension Info.plist entry is mal-formed widget"},
        {"a dictionary with a point", {{"NSExtension", PlistValue(point)}}, true, nullptr},
        {"a point that is not text",
         {{"NSExtension", PlistValue(pointless)}},
         false,
         "Error: NSExtensionPointIdentifier Info.plist entry is mal-formed"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        TLYApplication application(c.info);
        EXPECT_EQ(application.isExtension(), c.extension) << c.what;
        // The expected message only has to appear somewhere in the first captured log line.
        if (c.logged) {
            ASSERT_FALSE(log.lines().empty()) << c.what;
            EXPECT_NE(log.lines().front().find(c.logged), std::string::npos) << log.lines().front();
        } else {
            EXPECT_TRUE(log.lines().empty()) << c.what;
        }
    }
    TLYApplication identity({{"CFBundleIdentifier", PlistValue(std::string("org.x"))},
                             {"CFBundleShortVersionString", PlistValue(std::string("4.2"))}});
    EXPECT_EQ(identity.bundleIdentifier(), "org.x");
    EXPECT_EQ(identity.shortVersionString(), "4.2");
    // With no CFBundleVersion entry in the info, bundleVersion is empty rather than a default
    // string.
    EXPECT_EQ(identity.bundleVersion(), std::nullopt);
    EXPECT_FALSE(TLYUploader::supportsBackgroundRequests());
}

// The host library as the bridge sees it: every call recorded.
class RecordingHostAnalytics final : public TLYHostAnalytics {
  public:
    void logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                    const JsonObject& parameters) override {
        // Parameters are stored as serialized JSON, or as an empty string if serialization fails,
        // so whole calls compare as plain strings.
        calls.push_back({origin, name, json::serialize(JsonValue(parameters)).value_or("")});
    }
    struct Call {
        std::string origin, name, parameters;
        // Defaulted equality lets EXPECT_EQ compare whole vectors of calls.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
};

// gtest finds this overload to print a Call readably in failure messages.
void PrintTo(const RecordingHostAnalytics::Call& call, std::ostream* out) {
    *out << call.origin << " " << call.name << " " << call.parameters;
}

TEST(kitAnalyticsBridge, EdgeCaseTable) {
    const auto price = TLYDecimal::parse("1.99");
    struct Case {
        const char* what;
        std::shared_ptr<const TLYEvent> event;
        std::vector<RecordingHostAnalytics::Call> calls;
    };
    // Every call carries the origin "trl". A failed purchase keeps only the custom attributes; the
    // predefined item_id "i" wins over the custom "mine"; a level end produces two calls with the
    // same parameters; lifecycle events produce none.
    const std::vector<Case> cases = {
        {"failed purchase: only custom parameters",
         TLYPredefinedEvent::purchaseEventWithPrice(price, "EUR", false, "n", "t", "i",
                                                    TLYAttributes{{"c", 1}}),
         {{"trl", "failed_ecommerce_purchase", R"({"c":1})"}}},
        {"purchase in currency units, without success",
         TLYPredefinedEvent::purchaseEventWithPrice(price, "EUR", true, "n", "t", "i",
                                                    std::nullopt),
         {{"trl", "ecommerce_purchase",
           R"({"currency":"EUR","value":1.99,"item_category":"t","item_id":"i","item_name":"n"})"}}},
        {"add to cart: quantity 1 and value = price",
         TLYPredefinedEvent::addToCartEventWithPrice(price, "EUR", "n", "t", "i", std::nullopt),
         {{"trl", "add_to_cart",
           R"({"item_category":"t","item_id":"i","item_name":"n","price":1.99,"currency":"EUR","quantity":1,"value":1.99})"}}},
        {"level end: also post_score",
         TLYPredefinedEvent::levelEndEventWithLevelName("l", JsonValue(7), true, std::nullopt),
         {{"trl", "level_end", R"({"level_name":"l","score":7,"success":1})"},
          {"trl", "post_score", R"({"level_name":"l","score":7,"success":1})"}}},
        {"predefined parameters win over custom ones",
         TLYPredefinedEvent::contentViewEventWithName(
             "n", "t", "i", TLYAttributes{{"item_id", "mine"}, {"extra", "x"}}),
         {{"trl", "select_content",
           R"({"content_type":"t","item_id":"i","item_name":"n","extra":"x"})"}}},
        {"custom event names are sanitised",
         std::make_shared<TLYCustomEvent>("first_open", std::nullopt),
         {{"trl", "trellis_first_open", "{}"}}},
        {"lifecycle events are not handed on", TLYLifecycleEvent::appLaunchedEvent(), {}},
    };
    for (const auto& c : cases) {
        auto host = std::make_shared<RecordingHostAnalytics>();
        TLYNimbusAnalyticsBridge bridge(host);
        bridge.logEvent(*c.event);
        EXPECT_EQ(host->calls, c.calls) << c.what;
    }
}

TEST(kitAnalyticsBridge, SanitizeTable) {
    const std::string fifty(50, 'a');
    // Names such as first_open, na_test, nimbus_x and cloud_x gain a trellis_ prefix, while
    // ga_test does not. A leading digit or underscore also gains it. Runs of other characters
    // collapse to one underscore ("a -- b" gives "a_b"), non-ASCII letters are kept, and fifty a's
    // are cut to forty.
    const std::vector<std::pair<std::string, std::string>> events = {
        {"first_open", "trellis_first_open"},
        {"na_test", "trellis_na_test"},
        {"ga_test", "ga_test"},
        {"nimbus_x", "trellis_nimbus_x"},
        {"cloud_x", "trellis_cloud_x"},
        {"9lives", "trellis_9lives"},
        {"my event!", "my_event_"},
        {"a -- b", "a_b"},
        {"", "trellis_unnamed_event"},
        {"_lead", "trellis__lead"},
        {"été 2", "été_2"},
        {"Ωmega", "Ωmega"},
        {"名前", "名前"},
        {fifty, std::string(40, 'a')},
        {"x" + std::string(38, 'b') + "\xF0\x9F\x98\x80", "x" + std::string(38, 'b') + "_"},
    };
    for (const auto& [in, out] : events) {
        EXPECT_EQ(TLYNimbusAnalyticsBridge::sanitizeEventName(in), out) << in;
    }
    EXPECT_EQ(TLYNimbusAnalyticsBridge::sanitizeAttributeName(""), "trellis_unnamed_parameter");
    // A cut never splits a character: 39 units then a two-unit character gives 39 units.
    const std::string emoji = std::string(39, 'a') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(TLYNimbusAnalyticsBridge::sanitizeKeyName(emoji), std::string(39, 'a') + "_");
}

TEST(kitAnalyticsBridge, AbsentLibraryDoesNothing) {
    // Registration is static and is read when a bridge is constructed; the bridge made next sees
    // no library, and logging through it makes no call.
    TLYNimbusAnalyticsBridge::registerNimbusAnalytics(nullptr);
    TLYNimbusAnalyticsBridge bridge;
    EXPECT_FALSE(bridge.hasNimbusAnalytics());
    bridge.logEvent(TLYCustomEvent("x", std::nullopt));  // no library, no call, no crash
    auto host = std::make_shared<RecordingHostAnalytics>();
    TLYNimbusAnalyticsBridge::registerNimbusAnalytics(host);
    TLYNimbusAnalyticsBridge registered;
    registered.logEvent(TLYCustomEvent("x", std::nullopt));
    // The registration is cleared again so later tests do not inherit this host; only the one
    // registered bridge's event reached it.
    TLYNimbusAnalyticsBridge::registerNimbusAnalytics(nullptr);
    EXPECT_EQ(host->calls.size(), 1u);
}

}  // namespace
}  // namespace talvor::kit
