/*
 * Fetches meter and display data from single effects in the row, group and master chains. Each
 * public call locks engineMutex, finds the processor by position and passes it to a helper that
 * asks, by dynamic_cast, whether the effect offers that kind of data. A missing effect or one of
 * another type is no error: the caller gets a neutral reply of the same shape. Requested sizes are
 * clamped before use, so the reply's length can differ from what was asked for.
 */
#include "engine_plugin/effects/effect_chains.h"

#include "engine_plugin/engine/juce_engine.h"

#include <algorithm>

namespace tramelo_engine
{
namespace
{
// The reply always has the promised length, whatever the effect answered.
template <typename Source, typename Read>
std::vector<float> readFrom(juce::AudioProcessor* processor, size_t length, float neutral, Read read)
{
    // A dynamic_cast of a null pointer gives null, so an effect that was not found takes the same
    // path as one of the wrong type.
    if (const auto* source = dynamic_cast<const Source*>(processor))
    {
        auto values = read(*source);
        // Cuts a longer answer and pads a shorter one with the neutral value.
        values.resize(length, neutral);
        return values;
    }
    return std::vector<float>(length, neutral);
}

// Without a matching effect the reply is a value-initialised meter, so callers cannot tell a
// missing compressor from one that reports just those values.
CompressorMeter compressorMeterOf(juce::AudioProcessor* processor)
{
    if (const auto* source = dynamic_cast<const CompressorMeterSource*>(processor))
        return source->getCompressorMeter();
    return {};
}

std::vector<float> eqWaveformOf(juce::AudioProcessor* processor, int sampleCount)
{
    // A request for 0 samples yields 16 and one for 5000 yields 1024. The effect is asked for the
    // clamped count, which is also the reply's length.
    const int count = std::clamp(sampleCount, 16, 1024);
    return readFrom<RecentWaveformSource>(processor, static_cast<size_t>(count), 0.0f,
                                          [count](const auto& source) { return source.getRecentWaveform(count); });
}

std::vector<float> stereoScopeOf(juce::AudioProcessor* processor, int pointCount)
{
    const int count = std::clamp(pointCount, 32, 1024);
    // Two floats are returned per point: a request for 10 points is raised to 32 and gives 64
    // values.
    return readFrom<StereoScopeSource>(processor, 2 * static_cast<size_t>(count), 0.0f,
                                       [count](const auto& source) { return source.getScopePoints(count); });
}

std::vector<float> shaperPreviewOf(juce::AudioProcessor* processor, int pointCount)
{
    const int count = std::clamp(pointCount, 32, 512);
    // The curve has one value more than `count`, so 100 gives 101 values and the upper limit 513.
    // The neutral value here is 1, not 0.
    return readFrom<ShaperPreviewSource>(processor, static_cast<size_t>(count) + 1, 1.0f,
                                         [count](const auto& source) { return source.getShaperPreview(count); });
}

std::vector<float> transientVisualOf(juce::AudioProcessor* processor, int pointCount)
{
    const int count = std::clamp(pointCount, 32, 512);
    // The length is counted in floats, not frames: valuesPerFrame for each of the clamped number
    // of frames.
    return readFrom<TransientVisualSource>(processor,
                                           TransientVisualSource::valuesPerFrame * static_cast<size_t>(count), 0.0f,
                                           [count](const auto& source) { return source.getVisualFrames(count); });
}

// Flattens the analysis to three floats per band: frequency, first value, second value. Band 2
// therefore starts at element 6. Without a matching effect all values are 0, the frequencies
// included.
std::vector<float> dynamicSoftenerFrameOf(juce::AudioProcessor* processor)
{
    constexpr size_t bands = BandAnalysisSource::bandCount;
    return readFrom<BandAnalysisSource>(processor, 3 * bands, 0.0f, [](const auto& source) {
        // Both arrays start at zero, so a band that the source leaves unwritten reads as 0.
        BandAnalysisSource::BandValues first {}, second {};
        source.copyBandAnalysis(first, second);
        const auto& frequencies = logBandFrequencies();
        std::vector<float> frame;
        frame.reserve(3 * bands);
        for (size_t band = 0; band < bands; ++band)
            frame.insert(frame.end(), { frequencies[band], first[band], second[band] });
        return frame;
    });
}
} // namespace

// Returns null for a position out of range, an id the graph no longer knows, or a node without a
// processor. The pointer is not owned, and the caller must hold engineMutex for as long as it uses
// it.
juce::AudioProcessor* EffectChains::findChainEffect(const juce::Array<NodeID>& chain, int effectIndex)
{
    if (! juce::isPositiveAndBelow(effectIndex, chain.size()))
        return nullptr;
    const auto* node = engine.playbackGraph.getNodeForId(chain.getReference(effectIndex));
    return node != nullptr ? node->getProcessor() : nullptr;
}

// A row that leads a group is answered from the group's chain. There is no flag to ask for the
// row's own chain here, unlike in the parameter calls.
juce::AudioProcessor* EffectChains::findRowChainEffect(int rowIndex, int effectIndex)
{
    if (! juce::isPositiveAndBelow(rowIndex, static_cast<int>(engine.rows.size())))
        return nullptr;
    if (const auto* group = engine.findGroupLedByRow(rowIndex))
        return findChainEffect(group->chainNodeIds, effectIndex);
    return findChainEffect(engine.rows[static_cast<size_t>(rowIndex)].chainNodeIds, effectIndex);
}

// The master list does not exist until ensureMasterNodeIds has made it; before that every position
// gives null.
juce::AudioProcessor* EffectChains::findMasterChainEffect(int effectIndex)
{
    return masterNodes != nullptr ? findChainEffect(*masterNodes, effectIndex) : nullptr;
}

// Every readout holds engineMutex so the chain cannot change under the lookup.

CompressorMeter EffectChains::getRowCompressorMeter(int rowIndex, int effectIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    // The processor is found and read within one hold of the lock, so it cannot be removed between
    // the two steps.
    return compressorMeterOf(findRowChainEffect(rowIndex, effectIndex));
}

CompressorMeter EffectChains::getMasterCompressorMeter(int effectIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return compressorMeterOf(findMasterChainEffect(effectIndex));
}

// rowIndex and effectIndex need no check by the caller: a bad one ends in a silent waveform of the
// clamped length.
std::vector<float> EffectChains::getRowEqWaveform(int rowIndex, int effectIndex, int sampleCount)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return eqWaveformOf(findRowChainEffect(rowIndex, effectIndex), sampleCount);
}

std::vector<float> EffectChains::getMasterEqWaveform(int effectIndex, int sampleCount)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return eqWaveformOf(findMasterChainEffect(effectIndex), sampleCount);
}

// pointCount counts pairs, so the vector is twice as long as the clamped count.
std::vector<float> EffectChains::getRowStereoScope(int rowIndex, int effectIndex, int pointCount)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return stereoScopeOf(findRowChainEffect(rowIndex, effectIndex), pointCount);
}

std::vector<float> EffectChains::getMasterStereoScope(int effectIndex, int pointCount)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return stereoScopeOf(findMasterChainEffect(effectIndex), pointCount);
}

// A bad row or position gives a preview filled with 1, still one value longer than the clamped
// count.
std::vector<float> EffectChains::getRowShaperPreview(int rowIndex, int effectIndex, int pointCount)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return shaperPreviewOf(findRowChainEffect(rowIndex, effectIndex), pointCount);
}

std::vector<float> EffectChains::getMasterShaperPreview(int effectIndex, int pointCount)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return shaperPreviewOf(findMasterChainEffect(effectIndex), pointCount);
}

std::vector<float> EffectChains::getRowTransientShaperVisual(int rowIndex, int effectIndex, int pointCount)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return transientVisualOf(findRowChainEffect(rowIndex, effectIndex), pointCount);
}

std::vector<float> EffectChains::getMasterTransientShaperVisual(int effectIndex, int pointCount)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return transientVisualOf(findMasterChainEffect(effectIndex), pointCount);
}

// Takes no size, because the frame length is fixed by the number of bands.
std::vector<float> EffectChains::getRowDynamicSoftenerFrame(int rowIndex, int effectIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return dynamicSoftenerFrameOf(findRowChainEffect(rowIndex, effectIndex));
}

std::vector<float> EffectChains::getMasterDynamicSoftenerFrame(int effectIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return dynamicSoftenerFrameOf(findMasterChainEffect(effectIndex));
}

} // namespace tramelo_engine
