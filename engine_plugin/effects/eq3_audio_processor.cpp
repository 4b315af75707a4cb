/*
 * Runs audio in place through a low shelf, a bell and a high shelf in series, then keeps the
 * output in a ring for getRecentWaveform. updateParameters loads the three gains and rebuilds the
 * coefficients if one has moved; processEffect filters with whatever design that left.
 * prepareToPlay also sets workingRate, from which the band frequencies and the designs follow. The
 * gains, their slots, the designs and the filters share one index order: low, mid, high.
 */
#include "engine_plugin/effects/eq3_audio_processor.h"

#include "engine_plugin/engine/render_work_buffer.h"

#include <cmath>
#include <limits>

namespace tramelo_engine
{
namespace
{
constexpr std::array<double, 3> nominalFrequencies { 140.0, 1200.0, 8000.0 };
constexpr std::array<double, 3> bandQ { 0.7, 0.6, 0.7 };
constexpr double rateTolerance = 0.01;
// In decibels, far below the 0.25 dB step of the gain range, so a single step of a control always
// rebuilds.
constexpr float gainTolerance = 0.001f;
} // namespace

EQ3AudioProcessor::EQ3AudioProcessor() : BuiltInEffectProcessor("EQ 3-Band")
{
    // NaN fails every comparison, so a gain never built from counts as moved in
    // refreshCoefficients.
    lastGains.fill(std::numeric_limits<float>::quiet_NaN());
    const juce::NormalisableRange<float> gainRange { -24.0f, 24.0f, 0.25f, 1.0f };
    gainSlots = { declareFloat("lowGain", "Low Gain", gainRange, 0.0f, "dB"),
                  declareFloat("midGain", "Mid Gain", gainRange, 0.0f, "dB"),
                  declareFloat("highGain", "High Gain", gainRange, 0.0f, "dB") };
    finishParameterDeclarations();
}

EQ3AudioProcessor::~EQ3AudioProcessor() = default;

std::array<double, 3> EQ3AudioProcessor::bandFrequencies(double rate) noexcept
{
    std::array<double, 3> limited {};
    // At 16 kHz, Nyquist is 8000 Hz, so the high shelf moves down to 7950 Hz; at 44.1 kHz the
    // three nominal values stand.
    for (size_t band = 0; band < limited.size(); ++band)
        limited[band] = clampFilterFrequency(static_cast<float>(nominalFrequencies[band]), rate, 20.0f, 50.0f);
    return limited;
}

void EQ3AudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    sizeRenderWorkBuffer(bypassCopy, 2, scratchCapacity(maximumExpectedSamplesPerBlock), maximumExpectedSamplesPerBlock);
    readGains();
    workingRate = sanitiseSampleRate(sampleRate);
    for (auto& band : filters)
        for (auto& filter : band)
            filter.reset();
    // Needs the gains and workingRate set above. With both unchanged since the last build it
    // returns early, and the cleared filters go on with the design they had.
    refreshCoefficients();
    ring.clear();
}

void EQ3AudioProcessor::reset()
{
    for (auto& band : filters)
        for (auto& filter : band)
            filter.reset();
}

void EQ3AudioProcessor::readGains() noexcept
{
    for (size_t band = 0; band < gains.size(); ++band)
        gains[band] = gainSlots[band]->load(std::memory_order_relaxed);
}

void EQ3AudioProcessor::updateParameters()
{
    readGains();
    refreshCoefficients();
}

void EQ3AudioProcessor::refreshCoefficients() noexcept
{
    if (computed && std::abs(workingRate - lastRate) <= rateTolerance)
    {
        bool moved = false;
        // The gains are compared with those of the last build, not of the last block, so a slow
        // drift adds up: two steps of 0.0006 dB skip the first time and rebuild the second.
        for (size_t band = 0; band < gains.size(); ++band)
            moved = moved || ! (std::abs(gains[band] - lastGains[band]) <= gainTolerance);
        if (! moved)
            return;
    }
    const auto frequencies = bandFrequencies(workingRate);
    // The JUCE designs take a linear factor instead of decibels: +24 dB is about 15.8.
    const std::array<juce::IIRCoefficients, 3> designs {
        juce::IIRCoefficients::makeLowShelf(workingRate, frequencies[0], bandQ[0], effectDecibelsToGain(gains[0])),
        juce::IIRCoefficients::makePeakFilter(workingRate, frequencies[1], bandQ[1], effectDecibelsToGain(gains[1])),
        juce::IIRCoefficients::makeHighShelf(workingRate, frequencies[2], bandQ[2], effectDecibelsToGain(gains[2])),
    };
    for (size_t band = 0; band < designs.size(); ++band)
        for (auto& filter : filters[band])
            filter.retune(designs[band]);
    lastRate = workingRate;
    lastGains = gains;
    computed = true;
    ++builds;
}

void EQ3AudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) { filterBlock(copy); });
}

void EQ3AudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    filterBlock(buffer);
    ring.append(buffer);
}

void EQ3AudioProcessor::filterBlock(juce::AudioBuffer<float>& buffer) noexcept
{
    // The channel number picks the filter within a band, and a band has two, so the buffer must
    // not have more than two channels.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (auto& band : filters)
            band[static_cast<size_t>(channel)].processSamples(buffer.getWritePointer(channel), buffer.getNumSamples());
}

} // namespace tramelo_engine
