// Peak memory of each capped reply: every reader of a server's reply (the kit's data,
// upload and download tasks, the crash report's upload sent in the background and urgently,
// the IP-echo fetch's capped reading) against a loopback HTTPS server that answers without
// end in chunks, or announces a gigabyte, serving until the client hangs up. The peak is
// reset before each run where the kernel allows it (/proc/self/clear_refs), else run one
// benchmark per process (--benchmark_filter); the server lives in the same process and its
// buffers count too. A run whose reply never reached its reader, or was not refused there at
// the cap, measured nothing: it fails (an error and a non-zero exit).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "KeptRuns.h"
#include "LoopbackTlsServer.h"
#include "PeakMemory.h"
#include "crash/WRKNetworkClient.h"
#include "kit/network/NetworkKeys.h"
#include "kit/network/WRKURLSession.h"
#include "platform/WebClient.h"
#include "support/FloodServer.h"

namespace {

namespace fs = std::filesystem;
using talvor::bench::resetPeakRss;
using talvor::bench::statusMiB;
using talvor::kit::URLRequest;
using talvor::kit::WRKURLSession;
using talvor::kit::WRKURLSessionConfiguration;
using talvor::kit::test::LoopbackTlsServer;
using talvor::kit::test::RecordedRequest;
using talvor::kit::test::ScriptedResponse;
using talvor::kit::test::TestPki;

// The reply of argument 0: endless chunks, or a gigabyte announced.
ScriptedResponse reply(const benchmark::State& state) {
    if (state.range(0) == 0) {
        return talvor::kit::test::endless();
    }
    ScriptedResponse announced = talvor::kit::test::streamed(std::uint64_t{1} << 30);
    announced.contentType = "application/json";
    return announced;
}

// A small file to send, removed at the end.
class BodyFile {
  public:
    BodyFile() { std::ofstream(path, std::ios::binary) << "{\"events\":[]}"; }
    ~BodyFile() { fs::remove(path); }
    const fs::path path = fs::temp_directory_path() /
                          ("talvor-reply-caps-bench-" + std::to_string(::getpid()) + ".json");
};

// Runs `fetch` (which ends once its reply is done with, true when its reader refused it at
// the cap) once on a small reply, so that the libraries and TLS are set up, then on the
// benchmark's reply at `url`; reports the peak over the resident size before it, and what the
// server wrote meanwhile. `answered`: whether the server answered the benchmark's request.
template <typename Fetch>
void measureOn(benchmark::State& state, const std::string& warmUpUrl, const std::string& url,
               const std::function<std::uint64_t()>& written, const std::function<bool()>& answered,
               Fetch fetch) {
    fetch(warmUpUrl);
    resetPeakRss();
    const double start = statusMiB("VmRSS:");
    const std::uint64_t before = written();
    bool capped = true;
    for (auto _ : state) {
        capped = fetch(url) && capped;
    }
    const double peak = statusMiB("VmHWM:") - start;
    if (!answered()) {
        state.SkipWithError("the server was never asked for the reply");
        return;
    }
    if (!capped) {
        state.SkipWithError("the reader did not refuse the reply at its cap");
        return;
    }
    state.counters["peak_over_start_MiB"] = peak;
    state.counters["server_wrote_MiB"] =
        static_cast<double>(written() - before) / (1024.0 * 1024.0);
}

// The same against a loopback HTTPS server.
template <typename Fetch>
void measure(benchmark::State& state, Fetch fetch) {
    LoopbackTlsServer server(TestPki::shared().leafA);
    const ScriptedResponse answer = reply(state);
    server.setScript([answer](const RecordedRequest& request) {
        return request.path == "/warm-up" ? talvor::kit::test::withBody("{}", "application/json")
                                          : answer;
    });
    const auto answered = [&server] {
        const std::vector<RecordedRequest> requests = server.requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const RecordedRequest& r) { return r.path == "/reply"; });
    };
    measureOn(
        state, server.url("/warm-up"), server.url("/reply"),
        [&server] { return server.streamedBytesSent(); }, answered, fetch);
}

bool pastTheCap(const std::optional<talvor::kit::KitError>& error) {
    return error && error->code == talvor::keys::NSURLErrorDataLengthExceedsMaximum;
}

// The reader's word, or false when none came within the limit.
bool within(std::future<bool> word) {
    return word.wait_for(talvor::bench::kAnswerLimit) == std::future_status::ready && word.get();
}

WRKURLSessionConfiguration kitConfiguration() {
    auto configuration = WRKURLSessionConfiguration::defaultSessionConfiguration();
    configuration.defaultAnchorsPEM = TestPki::shared().rootAPEM;
    return configuration;
}

URLRequest requestFor(const std::string& url, const char* method) {
    URLRequest request;
    request.URL = url;
    request.HTTPMethod = method;
    request.timeoutInterval = 10.0;
    return request;
}

// The kit's three kinds of task (the onboarding's data task, the events' upload, the
// settings' download), without a cap of their own: the session's.
void BM_KitTask(benchmark::State& state) {
    const BodyFile body;
    const auto session = WRKURLSession::sessionWithConfiguration(kitConfiguration());
    measure(state, [&](const std::string& url) {
        // Kept by the task: an answer past the limit finds it.
        const auto done = std::make_shared<std::promise<bool>>();
        const auto finished = [done](const auto&, const auto&,
                                     const std::optional<talvor::kit::KitError>& error) {
            done->set_value(pastTheCap(error));
        };
        switch (state.range(1)) {
            case 0:
                session->dataTaskWithRequest(requestFor(url, "GET"), finished)->resume();
                break;
            case 1:
                session->uploadTaskWithRequest(requestFor(url, "POST"), body.path, finished)
                    ->resume();
                break;
            default:
                session->downloadTaskWithRequest(requestFor(url, "GET"), finished)->resume();
        }
        return within(done->get_future());
    });
}
BENCHMARK(BM_KitTask)
    ->ArgNames({"gigabyte", "task"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The crash report's upload through the crash kit's client: in the background (argument 1
// is 0) or urgent, one blocking request.
class Finished final : public talvor::crash::WRKNetworkClientDelegate {
  public:
    bool networkClientCanUseBackgroundSessions() override { return false; }
    void networkClientDidFinishUpload(const fs::path&,
                                      const std::optional<talvor::kit::KitError>& error) override {
        done.set_value(pastTheCap(error));
    }
    std::promise<bool> done;
};

void BM_CrashReportUpload(benchmark::State& state) {
    const fs::path root =
        fs::temp_directory_path() / ("talvor-reply-caps-bench-crash-" + std::to_string(::getpid()));
    talvor::crash::WRKFileManager files(root, "com.larkspindle.TalvorPro");
    files.prepareForNewLaunch();
    const fs::path report = files.preparedPath() / "bench.multipartmime";
    auto queue = std::make_shared<talvor::kit::OperationQueue>("reply-caps-bench");
    queue->setMaxConcurrentOperationCount(1);
    const bool urgent = state.range(1) == 1;
    measure(state, [&](const std::string& url) {
        // An acknowledged report is removed: the warm-up's is made again.
        std::ofstream(report, std::ios::binary) << "--bench--\r\n";
        Finished delegate;
        talvor::crash::WRKNetworkClientSeams seams;
        seams.debug = [] { return false; };
        seams.anchorsPEM = TestPki::shared().rootAPEM;
        talvor::crash::WRKNetworkClient client(queue, files, &delegate, seams);
        URLRequest request = requestFor(url, "POST");
        request.setValue("application/json", "Accept");
        client.startUploadRequest(request, report, urgent);
        // Only a success is told of an urgent upload: one refused keeps its report.
        const bool capped = urgent ? fs::exists(report) : within(delegate.done.get_future());
        queue->waitUntilAllOperationsAreFinished();
        return capped;
    });
    fs::remove_all(root);
}
BENCHMARK(BM_CrashReportUpload)
    ->ArgNames({"gigabyte", "urgent"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The IP-echo fetch's reading: a POST capped at 64 KiB through the web module, as the fetch
// does, asking for an uncompressed reply. Argument 1: 0, an https page (the test server); 1, the
// same letting the page compress, as the web module asks by default (the test server
// compresses what it can); 2, an http page on a raw socket that sends as fast as it can.
void BM_IpEchoReply(benchmark::State& state) {
    const std::unique_ptr<talvor::platform::WebClient> client = talvor::platform::makeWebClient();
    const auto fetchOnce = [&](const std::string& url) {
        talvor::platform::WebRequest request;
        request.verb = "POST";
        request.url = QUrl(QString::fromStdString(url));
        request.trustedCertificates = {QByteArray::fromStdString(TestPki::shared().rootAPEM)};
        request.idleTimeout = std::chrono::seconds(10);
        request.maxBytes = 64 * 1024;
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        if (state.range(1) != 1) {
            request.headers.emplace_back("Accept-Encoding", "identity");
        }
        QEventLoop loop;
        bool capped = false;
        client->send(request, [&](const talvor::platform::WebReply& reply) {
            benchmark::DoNotOptimize(reply.body.size());
            capped = reply.failure == talvor::platform::WebReply::Failure::TooLarge;
            loop.quit();
        });
        loop.exec();
        return capped;
    };
    if (state.range(1) != 2) {
        measure(state, fetchOnce);
        return;
    }
    const std::string type = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    talvor::test::FloodServer warmUp(type + "Content-Length: 2\r\n\r\n", false, false, 2);
    talvor::test::FloodServer flood(
        type + (state.range(0) == 0 ? "Transfer-Encoding: chunked\r\n\r\n"
                                    : "Content-Length: 1073741824\r\n\r\n"),
        state.range(0) == 0);
    const auto written = [&flood] {
        return static_cast<std::uint64_t>(flood.bodyBytesSentWhenDone());
    };
    measureOn(
        state, warmUp.url("/ExIP.php"), flood.url("/ExIP.php"), written,
        [&written] { return written() > 0; }, fetchOnce);
}
BENCHMARK(BM_IpEchoReply)
    ->ArgNames({"gigabyte", "page"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
        ::unsetenv(name);
    }
    talvor::bench::KeptRuns runs;
    return talvor::bench::runBenchmarks(argc, argv, runs);
}
