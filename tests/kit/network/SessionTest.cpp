/*
 * Tests the kit's URL session against a loopback TLS server. It covers how session headers merge
 * with a request's own, which queue completions and delegate callbacks run on, how live tasks are
 * found by description, and cancelling on invalidation. It also covers timeouts, large bodies
 * streamed to temporary files, reply size caps, which files an upload may send, and bounded
 * teardown while the transfer thread is blocked. Most tests start a task whose handler stores its
 * outcome in an Awaited, call resume, wait on the Awaited, then inspect both the outcome and what
 * the server recorded. The file ends by checking the mapping from curl result codes to platform
 * URL error codes and that background sessions are refused.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "../AnalyticsTestSupport.h"
#include "../LogCapture.h"
#include "../Watchdog.h"
#include "LoopbackTlsServer.h"
#include "NetworkTestSupport.h"
#include "kit/Operation.h"
#include "kit/network/NetworkKeys.h"
#include "kit/network/WRKURLSession.h"

namespace talvor::kit {
namespace {

using namespace std::chrono_literals;
using test::Awaited;
using test::LoopbackTlsServer;
using test::Outcome;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::TestPki;

class KitSessionTest : public ::testing::Test {
  protected:
    void SetUp() override { test::keepRequestsOnThisMachine(); }

    // Each test gets its own server presenting leaf A; tests change its replies with setScript.
    LoopbackTlsServer server{TestPki::shared().leafA};
};

// Returns the raw SHA-256 digest bytes rather than hex, so large bodies are compared by digest and
// a mismatch does not print megabytes.
std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

TEST_F(KitSessionTest, SessionHeadersAreAddedBesideTheRequestsOwn) {
    auto configuration = test::loopbackConfiguration();
    configuration.HTTPAdditionalHeaders.setValue("X-Session", "kit");
    configuration.HTTPAdditionalHeaders.setValue("X-Both", "session");
    auto session = WRKURLSession::sessionWithConfiguration(configuration);
    URLRequest request = test::requestFor(server.url("/headers"));
    // setValue takes the value first; the name is in lower case to show that the merge ignores
    // case.
    request.setValue("request", "x-both");
    request.setValue("mine", "X-Own");

    Awaited<Outcome> done;
    auto task = session->dataTaskWithRequest(
        request, [&](const std::string& data, const auto& response, const auto& error) {
            done.set({data, response, error});
        });
    // The merge happens when the task is made: originalRequest already shows the request's value
    // first, then the session's, joined with ", ".
    EXPECT_EQ(task->originalRequest().valueForHTTPHeaderField("X-Both"), "request, session");
    task->resume();
    const auto outcome = done.get();
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->error) << outcome->error->localizedDescription.value_or("");
    EXPECT_EQ(outcome->response->statusCode, 200);
    // The server receives the merged header, the session-only header and the request-only header.
    const RecordedRequest sent = server.requests().at(0);
    EXPECT_EQ(sent.header("X-Session"), "kit");
    EXPECT_EQ(sent.header("X-Both"), "request, session");
    EXPECT_EQ(sent.header("X-Own"), "mine");
}

TEST_F(KitSessionTest, CompletionsRunOnTheDelegateQueue) {
    // The first session is handed this queue; the second session makes its own, which runs one
    // operation at a time.
    auto given = std::make_shared<OperationQueue>("test delegate queue");
    auto delegate = std::make_shared<WRKURLSessionDelegate>();
    Awaited<bool> delegateOnQueue;
    Awaited<int> delegateStatus;
    delegate->didReceiveResponse = [&](const auto&, const HTTPURLResponse& response) {
        delegateStatus.set(static_cast<int>(response.statusCode));
    };
    delegate->didCompleteWithError = [&](const auto&, const auto&) {
        delegateOnQueue.set(OperationQueue::currentQueue() == given.get());
    };
    auto withQueue =
        WRKURLSession::sessionWithConfiguration(test::loopbackConfiguration(), delegate, given);
    auto withoutQueue = WRKURLSession::sessionWithConfiguration(test::loopbackConfiguration());
    ASSERT_NE(withoutQueue->delegateQueue(), nullptr);
    EXPECT_EQ(withoutQueue->delegateQueue()->maxConcurrentOperationCount(), 1);

    Awaited<bool> handlerOnGiven, handlerOnOwn;
    bool delegateToldOfHandlerTask = false;
    withQueue
        ->dataTaskWithRequest(test::requestFor(server.url("/a")),
                              [&](const auto&, const auto&, const auto&) {
                                  handlerOnGiven.set(OperationQueue::currentQueue() == given.get());
                              })
        ->resume();
    withoutQueue
        ->dataTaskWithRequest(test::requestFor(server.url("/b")),
                              [&](const auto&, const auto&, const auto&) {
                                  handlerOnOwn.set(OperationQueue::currentQueue() ==
                                                   withoutQueue->delegateQueue().get());
                              })
        ->resume();
    EXPECT_EQ(handlerOnGiven.get(), true);
    EXPECT_EQ(handlerOnOwn.get(), true);
    // A task with a completion handler does not also report to the delegate.
    delegateToldOfHandlerTask = delegateOnQueue.get(200ms).has_value();
    EXPECT_FALSE(delegateToldOfHandlerTask);

    // Without a handler, the task reports to the delegate instead, on the given queue, with status
    // 200.
    withQueue->dataTaskWithRequest(test::requestFor(server.url("/c")))->resume();
    EXPECT_EQ(delegateOnQueue.get(), true);
    EXPECT_EQ(delegateStatus.get(), 200);
    // Lets the given queue finish before the test's locals, which its callbacks capture by
    // reference, go out of scope.
    given->waitUntilAllOperationsAreFinished();
}

TEST_F(KitSessionTest, LiveTasksAreListedUntilCompletedAndALabelInUseIsSkipped) {
    // held() keeps each request open until release(), so the task stays live while it is looked
    // up.
    server.setScript([](const RecordedRequest&) { return test::held(); });
    auto session = WRKURLSession::sessionWithConfiguration(test::loopbackConfiguration());
    const std::string label = "prepared/report-1.multipart";
    std::atomic<int> completions = 0;
    // Starts a task only if none with this description is live, and returns whether it started
    // one.
    auto startUnlessRunning = [&] {
        if (session->taskWithDescription(label)) {
            return false;
        }
        auto task = session->dataTaskWithRequest(
            test::requestFor(server.url("/upload")),
            [&](const auto&, const auto&, const auto&) { ++completions; });
        task->setTaskDescription(label);
        task->resume();
        return true;
    };

    EXPECT_TRUE(startUnlessRunning());
    ASSERT_TRUE(server.waitForRequests(1));
    // The first task is still held, so its description is found and a second start is skipped.
    EXPECT_FALSE(startUnlessRunning());
    Awaited<std::size_t> listed;
    session->getTasksWithCompletionHandler(
        [&](const WRKURLSession::TaskLists& lists) { listed.set(lists.dataTasks.size()); });
    EXPECT_EQ(listed.get(), 1u);

    server.release();
    // The completion reaches the delegate queue only once the released reply arrives, so a single
    // wait can come too early.
    session->delegateQueue()->waitUntilAllOperationsAreFinished();
    // Up to 20 s: a sanitizer build on a busy machine; the loop ends at the completion.
    for (int i = 0; i < 2000 && completions == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        session->delegateQueue()->waitUntilAllOperationsAreFinished();
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(server.requestCount(), 1u);
    // A completed task drops out of both the description lookup and the task lists.
    EXPECT_EQ(session->taskWithDescription(label), nullptr);
    EXPECT_TRUE(session->tasks().dataTasks.empty());
}

TEST_F(KitSessionTest, InvalidateAndCancelStopsEveryRunningTask) {
    server.setScript([](const RecordedRequest&) { return test::held(); });
    auto delegate = std::make_shared<WRKURLSessionDelegate>();
    auto session = WRKURLSession::sessionWithConfiguration(test::loopbackConfiguration(), delegate);
    Awaited<Outcome> first, second;
    auto handlerFor = [](Awaited<Outcome>& into) {
        return [&into](const std::string& data, const auto& response, const auto& error) {
            into.set({data, response, error});
        };
    };
    session->dataTaskWithRequest(test::requestFor(server.url("/1")), handlerFor(first))->resume();
    session->dataTaskWithRequest(test::requestFor(server.url("/2")), handlerFor(second))->resume();
    ASSERT_TRUE(server.waitForRequests(2));

    // Each held task ends through its own handler with the cancelled code in the platform URL
    // domain.
    session->invalidateAndCancel();
    for (auto* outcome : {&first, &second}) {
        const auto result = outcome->get();
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->domain, keys::NSURLErrorDomain);
        EXPECT_EQ(result->error->code, keys::NSURLErrorCancelled);
    }
}

TEST_F(KitSessionTest, AServerThatNeverAnswersTimesOut) {
    test::SilentListener silent;
    auto session = WRKURLSession::sessionWithConfiguration(test::loopbackConfiguration());
    Awaited<Outcome> done;
    const auto started = std::chrono::steady_clock::now();
    session
        ->dataTaskWithRequest(
            test::requestFor(silent.url("/never"), 0.3),
            [&](const std::string& data, const auto& response, const auto& error) {
                done.set({data, response, error});
            })
        ->resume();
    const auto outcome = done.get();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code, keys::NSURLErrorTimedOut);
    // A timeout leaves no response.
    EXPECT_FALSE(outcome->response);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(KitSessionTest, A50MegabyteBodyIsStreamedToAFileDeletedAfterTheHandler) {
    constexpr std::size_t kSize = 50u * 1024 * 1024;
    server.setScript([](const RecordedRequest&) { return test::streamed(kSize); });
    // The expected body follows the same patternByte sequence the server streams. It is hashed and
    // then released, so 50 MB is not held during the transfer.
    std::string expected(kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i) {
        expected[i] = test::patternByte(i);
    }
    const std::string expectedDigest = sha256(expected);
    expected = {};

    auto session = WRKURLSession::sessionWithConfiguration(test::loopbackConfiguration());
    // Shared with the handler: a test that gave up waiting must not leave it writing into
    // the test's frame.
    struct Seen {
        Awaited<std::string> location;
        std::uintmax_t size = 0;
        std::string digest;
    };
    const auto seen = std::make_shared<Seen>();
    // Far past the session's cap for the kit's own replies.
    URLRequest request = test::requestFor(server.url("/big"));
    request.maximumResponseBytes = kSize;
    session
        ->downloadTaskWithRequest(
            request,
            [seen](const std::optional<std::string>& file, const auto& response,
                   const auto& error) {
                // The handler reads the file while it still exists, since it is removed once the
                // handler returns.
                EXPECT_FALSE(error);
                EXPECT_EQ(response ? response->statusCode : 0, 200);
                if (file) {
                    seen->size = std::filesystem::file_size(*file);
                    std::ifstream in(*file, std::ios::binary);
                    seen->digest = sha256(std::string(std::istreambuf_iterator<char>(in), {}));
                }
                // An empty string stands for no file, so the checks below fail instead of waiting
                // longer.
                seen->location.set(file.value_or(""));
            })
        ->resume();
    // 50 MB through the sanitizers on a busy two-core machine: minutes, not seconds.
    const auto file = seen->location.get(300s);
    ASSERT_TRUE(file);
    ASSERT_FALSE(file->empty());
    EXPECT_EQ(seen->size, kSize);
    EXPECT_TRUE(seen->digest == expectedDigest);
    // Waits for the delegate queue, so the deletion that follows the handler has happened before
    // the check.
    session->delegateQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(std::filesystem::exists(*file));
}

// A cap on the reply stops the transfer as soon as the body passes it, whatever length
// the server announces (a streamed reply announces none).
TEST_F(KitSessionTest, AReplyLongerThanTheRequestsCapStopsTheTransfer) {
    struct Case {
        std::size_t bodyBytes;
        std::uint64_t cap;
        bool download;
        bool fits;
    };
    // A body exactly at the cap passes and one byte over fails, for both download and data tasks.
    // The 8 MB body against a 1 MB cap is the same rule at a larger scale.
    const Case cases[] = {
        {4096, 4096, true, true},   {4097, 4096, true, false},         {4096, 4096, false, true},
        {4097, 4096, false, false}, {8u << 20, 1u << 20, true, false},
    };
    auto session = WRKURLSession::sessionWithConfiguration(test::loopbackConfiguration());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bodyBytes) + (c.download ? " download" : " data"));
        // The script captures c by reference; c lives through the whole iteration, including the
        // wait below.
        server.setScript([&c](const RecordedRequest&) { return test::streamed(c.bodyBytes); });
        URLRequest request = test::requestFor(server.url("/capped"));
        request.maximumResponseBytes = c.cap;
        Awaited<Outcome> done;
        std::optional<std::uintmax_t> fileSize;
        if (c.download) {
            session
                ->downloadTaskWithRequest(request,
                                          [&](const std::optional<std::string>& file,
                                              const auto& response, const auto& error) {
                                              if (file) {
                                                  fileSize = std::filesystem::file_size(*file);
                                              }
                                              done.set({"", response, error});
                                          })
                ->resume();
        } else {
            session
                ->dataTaskWithRequest(
                    request,
                    [&](const std::string& data, const auto& response, const auto& error) {
                        done.set({data, response, error});
                    })
                ->resume();
        }
        const auto outcome = done.get(60s);
        ASSERT_TRUE(outcome);
        if (c.fits) {
            EXPECT_FALSE(outcome->error);
            // A fitting reply arrives whole: the downloaded file or the data holds every byte.
            EXPECT_EQ(c.download ? fileSize.value_or(0) : outcome->data.size(), c.bodyBytes);
            continue;
        }
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->domain, keys::NSURLErrorDomain);
        EXPECT_EQ(outcome->error->code, keys::NSURLErrorDataLengthExceedsMaximum);
        EXPECT_FALSE(fileSize) << "a reply cut short is never handed on";
    }
}

TEST_F(KitSessionTest, AnUploadSendsTheFileItselfWithItsOwnLength) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("talvor-upload-" + std::to_string(::getpid()) + ".bin");
    // 3 MB plus 17 bytes, so the size is not a round number, filled with the pattern stepped by 7.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = test::patternByte(i * 7);
    }
    std::ofstream(file, std::ios::binary) << bytes;
    auto session = WRKURLSession::sessionWithConfiguration(test::loopbackConfiguration());
    URLRequest request = test::requestFor(server.url("/reports"));
    request.HTTPMethod = "POST";
    request.setValue("12", "Content-Length");  // a wrong length of the caller's is not sent
    request.setValue("application/octet-stream", "Content-Type");
    Awaited<Outcome> done;
    session
        ->uploadTaskWithRequest(
            request, file.string(),
            [&](const std::string& data, const auto& response, const auto& error) {
                done.set({data, response, error});
            })
        ->resume();
    const auto outcome = done.get();
    std::filesystem::remove(file);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(outcome->response ? outcome->response->statusCode : 0, 200);
    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    // The server receives the file's real size, not the caller's 12.
    EXPECT_EQ(sent.header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_EQ(sent.body.size(), bytes.size());
    EXPECT_TRUE(sha256(sent.body) == sha256(bytes));

    // The same through one blocking request, as an urgent report is sent.
    std::ofstream(file, std::ios::binary) << bytes;
    // The blocking call takes a configuration rather than a session, and the body file as its
    // third argument.
    const auto result =
        WRKURLSession::sendSynchronousRequest(request, test::loopbackConfiguration(), file);
    std::filesystem::remove(file);
    EXPECT_FALSE(result.error);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 200);
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests().at(1).body.size(), bytes.size());
}

// An upload sends only what the kit packaged: a regular file within the configuration's cap.
// A FIFO (which would hold the transfer thread for ever), a link to /dev/zero, a link to a
// regular file and a file over the cap are refused at once, unread and unsent, by a task
// and by a blocking request alike.
TEST_F(KitSessionTest, AnUploadSendsOnlyARegularFileWithinTheCap) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("talvor-upload-refusals-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // sized(n) returns a maker that writes n bytes of 'x' to the given path.
    const auto sized = [](std::size_t size) {
        return [size](const std::filesystem::path& path) {
            std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        };
    };
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        bool sent;
    };
    const Case cases[] = {
        {"a FIFO",
         [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         false},
        {"a link to /dev/zero",
         [](const std::filesystem::path& path) {
             ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
         },
         false},
        {"a link to a regular file",
         [&](const std::filesystem::path& path) {
             sized(10)(folder / "target");
             std::filesystem::create_symlink(folder / "target", path);
         },
         false},
        {"one byte over the cap", sized(1025), false},
        {"exactly the cap", sized(1024), true},
    };
    auto configuration = test::loopbackConfiguration();
    // With a 1024-byte cap, a file of exactly 1024 bytes is sent and one of 1025 is refused.
    configuration.maximumUploadBytes = 1024;
    auto session = WRKURLSession::sessionWithConfiguration(configuration);
    URLRequest request = test::requestFor(server.url("/reports"));
    request.HTTPMethod = "POST";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = folder / ("body" + std::to_string(++n));
        c.make(file);
        const std::size_t before = server.requestCount();
        // If the FIFO were opened and blocked, after 15 s the watchdog runs releaseFifoReader on
        // the file, so the test reports fired() instead of hanging.
        const test::Watchdog watchdog(c.what, 15s, [&] { test::releaseFifoReader(file); });
        const auto started = std::chrono::steady_clock::now();
        Awaited<Outcome> done;
        session
            ->uploadTaskWithRequest(
                request, file.string(),
                [&](const std::string& data, const auto& response, const auto& error) {
                    done.set({data, response, error});
                })
            ->resume();
        const auto outcome = done.get(10s);
        ASSERT_TRUE(outcome);
        // The blocking request gets the same file. For each refused case, both it and the task
        // must fail with an error whose description names the file's path.
        const auto result = WRKURLSession::sendSynchronousRequest(request, configuration, file);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_FALSE(watchdog.fired());
        for (const auto& error : {outcome->error, result.error}) {
            EXPECT_EQ(error.has_value(), !c.sent);
            if (error && !c.sent) {
                EXPECT_EQ(error->domain, keys::NSURLErrorDomain);
                const std::string said = error->localizedDescription.value_or("");
                EXPECT_NE(said.find(file.string()), std::string::npos) << said;
            }
        }
        // Counted from before this case, a sent file yields two requests, one from the task and
        // one from the blocking call.
        EXPECT_EQ(server.requestCount() - before, c.sent ? 2u : 0u);
    }
    std::filesystem::remove_all(folder);
}

// A session that goes while its transfer thread is held up (here by a trust decision that
// does not come) does not wait for it without end: it goes within a moment, says so once,
// and the thread, once let go, ends on its own.
TEST_F(KitSessionTest, ASessionGoesWithinABoundWhileItsThreadIsHeldUp) {
    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool letGo = false;
    };
    // Shared so that the challenge callback, still running on the transfer thread after the
    // session goes, keeps its state alive.
    const auto held = std::make_shared<Held>();
    const auto letGo = [held] {
        std::lock_guard lock(held->mutex);
        held->letGo = true;
        held->changed.notify_all();
    };
    auto delegate = std::make_shared<WRKURLSessionDelegate>();
    // Blocks the transfer thread inside the trust decision until letGo, after signalling the test
    // that it was asked.
    delegate->didReceiveChallenge = [held](const ServerTrust&) -> std::optional<bool> {
        std::unique_lock lock(held->mutex);
        held->asked = true;
        held->changed.notify_all();
        held->changed.wait(lock, [&] { return held->letGo; });
        return false;
    };
    // A weak reference used to observe when the freed thread finally drops the delegate.
    const std::weak_ptr<WRKURLSessionDelegate> delegateSeen = delegate;
    auto session =
        WRKURLSession::sessionWithConfiguration(test::loopbackConfiguration(), std::move(delegate));
    session->dataTaskWithRequest(test::requestFor(server.url("/held")))->resume();
    {
        std::unique_lock lock(held->mutex);
        // The session is reset only once the thread is known to be blocked in the callback.
        ASSERT_TRUE(held->changed.wait_for(lock, 10s, [&] { return held->asked; }));
    }
    test::LogCapture log;
    {
        // If the reset blocked for more than 15 s, the watchdog lets the thread go, so the test
        // fails instead of hanging.
        const test::Watchdog watchdog("a session whose thread is held up", 15s, letGo);
        const auto started = std::chrono::steady_clock::now();
        session.reset();
        // Bounded (300 ms), not for ever; the margin is for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_FALSE(watchdog.fired());
    }
    // Exactly one log line reports that the session went while its thread was held up.
    EXPECT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
    letGo();
    // The thread kept what it uses; it lets go of it as it ends.
    EXPECT_TRUE(test::eventually([&] { return delegateSeen.expired(); }, 10s));
}

TEST(KitUrlErrorMappingTest, CurlResultsBecomeThePlatformsCodes) {
    struct Case {
        int curl;
        std::int64_t code;
    };
    // The left-hand numbers are libcurl result codes; several distinct transfer failures map to
    // the same lost-connection code.
    const Case cases[] = {
        {6, keys::NSURLErrorCannotFindHost},               // could not resolve host
        {7, keys::NSURLErrorCannotConnectToHost},          // could not connect
        {28, keys::NSURLErrorTimedOut},                    // timed out
        {55, keys::NSURLErrorNetworkConnectionLost},       // send error
        {56, keys::NSURLErrorNetworkConnectionLost},       // receive error
        {52, keys::NSURLErrorNetworkConnectionLost},       // got nothing
        {18, keys::NSURLErrorNetworkConnectionLost},       // partial file
        {3, keys::NSURLErrorBadURL},                       // malformed URL
        {1, keys::NSURLErrorUnsupportedURL},               // unsupported protocol
        {47, keys::NSURLErrorHTTPTooManyRedirects},        // too many redirects
        {35, keys::NSURLErrorSecureConnectionFailed},      // TLS connect error
        {60, keys::NSURLErrorServerCertificateUntrusted},  // peer failed verification
        {42, keys::NSURLErrorCancelled},                   // aborted by callback
        {23, keys::NSURLErrorCannotWriteToFile},           // write error
        {2, keys::NSURLErrorUnknown},                      // failed init
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlErrorCodeForCurlCode(c.curl), c.code) << "curl " << c.curl;
    }
}

TEST(KitSessionConfigurationTest, BackgroundSessionsDoNotExistHere) {
    // No background configuration is made for this identifier, and no session can be made from a
    // missing configuration.
    EXPECT_FALSE(WRKURLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
        "com.quillon.wreckord.mac.crash.background-session"));
    EXPECT_EQ(WRKURLSession::sessionWithConfiguration(std::nullopt), nullptr);
}

}  // namespace
}  // namespace talvor::kit
