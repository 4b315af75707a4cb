/*
 * Chooses the label and tick spacing of the ruler for a zoom, then the range of labels in view.
 * The order matters: the beat length and the visible span give the widest label number, its digits
 * give the minimum spacing, that spacing fixes the beats per label, and only then can ticks and
 * label indices be worked out. Both counts grow by doubling from their defaults.
 */
#include "app/helpers/timeline/editor_timeline_ruler_layout.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// Label indices stay far inside the integer range; past it the doubles no
// longer tell neighbouring indices apart anyway.
constexpr double maximumLabelIndex = 1.0e15;
constexpr std::int64_t maximumPowerOfTwo = std::int64_t { 1 } << 52;

double finitePositiveOr(double value, double fallback) noexcept
{
    return std::isfinite(value) && value > 0.0 ? value : fallback;
}

std::int64_t labelIndex(double value) noexcept
{
    // Written as a negation so that NaN also gives 0; the cap comes before the cast because
    // converting a double beyond the integer range is undefined.
    if (! (value > 0.0))
        return 0;
    return static_cast<std::int64_t>(std::min(value, maximumLabelIndex));
}

int decimalDigits(double value) noexcept
{
    int digits = 1;
    // The digit limit ends the loop for an infinite value, which division by 10 never makes
    // smaller.
    for (; value >= 10.0 && digits < 400; value /= 10.0)
        ++digits;
    return digits;
}
} // namespace

EditorTimelineRulerLayout EditorTimelineRulerLayout::resolve(std::int64_t denominator, double tempoBpm, double pixelsPerMs, double scrollMs,
                                                             double width) noexcept
{
    const auto tempo = finitePositiveOr(tempoBpm, 120.0);
    const auto zoom = finitePositiveOr(pixelsPerMs, 0.1);
    const auto scroll = std::isfinite(scrollMs) ? scrollMs : 0.0;
    const auto span = (std::isfinite(width) && width > 0.0 ? width : 0.0) / zoom;

    EditorTimelineRulerLayout layout;
    layout.beatMs = 60000.0 / tempo * 4.0 / static_cast<double>(std::max<std::int64_t>(denominator, 1));
    if (! std::isfinite(layout.beatMs))
        layout.beatMs = 60000.0 / 120.0 * 4.0 / static_cast<double>(std::max<std::int64_t>(denominator, 1));

    const auto lastBeat = std::ceil((span + scroll) / layout.beatMs);
    // Allows 7 px per digit plus 8 px. The floor of 24 px also guarantees that the default two
    // subdivisions are at least 12 px wide.
    const auto minimumSpacing = std::max(7.0 * decimalDigits(lastBeat > 0.0 ? lastBeat : 0.0) + 8.0, 24.0);

    const auto beatPx = layout.beatMs * zoom;
    while (beatPx * static_cast<double>(layout.beatsPerLabel) < minimumSpacing && layout.beatsPerLabel < maximumPowerOfTwo)
        layout.beatsPerLabel *= 2;
    const auto spacing = beatPx * static_cast<double>(layout.beatsPerLabel);

    // Tests the width after the next doubling: labels 50 px apart go from 2 to 4 ticks (12.5 px)
    // and stop there, as 8 would leave 6.25 px.
    while (spacing / (2.0 * static_cast<double>(layout.subdivisions)) >= 12.0 && layout.subdivisions < maximumPowerOfTwo)
        layout.subdivisions *= 2;

    const auto interval = layout.labelIntervalMs();
    layout.firstLabelIndex = labelIndex(std::floor(scroll / interval));
    layout.lastLabelIndex = labelIndex(std::ceil((span + scroll) / interval));
    return layout;
}

} // namespace tramelo
