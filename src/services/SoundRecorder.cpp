/*
 * Drives one recording through prepare, start and stop, with release run again by the destructor.
 * prepare opens the input component, takes the default device and checks its format, opens the
 * capture, sizes the sample buffer once, creates the output file and sets its client format to the
 * device's rate in two channels. start hands the capture a callback into handleAudioInput, which
 * turns each batch of device frames into two interleaved channels and queues them for the file in
 * chunks. Every failure comes back as a SoundRecorderError; those of the file carry inFile.
 */
#include "SoundRecorder.h"

#include <algorithm>
#include <new>

namespace talvor {
namespace {

// Replaces every "%d" of the Latin-1 format with the code: ("Failed to start AU: %d", -1) gives
// "Failed to start AU: -1" with code -1.
SoundRecorderError error(const char* format, int code) {
    return {QString::fromLatin1(format).replace(QLatin1String("%d"), QString::number(code)), code};
}

// The same message, marked as a failure of the output file rather than of the input.
SoundRecorderError fileError(const char* format, int code) {
    SoundRecorderError e = error(format, code);
    e.inFile = true;
    return e;
}

}  // namespace

SoundRecorder::SoundRecorder(const QString& outputFile, platform::AudioInputSystem& inputs)
    : outputFile_(outputFile), inputs_(inputs) {}

SoundRecorder::~SoundRecorder() {
    release();
}

// Once the writer exists its own path is returned; before prepare gets that far, the path asked
// for.
QString SoundRecorder::file() const {
    return fOutputAudioFile_ ? fOutputAudioFile_->path() : outputFile_;
}

// Each step needs the ones before it and the first failure returns at once; what was opened by
// then stays in the members until release or the destructor frees it.
std::optional<SoundRecorderError> SoundRecorder::prepare() {
    if (const int status = inputs_.openComponent(); status != 0) {
        return error("Error opening component: %d", status);
    }
    fInputDevice_ = inputs_.defaultInputDevice();
    if (!fInputDevice_) {
        // Steps that report no status of their own give -1 as the code.
        return error("Failed to get default input device: %d", -1);
    }
    if (const int status = inputs_.selectDevice(*fInputDevice_); status != 0) {
        return error("Failed to set AU input device: %d", status);
    }
    // The negated comparison also turns away a rate that is NaN, not only zero or less.
    if (fInputDevice_->channelCount <= 0 || !(fInputDevice_->sampleRate > 0)) {
        return error("Failed to get input device ASBD: %d", -1);
    }
    fDeviceChannels_ = fInputDevice_->channelCount;
    fSampleRate_ = fInputDevice_->sampleRate;
    // Two channels are written; more than two keep the first two.
    fAudioChannels_ = kFileChannels;
    if (const int status = inputs_.checkCaptureFormat(*fInputDevice_); status != 0) {
        return error("Failed to set input device ASBD: %d", status);
    }
    // The device's frames per buffer; handleAudioInput also writes in chunks of this many frames.
    fAudioSamples_ = fInputDevice_->bufferFrames;
    if (fAudioSamples_ <= 0) {
        return error("Failed to get audio sample size: %d", -1);
    }
    int status = 0;
    fAudioUnit_ = inputs_.openCapture(*fInputDevice_, &status);
    if (!fAudioUnit_) {
        return error("Failed to initialize AU: %d", status);
    }
    try {
        // Two floats per frame, since fAudioChannels_ is two: 512 frames give 1024 floats.
        fAudioBuffer_.assign(
            static_cast<std::size_t>(fAudioSamples_) * static_cast<std::size_t>(fAudioChannels_),
            0.0f);
    } catch (const std::bad_alloc&) {
        return error("Failed to allocate buffers: %d", 0);
    }
    fOutputAudioFile_ =
        platform::AudioFileWriter::createNew(outputFile_, kFileSampleRate, kFileChannels, &status);
    if (!fOutputAudioFile_) {
        return fileError("ExtAudioFileCreateNew failed: %d", status);
    }
    // The client format is the device's rate, while the file was created at kFileSampleRate, so
    // the writer receives samples at the device rate.
    if (status = fOutputAudioFile_->setClientFormat(fSampleRate_, fAudioChannels_); status != 0) {
        return fileError("ExtAudioFileSetProperty failed: %d", status);
    }
    // A write of zero frames with no data; a failing writer is reported here, before start.
    if (status = fOutputAudioFile_->writeAsync(nullptr, 0); status != 0) {
        return fileError("ExtAudioFileWriteAsync failed: %d", status);
    }
    return std::nullopt;
}

std::optional<SoundRecorderError> SoundRecorder::start() {
    if (!fAudioUnit_) {
        return error("Failed to start AU: %d", -1);
    }
    // The callback captures this, so the capture must stop before the recorder goes; release, run
    // by the destructor, stops it first.
    const int status = fAudioUnit_->start(
        [this](const float* samples, qint64 frames) { handleAudioInput(samples, frames); });
    if (status != 0) {
        return error("Failed to start AU: %d", status);
    }
    return std::nullopt;
}

std::optional<SoundRecorderError> SoundRecorder::stop() {
    if (!fAudioUnit_) {
        return error("Failed to stop AU: %d", -1);
    }
    // Only the capture stops; the file stays open until release.
    if (const int status = fAudioUnit_->stop(); status != 0) {
        return error("Failed to stop AU: %d", status);
    }
    return std::nullopt;
}

// The capture is stopped and dropped before the file is disposed, so no callback writes into a
// disposed file.
void SoundRecorder::release() {
    if (fAudioUnit_) {
        fAudioUnit_->stop();
        fAudioUnit_.reset();
    }
    if (fOutputAudioFile_) {
        fOutputAudioFile_->dispose();
    }
}

// Returns -1 until prepare has made the file and the buffer. With 1200 frames and a capacity of
// 512 the loop writes 512, 512 and 176; the first nonzero write status ends it, leaving the rest
// unwritten.
int SoundRecorder::handleAudioInput(const float* samples, qint64 frameCount) {
    if (!fOutputAudioFile_ || fAudioBuffer_.empty()) {
        return -1;
    }
    const qint64 capacity = fAudioSamples_;
    for (qint64 done = 0; done < frameCount;) {
        const qint64 n = std::min(capacity, frameCount - done);
        // The chunk begins `done` frames in, each frame being fDeviceChannels_ floats; channels
        // past the second are skipped by this stride.
        const float* in = samples + done * fDeviceChannels_;
        for (qint64 f = 0; f < n; ++f) {
            const float left = in[f * fDeviceChannels_];
            // A mono input feeds both channels.
            const float right = fDeviceChannels_ > 1 ? in[f * fDeviceChannels_ + 1] : left;
            fAudioBuffer_[static_cast<std::size_t>(f * 2)] = left;
            fAudioBuffer_[static_cast<std::size_t>(f * 2 + 1)] = right;
        }
        if (const int status = fOutputAudioFile_->writeAsync(fAudioBuffer_.data(), n);
            status != 0) {
            return status;
        }
        done += n;
    }
    return 0;
}

}  // namespace talvor
