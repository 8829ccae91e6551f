#pragma once

#include "SpeechSynthesizer.h"

#include <QString>

#include <vector>

namespace talvor::platform {

// SpeechSynthesizer's engine on Qt TextToSpeech. It lives in a module of its own, loaded at
// the first use of speech: a start of the program does not load those libraries. Main thread
// only; the calls are SpeechSynthesizer's own.
class SpeechEngine {
  public:
    virtual ~SpeechEngine() = default;
    virtual std::vector<Voice> availableVoices() = 0;
    virtual QString defaultVoice() = 0;
    virtual void startSpeaking(const QString& text, const QString& voiceIdentifier) = 0;
    // Stops what is being spoken; no end is reported for it.
    virtual void stopSpeaking() = 0;
    virtual void setVolume(double volume) = 0;
};

// The module's one exported function: its engine, logging through `log`, calling `finished`
// when the text started last ends (true: spoken to the end; false: it could not be spoken).
inline constexpr char kSpeechModuleEntry[] = "talvor_speech_engine";
using SpeechModuleEntry = SpeechEngine* (*)(void (*log)(const QString& line),
                                            void (*finished)(bool spoken));

}  // namespace talvor::platform
