// A crash of the running program reaches the reports server once, at the next start, with
// its stacks named, and leaves no report behind.
#include "LoopbackTlsServer.h"
#include "RunningTalvor.h"
#include "TestPki.h"
#include "crash/support/MultipartBody.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>

namespace talvor {
namespace {

using test::RunningTalvor;
namespace net = kit::test;

// The program's home, with an API key, a reports endpoint and the roots that vouch for the
// loopback server.
class DeliverySandbox {
  public:
    // Writes both files first and only then sets the variables that point the program at them.
    // Nothing is asserted fatally here, since a constructor cannot use ASSERT; a failed open shows
    // as a failure while the test goes on.
    explicit DeliverySandbox(const std::string& endpoint) {
        const QString plist = sandbox_.root() + QStringLiteral("/Info.plist");
        QFile file(plist);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The APIKey value here is the one the upload must carry in its X-Wreckord-API-Key header.
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Trellis</key>
  <dict><key>APIKey</key><string>test-key</string><key>Kits</key><array/></dict>
</dict></plist>
)");
        file.close();
        const QString roots = sandbox_.root() + QStringLiteral("/roots.pem");
        QFile pem(roots);
        EXPECT_TRUE(pem.open(QIODevice::WriteOnly));
        // These roots are what the program checks the loopback server's certificate (leafA)
        // against, through ServiceRootCertificates below.
        pem.write(QByteArray::fromStdString(net::TestPki::shared().rootAPEM));
        pem.close();
        env_.push_back(std::make_unique<test::ScopedEnvVar>("TALVOR_INFO_PLIST", plist));
        // The server is on this machine: no proxy may carry the request elsewhere.
        for (const char* proxy :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            // Each proxy variable, in both cases, is given an empty value for the sandbox's
            // lifetime.
            env_.push_back(std::make_unique<test::ScopedEnvVar>(proxy, QString()));
        }
        env_.push_back(std::make_unique<test::ScopedEnvVar>("ServiceRootCertificates", roots));
        // The server's base URL; the program adds the reports path to it.
        env_.push_back(std::make_unique<test::ScopedEnvVar>("WreckordReportsEndpoint",
                                                            QString::fromStdString(endpoint)));
    }
    // One stage folder of the crash reports ("active", "prepared", "processing") in the sandboxed
    // cache.
    QDir folder(const char* name) const {
        return QDir(
            sandbox_.root() +
            QStringLiteral("/cache/talvor/com.wreckord.data/com.larkspindle.TalvorPro/v3/") +
            QLatin1String(name));
    }
    // The names in a stage folder, without "." and ".."; an empty list when the folder does not
    // exist.
    QStringList entries(const char* name) const {
        return folder(name).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

  private:
    // Declared before env_, so it is destroyed after it: the variables pointing into the sandbox
    // are restored before its folders go.
    test::XdgSandbox sandbox_;
    std::vector<std::unique_ptr<test::ScopedEnvVar>> env_;
};

TEST(appCrashDelivery, ACrashIsSentOnceSymbolicatedAtTheNextStartAndNothingStays) {
    // Answers every request with an empty JSON object, so each upload succeeds.
    net::LoopbackTlsServer server(net::TestPki::shared().leafA, [](const net::RecordedRequest&) {
        return net::withBody("{}", "application/json");
    });
    // Built after the server, whose URL it needs.
    DeliverySandbox sandbox(server.url(""));

    // The crashed run's folder name, which the upload must also give as its report_id.
    QString crashed;
    {
        // Scoped so this run's RunningTalvor is gone before the second start.
        RunningTalvor app(RunningTalvor::Offscreen, test::DriverAction{QStringLiteral("crash")});
        ASSERT_TRUE(app.waitForExit()) << app.log();
        ASSERT_TRUE(app.output().contains("crashing as asked")) << app.log();
        EXPECT_EQ(app.process().exitStatus(), QProcess::CrashExit) << app.log();
        // Exactly one run folder, the crashed one, is left after the first run.
        const QStringList runs = sandbox.entries("active");
        ASSERT_EQ(runs.size(), 1) << app.log();
        crashed = runs.front();
    }
    // Counted before any second start, so only the crashing process could have sent something.
    EXPECT_EQ(server.requestCount(), 0u) << "nothing is sent from the crashing process";

    // The same program file again: the report names the functions of the main executable as
    // the running one knows them.
    RunningTalvor app(RunningTalvor::Offscreen, test::DriverAction{QStringLiteral("nothing")});
    // Blocks until the one expected upload has arrived, or for up to 30 s.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30))) << app.log();
    // The upload's end removes the packaged file.
    QElapsedTimer waited;
    waited.start();
    while (!sandbox.entries("prepared").isEmpty() && waited.elapsed() < 10000) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(app.waitFor("The analytics hear of the crash of session " + crashed.toUtf8()))
        << app.log();
    QThread::msleep(500);
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit()) << app.log();

    // Taken after the quit, so a duplicate upload sent late would still be counted.
    const std::vector<net::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << app.log();
    const net::RecordedRequest& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/sdk-api/v1/platforms/mac/apps/com.larkspindle.TalvorPro/reports");
    EXPECT_EQ(request.header("X-Wreckord-API-Key"), "test-key");
    // Parts keyed by name; a repeated name would keep its last part. The pointers stay valid while
    // `requests` lives.
    std::map<std::string, const net::RecordedPart*> parts;
    for (const net::RecordedPart& part : request.parts) {
        parts[part.name] = &part;
    }
    ASSERT_TRUE(parts.count("report_id")) << app.log();
    EXPECT_EQ(parts["report_id"]->content, crashed.toStdString());
    ASSERT_TRUE(parts.count("signal.clsrecord")) << app.log();
    ASSERT_TRUE(parts.count("signal.clsrecord.symbolicated")) << app.log();
    const net::RecordedPart& named = *parts["signal.clsrecord.symbolicated"];
    EXPECT_EQ(named.contentType, "application/x-gzip");
    EXPECT_EQ(named.fileName, "signal.clsrecord.symbolicated.gz");
    // An empty optional when the content does not unpack as gzip.
    const std::optional<std::string> symbols = crash::test::gunzip(named.content);
    ASSERT_TRUE(symbols);
    // The crashing function, named as the program knows it.
    EXPECT_NE(symbols->find("crashFromTestAction"), std::string::npos) << *symbols;

    // After a delivered upload no stage keeps the report.
    EXPECT_EQ(sandbox.entries("processing"), QStringList()) << app.log();
    EXPECT_EQ(sandbox.entries("prepared"), QStringList()) << app.log();
    // Only the second run's own folder is left, and it had nothing to send.
    const QStringList active = sandbox.entries("active");
    ASSERT_EQ(active.size(), 1) << app.log();
    // The one folder left belongs to the second run, never the crashed one.
    EXPECT_NE(active.front(), crashed);
}

// Sharing switched off while the program crashed and on again by the next start: the crash
// is deleted there, never sent.
TEST(appCrashDelivery, ACrashWhileSharingWasOffIsDeletedNotSentOnceSharingIsOnAgain) {
    net::LoopbackTlsServer server(net::TestPki::shared().leafA, [](const net::RecordedRequest&) {
        return net::withBody("{}", "application/json");
    });
    DeliverySandbox sandbox(server.url(""));
    // An ASSERT inside this lambda ends only the lambda, not the test.
    const auto share = [](bool shared) {
        platform::PlistPreferenceStore settings = test::settingsFile();
        settings.setValue(QStringLiteral("ShareDataWithService"), shared);
        ASSERT_TRUE(test::synchronizeBesideARunningCopy(settings));
    };

    // Off while the crashing run writes its report.
    share(false);
    QString crashed;
    {
        RunningTalvor app(RunningTalvor::Offscreen, test::DriverAction{QStringLiteral("crash")});
        ASSERT_TRUE(app.waitForExit()) << app.log();
        ASSERT_TRUE(app.output().contains("crashing as asked")) << app.log();
        const QStringList runs = sandbox.entries("active");
        ASSERT_EQ(runs.size(), 1) << app.log();
        crashed = runs.front();
    }

    // On again before the next start, so only the record of the crashed run can keep the report
    // from being sent.
    share(true);
    RunningTalvor app(RunningTalvor::Offscreen, test::DriverAction{QStringLiteral("nothing")});
    // The log names the crashed run's report id as the one whose sharing was off.
    ASSERT_TRUE(app.waitFor("Sharing data with the service was off in the run of report '" +
                            crashed.toUtf8() + "'"))
        << app.log();
    EXPECT_FALSE(app.output().contains("The analytics hear of the crash")) << app.log();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit()) << app.log();

    // Nothing reached the server, and the crashed run's folder is gone from "active" as well as
    // from the later stages.
    EXPECT_EQ(server.requestCount(), 0u) << app.log();
    EXPECT_FALSE(sandbox.entries("active").contains(crashed)) << app.log();
    EXPECT_EQ(sandbox.entries("processing"), QStringList()) << app.log();
    EXPECT_EQ(sandbox.entries("prepared"), QStringList()) << app.log();
}

}  // namespace
}  // namespace talvor
