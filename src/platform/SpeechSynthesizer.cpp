/*
 * Gives the known CMU voices readable, translated names and their real gender, and provides the
 * process-wide synthesiser. ModuleSpeechSynthesizer opens the speech module on the first call that
 * needs an engine. The base class keeps at most one pending done callback: speak settles any
 * earlier one with false, and finishedSpeaking hands each result to it once.
 */
#include "SpeechSynthesizer.h"

#include "ProgramModule.h"
#include "SpeechEngine.h"

#include <QCoreApplication>

#include <utility>

namespace talvor::platform {
namespace {

struct KnownVoice {
    const char* id;
    const char* name;
    Voice::Gender gender;
};

// The names are only marked for translation here; displayName translates them under the same
// "Voices" context.
constexpr KnownVoice kKnownVoices[] = {
    {"awb", QT_TRANSLATE_NOOP("Voices", "Scottish English male"), Voice::Gender::Male},
    {"rms", QT_TRANSLATE_NOOP("Voices", "American English male"), Voice::Gender::Male},
    {"slt", QT_TRANSLATE_NOOP("Voices", "American English female"), Voice::Gender::Female},
    // The oldest of them: a plainer, more mechanical sound.
    {"kal", QT_TRANSLATE_NOOP("Voices", "American English male, basic"), Voice::Gender::Male},
    {"kal16", QT_TRANSLATE_NOOP("Voices", "American English male, basic (16 kHz)"),
     Voice::Gender::Male},
};

// Matched exactly against the voice's name, not its identifier, so "kal16" needs an entry of its
// own besides "kal".
const KnownVoice* knownVoice(const Voice& voice) {
    for (const KnownVoice& known : kKnownVoices) {
        if (voice.name == QLatin1String(known.id)) {
            return &known;
        }
    }
    return nullptr;
}

// The speech module's engine, opened at the first use of speech: setting the volume or
// stopping before then opens nothing.
class ModuleSpeechSynthesizer final : public SpeechSynthesizer {
  public:
    static ModuleSpeechSynthesizer& instance() {
        static ModuleSpeechSynthesizer real;
        return real;
    }

    std::vector<Voice> availableVoices() override {
        SpeechEngine* speech = engine();
        return speech == nullptr ? std::vector<Voice>() : speech->availableVoices();
    }

    QString defaultVoice() override {
        SpeechEngine* speech = engine();
        return speech == nullptr ? QString() : speech->defaultVoice();
    }

    void startSpeaking(const QString& text, const QString& voiceIdentifier) override {
        if (SpeechEngine* speech = engine()) {
            speech->startSpeaking(text, voiceIdentifier);
        } else {
            // Without an engine the text ends at once as not spoken, so a waiting done callback
            // still gets its answer.
            finishedSpeaking(false);
        }
    }

    void stopSpeaking() override {
        if (engine_ != nullptr) {
            engine_->stopSpeaking();
        }
        // The end is reported here because the engine reports none for a stop; with no engine,
        // this only settles a waiting callback with false.
        finishedSpeaking(false);
    }

    void setVolume(double volume) override {
        volume_ = volume;
        if (engine_ != nullptr) {
            engine_->setVolume(volume);
        }
    }

  private:
    // The module takes a plain function pointer, so its end report reaches this object through
    // instance().
    static void engineFinished(bool spoken) { instance().finishedSpeaking(spoken); }

    SpeechEngine* engine() {
        // Opened at most once: after a failed attempt engine_ stays null, and later calls return
        // null without trying again.
        if (!tried_) {
            tried_ = true;
            auto entry = reinterpret_cast<SpeechModuleEntry>(
                openModuleEntry(kSpeechModule, kSpeechModuleEntry,
                                QStringLiteral("voices and spoken hours are off")));
            engine_ = entry != nullptr ? entry(&logFromModule, &engineFinished) : nullptr;
            // volume_ stays -1 until setVolume is called, so a volume chosen before the module
            // opened is applied now; a negative one leaves the engine's own.
            if (engine_ != nullptr && volume_ >= 0) {
                engine_->setVolume(volume_);
            }
        }
        return engine_;
    }

    bool tried_ = false;
    double volume_ = -1;
    SpeechEngine* engine_ = nullptr;
};

SpeechSynthesizer* replacement = nullptr;

}  // namespace

QString displayName(const Voice& voice) {
    const KnownVoice* known = knownVoice(voice);
    return known != nullptr ? QCoreApplication::translate("Voices", known->name) : voice.name;
}

Voice::Gender displayGender(const Voice& voice) {
    const KnownVoice* known = knownVoice(voice);
    return known != nullptr ? known->gender : voice.gender;
}

SpeechSynthesizer::~SpeechSynthesizer() = default;

void SpeechSynthesizer::speak(const QString& text, const QString& voiceIdentifier,
                              std::function<void(bool spoken)> done) {
    // The earlier text is settled with false before the new callback is stored, so the old
    // callback never receives the new text's result.
    if (auto replaced = std::exchange(done_, {})) {
        replaced(false);
    }
    done_ = std::move(done);
    startSpeaking(text, voiceIdentifier);
}

// done_ is cleared before the call, so a callback that speak stores from within it is not wiped
// afterwards.
void SpeechSynthesizer::finishedSpeaking(bool spoken) {
    // The callback may start the next text.
    if (auto done = std::exchange(done_, {})) {
        done(spoken);
    }
}

SpeechSynthesizer& SpeechSynthesizer::shared() {
    if (replacement != nullptr) {
        return *replacement;
    }
    return ModuleSpeechSynthesizer::instance();
}

void SpeechSynthesizer::setShared(SpeechSynthesizer* synthesizer) {
    replacement = synthesizer;
}

}  // namespace talvor::platform
