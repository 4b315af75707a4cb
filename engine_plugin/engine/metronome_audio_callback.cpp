#include "engine_plugin/engine/metronome_audio_callback.h"

#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine
{
namespace
{
void clearOutputs(float* const* outputs, int outputCount, int samples) noexcept
{
    if (outputs == nullptr || samples <= 0)
        return;
    for (int channel = 0; channel < outputCount; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear(outputs[channel], samples);
}
} // namespace

MetronomeAudioCallback::MetronomeAudioCallback(juce::AudioProcessorPlayer& processorPlayer, JuceEngine& owner)
    : player(processorPlayer), engine(owner)
{
}

MetronomeAudioCallback::~MetronomeAudioCallback() = default;

void MetronomeAudioCallback::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    ready = false;
    const double rate = device->getCurrentSampleRate();
    if (rate > 0.0)
        engine.renderSampleRate = rate;
    player.audioDeviceAboutToStart(device);
    deviceBlockSize = device->getCurrentBufferSizeSamples();
    activeInputCount = device->getActiveInputChannels().countNumberOfSetBits();
    activeOutputCount = device->getActiveOutputChannels().countNumberOfSetBits();
    ready = deviceBlockSize > 0 && activeOutputCount > 0;
}

void MetronomeAudioCallback::audioDeviceStopped()
{
    ready = false;
    deviceBlockSize = 0;
    activeInputCount = 0;
    activeOutputCount = 0;
    player.audioDeviceStopped();
}

void MetronomeAudioCallback::audioDeviceError(const juce::String& message)
{
    player.audioDeviceError(message);
}

void MetronomeAudioCallback::audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount,
                                                              float* const* outputs, int outputCount, int samples,
                                                              const juce::AudioIODeviceCallbackContext& context)
{
    const bool usable = ready && samples > 0 && (inputCount < 1 || inputs != nullptr)
                     && (outputCount < 1 || outputs != nullptr) && samples <= deviceBlockSize
                     && inputCount == activeInputCount && outputCount == activeOutputCount;
    clearOutputs(outputs, outputCount, samples);
    if (! usable)
        return;

    engine.beginRenderSegment();
    player.audioDeviceIOCallbackWithContext(nullptr, 0, outputs, outputCount, samples, context);
    engine.advanceTransport(samples);
}

} // namespace tramelo_engine
