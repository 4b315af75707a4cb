#include "engine_plugin/effects/delay_audio_processor.h"

#include "engine_plugin/effects/effect_mix_laws.h"
#include "engine_plugin/effects/feedback_tail.h"
#include "engine_plugin/engine/render_work_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo_engine
{
namespace
{
constexpr float delayTimeStart = 1.0f;
constexpr float delayTimeSpan = 1999.0f;
// Milliseconds a read is lengthened by per unit of modulation depth, at the LFO's peak.
constexpr double modulationDepthMs = 10.0;
// The deepest modulation depth (`modDepth` 100).
constexpr double deepestModulation = 0.5;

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
    const auto delayTime = declareFloat("delayTime", "Delay Time", { 1.0f, 2000.0f, 1.0f, 1.0f }, 100.0f, "ms");
    delayTimeParameter = delayTime.parameter;
    delayTimeValue = delayTime.value;
    feedbackValue = declareFloat("feedback", "Feedback", { 0.0f, 100.0f, 1.0f, 1.0f }, 15.0f);
    widthValue = declareFloat("width", "Width", { 0.0f, 10.0f, 1.0f, 1.0f }, 0.0f, "ms");
    mixValue = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f, 1.0f }, 13.0f, "%");
    modRateValue = declareFloat("modRate", "Mod Rate", { 0.0f, 10.0f, 0.1f, 1.0f }, 1.0f, "Hz");
    modDepthValue = declareFloat("modDepth", "Mod Depth", { 0.0f, 100.0f, 1.0f, 1.0f }, 0.0f);
    hpfValue = declareFloat("hpfFreq", "HPF Frequency", { 20.0f, 2000.0f, 1.0f, 0.35f }, 20.0f, "Hz");
    lpfValue = declareFloat("lpfFreq", "LPF Frequency", { 500.0f, 20000.0f, 1.0f, 0.35f }, 20000.0f, "Hz");
    driveValue = declareFloat("drive", "Drive", { 0.0f, 100.0f, 1.0f, 1.0f }, 0.0f);
    syncValue = declareBool("bpmSync", "BPM Sync", false);
    subdivisionValue = declareChoice("subdivisionIndex", "Subdivision", subdivisions, 6);
    finishParameterDeclarations();

    parameters.addParameterListener("bpmSync", this);
    followSync();
}

DelayAudioProcessor::~DelayAudioProcessor()
{
    parameters.removeParameterListener("bpmSync", this);
    stopTimer();
}

void DelayAudioProcessor::parameterChanged(const juce::String&, float)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        followSync();
}

void DelayAudioProcessor::followSync()
{
    if (syncValue->load() < 0.5f && directSyncWriters->load() == 0 && ! pendingWriteBack())
        stopTimer();
    else if (! isTimerRunning())
        startTimerHz(20);
}

std::shared_ptr<void> DelayAudioProcessor::watchDirectWrites(const juce::String& parameterId)
{
    if (parameterId != "bpmSync")
        return {};
    auto writers = directSyncWriters;
    writers->fetch_add(1);
    followSync();
    return { writers.get(), [writers](std::atomic<int>*) { writers->fetch_sub(1); } };
}

float DelayAudioProcessor::shownDelayTime(float milliseconds) const noexcept
{
    return delayTimeParameter->convertFrom0to1((milliseconds - delayTimeStart) / delayTimeSpan);
}

double DelayAudioProcessor::syncedMilliseconds(double bpm) const noexcept
{
    const int subdivision = juce::jlimit(0, subdivisionCount - 1, static_cast<int>(subdivisionValue->load()));
    return static_cast<double>(subdivisionBeats[static_cast<size_t>(subdivision)]) * 60000.0 / bpm;
}

std::optional<float> DelayAudioProcessor::pendingWriteBack() const noexcept
{
    // Synced, the time follows from the switches and the engine tempo alone,
    // so it is derived here: a Delay the resting engine runs no blocks of, or
    // one set up after its last block, would keep a stale time for good.
    // Otherwise what the blocks hold is what the control is to show.
    const float time = syncValue->load() >= 0.5f
                           ? shownDelayTime(static_cast<float>(syncedMilliseconds(engineTempo())))
                           : heldTimeOffThread.load(std::memory_order_relaxed).milliseconds;
    if (! std::isfinite(time) || delayTimeParameter->get() == shownDelayTime(time))
        return std::nullopt;
    return juce::jlimit(0.0f, 1.0f, (time - delayTimeStart) / delayTimeSpan);
}

void DelayAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    rate = sanitiseSampleRate(sampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    lineLength = static_cast<int>(2.0 * (static_cast<double>(capacity) + rate));
    sizeRenderWorkBuffer(dry, 2, capacity, maximumExpectedSamplesPerBlock);
    wet.setSize(2, capacity, false, false, true);
    line.setSize(2, lineLength, false, false, true);
    sizeRenderWorkBuffer(fading, 2, capacity, maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(bypassCopy, 2, capacity, maximumExpectedSamplesPerBlock);
    lastDelays.reset();
    fade = {};
    wet.clear();
    line.clear();
    writePosition = 0;

    deriveSettings(120.0);
    blend.jumpTo(equalPowerBlend(mix));
    // Starts at the current depth instead of gliding there.
    modulationVolume.reset(rate, 0.05);
    modulationVolume.setCurrentAndTargetValue(modulationDepth);
    modulationPhase = 0.0;
    const juce::dsp::ProcessSpec processSpec { rate, static_cast<juce::uint32>(capacity), 2 };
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
    modulationVolume.setCurrentAndTargetValue(modulationVolume.getTargetValue());
    modulationPhase = 0.0;
}

void DelayAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) { processEffect(copy); });
}

double DelayAudioProcessor::engineTempo() const noexcept
{
    const double bpm = tempo.load(std::memory_order_relaxed);
    return clampFinite(bpm, minTransportBpm, maxTransportBpm, 120.0);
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
                        : static_cast<double>(unsyncedDelayTime()) * rate * 0.001;
    delaySamples = std::min(delaySamples, static_cast<double>(lineLength - capacity));
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    const float syncedMs = sync ? static_cast<float>(delaySamples / rate * 1000.0) : none;
    if (sync)
    {
        lastSyncedTime = HeldTime { shownDelayTime(syncedMs), delayTimeValue->load() };
        heldTime.reset();
    }
    heldTimeOffThread.store(sync ? *lastSyncedTime : heldTime.value_or(HeldTime { none, none }), std::memory_order_relaxed);
    syncedDelayMs.store(syncedMs, std::memory_order_relaxed);
}

float DelayAudioProcessor::unsyncedDelayTime() noexcept
{
    // A sync that goes off leaves Delay Time at the last synced time. The
    // write-back that moves the control runs on the message thread whenever
    // it gets to it, so until the control moves the blocks hold that time;
    // a Delay Time set with the switch (a restored state) is taken as it is.
    const float set = delayTimeValue->load();
    if (lastSyncedTime)
    {
        const auto synced = *lastSyncedTime;
        lastSyncedTime.reset();
        if (synced.over == set && synced.milliseconds != set)
            heldTime = HeldTime { synced.milliseconds, set };
    }
    else if (heldTime && heldTime->over != set)
        heldTime.reset();
    return heldTime ? heldTime->milliseconds : set;
}

void DelayAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int n = std::min(buffer.getNumSamples(), capacity);
    if (n <= 0 || lineLength <= capacity)
        return;
    modulationVolume.setTargetValue(modulationDepth);
    refreshToneFilters(tone.get<0>(), tone.get<1>(), toneBuiltFor, rate, highPassHz, lowPassHz);
    copyInputToScratch(buffer, dry);

    // A spread beyond the delay would read ahead of the write position,
    // picking up audio almost a whole line old.
    const double spread = std::min(widthSamples, std::max(delaySamples - 1.0, 0.0));
    const int longestDelay = lineLength - capacity - modulationReach();
    const ReadDelays delays { juce::jlimit(1, longestDelay, static_cast<int>(std::lround(delaySamples + spread))),
                              juce::jlimit(1, longestDelay, static_cast<int>(std::lround(delaySamples - spread))) };
    // A moved time jumps the read; the repeats cross-fade to it.
    if (! lastDelays)
        lastDelays = delays;
    for (int start = 0; start < n;)
    {
        if (! fade.running() && delays != *lastDelays)
        {
            fade = { *lastDelays, 0, readJumpFadeLength(rate) };
            lastDelays = delays;
        }
        const ReadDelays reading = *lastDelays;
        // A chunk no longer than the delay reads only line samples that
        // already hold their feedback, so the output does not depend on the
        // block size; one ends where a fade does.
        int length = std::min({ n - start, reading.left, reading.right });
        if (fade.running())
            length = std::min({ length, fade.from.left, fade.from.right, fade.length - fade.done });
        processChunk(start, length, reading, fade.running() ? &fade : nullptr);
        if (fade.running())
            fade.done += length;
        start += length;
    }

    blend.write(buffer, dry, wet, equalPowerBlend(mix), n, blockLength());
}

void DelayAudioProcessor::processChunk(int start, int length, ReadDelays delays, const ReadFade* fadeFrom) noexcept
{
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* lineSamples = line.getWritePointer(channel);
        writeIntoDelayLine(lineSamples, lineLength, writePosition, dry.getReadPointer(channel, start), length);
    }
    if (fadeFrom == nullptr)
        readChunk(wet, start, length, delays);
    else
    {
        // Both reads see the same modulation.
        const double phase = modulationPhase;
        const auto volume = modulationVolume;
        readChunk(fading, start, length, fadeFrom->from);
        modulationPhase = phase;
        modulationVolume = volume;
        readChunk(wet, start, length, delays);
        for (int channel = 0; channel < 2; ++channel)
        {
            const float* old = fading.getReadPointer(channel, start);
            float* now = wet.getWritePointer(channel, start);
            for (int i = 0; i < length; ++i)
            {
                const float along = static_cast<float>(fadeFrom->done + i + 1) / static_cast<float>(fadeFrom->length);
                now[i] = old[i] + (now[i] - old[i]) * along;
            }
        }
    }

    auto block = juce::dsp::AudioBlock<float>(wet).getSubBlock(static_cast<size_t>(start), static_cast<size_t>(length));
    const juce::dsp::ProcessContextReplacing<float> context(block);
    tone.process(context);
    saturate(block);

    const float feedbackGain = feedback / 100.0f;
    for (int channel = 0; channel < 2; ++channel)
        addIntoDelayLine(line.getWritePointer(channel), lineLength, writePosition, wet.getReadPointer(channel, start),
                         length, feedbackGain);
    writePosition = (writePosition + length) % lineLength;
}

void DelayAudioProcessor::readChunk(juce::AudioBuffer<float>& into, int start, int length, ReadDelays readDelays) noexcept
{
    const int leftDelay = readDelays.left;
    const int rightDelay = readDelays.right;
    const std::array<int, 2> delays { leftDelay, rightDelay };
    if (! modulationVolume.isSmoothing() && modulationVolume.getTargetValue() <= 0.0f)
    {
        for (int channel = 0; channel < 2; ++channel)
            readFromDelayLine(line.getReadPointer(channel), lineLength,
                              (writePosition - delays[static_cast<size_t>(channel)] + lineLength) % lineLength,
                              into.getWritePointer(channel, start), length);
        advanceModulation(length);
        return;
    }
    const double phaseStep = juce::MathConstants<double>::twoPi * static_cast<double>(modulationRate) / rate;
    const double samplesPerMs = rate * 0.001;
    const float* left = line.getReadPointer(0);
    const float* right = line.getReadPointer(1);
    float* wetLeft = into.getWritePointer(0, start);
    float* wetRight = into.getWritePointer(1, start);
    for (int i = 0; i < length; ++i)
    {
        // Only ever longer than the set delay, never shorter: a repeat never
        // comes early and never reads a line sample that lacks its feedback.
        const double swing = modulationDepthMs * modulationVolume.getNextValue() * std::sin(modulationPhase);
        const double extraMs = std::max(swing, 0.0);
        const double extra = extraMs * samplesPerMs;
        const double whole = std::floor(extra);
        const auto fraction = static_cast<float>(extra - whole);
        const int newer = (writePosition + i - static_cast<int>(whole) + 2 * lineLength) % lineLength;
        const int older = newer == 0 ? lineLength - 1 : newer - 1;
        const auto at = [&](const float* samples, int delay) {
            const int n = (newer - delay + lineLength) % lineLength;
            const int o = (older - delay + lineLength) % lineLength;
            return samples[n] + fraction * (samples[o] - samples[n]);
        };
        wetLeft[i] = at(left, leftDelay);
        wetRight[i] = at(right, rightDelay);
        modulationPhase += phaseStep;
        if (modulationPhase >= juce::MathConstants<double>::twoPi)
            modulationPhase -= juce::MathConstants<double>::twoPi;
    }
}

void DelayAudioProcessor::advanceModulation(int samples) noexcept
{
    const double phaseStep = juce::MathConstants<double>::twoPi * static_cast<double>(modulationRate) / rate;
    modulationPhase = std::fmod(modulationPhase + phaseStep * samples, juce::MathConstants<double>::twoPi);
}

int DelayAudioProcessor::modulationReach() const noexcept
{
    return static_cast<int>(std::ceil(modulationDepthMs * deepestModulation * rate * 0.001)) + 1;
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
        {
            // Repeats of samples near the float limit overflow in the tone
            // filters; atan bounds an infinity, but a NaN fed back would
            // circulate for good.
            const float repeat = twoOverPi * std::atan(samples[i] * inputGain) * outputGain;
            samples[i] = repeat == repeat ? repeat : 0.0f;
        }
    }
}

void DelayAudioProcessor::timerCallback()
{
    if (const auto normalised = pendingWriteBack())
    {
        delayTimeParameter->beginChangeGesture();
        delayTimeParameter->setValueNotifyingHost(*normalised);
        delayTimeParameter->endChangeGesture();
    }
    // Stops once the sync is off, no lane may switch it on and the control shows the held time.
    followSync();
}

double DelayAudioProcessor::getTailLengthSeconds() const
{
    if (mixValue->load() * 0.01f <= 0.0001f)
        return 0.0;
    // Only the engine tempo: the host play head belongs to the audio thread.
    const double bpm = engineTempo();
    // Without sync the blocks play a held synced time until Delay Time moves
    // (unsyncedDelayTime), so the tail does too.
    const float set = delayTimeValue->load();
    const auto held = heldTimeOffThread.load(std::memory_order_relaxed);
    const double delayMs = syncValue->load() >= 0.5f
                               ? syncedMilliseconds(bpm)
                               : static_cast<double>(held.over == set ? held.milliseconds : set);
    // The modulation lengthens every repeat by up to its reach.
    const double modulationMs =
        modulationDepthMs * clampFinite(static_cast<double>(modDepthValue->load()) * 0.005, 0.0, deepestModulation, 0.0);
    return feedbackRingSeconds((delayMs + static_cast<double>(widthValue->load()) + modulationMs) / 1000.0,
                               static_cast<double>(feedbackValue->load()) * 0.01);
}

} // namespace tramelo_engine
