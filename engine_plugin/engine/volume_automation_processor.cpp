/*
 * Scales audio by a gain curve looked up at each sample's time. Setters publish a finished point
 * list, and processBlock fetches that pointer once and keeps to it for the whole block, so a list
 * replaced meanwhile has to stay alive until the block is over. Times are in seconds at the
 * block's start and in milliseconds on the curve.
 */
#include "engine_plugin/engine/volume_automation_processor.h"

#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tramelo_engine
{

VolumeAutomationProcessor::VolumeAutomationProcessor() = default;
VolumeAutomationProcessor::~VolumeAutomationProcessor() = default;

void VolumeAutomationProcessor::setPoints(PointList points)
{
    // The bisection needs points in time order. publishPoints does not sort, so whoever calls it
    // directly must pass a list already in order.
    sanitiseAutomationPoints(points, 1.0f);
    publishPoints(std::make_shared<const PointList>(std::move(points)));
}

void VolumeAutomationProcessor::publishPoints(std::shared_ptr<const PointList> next)
{
    points.collect(retireEpoch->load(std::memory_order_acquire));
    points.publish(std::move(next), *retireEpoch);
}

namespace
{
// Number of points at or before a time: the lower neighbour is the one before it.
std::size_t countAtOrBefore(const VolumeAutomationProcessor::PointList& points, double timeMs) noexcept
{
    // With points at 0, 100, 100 and 200 ms, a time of 100 gives 3: of two points at the same time
    // the later one becomes the lower neighbour.
    const auto upper = std::upper_bound(points.begin(), points.end(), timeMs,
                                        [](double t, const AutomationPoint& p) { return t < p.x; });
    return static_cast<std::size_t>(upper - points.begin());
}

float valueWithCount(const VolumeAutomationProcessor::PointList& points, std::size_t count, double timeMs) noexcept
{
    // The curve is flat outside its points. front() needs at least one point, which processBlock
    // checks before it gets here.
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
    // Both branches meet at gain 1 for 0.75; below it 0.375 gives 0.5, above it 1.0 gives 2.0.
    if (value >= 0.75f)
        return (value - 0.75f) * 4.0f + 1.0f;
    return value / 0.75f;
}

void VolumeAutomationProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (sampleRate <= 0.0)
        return;
    // Counted ahead of the return for an empty list, so the epoch moves on even while there is no
    // curve to apply.
    if (retireEpoch == &ownBlockCounter)
        ownBlockCounter.fetch_add(1, std::memory_order_acq_rel);
    const PointList* current = points.read();
    if (current == nullptr || current->empty())
        return;

    const int channels = buffer.getNumChannels();
    float* const* data = buffer.getArrayOfWritePointers();
    const auto& curve = *current;
    // A standing transport holds every sample at the block's start.
    const double msPerSample = clock == nullptr || clock->moving ? 1000.0 / sampleRate : 0.0;
    const auto applySpan = [&](int offset, int length, double startSeconds) {
        const double startMs = startSeconds * 1000.0;
        // Times only grow within a span: one bisection finds the start
        // segment, then the walk moves forward point by point.
        std::size_t count = countAtOrBefore(curve, startMs);
        for (int i = 0; i < length; ++i)
        {
            // Worked out from the index, not summed up, so rounding errors do not pile up over a
            // span.
            const double t = startMs + i * msPerSample;
            // The same "at or before" rule as the bisection. Several points can lie between two
            // samples, hence a loop.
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
