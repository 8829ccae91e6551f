// The speech module: SpeechEngine on Qt TextToSpeech (speech-dispatcher, else flite).
#include "platform/Log.h"
#include "platform/SpeechEngine.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QTextToSpeech>
#include <QVoice>

#include <algorithm>
#include <atomic>
#include <memory>

namespace talvor::platform {
namespace {

// Set by talvor_speech_engine; until then the sink is null and log lines are dropped.
std::atomic<void (*)(const QString&)> gLog{nullptr};

// Voices are named "locale/name": Qt gives a voice no identifier of its own, and the
// same name can exist in several locales.
QString voiceIdentifier(const QLocale& locale, const QVoice& voice) {
    // Locale "en_US" with voice "kal" gives "en_US/kal"; startSpeaking splits it again at the
    // first slash.
    return locale.name() + QLatin1Char('/') + voice.name();
}

Voice::Gender genderOf(QVoice::Gender gender) {
    switch (gender) {
        case QVoice::Male:
            return Voice::Gender::Male;
        case QVoice::Female:
            return Voice::Gender::Female;
        default:
            // Any other gender, including an unknown one, maps to Neuter.
            return Voice::Gender::Neuter;
    }
}

class QtSpeechEngine final : public SpeechEngine {
  public:
    explicit QtSpeechEngine(void (*finished)(bool spoken)) : finished_(finished) {}

    std::vector<Voice> availableVoices() override {
        std::vector<Voice> out;
        QTextToSpeech* tts = engine();
        if (tts == nullptr) {
            return out;
        }
        // Qt lists only the current locale's voices: walk every locale.
        const QLocale current = tts->locale();
        for (const QLocale& locale : tts->availableLocales()) {
            // Changing the locale changes the list of voices; the original locale is set back
            // afterwards.
            tts->setLocale(locale);
            for (const QVoice& voice : tts->availableVoices()) {
                out.push_back({voiceIdentifier(locale, voice), voice.name(),
                               genderOf(voice.gender()), QVoice::ageName(voice.age())});
            }
        }
        tts->setLocale(current);
        return out;
    }

    QString defaultVoice() override {
        QTextToSpeech* tts = engine();
        // Empty when no engine could be started.
        return tts == nullptr ? QString() : voiceIdentifier(tts->locale(), tts->voice());
    }

    void startSpeaking(const QString& text, const QString& voiceId) override {
        QTextToSpeech* tts = engine();
        if (tts == nullptr) {
            // Without an engine the callback fires at once with false, so the caller never waits
            // for speech.
            finished_(false);
            return;
        }
        // Cleared before stopping, so the state change caused by the stop does not report the
        // previous text as finished.
        speaking_ = false;
        tts->stop();
        const qsizetype slash = voiceId.indexOf(QLatin1Char('/'));
        // An identifier with no locale before the slash keeps the current voice. An unknown name
        // keeps whichever voice the new locale selects.
        if (slash > 0) {
            tts->setLocale(QLocale(voiceId.left(slash)));
            const QString name = voiceId.mid(slash + 1);
            for (const QVoice& voice : tts->availableVoices()) {
                if (voice.name() == name) {
                    tts->setVoice(voice);
                    break;
                }
            }
        }
        speaking_ = true;
        tts->say(text);
    }

    void stopSpeaking() override {
        if (QTextToSpeech* tts = engine()) {
            speaking_ = false;
            tts->stop();
        }
    }

    void setVolume(double volume) override {
        volume_ = volume;
        if (QTextToSpeech* tts = engine()) {
            // A negative value restores the engine's starting volume, and values above 1 are
            // clamped to 1. volume_ keeps the request for startEngine when the engine is not yet
            // running.
            tts->setVolume(volume < 0 ? defaultVolume_ : std::min(volume, 1.0));
        }
    }

  private:
    // Made on first use: connecting to the speech daemon is slow.
    QTextToSpeech* engine() {
        if (!tried_) {
            // Set before starting, so a failed start is never retried and later calls get null.
            tried_ = true;
            startEngine();
        }
        return tts_.data();
    }

    bool startEngine() {
        auto tts = std::make_unique<QTextToSpeech>();
        // The default engine is tried first; flite is used only when that one errors and flite is
        // listed.
        if (tts->state() == QTextToSpeech::Error &&
            QTextToSpeech::availableEngines().contains(QStringLiteral("flite"))) {
            tts = std::make_unique<QTextToSpeech>(QStringLiteral("flite"));
        }
        if (tts->state() == QTextToSpeech::Error) {
            log(QStringLiteral("No speech engine: voices and spoken hours are off"));
            return false;
        }
        // Owned by the application: it goes with it, not at the static destruction after.
        tts->setParent(QCoreApplication::instance());
        // tts_ is a QPointer, so it becomes null if the application deletes the engine, and
        // engine() then returns null.
        tts_ = tts.release();
        defaultVolume_ = tts_->volume();
        if (volume_ >= 0) {
            tts_->setVolume(std::min(volume_, 1.0));
        }
        QObject::connect(tts_.data(), &QTextToSpeech::stateChanged,
                         [this](QTextToSpeech::State state) {
                             // Finishes once per say: Ready reports true, and any other
                             // non-speaking state, such as Error, reports false.
                             if (speaking_ && state != QTextToSpeech::Speaking &&
                                 state != QTextToSpeech::Paused) {
                                 speaking_ = false;
                                 finished_(state == QTextToSpeech::Ready);
                             }
                         });
        return true;
    }

    void (*finished_)(bool spoken);
    bool tried_ = false;
    bool speaking_ = false;
    double volume_ = -1;
    double defaultVolume_ = 0.7;
    QPointer<QTextToSpeech> tts_;
};

}  // namespace

// The module's own: its sources log through the program's log.
void log(const QString& line) {
    if (auto sink = gLog.load()) {
        sink(line);
    }
}

}  // namespace talvor::platform

extern "C" talvor::platform::SpeechEngine* talvor_speech_engine(void (*log)(const QString& line),
                                                                void (*finished)(bool spoken)) {
    // The sink is replaced on every call, but the engine is made once, so only the first call's
    // `finished` callback is kept.
    talvor::platform::gLog.store(log);
    // Never destroyed: its engine goes with the application.
    static auto* engine = new talvor::platform::QtSpeechEngine(finished);
    return engine;
}
