/*
 * Tests the kit's network response rules through the response handler's static methods. It covers
 * how an HTTP status is classified, which error and retry decision a completed response yields,
 * and whether a reply's content type fits what the request accepts. It also covers which transport
 * errors are retried and how headers, retry delays and cancel reasons are read. Responses come
 * from a small builder, and every completion decision goes through a helper that also checks the
 * handler calls back exactly once. The last two tests check URL building and escaping, and the
 * headers and timeouts of a network operation's default request.
 */
#include <gtest/gtest.h>

#include "../UserLocale.h"

#include "kit/network/NetworkKeys.h"
#include "kit/network/TRLNetworkOperation.h"
#include "kit/network/TRLNetworkResponseHandler.h"
#include "kit/network/TRLURLBuilder.h"

namespace talvor::kit {
namespace {

using Handler = TRLNetworkResponseHandler;

// Wraps a status and header fields into a present response, so each case can pass it where the
// handler expects an optional; fields go through setValue in the order given.
std::optional<HTTPURLResponse> response(long status,
                                        std::vector<std::pair<std::string, std::string>> fields) {
    HTTPURLResponse answer;
    answer.statusCode = status;
    for (auto& [name, value] : fields) {
        answer.headers.setValue(name, value);
    }
    return answer;
}

// The retry flag and optional error that one completion reported, as captured by decide.
struct Decision {
    bool retry = false;
    std::optional<KitError> error;
};

// Runs handleCompletedResponse with a default request and no transport error unless these are
// given, and keeps the callback's values. The EXPECT on the call count fails the test if the
// handler calls back never or more than once; in that case the returned Decision holds defaults or
// the last call's values.
Decision decide(const std::optional<HTTPURLResponse>& answer, const URLRequest& request = {},
                const std::optional<KitError>& error = std::nullopt) {
    Decision decision;
    int calls = 0;
    Handler::handleCompletedResponse(answer, request, error,
                                     [&](bool retry, const std::optional<KitError>& e) {
                                         decision = {retry, e};
                                         ++calls;
                                     });
    EXPECT_EQ(calls, 1);
    return decision;
}

TEST(KitResponseRulesTest, StatusesAreClassifiedAndFailuresCarryTheirDetails) {
    struct Case {
        long status;
        Handler::ResponseType type;
        bool retry;
        std::int64_t code;  // 0: no error
    };
    // Only 200, 201, 202, 204 and 304 count as success, so 203 and 302 fail with -4, like 100 or
    // 405. 408 and the 5xx range up to 599 retry with -1, while 600 falls back to a plain failure.
    // 420 and 429 are throttled and are also retried with -1.
    const Case cases[] = {
        {200, Handler::Success, false, 0},      {201, Handler::Success, false, 0},
        {202, Handler::Success, false, 0},      {204, Handler::Success, false, 0},
        {304, Handler::Success, false, 0},      {203, Handler::Failure, false, -4},
        {302, Handler::Failure, false, -4},     {100, Handler::Failure, false, -4},
        {405, Handler::Failure, false, -4},     {400, Handler::ClientError, false, -5},
        {401, Handler::ClientError, false, -5}, {403, Handler::ClientError, false, -5},
        {404, Handler::ClientError, false, -5}, {406, Handler::ClientError, false, -5},
        {410, Handler::ClientError, false, -5}, {411, Handler::ClientError, false, -5},
        {413, Handler::ClientError, false, -5}, {419, Handler::ClientError, false, -5},
        {422, Handler::ClientError, false, -5}, {431, Handler::ClientError, false, -5},
        {408, Handler::Retry, true, -1},        {500, Handler::Retry, true, -1},
        {503, Handler::Retry, true, -1},        {599, Handler::Retry, true, -1},
        {600, Handler::Failure, false, -4},     {420, Handler::Throttled, true, -1},
        {429, Handler::Throttled, true, -1},
    };
    for (const auto& c : cases) {
        // Every case carries the same request id and content type, so the error's details can be
        // checked against fixed strings.
        const auto answer =
            response(c.status, {{"X-Request-Id", "req-7"}, {"Content-Type", "application/json"}});
        // The classifier reports through a callback and passes back the status it read as well as
        // the class.
        Handler::clientResponseType(answer, [&](Handler::ResponseType type, long status) {
            EXPECT_EQ(type, c.type) << c.status;
            EXPECT_EQ(status, c.status);
        });
        const Decision decision = decide(answer);
        EXPECT_EQ(decision.retry, c.retry) << c.status;
        if (c.code == 0) {
            EXPECT_FALSE(decision.error) << c.status;
            continue;
        }
        ASSERT_TRUE(decision.error) << c.status;
        EXPECT_EQ(decision.error->domain, keys::TRLNetworkErrorDomain);
        EXPECT_EQ(decision.error->code, c.code) << c.status;
        // The status is stored as decimal text in userInfo; 404, for example, becomes "404".
        EXPECT_EQ(decision.error->userInfo.at("status_code"), std::to_string(c.status));
        EXPECT_EQ(decision.error->userInfo.at("request_id"), "req-7");
        EXPECT_EQ(decision.error->userInfo.at("content_type"), "application/json");
    }
    // No response at all: a failure with status 0 and empty details.
    Handler::clientResponseType(std::nullopt, [](Handler::ResponseType type, long status) {
        EXPECT_EQ(type, Handler::Failure);
        EXPECT_EQ(status, 0);
    });
    // With no response, the handler still calls back once. The error is a plain failure whose
    // status is "0" and whose request id is present but empty, since at() would throw on a missing
    // key.
    const Decision none = decide(std::nullopt);
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code, -4);
    EXPECT_EQ(none.error->userInfo.at("status_code"), "0");
    EXPECT_EQ(none.error->userInfo.at("request_id"), "");
}

TEST(KitResponseRulesTest, ContentTypeMustMatchWhatTheRequestAccepts) {
    struct Case {
        std::optional<std::string> accept, acceptCharset, contentType;
        bool matches;
    };
    // With no Accept header, any content type matches. Otherwise the media type compares without
    // regard to case, and with Accept-Charset the charset parameter must match as well, also
    // case-blind. These cases expect the form without a space after the semicolon to be refused. A
    // reply with no charset parameter passes, and so does any charset when the request names none.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "text/html", true},
        {"application/json", std::nullopt, std::nullopt, false},
        {"application/json", std::nullopt, "text/html", false},
        {"application/json", std::nullopt, "Application/JSON", true},
        {"application/json", "utf-8", "application/json; charset=UTF-8", true},
        {"application/json", "utf-8", "application/json; charset=latin1", false},
        {"application/json", "utf-8", "application/json;charset=utf-8", false},
        {"application/json", std::nullopt, "application/json; charset=latin1", true},
        {"application/json", "utf-8", "application/json", true},
    };
    for (const auto& c : cases) {
        URLRequest request;
        if (c.accept) {
            // setValue takes the value first and the header name second.
            request.setValue(*c.accept, "Accept");
        }
        if (c.acceptCharset) {
            request.setValue(*c.acceptCharset, "Accept-Charset");
        }
        // An unrelated header is always present, so a reply without Content-Type still has headers
        // and the match must look for that name itself.
        std::vector<std::pair<std::string, std::string>> fields = {{"X-Other", "1"}};
        if (c.contentType) {
            fields.emplace_back("Content-Type", *c.contentType);
        }
        EXPECT_EQ(Handler::contentTypeForResponse(response(200, fields), request), c.matches)
            << c.contentType.value_or("(none)");
        // A 200 reply whose content type does not fit is not retried but still yields an error, so
        // the completion path applies the same match as contentTypeForResponse.
        const Decision decision = decide(response(200, fields), request);
        EXPECT_FALSE(decision.retry);
        EXPECT_EQ(decision.error.has_value(), !c.matches);
    }
}

TEST(KitResponseRulesTest, TransportErrorsAreRetriedUnlessTheyCannotGetBetter) {
    struct Case {
        std::string domain;
        std::int64_t code;
        bool retry;
    };
    // The named timeout, lost-connection and host cases and the bare codes -1009, -1199 and -1207
    // in the platform URL domain are retried. Every other listed code in that domain is not, and
    // neither is any code from the download task domain or the kit's own domain, even -1001.
    const Case cases[] = {
        {keys::NSURLErrorDomain, keys::NSURLErrorTimedOut, true},
        {keys::NSURLErrorDomain, keys::NSURLErrorNetworkConnectionLost, true},
        {keys::NSURLErrorDomain, keys::NSURLErrorCannotConnectToHost, true},
        {keys::NSURLErrorDomain, keys::NSURLErrorCannotFindHost, true},
        {keys::NSURLErrorDomain, -1009, true},
        {keys::NSURLErrorDomain, -1199, true},
        {keys::NSURLErrorDomain, -1207, true},
        // Cancelled here on purpose: not retried.
        {keys::NSURLErrorDomain, keys::NSURLErrorCancelled, false},
        {keys::NSURLErrorDomain, -1022, false},
        {keys::NSURLErrorDomain, -1013, false},
        {keys::NSURLErrorDomain, -1012, false},
        {keys::NSURLErrorDomain, -1010, false},
        {keys::NSURLErrorDomain, -1007, false},
        {keys::NSURLErrorDomain, -1002, false},
        {keys::NSURLErrorDomain, -1000, false},
        {keys::NSURLErrorDomain, -995, false},
        {keys::NSURLErrorDomain, -1100, false},
        {keys::NSURLErrorDomain, -1101, false},
        {keys::NSURLErrorDomain, -1103, false},
        {keys::NSURLErrorDomain, -1200, false},
        {keys::NSURLErrorDomain, -1202, false},
        {keys::NSURLErrorDomain, -1206, false},
        {keys::WRKURLSessionDownloadTaskError, -1, false},
        {keys::TRLNetworkErrorDomain, -1001, false},
    };
    for (const auto& c : cases) {
        // An error with only its domain and code set; the remaining members are left default.
        const KitError error{c.domain, c.code, {}, {}, {}};
        EXPECT_EQ(Handler::retryableURLError(error), c.retry) << c.domain << " " << c.code;
        // A transport error overrides an otherwise successful 200. The decision hands back that
        // same error and retries exactly when retryableURLError says so.
        const Decision decision = decide(response(200, {}), {}, error);
        EXPECT_EQ(decision.retry, c.retry);
        EXPECT_EQ(decision.error, error);
    }
}

// Header names and numbers read the same under every user locale: under a Turkish one the
// C library's lower case of I is not i, under a German one its numbers have decimal commas.
TEST(KitResponseRulesTest, HeadersReadAlikeUnderEveryLocale) {
    // The same checks run first under the C locale and then under the two user locales, so any
    // locale-dependent case folding or number parsing shows up as a failure in the second run.
    const auto check = [](const char* locale) {
        SCOPED_TRACE(locale);
        // A lower-case x-request-id is found, so header names fold by ASCII rules alone.
        EXPECT_EQ(Handler::requestIdForResponse(response(500, {{"x-request-id", "r1"}})), "r1");
        // "2.5" must read as two and a half even where the numeric locale writes a decimal comma.
        EXPECT_DOUBLE_EQ(Handler::retryValueForResponse(response(429, {{"Retry-After", "2.5"}})),
                         2.5);
        HTTPHeaderFields fields;
        // setValue under a name that differs only in case replaces the earlier value. addValue
        // instead joins values with ", " under the first spelling, which leaves two entries in
        // all.
        fields.setValue("X-Wreckord-API-Key", "old");
        fields.setValue("x-wreckord-api-key", "new");
        fields.addValue("IF-NONE-MATCH", "a");
        fields.addValue("if-none-match", "b");
        EXPECT_EQ(fields.all().size(), 2u);
        EXPECT_EQ(fields.value("X-WRECKORD-API-KEY"), "new");
        EXPECT_EQ(fields.value("If-None-Match"), "a, b");
        // Only ASCII letters fold: a dotless i is not an I.
        EXPECT_FALSE(equalsIgnoringCase("\xC4\xB1", "I"));
    };
    check("C");
    // Each UserLocale asks for one locale category; installed() tells whether that locale exists
    // on this machine.
    const kit::test::UserLocale turkish(LC_CTYPE, kit::test::kTurkishLocale);
    const kit::test::UserLocale comma(LC_NUMERIC, kit::test::kCommaDecimalLocale);
    // The skip comes after the C-locale run, so that half is checked on every machine.
    if (!turkish.installed() || !comma.installed()) {
        GTEST_SKIP() << kit::test::kTurkishLocale << " or " << kit::test::kCommaDecimalLocale
                     << " is not installed";
    }
    check("Turkish letters, German numbers");
}

TEST(KitResponseRulesTest, HeadersAndCancelReasons) {
    // An absent header gives nullopt, and header names match regardless of case.
    EXPECT_EQ(Handler::headerForResponse(response(200, {}), "Retry-After"), std::nullopt);
    EXPECT_EQ(Handler::headerForResponse(response(200, {{"retry-after", "5"}}), "Retry-After"),
              "5");
    EXPECT_EQ(Handler::requestIdForResponse(response(200, {{"x-request-id", "r1"}})), "r1");
    // Retry-After is bounded: -5 becomes 2.0, an ordinary 45 passes through unchanged, and an
    // overflowing 9e99 is cut to kMaxRetryAfter.
    EXPECT_DOUBLE_EQ(Handler::retryValueForResponse(response(429, {{"Retry-After", "-5"}})), 2.0);
    EXPECT_DOUBLE_EQ(Handler::retryValueForResponse(response(429, {{"Retry-After", "45"}})), 45.0);
    EXPECT_DOUBLE_EQ(Handler::retryValueForResponse(response(429, {{"Retry-After", "9e99"}})),
                     Handler::kMaxRetryAfter);

    // A cancelled error without the reason key gives -1, and with the key its text is parsed, so
    // "2" becomes 2. A timed-out error gives -1 even when the key is set.
    KitError cancelled{keys::NSURLErrorDomain, keys::NSURLErrorCancelled, {}, {}, {}};
    EXPECT_EQ(Handler::cancelReasonFromURLError(cancelled), -1);
    cancelled.userInfo["NSURLErrorBackgroundTaskCancelledReasonKey"] = "2";
    EXPECT_EQ(Handler::cancelReasonFromURLError(cancelled), 2);
    KitError timedOut = cancelled;
    timedOut.code = keys::NSURLErrorTimedOut;
    EXPECT_EQ(Handler::cancelReasonFromURLError(timedOut), -1);
}

TEST(KitUrlBuilderTest, ComponentsAndQueryParameters) {
    // Path components and query parameters are appended in call order after the base as given.
    auto builder = TRLURLBuilder::URLWithBase("https://127.0.0.1:8443");
    builder.appendComponent("/spi/v2/platforms/linux/apps/");
    // '/' and '.' survive escaping, so the whole identifier and path appear unchanged in the URL.
    builder.escapeAndAppendComponent("com.larkspindle.TalvorPro/settings");
    // A nullopt value adds no parameter, so the count stays 0.
    builder.appendValue(std::nullopt, "skipped");
    EXPECT_EQ(builder.queryParams(), 0u);
    // Values are escaped as escapeString does: a space becomes %20 and a non-ASCII letter becomes
    // its UTF-8 bytes in percent form, while '&' and '=' inside a value are kept as they are.
    builder.appendValue("1.2 (34)", "build_version");
    builder.appendValue("a&b=c", "display");
    builder.appendValue("zoë", "name");
    EXPECT_EQ(builder.URLString(),
              "https://127.0.0.1:8443/spi/v2/platforms/linux/apps/"
              "com.larkspindle.TalvorPro/settings?build_version=1.2%20(34)&display=a&b=c"
              "&name=zo%C3%AB");
    EXPECT_EQ(builder.queryParams(), 3u);
    // URL() holds the same text as URLString() when the result is a valid URL; an empty base or
    // one containing spaces yields none, as the last two checks show.
    EXPECT_EQ(builder.URL(), builder.URLString());

    struct Case {
        std::string text, escaped;
    };
    // Letters, digits, '-', '_', '.', '~', '/', '?', '=' and '&' are left alone. Space, '%',
    // quotes, angle brackets, braces, square brackets, '|', '\', '^', '`' and each byte of a
    // multi-byte character are percent-encoded, and an empty string stays empty.
    const Case cases[] = {
        {"plain-text_1.2~", "plain-text_1.2~"},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"<tag>", "%3Ctag%3E"},
        {"\"q\"", "%22q%22"},
        {"x/y?z=1&w", "x/y?z=1&w"},
        {"{[|]}", "%7B%5B%7C%5D%7D"},
        {"\\^`", "%5C%5E%60"},
        {"é", "%C3%A9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TRLURLBuilder::escapeString(c.text), c.escaped) << c.text;
    }
    EXPECT_FALSE(TRLURLBuilder::URLWithBase("").URL());
    EXPECT_FALSE(TRLURLBuilder::URLWithBase("not a url").URL());
}

}  // namespace
}  // namespace talvor::kit

namespace talvor::kit {
namespace {

TEST(KitNetworkOperationTest, RequestsCarryTheKitsHeadersInOrder) {
    // A missing API key yields no operation.
    EXPECT_EQ(TRLNetworkOperation::initWithAPIKey(std::nullopt), nullptr);
    const auto operation = TRLNetworkOperation::initWithAPIKey("key-123");
    ASSERT_NE(operation, nullptr);
    const URLRequest request =
        operation->mutableRequestWithDefaultHTTPHeaderFieldsAndTimeoutForURL("https://x.invalid/");
    // The default request times out after 10 seconds unless the caller gives a timeout, as 3.5 is
    // below.
    EXPECT_DOUBLE_EQ(request.timeoutInterval, 10.0);
    EXPECT_DOUBLE_EQ(
        operation->mutableRequestWithDefaultHTTPHeadersForURL("https://x.invalid/", 3.5)
            .timeoutInterval,
        3.5);
    const std::string locale = TRLNetworkOperation::localeIdentifier();
    // The exact header list and its order: the locale identifier fills both language headers, and
    // the API key comes last.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"User-Agent", "io.trellis.sdk.mac/1.7.2 (66)"},
        {"Accept-Charset", "utf-8"},
        {"Accept-Language", locale},
        {"Content-Language", locale},
        {"X-Wreckord-Developer-Token", "3c9e0b7a51d24f86e0a9c3b7d15f28e4a6b0c9d2"},
        {"X-Wreckord-API-Client-Id", "io.trellis.sdk.mac"},
        {"X-Wreckord-API-Client-Display-Version", "1.7.2"},
        {"X-Wreckord-API-Client-Build-Version", "66"},
        {"X-Wreckord-API-Key", "key-123"},
    };
    EXPECT_EQ(request.headers.all(), expected);
    // The locale identifier is never empty and contains no '.', so no codeset suffix reaches the
    // headers.
    EXPECT_EQ(locale.find('.'), std::string::npos);
    EXPECT_FALSE(locale.empty());
}

}  // namespace
}  // namespace talvor::kit
