// Roots pinned in the kit's configuration ("ServicePinnedCertificates", a PEM file) decide
// which servers get the kit's uploads: here the events and the settings exchange (the crash
// reports in the crash kit's tests). The default handling trusts both test roots, so a
// refusal is the pins' alone; nothing pinned is the default handling, as before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../AnalyticsTestSupport.h"
#include "../KitSandbox.h"
#include "../LogCapture.h"
#include "../ManualClock.h"
#include "../SettingsTestSupport.h"
#include "LoopbackTlsServer.h"
#include "NetworkTestSupport.h"
#include "kit/KitJson.h"
#include "kit/KitKeys.h"
#include "kit/TLYTallyController.h"
#include "kit/network/NetworkKeys.h"
#include "kit/network/TRLServiceTrust.h"
#include "kit/network/TRLSettingsOnboardingManager.h"

namespace talvor::kit {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::LoopbackTlsServer;
using test::RecordedRequest;
using test::TestIdentity;
using test::TestPki;

// A minimal bundle plist with an identifier, two versions, an API key and no kits; SetUp installs
// it into the sandbox.
const char kBundle[] =
    "<key>CFBundleIdentifier</key><string>org.talvor.test</string>"
    "<key>CFBundleShortVersionString</key><string>4.2</string>"
    "<key>CFBundleVersion</key><string>420</string>"
    "<key>Trellis</key><dict><key>APIKey</key><string>key-1</string>"
    "<key>Kits</key><array/></dict>";

// One combination of server and pins, shared by the events and settings tests: the leaf
// certificate the loopback server presents, the configured pin file, and whether exactly one
// request should arrive.
struct Case {
    const char* what;
    const TestIdentity* server;
    const char* pins;  // the pin file's name in the sandbox; none: nothing pinned
    bool sent;
};

// Built once, the four cases cover a matching root, a non-matching root, no pins at all, and a pin
// file holding no certificate, which must refuse even a server under A.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"root A pinned, a server under A", &TestPki::shared().leafA, "root-a.pem", true},
        {"root A pinned, a server under B", &TestPki::shared().leafB, "root-a.pem", false},
        {"nothing pinned, a server under B", &TestPki::shared().leafB, nullptr, true},
        {"a pin file without a certificate", &TestPki::shared().leafA, "none.pem", false},
    };
    return all;
}

class KitServicePinningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::keepRequestsOnThisMachine();
        sandbox.install(test::plist(kBundle));
        test::writeFile(sandbox.dir / "root-a.pem", TestPki::shared().rootAPEM);
        test::writeFile(sandbox.dir / "none.pem", "no certificate here\n");
        // both.pem holds both test roots and is what the roots member points to.
        test::writeFile(sandbox.dir / "both.pem",
                        TestPki::shared().rootAPEM + TestPki::shared().rootBPEM);
    }
    // Gives the pin file's full path in the sandbox, or nullopt, which ScopedEnv at each use takes
    // as leaving the variable unset.
    std::optional<std::string> pinFile(const Case& c) const {
        return c.pins != nullptr ? std::optional<std::string>((sandbox.dir / c.pins).string())
                                 : std::nullopt;
    }

    // Declared before roots because members initialize in declaration order, and roots'
    // initializer reads sandbox.dir.
    test::KitSandbox sandbox;
    test::ScopedEnv roots{"ServiceRootCertificates", (sandbox.dir / "both.pem").string()};
};

// The pin file is PEM text: its certificates in order, anything else skipped. One that
// holds none (or cannot be read) pins to nothing, said once for each such file.
TEST_F(KitServicePinningTest, ThePinFileIsReadAsPemCertificates) {
    const TestPki& pki = TestPki::shared();
    // Text around and between the PEM blocks is skipped and their order is kept, B first and then
    // A, compared as DER bytes.
    const auto certificates = TRLCertificatesFromPEM("a comment\n" + pki.rootBPEM + "\n" +
                                                     pki.rootAPEM + "\nmore words\n");
    ASSERT_EQ(certificates.size(), 2u);
    EXPECT_EQ(certificates[0].data(), pki.rootBDER);
    EXPECT_EQ(certificates[1].data(), pki.rootADER);
    EXPECT_TRUE(TRLCertificatesFromPEM("").empty());

    {
        test::ScopedEnv pins("ServicePinnedCertificates", std::nullopt);
        EXPECT_FALSE(TRLServicePinnedCertificates()) << "nothing configured, nothing pinned";
    }
    test::LogCapture logs;
    // none.pem is read twice but logged once, and a missing file counts the same as one without a
    // certificate. Both give a present but empty pin set, which the log describes as refusing
    // every server.
    for (const char* file : {"none.pem", "missing.pem", "none.pem"}) {
        test::ScopedEnv pins("ServicePinnedCertificates", (sandbox.dir / file).string());
        const auto pinned = TRLServicePinnedCertificates();
        ASSERT_TRUE(pinned) << file;
        EXPECT_TRUE(pinned->empty()) << file;
    }
    ASSERT_EQ(logs.lines().size(), 2u) << "none.pem and missing.pem, once each";
    for (const std::string& line : logs.lines()) {
        EXPECT_NE(line.find("every server is refused"), std::string::npos) << line;
    }
}

// A refusal is said once per server (its host name), by a pinner and its copies alike: every
// upload asks again. An accepted server is not said.
TEST_F(KitServicePinningTest, ARefusalIsLoggedOncePerServer) {
    const TestPki& pki = TestPki::shared();
    // Builds what a server offers for the trust decision: its host name and its chain as DER,
    // parsed from the identity's PEM chain.
    const auto server = [](const TestIdentity& identity, const std::string& host) {
        ServerTrust trust{host, {}};
        for (const TRLCertificate& certificate : TRLCertificatesFromPEM(identity.chainPEM)) {
            trust.chainDER.push_back(certificate.data());
        }
        return trust;
    };
    const TRLCertificatePinner pinner(TRLCertificatesFromPEM(pki.rootAPEM));
    // A copy must not log again a host the original already refused, as the third offer checks.
    const TRLCertificatePinner copy = pinner;
    struct Offer {
        const char* what;
        const TRLCertificatePinner* by;
        ServerTrust server;
        bool accepted;
    };
    // Six offers with two distinct refused hosts. The same certificate under a new name logs
    // again, an accepted server logs nothing, and repeats through the pinner or its copy stay
    // silent.
    const Offer offers[] = {
        {"a server under B", &pinner, server(pki.leafB, "127.0.0.1"), false},
        {"the same again", &pinner, server(pki.leafB, "127.0.0.1"), false},
        {"the same through a copy", &copy, server(pki.leafB, "127.0.0.1"), false},
        {"the same certificate under another name", &pinner, server(pki.leafB, "localhost"), false},
        {"a server under A", &pinner, server(pki.leafA, "127.0.0.1"), true},
        {"the other name once more", &copy, server(pki.leafB, "localhost"), false},
    };
    test::LogCapture logs;
    for (const Offer& o : offers) {
        EXPECT_EQ(o.by->handleChallenge(o.server), o.accepted) << o.what;
    }
    ASSERT_EQ(logs.lines().size(), 2u) << "127.0.0.1 and localhost, once each";
    EXPECT_NE(logs.lines()[0].find("Refused 127.0.0.1"), std::string::npos) << logs.lines()[0];
    EXPECT_NE(logs.lines()[1].find("Refused localhost"), std::string::npos) << logs.lines()[1];
    for (const std::string& line : logs.lines()) {
        EXPECT_NE(line.find("ServicePinnedCertificates"), std::string::npos) << line;
    }
}

TEST_F(KitServicePinningTest, EventsGoOnlyToAServerUnderAPinnedRoot) {
    test::ManualClock clock;
    test::NoJitter random;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        test::ScopedEnv pins("ServicePinnedCertificates", pinFile(c));
        LoopbackTlsServer server(*c.server,
                                 [](const RecordedRequest&) { return test::answer(200); });
        const fs::path root = sandbox.dir / "analytics" / c.what;
        // The controller gets the manual clock, a jitter-free random source and the session
        // configuration that applies the pins. Before any settings arrive it packages one events
        // file but sends nothing.
        auto controller = TLYTallyController::make(
            std::nullopt, root, {&clock, &random, TRLServiceSessionConfiguration()});
        ASSERT_TRUE(controller->waitUntilIdle());
        const auto events = TLYTallyController::eventDirectoryForRootDirectory(root);
        ASSERT_EQ(test::filesWithExtension(events, "multipartmime").size(), 1u);
        const auto document =
            json::parse(R"({"analytics":{"url":")" + server.url("/events") + R"("}})");
        ASSERT_TRUE(document);
        // Settings naming this case's server start the upload; drain then waits up to 20 seconds
        // for it to end.
        controller->initializeSettingsIfNeededWithTrellisSettings(*document);
        ASSERT_TRUE(controller->waitUntilIdle());
        ASSERT_TRUE(controller->drain(20s));
        EXPECT_EQ(server.requestCount(), c.sent ? 1u : 0u);
        EXPECT_EQ(clock.pendingTimers(), 0u) << "a refused server is not tried again";
        // A package that was not taken stays for a later run.
        EXPECT_EQ(test::filesWithExtension(events, "multipartmime").size(), c.sent ? 0u : 1u);
    }
}

TEST_F(KitServicePinningTest, SettingsComeOnlyFromAServerUnderAPinnedRoot) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        test::ScopedEnv pins("ServicePinnedCertificates", pinFile(c));
        LoopbackTlsServer server(*c.server, [](const RecordedRequest&) {
            return test::withBody(R"({"app":{"status":"activated"}})", "application/json");
        });
        test::ScopedEnv endpoint(keys::TRLSettingsEndpointKey, server.url(""));
        // Each case keeps its settings in its own folder, so settings.json there exists only if
        // this case's fetch was accepted.
        auto model = TRLApplicationIdentiferModel::make("install-1", {}, SDKVersion{2, 36, 0},
                                                        SDKVersion{3, 2, 0}, std::nullopt);
        const fs::path folder = sandbox.dir / "settings" / c.what;
        auto manager =
            TRLSettingsOnboardingManager::initWithApplicationIdentifierModel(model, folder);
        manager->beginSettingsAndOnboardingOperationsWithAPIKey("key-1",
                                                                {{"io.trellis.sdk.mac", "1.7.2"}});
        // Waits until the manager's networking ends, whether by a reply or by a refused
        // connection, before counting requests.
        ASSERT_TRUE(test::eventually([&] { return manager->networkingSessionFinished(); }));
        EXPECT_EQ(server.requestCount(), c.sent ? 1u : 0u);
        EXPECT_EQ(fs::exists(folder / "settings.json"), c.sent);
    }
}

}  // namespace
}  // namespace talvor::kit
