/*
 * Runs audio through a high-pass, a low-pass and four bands in series, with settings read from
 * atomic parameter slots. updateParameters copies the slots into settings and limits the
 * frequencies, but designs nothing; filterBlock compares settings with the last designs, rebuilds
 * what moved and then filters in place. A change of slope keeps the old cascade running beside the
 * new one until a cross-fade has ended. Normal and bypassed blocks share filterBlock, so designs,
 * histories and fades advance in both. designRate must be set before stages are prepared or
 * frequencies limited.
 */
#include "engine_plugin/effects/eq_audio_processor.h"

#include "engine_plugin/engine/render_work_buffer.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
// Designed and run in double precision: single-precision coefficients
// misplace the poles of a low corner at a high rate (a 20 Hz shelf at
// 192 kHz by several dB).
using Designs = juce::dsp::IIR::ArrayCoefficients<double>;

// Section Qs of Butterworth filters of order 2, 4 and 6: the cascade is -3 dB
// at the corner and falls 12, 24 or 36 dB per octave, as the slope says.
constexpr std::array<std::array<float, EQAudioProcessor::maximumSectionsPerPass>, 3> butterworthSectionQ { {
    { 0.70710678f, 0.0f, 0.0f },
    { 0.54119610f, 1.30656296f, 0.0f },
    { 0.51763809f, 0.70710678f, 1.93185165f },
} };

// How long a slope change cross-fades from the old cascade to the new one:
// longer than a joining section takes to settle, down to corners of a few
// hundred hertz.
constexpr double slopeFadeSeconds = 0.02;

constexpr float passFrequencyTolerance = 0.01f;
// In hertz, measured against the last design, so small moves add up until they cause a rebuild.
constexpr float bandFrequencyTolerance = 0.01f;
constexpr float bandGainAndQTolerance = 0.001f;

// Calls run(piece, copy) for each piece of the block, up to 256 samples
// long, with `copy` a copy of the piece on the stack.
template <typename Run>
void forEachCopiedPiece(juce::dsp::AudioBlock<float>& block, Run&& run) noexcept
{
    // Stack buffers keep the audio thread from allocating. There are two of them, so the block may
    // have at most two channels. A block of 1000 samples goes through as 256, 256, 256 and 232.
    constexpr size_t chunk = 256;
    float left[chunk];
    float right[chunk];
    float* channels[] = { left, right };
    const size_t samples = block.getNumSamples();
    for (size_t start = 0; start < samples; start += chunk)
    {
        const size_t length = std::min(chunk, samples - start);
        auto piece = block.getSubBlock(start, length);
        juce::dsp::AudioBlock<float> copy(channels, block.getNumChannels(), length);
        // The copy is taken before run is called, so run may filter the piece in place and still
        // have the untouched input.
        copy.copyFrom(piece);
        run(piece, copy);
    }
}

bool isOn(const std::atomic<float>* slot) noexcept
{
    return slot->load(std::memory_order_relaxed) != 0.0f;
}

int slopeIndex(const std::atomic<float>* slot) noexcept
{
    // The result stays within 0 to 2 because it picks a row of butterworthSectionQ and, plus one,
    // the number of sections.
    return clampedChoiceIndex(slot->load(std::memory_order_relaxed), 2);
}
} // namespace

EQAudioProcessor::EQAudioProcessor() : BuiltInEffectProcessor("EQ Parametric")
{
    // The skew of 0.25 gives low frequencies most of the travel: the middle of the range is 20 +
    // 19980 * 0.5^4, about 1269 Hz.
    const juce::NormalisableRange<float> frequencyRange { 20.0f, 20000.0f, 1.0f, 0.25f };
    highPassFrequencySlot = declareFloat("hpfFreq", "HPF Frequency", frequencyRange, 20.0f, "Hz");
    highPassSlopeSlot = declareChoice("hpfSlope", "HPF Slope", slopeChoices, 0);
    highPassBypassSlot = declareBool("hpfBypass", "HPF Bypass", false);
    lowPassFrequencySlot = declareFloat("lpfFreq", "LPF Frequency", frequencyRange, 20000.0f, "Hz");
    lowPassSlopeSlot = declareChoice("lpfSlope", "LPF Slope", slopeChoices, 0);
    lowPassBypassSlot = declareBool("lpfBypass", "LPF Bypass", false);
    // Parameter ids count from 1 and the arrays from 0: "band1Freq" fills slot 0.
    for (int band = 1; band <= bandCount; ++band)
    {
        const juce::String id = "band" + juce::String(band);
        const juce::String name = "Band " + juce::String(band);
        const auto slot = static_cast<size_t>(band - 1);
        bandFrequencySlots[slot] = declareFloat(id + "Freq", name + " Frequency", frequencyRange,
                                                bandDefaultFrequencies[slot], "Hz");
        bandGainSlots[slot] = declareFloat(id + "Gain", name + " Gain", { -20.0f, 20.0f, 0.25f, 1.0f }, 0.0f, "dB");
        bandQSlots[slot] = declareFloat(id + "Q", name + " Q", { 0.1f, 10.0f, 0.1f, 0.4f }, 1.0f, "Q");
        // The first and last bands are shelves unless their switch is on; the two between are
        // always bells and need no switch.
        if (band == 1)
            band1BellSlot = declareBool(id + "Bell", name + " Bell", false);
        if (band == bandCount)
            band4BellSlot = declareBool(id + "Bell", name + " Bell", false);
    }
    finishParameterDeclarations();

    // Ready for two channels from the start, so a block before the first
    // prepare has filters to run through.
    prepareFilterStages(512);
}

EQAudioProcessor::~EQAudioProcessor() = default;

void EQAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    settings.sampleRate = sampleRate;
    settings.maximumBlockSize = maximumExpectedSamplesPerBlock;
    // A rate of 0 or NaN would design NaN coefficients.
    designRate = sanitiseSampleRate(sampleRate);
    // Takes designRate into the process spec, so it has to follow the line that sets it. It also
    // marks the old designs as stale, which makes the next block design at the new rate.
    prepareFilterStages(maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(bypassCopy, 2, scratchCapacity(maximumExpectedSamplesPerBlock), maximumExpectedSamplesPerBlock);
    // Reads the slots again after designRate has changed, because the frequency limits depend on
    // it.
    updateParameters();
    ring.clear();
}

void EQAudioProcessor::prepareFilterStages(int maximumBlockSize)
{
    const juce::dsp::ProcessSpec processSpec { designRate, static_cast<juce::uint32>(std::max(maximumBlockSize, 1)), 2 };
    for (auto* pass : { &highPass, &lowPass })
    {
        for (auto& section : pass->sections)
        {
            section.prepare(processSpec);
            section.reset();
        }
        // Without a computed design the next refreshPass builds at once and starts no fade, even
        // if the slope differs from lastSlope.
        pass->computed = false;
        // fadeDone is never negative, so a length of 0 is enough to make fading() false.
        pass->fadeLength = 0;
    }
    for (auto& band : bands)
    {
        band.prepare(processSpec);
        band.reset();
    }
    bandsValid = false;
}

void EQAudioProcessor::reset()
{
    for (auto* pass : { &highPass, &lowPass })
    {
        for (auto& section : pass->sections)
            section.reset();
        // The outgoing cascade is not cleared here, so a fade left running would let its old
        // history be heard after the reset. The designs stay valid, and the next block rebuilds
        // nothing unless a setting moved.
        pass->fadeLength = 0;
    }
    for (auto& band : bands)
        band.reset();
}

void EQAudioProcessor::updateParameters()
{
    settings.highPassBypass = isOn(highPassBypassSlot);
    settings.lowPassBypass = isOn(lowPassBypassSlot);
    settings.band1Bell = isOn(band1BellSlot);
    settings.band4Bell = isOn(band4BellSlot);
    settings.highPassSlope = slopeIndex(highPassSlopeSlot);
    settings.lowPassSlope = slopeIndex(lowPassSlopeSlot);

    // Every frequency stays between 20 Hz and 50 Hz below Nyquist.
    const auto limit = [this](float frequency) { return clampFilterFrequency(frequency, designRate, 20.0f, 50.0f); };
    settings.highPassFrequency = limit(highPassFrequencySlot->load(std::memory_order_relaxed));
    // Limited after the high-pass because the check below compares the two: with the high-pass at
    // 5000 Hz and the low-pass at 3000 Hz, the low-pass is moved to 5010 Hz.
    settings.lowPassFrequency = limit(lowPassFrequencySlot->load(std::memory_order_relaxed));
    for (size_t band = 0; band < bandCount; ++band)
    {
        settings.bandFrequency[band] = limit(bandFrequencySlots[band]->load(std::memory_order_relaxed));
        settings.bandGain[band] = bandGainSlots[band]->load(std::memory_order_relaxed);
        settings.bandQ[band] = bandQSlots[band]->load(std::memory_order_relaxed);
    }
    // A low-pass at or below the high-pass would close the band: it stays 10 Hz above.
    if (settings.lowPassFrequency <= settings.highPassFrequency + 10.0f)
        settings.lowPassFrequency = limit(settings.highPassFrequency + 10.0f);
}

// Brings one pass in line with its settings at the start of a block. It leaves early when
// bypassed, when nothing moved, or when a second slope change has to wait; lastFrequency and
// lastSlope then stay as they were, so the change is found again on a later block.
void EQAudioProcessor::refreshPass(Pass& pass, bool isHighPass, float frequency, int slope, bool bypass,
                                   int& buildCount) noexcept
{
    if (bypass != pass.lastBypass)
    {
        pass.bypassed = bypass;
        pass.lastBypass = bypass;
    }
    if (bypass)
    {
        // Bypass drops a fade in progress, so the pass comes back on its newest cascade alone.
        // Settings moved during the bypass are designed on the first block after it; a new slope
        // then fades in from the cascade that was kept running.
        pass.fadeLength = 0;
        return;
    }
    // A frequency change alone does not wait for a fade: it retunes the incoming sections while
    // the outgoing ones keep their design.
    if (pass.computed && std::abs(frequency - pass.lastFrequency) <= passFrequencyTolerance && slope == pass.lastSlope)
        return;
    // A slope changed again during a fade waits for it to end: the cascade
    // fading in has not settled, and fading on from it would click.
    if (pass.computed && slope != pass.lastSlope && pass.fading())
        return;
    if (pass.computed && slope != pass.lastSlope)
    {
        // The outgoing cascade has to be saved before the loops below reset and retune the
        // sections.
        pass.fadingSections = pass.sections;
        pass.fadingActiveSections = pass.activeSections;
        pass.fadeDone = 0;
        // At 48 kHz the fade takes 960 samples, at 44.1 kHz 882.
        pass.fadeLength = std::max(1, juce::roundToInt(slopeFadeSeconds * designRate));
    }

    // Slopes 0, 1 and 2 run one, two and three sections of 12 dB per octave.
    const int sections = slope + 1;
    // Sections that join the cascade start from silence, not from an old signal.
    for (int s = pass.activeSections; s < sections; ++s)
        pass.sections[static_cast<size_t>(s)].reset();
    // Sections dropped by a gentler slope keep their stale history, which is harmless to the sound
    // because they are reset when they join again.
    pass.activeSections = sections;
    for (int s = 0; s < sections; ++s)
    {
        // A section's gain at the corner equals its Q, so the Qs of a row must multiply to about
        // 0.7071, which is -3 dB: for slope 1, 0.5412 * 1.3066.
        const float q = butterworthSectionQ[static_cast<size_t>(slope)][static_cast<size_t>(s)];
        const auto design = isHighPass ? Designs::makeHighPass(designRate, frequency, q)
                                       : Designs::makeLowPass(designRate, frequency, q);
        pass.sections[static_cast<size_t>(s)].retune(design);
    }
    pass.lastFrequency = frequency;
    pass.lastSlope = slope;
    pass.computed = true;
    ++buildCount;
}

bool EQAudioProcessor::bandsMatchDesign() const noexcept
{
    if (! bandsValid || lastBandDesign.band1Bell != settings.band1Bell || lastBandDesign.band4Bell != settings.band4Bell)
        return false;
    for (size_t band = 0; band < bandCount; ++band)
    {
        // A difference exactly at the tolerance still counts as a match; one value beyond it is
        // enough for a redesign.
        if (std::abs(settings.bandFrequency[band] - lastBandDesign.frequency[band]) > bandFrequencyTolerance
            || std::abs(settings.bandGain[band] - lastBandDesign.gain[band]) > bandGainAndQTolerance
            || std::abs(settings.bandQ[band] - lastBandDesign.q[band]) > bandGainAndQTolerance)
            return false;
    }
    return true;
}

// One moved setting redesigns the four bands together, and builds.bands goes up by one for the
// whole set.
void EQAudioProcessor::refreshBands() noexcept
{
    if (bandsMatchDesign())
        return;
    for (size_t band = 0; band < bandCount; ++band)
    {
        const float frequency = settings.bandFrequency[band];
        const float q = settings.bandQ[band];
        const float gain = effectDecibelsToGain(settings.bandGain[band]);
        std::array<double, 6> design;
        // A shelf has its switch off and sits at either end; any other case is a bell. JUCE takes
        // the gain as a linear factor, hence the conversion above.
        if (band == 0 && ! settings.band1Bell)
            design = Designs::makeLowShelf(designRate, frequency, q, gain);
        else if (band == bandCount - 1 && ! settings.band4Bell)
            design = Designs::makeHighShelf(designRate, frequency, q, gain);
        else
            design = Designs::makePeakFilter(designRate, frequency, q, gain);
        bands[band].retune(design);
    }
    // Recorded from settings after the designs are written, so that bandsMatchDesign compares with
    // what the filters really run.
    lastBandDesign.band1Bell = settings.band1Bell;
    lastBandDesign.band4Bell = settings.band4Bell;
    lastBandDesign.frequency = settings.bandFrequency;
    lastBandDesign.gain = settings.bandGain;
    lastBandDesign.q = settings.bandQ;
    bandsValid = true;
    ++builds.bands;
}

void EQAudioProcessor::runPass(Pass& pass, juce::dsp::AudioBlock<float>& block) noexcept
{
    // refreshPass must have run for this block, since it decides the bypass flag, the active
    // sections and the fade read here.
    if (! pass.bypassed && pass.fading())
    {
        runSlopeFade(pass, block);
        return;
    }
    // A single bypassed section can work on the block itself, since its input is the dry signal.
    // In a longer cascade the second section needs the filtered output of the first, which must
    // not reach the block, so that case goes on to the copy below.
    if (! pass.bypassed || pass.activeSections == 1)
    {
        for (int s = 0; s < pass.activeSections; ++s)
            pass.sections[static_cast<size_t>(s)].process(block, pass.bypassed);
        return;
    }
    // A bypassed cascade filters a copy, so that every section keeps the
    // history it would have had and resumes without a jump.
    forEachCopiedPiece(block, [&pass](juce::dsp::AudioBlock<float>&, juce::dsp::AudioBlock<float>& copy) {
        // The filtered copy is thrown away; the block keeps its dry samples.
        for (int s = 0; s < pass.activeSections; ++s)
            pass.sections[static_cast<size_t>(s)].process(copy, false);
    });
}

void EQAudioProcessor::runSlopeFade(Pass& pass, juce::dsp::AudioBlock<float>& block) noexcept
{
    forEachCopiedPiece(block, [&pass](juce::dsp::AudioBlock<float>& part, juce::dsp::AudioBlock<float>& before) {
        const size_t length = part.getNumSamples();
        // Both cascades hear the same input: the old one filters the copy and the new one the
        // block, where the mix is then written.
        for (int s = 0; s < pass.fadingActiveSections; ++s)
            pass.fadingSections[static_cast<size_t>(s)].process(before, false);
        for (int s = 0; s < pass.activeSections; ++s)
            pass.sections[static_cast<size_t>(s)].process(part, false);
        const auto fadeLength = static_cast<float>(pass.fadeLength);
        for (size_t channel = 0; channel < part.getNumChannels(); ++channel)
        {
            float* out = part.getChannelPointer(channel);
            const float* old = before.getChannelPointer(channel);
            for (size_t i = 0; i < length; ++i)
            {
                // The weight of the new cascade climbs from 1/fadeLength to 1 and is held there.
                // With 960 samples and blocks of 512, the first block ends at 512/960, about 0.53;
                // the second reaches 1 at its 448th sample, and its last 64 are the new cascade
                // alone.
                const auto along = static_cast<float>(std::min(pass.fadeDone + static_cast<int>(i) + 1, pass.fadeLength));
                out[i] = old[i] + (out[i] - old[i]) * (along / fadeLength);
            }
        }
        // Moved on after the channel loop, so both channels get the same weights for the same
        // sample.
        pass.fadeDone = std::min(pass.fadeDone + static_cast<int>(length), pass.fadeLength);
    });
}

void EQAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Since filterBlock also refreshes the designs, settings moved during a bypass already apply
    // to the bands when it ends.
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) { filterBlock(copy); });
}

void EQAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    filterBlock(buffer);
    ring.append(buffer);
}

void EQAudioProcessor::filterBlock(juce::AudioBuffer<float>& buffer) noexcept
{
    // The refreshes come before any filtering, so one design holds for the whole block and a slope
    // fade starts on its first sample.
    refreshPass(highPass, true, settings.highPassFrequency, settings.highPassSlope, settings.highPassBypass,
                builds.highPass);
    refreshPass(lowPass, false, settings.lowPassFrequency, settings.lowPassSlope, settings.lowPassBypass,
                builds.lowPass);
    refreshBands();

    // Refers to the buffer's own samples, so each stage below filters the output of the one before
    // it.
    juce::dsp::AudioBlock<float> block(buffer);
    runPass(highPass, block);
    runPass(lowPass, block);
    for (auto& band : bands)
        band.process(block, false);
}

} // namespace tramelo_engine
