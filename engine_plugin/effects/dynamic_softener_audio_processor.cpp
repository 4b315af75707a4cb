/*
 * Measures how far each band of a block stands out and turns that into a cut for the same block.
 * Control passes from processEffect through analyseBands, which fills the levels, and
 * computeBandCuts, which turns levels into cuts, to updateApplyBank, which designs the peak
 * filters from those cuts. The order matters, since each step reads the arrays the one before it
 * wrote. The analysis hears the untouched dry copy while the peak filters run on the wet copy, so
 * the cuts do not feed back into their own measurement. updateParameters supplies the settings and
 * the filter width that both banks share.
 */
#include "engine_plugin/effects/dynamic_softener_audio_processor.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr float softenerQTolerance = 0.01f;
// In dB, compared with the cut last designed and not with the previous block's, so slow moves add
// up: two steps of 0.02 dB trigger a redesign at the second.
constexpr float softenerCutTolerance = 0.03f;
constexpr float softenerSilentLevel = -90.0f;
// Below this level a band's gate is shut: it counts as silent.
constexpr float softenerAudibleEdge = -82.0f;

// Smoothstep of an already limited value.
float softenerSmooth(float x) noexcept
{
    // Needs x within 0..1, as the curve turns back outside it. An x of 0.25 gives 0.0625 * 2.5,
    // about 0.156.
    return x * x * (3.0f - 2.0f * x);
}

float softenerStep(float x) noexcept
{
    return softenerSmooth(clampUnit(x));
}

// Filters run four bands to a pass (48 is a multiple of four).
constexpr size_t softenerBandsPerPass = 4;
// bankPass does not check its indices; this keeps the last group of four from reaching past the
// end of a bank.
static_assert(DynamicSoftenerAudioProcessor::bands % softenerBandsPerPass == 0);

using BankDesigns = juce::dsp::IIR::ArrayCoefficients<double>;

// Collects pointers to the bank's own filters, not copies, so the histories a pass leaves behind
// are stored in the bank for the next block.
template <typename Bank>
auto bankPass(Bank& bank, size_t firstBand, int channel) noexcept
{
    std::array<typename Bank::value_type::value_type*, softenerBandsPerPass> pass {};
    for (size_t k = 0; k < softenerBandsPerPass; ++k)
        pass[k] = &bank[firstBand + k][static_cast<size_t>(channel)];
    return pass;
}
} // namespace

DynamicSoftenerAudioProcessor::DynamicSoftenerAudioProcessor() : BuiltInEffectProcessor("Dynamic Softener")
{
    modeSlot = declareChoice("mode", "Mode", { "Gentle", "Focused" }, 0);
    depthSlot = declareFloat("depth", "Depth", { 0.0f, 100.0f, 1.0f, 1.0f }, 55.0f, "%");
    detailSlot = declareFloat("detail", "Focus", { 0.0f, 100.0f, 1.0f, 1.0f }, 55.0f, "%");
    attackSlot = declareFloat("attack", "Attack", { 0.1f, 100.0f, 0.1f, 0.35f }, 5.0f, "ms");
    releaseSlot = declareFloat("release", "Release", { 5.0f, 500.0f, 1.0f, 0.35f }, 90.0f, "ms");
    maxCutSlot = declareFloat("maxCut", "Cut Limit", { 0.0f, 40.0f, 0.1f, 1.0f }, 18.0f, "dB");
    wetTrimSlot = declareFloat("wetTrim", "Process Trim", { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f, "dB");
    mixSlot = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f, 1.0f }, 100.0f, "%");
    outGainSlot = declareFloat("outGain", "Output", { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f, "dB");
    deltaSlot = declareBool("delta", "Delta", false);
    // The two ranges overlap between 1000 and 2000 Hz, so the edges can be set crosswise;
    // updateParameters sorts that out.
    lowRangeSlot = declareFloat("lowRange", "Low Range", { 20.0f, 2000.0f, 1.0f, 0.35f }, 20.0f, "Hz");
    highRangeSlot = declareFloat("highRange", "High Range", { 1000.0f, 20000.0f, 1.0f, 0.35f }, 20000.0f, "Hz");
    finishParameterDeclarations();
}

DynamicSoftenerAudioProcessor::~DynamicSoftenerAudioProcessor() = default;

void DynamicSoftenerAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // Set before reset and the bank updates, which all design filters from this rate.
    sampleRate = sanitiseSampleRate(newSampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    dry.setSize(2, capacity, false, false, true);
    wet.setSize(2, capacity, false, false, true);
    reset();
    // Both designs are forced because the tolerance tests compare only widths and cuts, and would
    // miss a change of sample rate.
    updateAnalysisBank(true);
    updateApplyBank(true);
    updateParameters();
    setLatencySamples(0);
}

void DynamicSoftenerAudioProcessor::reset()
{
    dry.clear();
    wet.clear();
    envelope.fill(0.0f);
    // This also restarts the sinceSilence counters, which are not cleared here: the next
    // analyseBands finds a previous level under the audible edge and sets them to 0.
    level.fill(softenerSilentLevel);
    average.fill(softenerSilentLevel);
    floorLevel.fill(softenerSilentLevel);
    // Must be taken before appliedCut is cleared, as that array is the record of what the peak
    // filters still hold.
    const bool bankCarriesCuts = std::any_of(appliedCut.begin(), appliedCut.end(), [](float c) { return c != 0.0f; });
    cut.fill(0.0f);
    appliedCut.fill(0.0f);
    for (auto* bank : { &analysisBank, &applyBank })
        for (auto& pair : *bank)
            for (auto& filter : pair)
                filter.reset();
    // Forced, since cut and appliedCut are now both 0 and the tolerance test would leave the old
    // cuts in the filters. A bank that is already flat is not designed again, which keeps repeated
    // resets in bypass cheap.
    if (bankCarriesCuts)
        updateApplyBank(true);
    for (int band = 0; band < bands; ++band)
    {
        publishedLevel[static_cast<size_t>(band)].publish(softenerSilentLevel);
        publishedReduction[static_cast<size_t>(band)].publish(0.0f);
    }
}

void DynamicSoftenerAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    clearExtraOutputChannels(buffer);
    reset();
}

void DynamicSoftenerAudioProcessor::updateParameters()
{
    const auto read = [](const std::atomic<float>* slot) { return slot->load(std::memory_order_relaxed); };
    mode = std::clamp(static_cast<int>(std::lround(read(modeSlot))), 0, 1);
    depth = read(depthSlot);
    detail = read(detailSlot);
    attack = read(attackSlot);
    release = read(releaseSlot);
    cutLimit = read(maxCutSlot);
    wetTrim = read(wetTrimSlot);
    mix = read(mixSlot);
    outGain = read(outGainSlot);
    delta = read(deltaSlot) >= 0.5f;
    lowRange = clampFilterFrequency(read(lowRangeSlot), sampleRate, 20.0f, 10.0f);
    highRange = clampFilterFrequency(read(highRangeSlot), sampleRate, 20.0f, 10.0f);
    // Keeps the edges in order: a low edge of 2000 Hz with a high edge of 1000 Hz gives 2000 and
    // 2020. The upper cap wins over the 20 Hz gap if the two conflict.
    if (highRange < lowRange + 20.0f)
        highRange = std::min(lowRange + 20.0f, static_cast<float>(0.45 * sampleRate));
    // Focus narrows the filters along a curve: 0 % gives a q of 1.15, 55 % about 11.4 and 100 %
    // 24.15.
    q = std::pow(clampUnit(detail / 100.0f), 1.35f) * 23.0f + 1.15f;
    // Only the analysis bank follows here. The peak filters wait for processEffect, where a new
    // width and new cuts go into a single redesign.
    updateAnalysisBank(false);
}

float DynamicSoftenerAudioProcessor::filterFrequency(int band) const noexcept
{
    // Bands above the usable limit are filtered at it; they keep their table
    // frequency for weighting and display.
    return clampFilterFrequency(logBandFrequencies()[static_cast<size_t>(band)], sampleRate, 20.0f, 10.0f);
}

void DynamicSoftenerAudioProcessor::updateAnalysisBank(bool forced) noexcept
{
    // The analysis filters are wider than the cuts they steer: a q of 11.4 is measured with about
    // 6.3.
    const float wantedQ = std::clamp(0.55f * q, 0.45f, 16.0f);
    if (! forced && std::abs(wantedQ - analysisQ) < softenerQTolerance)
        return;
    for (int band = 0; band < bands; ++band)
    {
        const auto designed = BankDesigns::makeBandPass(sampleRate, filterFrequency(band), wantedQ);
        for (auto& filter : analysisBank[static_cast<size_t>(band)])
            filter.setCoefficients(designed);
    }
    analysisQ = wantedQ;
}

void DynamicSoftenerAudioProcessor::updateApplyBank(bool forced) noexcept
{
    // A moved width, or a single band past the cut tolerance, redesigns all the bands.
    if (! forced && std::abs(q - applyQ) < softenerQTolerance)
    {
        bool cutsMoved = false;
        for (int band = 0; band < bands; ++band)
            cutsMoved = cutsMoved || std::abs(cut[static_cast<size_t>(band)] - appliedCut[static_cast<size_t>(band)])
                                         >= softenerCutTolerance;
        if (! cutsMoved)
            return;
    }
    for (int band = 0; band < bands; ++band)
    {
        const auto b = static_cast<size_t>(band);
        // Cuts are kept as positive dB, hence the sign; a cut of 0 leaves the band flat.
        const auto designed =
            BankDesigns::makePeakFilter(sampleRate, filterFrequency(band), q, effectDecibelsToGain(-cut[b]));
        for (auto& filter : applyBank[b])
            filter.setCoefficients(designed);
        appliedCut[b] = cut[b];
    }
    applyQ = q;
}

void DynamicSoftenerAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int samples = buffer.getNumSamples();
    // The scratch buffers are not grown here. An over-long block passes through unchanged, and the
    // histories and published values stay as they were.
    if (samples > capacity)
        return;
    // A mono block stays mono: both scratch copies take the block's own channels.
    const int channels = std::min(2, buffer.getNumChannels());
    for (int channel = 0; channel < channels; ++channel)
    {
        dry.copyFrom(channel, 0, buffer, channel, 0, samples);
        wet.copyFrom(channel, 0, buffer, channel, 0, samples);
    }
    analyseBands(channels, samples);
    computeBandCuts(samples);
    updateApplyBank(false);
    // Every channel through the 48 peak filters in series, lowest band first.
    for (int channel = 0; channel < channels; ++channel)
        for (size_t band = 0; band < static_cast<size_t>(bands); band += softenerBandsPerPass)
            BankFilter::processInSeries(bankPass(applyBank, band, channel), wet.getWritePointer(channel), samples);

    const float m = clampUnit(mix / 100.0f);
    const float trim = effectDecibelsToGain(wetTrim);
    const float gain = effectDecibelsToGain(outGain);
    for (int channel = 0; channel < channels; ++channel)
    {
        float* out = buffer.getWritePointer(channel);
        const float* drySamples = dry.getReadPointer(channel);
        const float* wetSamples = wet.getReadPointer(channel);
        // Delta plays what the processing took away and ignores the mix. Otherwise m moves from
        // dry at 0 to trimmed wet at 1; the output gain applies to both.
        if (delta)
            for (int i = 0; i < samples; ++i)
                out[i] = gain * (drySamples[i] - trim * wetSamples[i]);
        else
            for (int i = 0; i < samples; ++i)
                out[i] = gain * (drySamples[i] + m * (trim * wetSamples[i] - drySamples[i]));
    }

    // The displayed reduction is scaled by the mix: a 12 dB cut at 50 % shows as 6 dB. Delta shows
    // the full cut.
    const float shown = delta ? 1.0f : m;
    for (int band = 0; band < bands; ++band)
    {
        const auto b = static_cast<size_t>(band);
        publishedLevel[b].publish(level[b]);
        publishedReduction[b].publish(shown * cut[b]);
    }
}

void DynamicSoftenerAudioProcessor::analyseBands(int channels, int samples) noexcept
{
    const float attackStep = onePoleCoefficient(std::max(attack, 0.05f), sampleRate, samples);
    const float releaseStep = onePoleCoefficient(std::max(release, 0.05f), sampleRate, samples);
    // An envelope rising from 0 is within 0.06 dB of its level after five attack times.
    const int settling = static_cast<int>(5.0 * 0.001 * std::max(attack, 0.05f) * sampleRate);
    // Energies are summed over the channels and divided by all their samples, so equal channels
    // read the same as mono. An empty block counts as 1 to avoid dividing by zero.
    const int counted = channels * samples < 2 ? 1 : channels * samples;
    std::array<double, bands> energies {};
    for (int channel = 0; channel < channels; ++channel)
        for (size_t band = 0; band < static_cast<size_t>(bands); band += softenerBandsPerPass)
        {
            std::array<double, softenerBandsPerPass> sums {};
            BankFilter::accumulateSquares(bankPass(analysisBank, band, channel), dry.getReadPointer(channel), samples,
                                          sums);
            for (size_t k = 0; k < softenerBandsPerPass; ++k)
                energies[band + k] += sums[k];
        }
    for (int band = 0; band < bands; ++band)
    {
        const auto b = static_cast<size_t>(band);
        const auto rms = static_cast<float>(std::sqrt(energies[b] / counted));
        // The coefficient is the share of the old distance that is kept: from 0 towards 0.5 with a
        // step of 0.8, the envelope reaches 0.1.
        envelope[b] = (envelope[b] - rms) * (envelope[b] < rms ? attackStep : releaseStep) + rms;
        // The previous block's level, read before it is overwritten, tells whether the band was
        // silent until now.
        const float before = level[b];
        level[b] = envelope[b] > 0.0f ? std::clamp(20.0f * std::log10(envelope[b]), softenerSilentLevel, 18.0f)
                                      : softenerSilentLevel;
        // A band coming up from silence has no audible past to stand out
        // from. Measured against its fading average, every band of a sound
        // that starts (after prepare, a reset, a bypass or a pause) stood out
        // by most of its level, and the sound was turned down for half a
        // second. Its average follows it until its envelope has settled,
        // which short blocks reach only over several.
        if (before < softenerAudibleEdge)
            sinceSilence[b] = 0;
        // While average equals level, computeBandCuts sees no rise over the past, though the
        // neighbours still count. With a 5 ms attack at 48 kHz settling is about 1200 samples, so
        // blocks of 512 hold the average for three blocks.
        if (sinceSilence[b] < settling)
        {
            average[b] = level[b];
            sinceSilence[b] = std::min(sinceSilence[b] + samples, settling);
        }
    }
}

// Weighted mean level of the bands around this one, nearer ones counting more: 1/2 for the next
// band, 1/3 for the one after. The band itself is left out so that a peak does not raise its own
// reference. At the ends of the bank only existing neighbours are counted, and dividing by their
// weights keeps the mean unbiased.
float DynamicSoftenerAudioProcessor::bandNeighbourhood(int band, int radius) const noexcept
{
    float weighted = 0.0f;
    float weights = 0.0f;
    for (int j = -radius; j <= radius; ++j)
    {
        const int other = band + j;
        if (j == 0 || other < 0 || other >= bands)
            continue;
        const float weight = 1.0f / static_cast<float>(std::abs(j) + 1);
        weighted += weight * level[static_cast<size_t>(other)];
        weights += weight;
    }
    return weights > 0.0f ? weighted / weights : level[static_cast<size_t>(band)];
}

void DynamicSoftenerAudioProcessor::computeBandCuts(int samples) noexcept
{
    const float d = clampUnit(depth / 100.0f);
    const float e = clampUnit(detail / 100.0f);
    const float limit = std::clamp(cutLimit, 0.0f, 40.0f);
    // More focus compares with fewer neighbours: 7 on each side at 0 %, 4 at 55 %, 2 at 100 %.
    const int radius = std::clamp(static_cast<int>(std::lround(7.0f - 5.0f * e)), 1, 8);
    const float averageStep = onePoleCoefficient(std::max(650.0f - 360.0f * e, 0.05f), sampleRate, samples);
    const float riseStep = onePoleCoefficient(std::max(1800.0f - 1000.0f * e, 0.05f), sampleRate, samples);
    const float fallStep = onePoleCoefficient(90.0f, sampleRate, samples);

    const float k0 = (1.0f - e) * 6.1f + 1.1f;
    // The span above k0 is 11 - 5e, at least 6 dB, so the division by k1 - k0 below is never by
    // zero; the loud pair keeps at least 4.5 dB.
    const float k1 = 11.0f - 5.0f * e + k0;
    const float loudness = (1.0f - d) * 18.0f - 46.0f;
    const float k0Loud = 0.58f * k0;
    const float k1Loud = 0.75f * (11.0f - 5.0f * e) + k0Loud;
    // 0.45 octave in natural-log units. Each range edge fades over twice that, centred on the
    // edge: at 1000 Hz the fade runs from about 732 to 1366 Hz, with half the cut at 1000.
    const float halfWidth = 0.45f * std::log(2.0f);
    const float lowLog = std::log(std::max(lowRange, 20.0f)) - halfWidth;
    const float highLog = std::log(std::max(highRange, lowRange + 20.0f)) - halfWidth;
    const bool focused = mode == 1;

    for (int band = 0; band < bands; ++band)
    {
        const auto b = static_cast<size_t>(band);
        const float t = level[b];
        const float f = logBandFrequencies()[b];
        average[b] = (average[b] - t) * averageStep + t;
        // The floor drops quickly and climbs slowly. Under a steady sound it creeps up to the
        // level, and the gate below closes once the two are within 3 dB.
        floorLevel[b] = (floorLevel[b] - t) * (t < floorLevel[b] ? fallStep : riseStep) + t;
        // Standing out from the neighbours weighs more than rising over the past: 12 dB over the
        // former and 6 dB over the latter give 8.64 + 1.68 = 10.32.
        const float excess =
            0.28f * std::max(t - average[b], 0.0f) + 0.72f * std::max(t - bandNeighbourhood(band, radius), 0.0f);
        // Both factors must open: the first from -82 to -34 dB, the second from 3 to 18 dB above
        // the floor.
        const float gate = softenerStep((t - softenerAudibleEdge) / 48.0f) * softenerStep((t - floorLevel[b] - 3.0f) / 15.0f);
        const float resonance = softenerStep((excess - k0) / (k1 - k0)) * gate;
        const float loudPart = softenerStep((t - loudness) / 28.0f);
        const float excessPart = softenerStep((excess - k0Loud) / (k1Loud - k0Loud));
        const float loudDetector = clampUnit((0.45f * loudPart + 0.7f * excessPart) * gate);
        // The second mode can only raise the detector, since the larger of the two is taken.
        const float detector = focused && loudDetector > resonance ? loudDetector : resonance;

        const float weight = std::clamp(0.78f + 0.22f * softenerStep((f - 650.0f) / 3550.0f)
                                            + 0.12f * softenerStep((f - 4200.0f) / 5300.0f),
                                        0.72f, 1.12f);
        const float logF = std::log(std::max(f, 20.0f));
        const float lowEdge = softenerStep((logF - lowLog) / (2.0f * halfWidth));
        const float highEdge = softenerStep((logF - highLog) / (2.0f * halfWidth));
        const float inRange = clampUnit((1.0f - highEdge) * lowEdge);
        // The weight reaches 1.12, so the product can pass the limit: 18 dB at full depth would
        // give 20.16 without this min.
        const float target = std::min(limit * d * detector * inRange * weight, limit);

        const float speed = softenerStep((f - 180.0f) / 6020.0f);
        // Higher bands move faster: the attack factor falls from 1.32 to 0.7 and the release
        // factor from 1.35 to 0.75 between 180 and 6200 Hz. Mode 0 also slows the attack, by up to
        // 45 % at full focus.
        const float time = target > cut[b] ? (1.32f - 0.62f * speed) * (focused ? 1.0f : 1.0f + 0.45f * e) * attack
                                           : (1.35f - 0.6f * speed) * release;
        const float step = onePoleCoefficient(std::max(time, 0.05f), sampleRate, samples);
        // The clamp makes a lowered cut limit take hold at once instead of over the release time.
        cut[b] = std::clamp(step * (cut[b] - target) + target, 0.0f, limit);
    }
}

// Hands out the values processEffect published last, so the reductions include the mix, unlike
// those of currentCuts. Each value is read on its own, and nothing here ties the bands to one
// block.
void DynamicSoftenerAudioProcessor::copyBandAnalysis(BandValues& levels, BandValues& reductions) const noexcept
{
    for (size_t b = 0; b < static_cast<size_t>(bands); ++b)
    {
        levels[b] = publishedLevel[b].read();
        reductions[b] = publishedReduction[b].read();
    }
}

} // namespace tramelo_engine
