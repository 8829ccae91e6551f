/*
 * Tests TRLNetworkClient's retries, cancellation, content-type check, missing endpoint and delay
 * arithmetic against a LoopbackTlsServer whose script sets each answer. The client is given a
 * ManualClock and a FixedRandom, so retry timers fire only when a test advances the clock, and the
 * jitter is fixed. Completion handlers report through into(), which stores each outcome in an
 * Awaited so a test can block for it and count its calls. Real-time waits stay bounded so a broken
 * client fails instead of hanging.
 */
#include <gtest/gtest.h>

#include <thread>

#include "../LogCapture.h"
#include "../ManualClock.h"
#include "LoopbackTlsServer.h"
#include "NetworkTestSupport.h"
#include "kit/network/NetworkKeys.h"
#include "kit/network/TRLNetworkClient.h"

namespace talvor::kit {
namespace {

using namespace std::chrono_literals;
using test::Awaited;
using test::LoopbackTlsServer;
using test::Outcome;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::TestPki;

class KitNetworkClientTest : public ::testing::Test {
  protected:
    void SetUp() override { test::keepRequestsOnThisMachine(); }

    std::unique_ptr<TRLNetworkClient> makeClient() {
        return TRLNetworkClient::initWithSessionConfiguration(
            test::loopbackConfiguration(), nullptr, std::nullopt,
            TRLNetworkClient::Seams{&clock, &random, [] { return false; }});
    }
    // Waits (in real time, bounded) until the client has set its retry timer.
    bool waitForRetryTimer() {
        for (int i = 0; i < 1000; ++i) {
            if (clock.pendingTimers() > 0) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    test::ManualClock clock;
    // The low and high clients below give 27 s and 33 s for a 30 s Retry-After, so jitter runs
    // from 0.9 to 1.1 and 0.5 gives exactly 1.
    test::FixedRandom random{0.5};  // a jitter of 1
    // Declared after the clock and random, so it is destroyed first; its destructor also releases
    // any held answer.
    LoopbackTlsServer server{TestPki::shared().leafA};
};

std::function<void(const std::string&, const std::optional<HTTPURLResponse>&,
                   const std::optional<KitError>&)>
into(Awaited<Outcome>& done) {
    // Captured by reference, so the Awaited must outlive every task that can still complete.
    return [&done](const std::string& data, const auto& response, const auto& error) {
        done.set({data, response, error});
    };
}

TEST_F(KitNetworkClientTest, RetryAfterThirtyIsWaitedOnTheClockBeforeTheNextAttempt) {
    server.setScript([this](const RecordedRequest&) {
        // The count includes the current request, so only the first request gets the 429.
        if (server.requestCount() == 1) {
            return test::answer(429, {{"Retry-After", "30"}});
        }
        // The JSON content type matches the Accept header set below; a mismatch would fail at
        // once, as a later test shows.
        return test::withBody("{}", "application/json");
    });
    auto client = makeClient();
    URLRequest request = test::requestFor(server.url("/settings"));
    request.setValue("application/json", "Accept");
    Awaited<Outcome> done;
    client->startDataTaskWithRequest(request, into(done));

    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(waitForRetryTimer());
    // With a jitter of 1 the delay is exactly 30 s, so 29 s must not trigger a retry and 31 s
    // must.
    clock.advance(29s);
    EXPECT_FALSE(server.waitForRequests(2, 100ms)) << "retried before the server's 30 s";
    clock.advance(2s);
    ASSERT_TRUE(server.waitForRequests(2));
    const auto outcome = done.get();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(outcome->data, "{}");
    EXPECT_EQ(done.calls(), 1);
}

TEST_F(KitNetworkClientTest, TheRetryLimitEndsInAReportedFailure) {
    server.setScript([](const RecordedRequest&) { return test::answer(503); });
    auto client = makeClient();
    Awaited<Outcome> done;
    const std::string url = server.url("/events");
    // The second argument sets the retry limit to 1.
    client->startDataTaskWithRequest(test::requestFor(url), 1, into(done));

    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(waitForRetryTimer());
    clock.advance(1900ms);
    EXPECT_FALSE(server.waitForRequests(2, 100ms));
    // Without a Retry-After the first delay is 2 s, so 1.9 s is too early and 2.1 s is past it.
    // The retry also gets 503, and with the limit reached no new timer is set.
    clock.advance(200ms);  // about 2 s without a Retry-After
    const auto outcome = done.get();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->domain, keys::TRLNetworkErrorDomain);
    EXPECT_EQ(outcome->error->code, keys::TRLNetworkErrorRetryLimit);
    EXPECT_EQ(outcome->error->userInfo.at("retryLimit"), "1");
    EXPECT_EQ(outcome->error->userInfo.at(keys::NSURLErrorFailingURLStringErrorKey), url);
    EXPECT_FALSE(outcome->response);
    EXPECT_EQ(server.requestCount(), 2u);  // a limit of 1: one attempt and one retry
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(KitNetworkClientTest, ACancelledRequestIsNotTriedAgain) {
    // Holding the answer keeps the request in flight, so the cancel reaches it mid-request.
    server.setScript([](const RecordedRequest&) { return test::held(); });
    auto client = makeClient();
    Awaited<Outcome> done;
    client->startDataTaskWithRequest(test::requestFor(server.url("/events")), into(done));
    ASSERT_TRUE(server.waitForRequests(1));
    client->invalidateAndCancel();
    const auto outcome = done.get();
    ASSERT_TRUE(outcome && outcome->error);
    EXPECT_EQ(outcome->error->domain, keys::NSURLErrorDomain);
    EXPECT_EQ(outcome->error->code, keys::NSURLErrorCancelled);
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_EQ(done.calls(), 1);
}

TEST_F(KitNetworkClientTest, AWrongContentTypeFailsAtOnce) {
    server.setScript([](const RecordedRequest&) { return test::withBody("<html/>", "text/html"); });
    auto client = makeClient();
    URLRequest request = test::requestFor(server.url("/settings"));
    request.setValue("application/json", "Accept");
    Awaited<Outcome> done;
    client->startDataTaskWithRequest(request, into(done));
    const auto outcome = done.get();
    ASSERT_TRUE(outcome && outcome->error);
    EXPECT_EQ(outcome->error->code, keys::TRLNetworkErrorFailed);
    // The failure happens at once despite the 200 status, because text/html does not match the
    // Accept header.
    EXPECT_EQ(outcome->error->userInfo.at("status_code"), "200");
    EXPECT_EQ(outcome->error->userInfo.at("content_type"), "text/html");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(KitNetworkClientTest, WithoutAnEndpointNothingIsSentAndThatIsSaidOnce) {
    test::LogCapture log;
    auto client = makeClient();
    Awaited<Outcome> first, second;
    client->startDataTaskWithRequest(test::requestFor(""), into(first));
    client->startDownloadTaskWithRequest(test::requestFor(""),
                                         [&](const auto&, const auto& response, const auto& error) {
                                             second.set({{}, response, error});
                                         });
    // Both the data task and the download task must fail with NoTask, while the log line appears
    // only once across the two calls.
    for (auto* outcome : {&first, &second}) {
        const auto result = outcome->get();
        ASSERT_TRUE(result && result->error);
        EXPECT_EQ(result->error->domain, keys::TRLNetworkErrorDomain);
        EXPECT_EQ(result->error->code, keys::TRLNetworkErrorNoTask);
    }
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("No service endpoint") != std::string::npos;
                            }),
              1);
    EXPECT_TRUE(client->session()->tasks().dataTasks.empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(KitNetworkClientTest, DelaysGrowWithTheCountAndStayWithinAnHour) {
    auto client = makeClient();
    auto withRetryAfter = [](std::string value) {
        HTTPURLResponse response;
        response.statusCode = 429;
        response.headers.setValue("Retry-After", std::move(value));
        return std::optional<HTTPURLResponse>(response);
    };
    struct Case {
        std::optional<HTTPURLResponse> response;
        std::uint64_t count;
        double expected;
    };
    // The rows expect doubling from 2 s without a usable Retry-After (2, 2, 4, 32 for counts 0, 1,
    // 2, 5). With 30 the expected delay is 30 to the power of the count (30, 900, then 27000
    // capped at 3600). Negative, non-numeric, NaN and 1 values fall back to the 2 s default; huge
    // and infinite values are capped at the hour.
    const Case cases[] = {
        {std::nullopt, 0, 2.0},
        {std::nullopt, 1, 2.0},
        {std::nullopt, 2, 4.0},
        {std::nullopt, 5, 32.0},
        {withRetryAfter("30"), 0, 30.0},
        {withRetryAfter("30"), 2, 900.0},
        {withRetryAfter("30"), 3, 3600.0},  // 27000 s, cut to the hour
        {withRetryAfter("-5"), 1, 2.0},
        {withRetryAfter("soon"), 1, 2.0},
        {withRetryAfter("1e300"), 1, 3600.0},
        {withRetryAfter("inf"), 4, 3600.0},
        {withRetryAfter("nan"), 1, 2.0},
        {withRetryAfter("1"), 1, 2.0},
    };
    for (const auto& c : cases) {
        // The tolerance is relative to the expected value. A failing row prints its Retry-After
        // value, or "none", and its count.
        EXPECT_NEAR(client->computeDelayForResponse(c.response, c.count), c.expected,
                    c.expected * 1e-6)
            << (c.response ? *c.response->valueForHTTPHeaderField("Retry-After") : "none")
            << " count " << c.count;
    }
    test::FixedRandom low(0.0), high(0.999999);
    auto lowClient = TRLNetworkClient::initWithSessionConfiguration(
        test::loopbackConfiguration(), nullptr, std::nullopt,
        TRLNetworkClient::Seams{&clock, &low, [] { return false; }});
    auto highClient = TRLNetworkClient::initWithSessionConfiguration(
        test::loopbackConfiguration(), nullptr, std::nullopt,
        TRLNetworkClient::Seams{&clock, &high, [] { return false; }});
    // 30 × 0.9 = 27 and 30 × 1.1 = 33. The high value is slightly below 1, so it lands just under
    // 33 and needs the wider tolerance.
    EXPECT_NEAR(lowClient->computeDelayForResponse(withRetryAfter("30"), 1), 27.0, 1e-4);
    EXPECT_NEAR(highClient->computeDelayForResponse(withRetryAfter("30"), 1), 33.0, 1e-3);
    // The expected value is 0.9 rounded to float precision, so the exact comparison requires the
    // jitter to come out as that float.
    EXPECT_DOUBLE_EQ(lowClient->generateRandomJitter(), static_cast<double>(0.9f));
}

}  // namespace
}  // namespace talvor::kit
