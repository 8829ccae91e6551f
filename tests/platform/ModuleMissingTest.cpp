// Without one of its modules the program still runs, with that feature off and one log line
// naming where the module was looked for. Its own program, so that the modules are looked for
// here first.
#include "platform/AudioFileWriter.h"
#include "platform/AudioInput.h"
#include "platform/LocationService.h"
#include "platform/LoopbackRedirectListener.h"
#include "platform/SoundPlayer.h"
#include "platform/SpeechSynthesizer.h"
#include "platform/VideoPlayer.h"
#include "platform/WebClient.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

using namespace talvor;
using namespace talvor::platform;

namespace {

// Each test points one module's variable at a file path in an empty temporary folder, so that the
// module cannot be found, and collects the log while the feature is used. The test then checks
// that every call falls back to an off result, such as null, false, a failure code, an empty list
// or a failed reply. It also checks that exactly one log line reports the missing module and
// contains the path it was looked for at. linesSaying counts the collected lines that contain a
// text, so a repeated report would make that count 2.
int linesSaying(const test::LogCapture& log, const char* text) {
    const QStringList lines = log.lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [text](const QString& line) {
        return line.contains(QLatin1String(text));
    }));
}

TEST(platformMediaModule, MissingLeavesSoundsVideosAndRecordingOffAndSaysSoOnce) {
    QTemporaryDir dir;
    // The folder is created but the file is never written, so the lookup fails on a path that is
    // known to the test.
    const QString missing = dir.filePath(QStringLiteral("no-such-module.so"));
    test::ScopedEnvVar place{"TALVOR_MEDIA_MODULE", missing};
    // The capture is made before any platform call, so a line logged on the first lookup falls
    // within it.
    test::LogCapture log;
    // The file exists and starts with "OggS", the marker that opens an Ogg stream, so a null sound
    // comes from the missing module and not from a missing file.
    const QString sound = dir.filePath(QStringLiteral("bell.ogg"));
    QFile file(sound);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("OggS");
    file.close();

    EXPECT_EQ(SoundSystem::shared().soundWithContentsOfFile(sound), nullptr);
    EXPECT_FALSE(SoundSystem::shared().defaultAlertOutputDeviceIdentifier());
    // A nonzero result is a failure here, as with the status filled in by openCapture below.
    EXPECT_NE(AudioInputSystem::shared().openComponent(), 0);
    EXPECT_FALSE(AudioInputSystem::shared().defaultInputDevice());
    int status = 0;
    EXPECT_EQ(AudioInputSystem::shared().openCapture(AudioInputDevice{}, &status), nullptr);
    EXPECT_NE(status, 0);
    // Without the module the writer offers only PCM WAV, so asking for an .m4a take at 48000 Hz
    // and one channel fails with ENOSYS.
    EXPECT_EQ(AudioFileWriter::availableFormat(), AudioFileFormat::PcmWav);
    status = 0;
    EXPECT_EQ(
        AudioFileWriter::createNew(dir.filePath(QStringLiteral("take.m4a")), 48000, 1, &status),
        nullptr);
    EXPECT_EQ(status, ENOSYS);

    QWidget window;
    // A player and its view are still made and placed in the window, so layout code needs no
    // special case.
    std::unique_ptr<VideoPlayer> video = VideoPlayer::create(&window);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(video->view(), nullptr);
    EXPECT_EQ(video->view()->parentWidget(), &window);
    // In the video's place, its poster rather than an empty box.
    QImage poster(QSize(40, 30), QImage::Format_RGB32);
    poster.fill(QColor(200, 30, 40));
    video->setPoster(poster);
    // With the view sized 40 by 30 to match the poster, the pixel at (20, 15) is near its centre.
    video->view()->resize(poster.size());
    video->playFromStart(QUrl::fromLocalFile(sound));
    EXPECT_FALSE(video->isPlaying());
    EXPECT_EQ(video->view()->grab().toImage().pixelColor(20, 15), QColor(200, 30, 40));

    // The count covers every sound, input, recording and video call above; on failure the whole
    // log is printed.
    EXPECT_EQ(linesSaying(log, "No media module"), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(missing)) << "the line names where it looked";
}

// Every text ends at once, not spoken, so that an alarm that speaks goes on to its end.
TEST(platformSpeechModule, MissingLeavesNoVoicesEndsEveryTextUnspokenAndSaysSoOnce) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-module.so"));
    test::ScopedEnvVar place{"TALVOR_SPEECH_MODULE", missing};
    test::LogCapture log;
    SpeechSynthesizer& speech = SpeechSynthesizer::shared();

    // Setting the volume comes before any speech, so it meets the missing module first.
    speech.setVolume(0.5);
    EXPECT_TRUE(speech.availableVoices().empty());
    EXPECT_TRUE(speech.defaultVoice().isEmpty());
    std::vector<bool> ends;
    // Both callbacks run inside speak, since ends is checked straight after the loop with no event
    // processing.
    for (int i = 0; i < 2; ++i) {
        speech.speak(QStringLiteral("It is noon"), QStringLiteral("en_US/kal"),
                     [&ends](bool spoken) { ends.push_back(spoken); });
    }
    EXPECT_EQ(ends, (std::vector<bool>{false, false}));
    EXPECT_FALSE(speech.isWaitingForEnd());
    speech.stopSpeaking();

    EXPECT_EQ(linesSaying(log, "No speech module"), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(missing)) << "the line names where it looked";
}

// As where Qt has no position source: never enabled, so the stored position stays in force;
// the one line is the module's.
TEST(platformPositionModule, MissingLeavesThePositionOffAndSaysSoOnce) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-module.so"));
    test::ScopedEnvVar place{"TALVOR_POSITION_MODULE", missing};
    test::LogCapture log;

    int calls = 0;
    // Every delegate callback adds to the same counter, so any update, error or authorization
    // change fails the check below.
    LocationService::Delegate delegate;
    delegate.didUpdateLocation = [&calls](double, double) { ++calls; };
    delegate.didFailWithError = [&calls](const QString&) { ++calls; };
    delegate.didChangeAuthorization = [&calls](LocationService::Authorization) { ++calls; };
    // A second service is created to show that it logs no second line.
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<LocationService> service = LocationService::create();
        ASSERT_NE(service, nullptr);
        EXPECT_FALSE(service->locationServicesEnabled());
        service->setDelegate(delegate);
        service->startUpdatingLocation();
        service->stopUpdatingLocation();
    }
    // One pass of the event loop, so that callbacks queued for later would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);

    EXPECT_EQ(linesSaying(log, "No position module"), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    // Qt's own "No position source" line is absent, leaving the module's line as the only report.
    EXPECT_EQ(linesSaying(log, "No position source"), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("the stored position is used")));
    EXPECT_TRUE(log.contains(missing)) << "the line names where it looked";
}

// Requests fail later, as requests do, and a sign-in's listener does not start: both say why,
// and the log says it once, at the first use, not when a client is made.
TEST(platformWebModule, MissingFailsRequestsAndListenersAndSaysSoOnce) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-module.so"));
    test::ScopedEnvVar place{"TALVOR_WEB_MODULE", missing};
    test::LogCapture log;

    std::vector<std::unique_ptr<WebClient>> clients;
    clients.push_back(makeWebClient());
    clients.push_back(makeWebClient());
    // Creating clients looks for nothing; the lookup and its line wait for the first request.
    EXPECT_EQ(linesSaying(log, "No web module"), 0) << "said before anything was asked";
    std::vector<WebReply> replies;
    WebRequest request;
    request.url = QUrl(QStringLiteral("https://example.org/feed.ics"));
    for (const std::unique_ptr<WebClient>& client : clients) {
        client->send(request, [&replies](const WebReply& reply) { replies.push_back(reply); });
    }
    // The third request is cancelled through a copy of its call, so only the first two answer.
    const WebCall cancelled = clients.front()->send(
        request, [&replies](const WebReply& reply) { replies.push_back(reply); });
    WebCall(cancelled).cancel();
    EXPECT_TRUE(replies.empty()) << "answered within the request";
    QElapsedTimer waited;
    waited.start();
    // This waits up to 10 seconds, in steps of at most 50 ms.
    while (replies.size() < 2 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // The extra event pass gives a stray answer to the cancelled call time to arrive, which would
    // make the count 3.
    QCoreApplication::processEvents();
    ASSERT_EQ(replies.size(), 2u);
    for (const WebReply& reply : replies) {
        EXPECT_EQ(reply.failure, WebReply::Failure::NoModule);
        EXPECT_EQ(reply.status, 0);
        EXPECT_TRUE(reply.error.contains(missing)) << reply.error.toStdString();
    }

    // Each of the two listeners fails to start on its own, and each error names the path.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        LoopbackRedirectListener listener;
        QString error;
        bool handled = false;
        EXPECT_FALSE(listener.start(
            [&handled](const QUrlQuery&, LoopbackRedirectListener::Answer) { handled = true; },
            &error));
        EXPECT_TRUE(error.contains(QLatin1String("the network module is missing")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(missing)) << error.toStdString();
        EXPECT_FALSE(listener.isListening());
        EXPECT_EQ(listener.port(), 0);
        EXPECT_FALSE(handled);
    }

    // Requests and listeners share the single line.
    EXPECT_EQ(linesSaying(log, "No web module"), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(missing)) << "the line names where it looked";
}

}  // namespace
