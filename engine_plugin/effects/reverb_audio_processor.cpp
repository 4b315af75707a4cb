#include "engine_plugin/effects/reverb_audio_processor.h"

#include "engine_plugin/effects/effect_mix_laws.h"
#include "engine_plugin/effects/feedback_tail.h"
#include "engine_plugin/engine/engine_rest.h"
#include "engine_plugin/engine/render_work_buffer.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{

ReverbAudioProcessor::ReverbAudioProcessor() : BuiltInEffectProcessor("Reverb")
{
    roomSizeValue = declareFloat("roomSize", "Room Size", { 0.0f, 100.0f, 1.0f, 1.0f }, 50.0f);
    dampingValue = declareFloat("damping", "Damping", { 0.0f, 100.0f, 1.0f, 1.0f }, 50.0f);
    mixValue = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f, 1.0f }, 20.0f, "%");
    preDelayValue = declareFloat("predelay", "Predelay", { 0.0f, 200.0f, 1.0f, 1.0f }, 0.0f, "ms");
    modRateValue = declareFloat("modRate", "Mod Rate", { 0.0f, 10.0f, 0.1f, 1.0f }, 1.0f, "Hz");
    modDepthValue = declareFloat("modDepth", "Mod Depth", { 0.0f, 100.0f, 1.0f, 1.0f }, 0.0f);
    hpfValue = declareFloat("hpfFreq", "HPF Frequency", { 20.0f, 2000.0f, 1.0f, 0.35f }, 20.0f, "Hz");
    lpfValue = declareFloat("lpfFreq", "LPF Frequency", { 500.0f, 20000.0f, 1.0f, 0.35f }, 20000.0f, "Hz");
    finishParameterDeclarations();


    chain.get<preDelayStage>().setMaximumDelayInSamples(longestPreDelaySamples);
    chain.get<reverberatorStage>().setParameters(reverberatorSettings);
}

void ReverbAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    rate = sanitiseSampleRate(sampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(dry, 2, capacity, maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(wet, 2, capacity, maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(bypassCopy, 2, capacity, maximumExpectedSamplesPerBlock);

    pushedFilters = {};
    pushedPreDelay = pushedDepth = pushedRate = pushedRoomSize = pushedDamping = -1.0f;
    preDelayFade = {};
    updateParameters();
    blend.jumpTo(equalPowerBlend(mix));
    // Pushed before the chain prepares: preparing settles the stages' ramps at
    // these settings, so the first block does not fade in from the defaults.
    pushChainSettings();
    chain.prepare({ rate, static_cast<juce::uint32>(capacity), 2 });
    writeStageBuffersAhead(chain, wet, maximumExpectedSamplesPerBlock);
    reset();
}

void ReverbAudioProcessor::reset()
{
    chain.reset();
    silentInputSamples = 0;
    dry.clear();
    wet.clear();
}

void ReverbAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) { processEffect(copy); });
}

void ReverbAudioProcessor::updateParameters()
{
    roomSize = roomSizeValue->load() * 0.01f;
    damping = dampingValue->load() * 0.01f;
    mix = mixValue->load() * 0.01f;
    preDelayMs = preDelayValue->load();
    modulationDepth = modDepthValue->load() * 0.005f;
    modulationRate = modRateValue->load();
    highPassHz = clampFilterFrequency(hpfValue->load(), rate, 20.0f, 50.0f);
    lowPassHz = clampFilterFrequency(lpfValue->load(), rate, 20.0f, 10.0f);
}

void ReverbAudioProcessor::pushChainSettings(bool withPreDelay) noexcept
{
    const auto preDelay = static_cast<float>(preDelayMs * rate * 0.001);
    if (withPreDelay && std::abs(preDelay - pushedPreDelay) > 0.25f)
    {
        chain.get<preDelayStage>().setDelay(juce::jlimit(0.0f, static_cast<float>(longestPreDelaySamples), preDelay));
        pushedPreDelay = preDelay;
    }

    refreshToneFilters(chain.get<highPassStage>(), chain.get<lowPassStage>(), pushedFilters, rate, highPassHz,
                       lowPassHz);

    if (std::abs(modulationDepth - pushedDepth) > 0.0001f || std::abs(modulationRate - pushedRate) > 0.0001f)
    {
        auto& modulation = chain.get<modulationStage>();
        modulation.setRate(modulationRate);
        modulation.setDepth(modulationDepth);
        modulation.setCentreDelay(1.0f);
        modulation.setFeedback(0.0f);
        modulation.setMix(1.0f);
        pushedDepth = modulationDepth;
        pushedRate = modulationRate;
    }

    if (std::abs(roomSize - pushedRoomSize) > 0.0001f || std::abs(damping - pushedDamping) > 0.0001f)
    {
        // Dry level and freeze stay as they were.
        reverberatorSettings.roomSize = roomSize;
        reverberatorSettings.damping = damping;
        reverberatorSettings.wetLevel = 1.0f;
        reverberatorSettings.width = 1.0f;
        chain.get<reverberatorStage>().setParameters(reverberatorSettings);
        pushedRoomSize = roomSize;
        pushedDamping = damping;
    }
}

void ReverbAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || n > capacity)
        return;
    copyInputToScratch(buffer, dry);
    copyInputToScratch(buffer, wet);
    bool inputSilent = true;
    for (int channel = 0; channel < wet.getNumChannels() && inputSilent; ++channel)
        inputSilent = wet.getMagnitude(channel, 0, n) <= EngineRest::silenceLevel;
    const float fromDelay = chain.get<preDelayStage>().getDelay();
    pushChainSettings(! preDelayFade.running());
    // A moved pre-delay jumps the read; the tail cross-fades to it.
    if (chain.get<preDelayStage>().getDelay() != fromDelay)
        preDelayFade = { fromDelay, 0, readJumpFadeLength(rate) };
    wet.applyGain(0, n, 0.5f);
    auto block = juce::dsp::AudioBlock<float>(wet).getSubBlock(0, static_cast<size_t>(n));
    processChain(block);
    clearResidueAfterTail(n, inputSilent);

    blend.write(buffer, dry, wet, equalPowerBlend(mix), n, blockLength());
}

void ReverbAudioProcessor::processChain(juce::dsp::AudioBlock<float>& block) noexcept
{
    const juce::dsp::ProcessContextReplacing<float> context(block);
    auto& preDelay = chain.get<preDelayStage>();
    const float toDelay = preDelay.getDelay();
    const float fromDelay = preDelayFade.from;
    chain.get<modulationStage>().process(context);
    if (! preDelayFade.running())
        preDelay.process(context);
    else
    {
        const auto samples = block.getNumSamples();
        const int done = preDelayFade.done;
        const int length = preDelayFade.length;
        for (size_t i = 0; i < samples; ++i)
        {
            const float along = static_cast<float>(std::min(done + static_cast<int>(i) + 1, length))
                              / static_cast<float>(length);
            for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
            {
                float* audio = block.getChannelPointer(channel);
                const auto line = static_cast<int>(channel);
                preDelay.pushSample(line, audio[i]);
                const float old = preDelay.popSample(line, fromDelay, false);
                const float now = preDelay.popSample(line, toDelay, true);
                audio[i] = old + (now - old) * along;
            }
        }
        preDelayFade.done = std::min(done + static_cast<int>(samples), length);
    }
    chain.get<reverberatorStage>().process(context);
    chain.get<highPassStage>().process(context);
    chain.get<lowPassStage>().process(context);
}

void ReverbAudioProcessor::clearResidueAfterTail(int samples, bool inputSilent) noexcept
{
    // The library reverberator rounds its comb states to a fixed step against
    // denormals, so a tail never reaches zero: it ends circling between -110
    // and -88 dBFS (the larger the room, the higher) for ever, which would
    // keep the engine from resting after a stop. Once the input has been
    // silent for the whole tail and what is left is below -80 dBFS, the combs
    // are cleared; the filters after them ring out.
    constexpr float residueLevel = 1.0e-4f;
    silentInputSamples = inputSilent ? silentInputSamples + samples : 0;
    if (silentInputSamples < static_cast<std::int64_t>(getTailLengthSeconds() * rate))
        return;
    for (int channel = 0; channel < wet.getNumChannels(); ++channel)
        if (wet.getMagnitude(channel, 0, samples) >= residueLevel)
            return;
    chain.get<reverberatorStage>().reset();
}

double ReverbAudioProcessor::getTailLengthSeconds() const
{
    if (mixValue->load() * 0.01f <= 0.0001f)
        return 0.0;
    const double roomSize = juce::jlimit(0.0, 1.0, static_cast<double>(roomSizeValue->load()) * 0.01);
    const double preDelaySeconds = preDelayValue->load() / 1000.0;
    const double seconds = (1.0 - dampingValue->load() * 0.01) * 2.5 + (roomSize * 7.5 + 0.35) + preDelaySeconds;
    // The estimate above falls short for the largest rooms, whose ring an
    // export would cut off well above the noise floor. The library
    // reverberator's combs feed back by 0.7 + 0.28 x room size once per loop
    // of at most 1640 samples at 44.1 kHz (the length scales with the rate);
    // the ring of a full-scale input starts about 12 dB above it, so the tail
    // lasts until the loop has fallen by 80 dB, below about -66 dBFS as the
    // Delay's repeats do.
    constexpr double longestLoopSeconds = 1640.0 / 44100.0;
    const double loopGain = 0.7 + 0.28 * roomSize;
    const double ringSeconds = std::ceil(std::log(1.0e-4) / std::log(loopGain)) * longestLoopSeconds + preDelaySeconds;
    return juce::jlimit(0.0, longestFeedbackTailSeconds, std::max(std::min(seconds, 12.0), ringSeconds));
}

} // namespace tramelo_engine
