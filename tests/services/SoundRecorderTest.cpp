/*
 * Tests SoundRecorder against a FakeAudioInputSystem, so each step of setting up, starting and
 * stopping capture can be made to fail, and a whole recording can be made without a microphone. A
 * recorder is used in a fixed order: prepare(), then start(), then samples delivered through the
 * fake's capture path, then stop(). Each step returns an optional error carrying a message, a code
 * and whether the failing step was the output file's. After a recording, the path reported by
 * file() is decoded, and its channels, rate, length and loudness are checked.
 */
#include "DecodedSound.h"
#include "services/SoundRecorder.h"
#include "support/FakeAudioInput.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace talvor {
namespace {

using test::FakeAudioInputSystem;

// Builds the fake device with one channel by default, 48000 Hz and 480 frames per buffer; tests
// zero the rate or the buffer size to make the format or sample-size step fail.
platform::AudioInputDevice microphone(int channels = 1) {
    return {QStringLiteral("fake-mic"), QStringLiteral("Fake microphone"), channels, 48000.0, 480};
}

// Gives each test a temporary folder for output files and one shared fake input system.
class soundsRecorder : public ::testing::Test {
  protected:
    // Path of a file inside the temporary folder; the default name serves wherever the name
    // doesn't matter.
    QString output(const char* name = "note.m4a") const {
        return dir.path() + QLatin1Char('/') + QLatin1String(name);
    }
    QTemporaryDir dir;
    FakeAudioInputSystem inputs;
};

using servicesSoundsRecorder = soundsRecorder;

TEST_F(servicesSoundsRecorder, EachStepThatFailsSaysSoInItsOwnWords) {
    struct Case {
        const char* message;
        int code;
        std::function<void(FakeAudioInputSystem&)> arrange;
        const char* folder = nullptr;
    };
    // Each case sets one fault on a fresh fake and expects prepare() to return exactly that
    // message and code; only the last case fails on the output file, by pointing it into a folder
    // that does not exist.
    const Case cases[] = {
        {"Error opening component: -50", -50, [](auto& in) { in.componentStatus = -50; }},
        {"Failed to get default input device: -1", -1, [](auto& in) { in.device.reset(); }},
        {"Failed to set AU input device: -10851", -10851,
         [](auto& in) { in.selectStatus = -10851; }},
        {"Failed to get input device ASBD: -1", -1, [](auto& in) { in.device->sampleRate = 0; }},
        {"Failed to set input device ASBD: -3", -3, [](auto& in) { in.formatStatus = -3; }},
        {"Failed to get audio sample size: -1", -1, [](auto& in) { in.device->bufferFrames = 0; }},
        {"Failed to initialize AU: -4", -4, [](auto& in) { in.openStatus = -4; }},
        {"ExtAudioFileCreateNew failed: 2", 2, [](auto&) {}, "no/such/folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new fake for each case, so no case's fault carries into the next; the fixture's shared
        // fake is not used here.
        FakeAudioInputSystem in;
        in.device = microphone();
        c.arrange(in);
        const QString path =
            c.folder != nullptr ? dir.path() + "/" + c.folder + "/note.m4a" : output();
        SoundRecorder recorder(path, in);
        const auto err = recorder.prepare();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->domain, QLatin1String(c.message));
        EXPECT_EQ(err->code, c.code);
        // inFile tells a failure to create the output file apart from a failure to set up the
        // input.
        EXPECT_EQ(err->inFile, c.folder != nullptr) << "the file's step, not the input's";
    }
}

TEST_F(servicesSoundsRecorder, StartAndStopReportTheUnitsFailures) {
    inputs.device = microphone();
    {
        // Without prepare(), start and stop both report -1; the inner block destroys this recorder
        // before the next one is built on the same fake.
        SoundRecorder unprepared(output(), inputs);
        EXPECT_EQ(unprepared.start()->domain, "Failed to start AU: -1");
        EXPECT_EQ(unprepared.stop()->domain, "Failed to stop AU: -1");
    }
    // Set after a successful setup path, so prepare() still succeeds and only start and stop fail,
    // each passing its status into both the message and the code.
    inputs.startStatus = -66681;
    inputs.stopStatus = -66682;
    SoundRecorder recorder(output(), inputs);
    ASSERT_FALSE(recorder.prepare().has_value());
    const auto started = recorder.start();
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->domain, "Failed to start AU: -66681");
    EXPECT_EQ(started->code, -66681);
    EXPECT_EQ(recorder.stop()->domain, "Failed to stop AU: -66682");
}

// The whole path from the input callback to a finished file, without a microphone.
TEST_F(servicesSoundsRecorder, AMonoInputFillsBothChannelsOfTheFile) {
    // A mono device must give the file a right channel equal to its left (gain 1); a stereo device
    // delivering silence on the right must give a right channel near zero (gain 0).
    struct Case {
        int channels;
        double rightGain;  // of the right channel; a mono input copies the left
    };
    for (const Case& c : {Case{1, 1.0}, Case{2, 0.0}}) {
        SCOPED_TRACE(c.channels);
        inputs.device = microphone(c.channels);
        const QString path = output(c.channels == 1 ? "mono.m4a" : "stereo.m4a");
        QString written;
        {
            // The recorder lives in its own block, so it is destroyed after stop() and before the
            // file is decoded.
            SoundRecorder recorder(path, inputs);
            ASSERT_FALSE(recorder.prepare().has_value());
            ASSERT_FALSE(recorder.start().has_value());
            // Read after start(), because the written path can differ from the one asked for: a
            // .wav when AAC in M4A cannot be written, as the check below expects.
            written = recorder.file();
            // One second of 440 Hz in chunks larger than the device buffer.
            const int rate = 48000;
            // 1000 frames per delivery against the device's 480-frame buffer; 48 deliveries make
            // 48000 frames, one second.
            const int chunk = 1000;
            for (int start = 0; start < rate; start += chunk) {
                std::vector<float> samples;
                for (int i = start; i < start + chunk; ++i) {
                    // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354, the value the left
                    // channel is checked against.
                    const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / rate));
                    samples.push_back(v);
                    // Stereo samples are interleaved, left then right.
                    if (c.channels == 2) {
                        samples.push_back(static_cast<float>(c.rightGain) * v);
                    }
                }
                inputs.capture()->deliver(samples, c.channels);
            }
            ASSERT_FALSE(recorder.stop().has_value());
        }
        // The writer available decides the file type: with AAC in M4A the requested path is kept,
        // otherwise the name ends in .wav.
        if (platform::AudioFileWriter::availableFormat() ==
            platform::AudioFileWriter::Format::AacM4a) {
            EXPECT_EQ(written, path);
        } else {
            EXPECT_TRUE(written.endsWith(".wav"));
        }
        const auto sound = test::DecodedSound::read(written);
        ASSERT_TRUE(sound.ok) << sound.error.toStdString();
        ASSERT_EQ(sound.channels.size(), 2u);
        // The file is at 11025 Hz rather than the device's 48000, and has two channels for both
        // inputs.
        EXPECT_EQ(sound.sampleRate, 11025);
        EXPECT_NEAR(sound.seconds(), 1.0, 0.15);
        const double left = sound.rms(0);
        EXPECT_NEAR(left, 0.5 / std::sqrt(2.0), 0.08);
        EXPECT_NEAR(sound.rms(1), c.rightGain * left, 0.03);
    }
}

}  // namespace
}  // namespace talvor
