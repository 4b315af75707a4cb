#include "engine_plugin/engine/volume_automation_processor.h"

#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tramelo_engine
{

VolumeAutomationProcessor::VolumeAutomationProcessor() = default;
VolumeAutomationProcessor::~VolumeAutomationProcessor() = default;

std::uint64_t VolumeAutomationProcessor::currentEpoch() const noexcept
{
    return retireEpoch != nullptr ? retireEpoch->load(std::memory_order_acquire)
                                  : ownBlockCounter.load(std::memory_order_acquire);
}

void VolumeAutomationProcessor::setPoints(PointList points)
{
    sanitiseAutomationPoints(points, 1.0f);
    publishPoints(std::make_shared<const PointList>(std::move(points)));
}

void VolumeAutomationProcessor::publishPoints(std::shared_ptr<const PointList> points)
{
    collectRetiredPoints();
    retiredPoints.reserveOne();
    // Stamped once the new points are out: an epoch read before could be
    // passes old by then, passes that still read the replaced points.
    auto previous = std::exchange(currentPoints, std::move(points));
    audioPoints.store(currentPoints.get(), std::memory_order_seq_cst);
    retiredPoints.retire(std::move(previous), currentEpoch());
}

void VolumeAutomationProcessor::collectRetiredPoints()
{
    retiredPoints.collect(currentEpoch(), retireThresholdEpochs);
}

namespace
{
// Number of points at or before a time: the lower neighbour is the one before it.
std::size_t countAtOrBefore(const VolumeAutomationProcessor::PointList& points, double timeMs) noexcept
{
    const auto upper = std::upper_bound(points.begin(), points.end(), timeMs,
                                        [](double t, const AutomationPoint& p) { return t < p.x; });
    return static_cast<std::size_t>(upper - points.begin());
}

float valueWithCount(const VolumeAutomationProcessor::PointList& points, std::size_t count, double timeMs) noexcept
{
    if (count == 0)
        return points.front().value;
    if (count == points.size())
        return points.back().value;
    return static_cast<float>(interpolateAutomationSegment(points[count - 1], points[count], timeMs));
}
} // namespace

float VolumeAutomationProcessor::valueAt(const PointList& points, double timeMs) noexcept
{
    return static_cast<float>(evaluateAutomationCurve(points, timeMs, 0.0));
}

float VolumeAutomationProcessor::gainForValue(float value) noexcept
{
    if (value >= 0.75f)
        return (value - 0.75f) * 4.0f + 1.0f;
    return value / 0.75f;
}

void VolumeAutomationProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (sampleRate <= 0.0)
        return;
    if (retireEpoch == nullptr)
        ownBlockCounter.fetch_add(1, std::memory_order_acq_rel);
    const PointList* points = audioPoints.load(std::memory_order_acquire);
    if (points == nullptr || points->empty())
        return;

    const int channels = buffer.getNumChannels();
    float* const* data = buffer.getArrayOfWritePointers();
    const auto& curve = *points;
    const auto applySpan = [&](int offset, int length, double startSeconds) {
        const double startMs = startSeconds * 1000.0;
        const double msPerSample = 1000.0 / sampleRate;
        // Times only grow within a span: one bisection finds the start
        // segment, then the walk moves forward point by point.
        std::size_t count = countAtOrBefore(curve, startMs);
        for (int i = 0; i < length; ++i)
        {
            const double t = startMs + i * msPerSample;
            while (count < curve.size() && curve[count].x <= t)
                ++count;
            const float gain = gainForValue(valueWithCount(curve, count, t));
            for (int channel = 0; channel < channels; ++channel)
                data[channel][offset + i] *= gain;
        }
    };
    // A loop wrap inside the block restarts the curve at the loop start.
    if (clock != nullptr)
        clock->forEachSpan(buffer.getNumSamples(), applySpan);
    else
        applySpan(0, buffer.getNumSamples(), blockStartSeconds != nullptr ? *blockStartSeconds : 0.0);
}

} // namespace tramelo_engine
