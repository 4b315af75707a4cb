#include "engine_plugin/effects/delay_audio_processor.h"

#include "engine_plugin/effects/effect_mix_laws.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo_engine
{
namespace
{
constexpr float delayTimeStart = 1.0f;
constexpr float delayTimeSpan = 1999.0f;

// Copies `count` samples into a circular line from `position`, wrapping once at most.
void writeIntoDelayLine(float* lineSamples, int lineLength, int position, const float* source, int count) noexcept
{
    const int first = std::min(count, lineLength - position);
    juce::FloatVectorOperations::copy(lineSamples + position, source, first);
    juce::FloatVectorOperations::copy(lineSamples, source + first, count - first);
}

void addIntoDelayLine(float* lineSamples, int lineLength, int position, const float* source, int count,
                      float gain) noexcept
{
    const int first = std::min(count, lineLength - position);
    juce::FloatVectorOperations::addWithMultiply(lineSamples + position, source, gain, first);
    juce::FloatVectorOperations::addWithMultiply(lineSamples, source + first, gain, count - first);
}

void readFromDelayLine(const float* lineSamples, int lineLength, int position, float* destination, int count) noexcept
{
    const int first = std::min(count, lineLength - position);
    juce::FloatVectorOperations::copy(destination, lineSamples + position, first);
    juce::FloatVectorOperations::copy(destination + first, lineSamples, count - first);
}
} // namespace

DelayAudioProcessor::DelayAudioProcessor(const std::atomic<double>& tempoSource)
    : BuiltInEffectProcessor("Delay"), tempo(tempoSource),
      subdivisions { "16th",           "16th Triplet", "16th Dotted",  "8th",           "8th Triplet",
                     "8th Dotted",     "Quarter",      "Quarter Triplet", "Quarter Dotted", "Half",
                     "Half Triplet",   "Half Dotted",  "Whole" },
      syncedDelayMs(std::numeric_limits<float>::quiet_NaN())
{
    delayTimeParameter = declareFloat("delayTime", "Delay Time", { 1.0f, 2000.0f, 1.0f, 1.0f }, 100.0f, "ms");
    declareFloat("feedback", "Feedback", { 0.0f, 100.0f, 1.0f, 1.0f }, 15.0f);
    declareFloat("width", "Width", { 0.0f, 10.0f, 1.0f, 1.0f }, 0.0f, "ms");
    declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f, 1.0f }, 13.0f, "%");
    declareFloat("modRate", "Mod Rate", { 0.0f, 10.0f, 0.1f, 1.0f }, 1.0f, "Hz");
    declareFloat("modDepth", "Mod Depth", { 0.0f, 100.0f, 1.0f, 1.0f }, 0.0f);
    declareFloat("hpfFreq", "HPF Frequency", { 20.0f, 2000.0f, 1.0f, 0.35f }, 20.0f, "Hz");
    declareFloat("lpfFreq", "LPF Frequency", { 500.0f, 20000.0f, 1.0f, 0.35f }, 20000.0f, "Hz");
    declareFloat("drive", "Drive", { 0.0f, 100.0f, 1.0f, 1.0f }, 0.0f);
    declareBool("bpmSync", "BPM Sync", false);
    declareChoice("subdivisionIndex", "Subdivision", subdivisions, 6);
    finishParameterDeclarations();

    delayTimeValue = rawParameter("delayTime");
    feedbackValue = rawParameter("feedback");
    widthValue = rawParameter("width");
    mixValue = rawParameter("mix");
    modRateValue = rawParameter("modRate");
    modDepthValue = rawParameter("modDepth");
    hpfValue = rawParameter("hpfFreq");
    lpfValue = rawParameter("lpfFreq");
    driveValue = rawParameter("drive");
    syncValue = rawParameter("bpmSync");
    subdivisionValue = rawParameter("subdivisionIndex");

    // The modulation stage always runs fully wet with no feedback of its own;
    // set before prepare, so that prepare starts it there instead of ramping.
    modulation.setCentreDelay(1.0f);
    modulation.setFeedback(0.0f);
    modulation.setMix(1.0f);
    startTimerHz(20);
}

DelayAudioProcessor::~DelayAudioProcessor()
{
    stopTimer();
}

void DelayAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    rate = sanitiseSampleRate(sampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    lineLength = static_cast<int>(2.0 * (static_cast<double>(capacity) + rate));
    dry.setSize(2, capacity, false, false, true);
    wet.setSize(2, capacity, false, false, true);
    line.setSize(2, lineLength, false, false, true);
    wet.clear();
    line.clear();
    writePosition = 0;

    deriveSettings(120.0);
    // Pushed before the stage prepares, so that it starts at these settings.
    pushedDepth = pushedRate = -1.0f;
    pushModulationSettings();
    const juce::dsp::ProcessSpec processSpec { rate, static_cast<juce::uint32>(capacity), 2 };
    modulation.prepare(processSpec);
    tone.prepare(processSpec);
    toneBuiltFor = {};
}

void DelayAudioProcessor::reset()
{
    dry.clear();
    wet.clear();
    line.clear();
    writePosition = 0;
    tone.reset();
    modulation.reset();
}

double DelayAudioProcessor::engineTempo() const noexcept
{
    const double bpm = tempo.load(std::memory_order_relaxed);
    return std::isfinite(bpm) ? juce::jlimit(minTransportBpm, maxTransportBpm, bpm) : 120.0;
}

void DelayAudioProcessor::updateParameters()
{
    deriveSettings(engineTempo());
}

void DelayAudioProcessor::deriveSettings(double bpm) noexcept
{
    widthSamples = static_cast<double>(widthValue->load()) * rate * 0.001;
    feedback = feedbackValue->load();
    mix = mixValue->load() * 0.01f;
    modulationDepth = modDepthValue->load() * 0.005f;
    modulationRate = modRateValue->load();
    highPassHz = clampFilterFrequency(hpfValue->load(), rate, 20.0f, 50.0f);
    lowPassHz = clampFilterFrequency(lpfValue->load(), rate, 20.0f, 10.0f);
    drive = driveValue->load();
    const bool sync = syncValue->load() != 0.0f;
    const int subdivision = juce::jlimit(0, subdivisionCount - 1, static_cast<int>(subdivisionValue->load()));
    delaySamples = sync ? static_cast<double>(subdivisionBeats[static_cast<size_t>(subdivision)]) * rate * 60.0 / bpm
                        : static_cast<double>(delayTimeValue->load()) * rate * 0.001;
    delaySamples = std::min(delaySamples, static_cast<double>(lineLength - capacity));
    syncedDelayMs.store(sync ? static_cast<float>(delaySamples / rate * 1000.0) : std::numeric_limits<float>::quiet_NaN(),
                        std::memory_order_relaxed);
}

void DelayAudioProcessor::pushModulationSettings() noexcept
{
    // Every setter of the stage recomputes its internals: push only what moved.
    if (std::abs(modulationDepth - pushedDepth) <= 0.0001f && std::abs(modulationRate - pushedRate) <= 0.0001f)
        return;
    modulation.setRate(modulationRate);
    modulation.setDepth(modulationDepth);
    pushedDepth = modulationDepth;
    pushedRate = modulationRate;
}

void DelayAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int n = std::min(buffer.getNumSamples(), capacity);
    if (n <= 0 || lineLength <= capacity)
        return;
    pushModulationSettings();
    refreshToneFilters(tone.get<0>(), tone.get<1>(), toneBuiltFor, rate, highPassHz, lowPassHz);
    copyInputToScratch(buffer, dry);

    // The modulation stage delays by at least 1 ms; the line gives only the
    // rest, so that every repeat lands at the set time instead of 1 ms later.
    const double lineDelay = delaySamples - rate * 0.001;
    // A spread beyond the line delay would read ahead of the write position,
    // picking up audio almost a whole line old.
    const double spread = std::min(widthSamples, std::max(lineDelay - 1.0, 0.0));
    const int longestDelay = lineLength - capacity;
    const int leftDelay = juce::jlimit(1, longestDelay, static_cast<int>(std::lround(lineDelay + spread)));
    const int rightDelay = juce::jlimit(1, longestDelay, static_cast<int>(std::lround(lineDelay - spread)));

    // A chunk no longer than the delay reads only line samples that already
    // hold their feedback, so the output does not depend on the block size.
    const int longestChunk = std::min(leftDelay, rightDelay);
    for (int start = 0; start < n;)
    {
        const int length = std::min(n - start, longestChunk);
        processChunk(start, length, leftDelay, rightDelay);
        start += length;
    }

    writeBlend(buffer, dry, wet, equalPowerBlend(mix), n);
}

void DelayAudioProcessor::processChunk(int start, int length, int leftDelay, int rightDelay) noexcept
{
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* lineSamples = line.getWritePointer(channel);
        const int delay = channel == 0 ? leftDelay : rightDelay;
        writeIntoDelayLine(lineSamples, lineLength, writePosition, dry.getReadPointer(channel, start), length);
        readFromDelayLine(lineSamples, lineLength, (writePosition - delay + lineLength) % lineLength,
                          wet.getWritePointer(channel, start), length);
    }

    auto block = juce::dsp::AudioBlock<float>(wet).getSubBlock(static_cast<size_t>(start), static_cast<size_t>(length));
    const juce::dsp::ProcessContextReplacing<float> context(block);
    tone.process(context);
    saturate(block);
    modulation.process(context);

    const float feedbackGain = feedback / 100.0f;
    for (int channel = 0; channel < 2; ++channel)
        addIntoDelayLine(line.getWritePointer(channel), lineLength, writePosition, wet.getReadPointer(channel, start),
                         length, feedbackGain);
    writePosition = (writePosition + length) % lineLength;
}

void DelayAudioProcessor::saturate(juce::dsp::AudioBlock<float>& block) const noexcept
{
    constexpr float halfPi = juce::MathConstants<float>::halfPi;
    constexpr float twoOverPi = 2.0f / juce::MathConstants<float>::pi;
    const float inputGain = (1.0f + drive / 30.0f) * halfPi;
    const float outputGain = std::pow(10.0f, (-drive / 12.0f) / 20.0f);
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getChannelPointer(channel);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            samples[i] = twoOverPi * std::atan(samples[i] * inputGain) * outputGain;
    }
}

void DelayAudioProcessor::timerCallback()
{
    const float synced = syncedDelayMs.load(std::memory_order_relaxed);
    if (! std::isfinite(synced))
        return;
    const float normalised = juce::jlimit(0.0f, 1.0f, (synced - delayTimeStart) / delayTimeSpan);
    const float shown = delayTimeStart + normalised * delayTimeSpan;
    // The parameter keeps whole milliseconds; within half a step it already shows this time.
    if (std::abs(delayTimeParameter->get() - shown) <= 0.5f)
        return;
    delayTimeParameter->beginChangeGesture();
    delayTimeParameter->setValueNotifyingHost(normalised);
    delayTimeParameter->endChangeGesture();
}

double DelayAudioProcessor::getTailLengthSeconds() const
{
    if (mixValue->load() * 0.01f <= 0.0001f)
        return 0.0;
    // Only the engine tempo: the host play head belongs to the audio thread.
    const double bpm = engineTempo();
    const int subdivision = juce::jlimit(0, subdivisionCount - 1, static_cast<int>(subdivisionValue->load()));
    const double delayMs = syncValue->load() >= 0.5f
                               ? static_cast<double>(subdivisionBeats[static_cast<size_t>(subdivision)]) * 60000.0 / bpm
                               : static_cast<double>(delayTimeValue->load());
    const double seconds = std::max((delayMs + static_cast<double>(widthValue->load())) / 1000.0, 0.0);
    const double repeatGain = juce::jlimit(0.0, 0.999, static_cast<double>(feedbackValue->load()) * 0.01);
    if (seconds <= 0.0)
        return 0.0;
    constexpr double longestTail = 20.0;
    if (repeatGain <= 0.0001)
        return std::min(seconds, longestTail);
    const double repeats = std::max(std::ceil(std::log(0.0005) / std::log(repeatGain)), 1.0);
    return std::min(repeats * seconds, longestTail);
}

} // namespace tramelo_engine
