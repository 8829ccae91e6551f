#include "SpeechSynthesizer.h"

#include "ProgramModule.h"
#include "SpeechEngine.h"

#include <utility>

namespace talvor::platform {
namespace {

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
            finishedSpeaking(false);
        }
    }

    void stopSpeaking() override {
        if (engine_ != nullptr) {
            engine_->stopSpeaking();
        }
        finishedSpeaking(false);
    }

    void setVolume(double volume) override {
        volume_ = volume;
        if (engine_ != nullptr) {
            engine_->setVolume(volume);
        }
    }

  private:
    static void engineFinished(bool spoken) { instance().finishedSpeaking(spoken); }

    SpeechEngine* engine() {
        if (!tried_) {
            tried_ = true;
            auto entry = reinterpret_cast<SpeechModuleEntry>(
                openModuleEntry(kSpeechModule, kSpeechModuleEntry,
                                QStringLiteral("voices and spoken hours are off")));
            engine_ = entry != nullptr ? entry(&logFromModule, &engineFinished) : nullptr;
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

SpeechSynthesizer::~SpeechSynthesizer() = default;

void SpeechSynthesizer::speak(const QString& text, const QString& voiceIdentifier,
                              std::function<void(bool spoken)> done) {
    if (auto replaced = std::exchange(done_, {})) {
        replaced(false);
    }
    done_ = std::move(done);
    startSpeaking(text, voiceIdentifier);
}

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
