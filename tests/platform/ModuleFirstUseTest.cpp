// The speech and position modules, and the Qt libraries they bring, are opened at the first use
// of speech or of the position and not at start, each alone: light/dark by sunrise asks for the
// position at start, and must bring neither speech nor the media module (GStreamer) with it.
#include "platform/LocationService.h"
#include "platform/SpeechSynthesizer.h"
#include "platform/WebClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace talvor;
using namespace talvor::platform;

namespace {

const std::vector<const char*> kSpeech = {"talvor-speech.so", "libQt6TextToSpeech"};
const std::vector<const char*> kPosition = {"talvor-position.so", "libQt6Positioning"};
const std::vector<const char*> kMedia = {"talvor-media.so", "libQt6Multimedia", "libgstreamer"};
const std::vector<const char*> kWeb = {"talvor-web.so"};

QString mappedFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

void expectMapped(const std::vector<const char*>& libraries, bool mapped, const char* when) {
    const QString files = mappedFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const char* library : libraries) {
        EXPECT_EQ(files.contains(QLatin1String(library)), mapped)
            << library << (mapped ? " is not mapped " : " is mapped ") << when;
    }
}

TEST(platformModules, SpeechAndPositionAreOpenedAtTheirFirstUseEachAlone) {
    expectMapped(kSpeech, false, "at start");
    expectMapped(kPosition, false, "at start");
    expectMapped(kMedia, false, "at start");

    // With or without a source on this machine, asking is the position's first use.
    const std::unique_ptr<LocationService> position = LocationService::create();
    ASSERT_NE(position, nullptr);
    expectMapped(kPosition, true, "once the position is asked for");
    expectMapped(kSpeech, false, "once the position is asked for");
    expectMapped(kMedia, false, "once the position is asked for");

    // Settings that the chimes make before they speak are not yet a use.
    SpeechSynthesizer& speech = SpeechSynthesizer::shared();
    speech.setVolume(0.4);
    speech.stopSpeaking();
    expectMapped(kSpeech, false, "after a volume and a stop");

    speech.availableVoices();
    expectMapped(kSpeech, true, "once the voices are listed");
    // Qt's flite voice plays through Qt Multimedia's own audio output, not the media module.
    expectMapped({"talvor-media.so"}, false, "once the voices are listed");
}

// A client may be kept from the start; its first request opens the module.
TEST(platformModules, TheWebModuleIsOpenedAtTheFirstRequest) {
    const std::unique_ptr<WebClient> client = makeWebClient();
    expectMapped(kWeb, false, "once a client is made");

    bool answered = false;
    WebRequest request;
    request.url = QUrl(QStringLiteral("ftp://127.0.0.1/nothing"));
    client->send(request, [&answered](const WebReply&) { answered = true; });
    expectMapped(kWeb, true, "once a request is sent");
    QElapsedTimer waited;
    waited.start();
    while (!answered && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_TRUE(answered);
}

}  // namespace
