/*
 * Works out what a demo project's miniature timeline draws, without drawing it. lanes() picks the
 * rows and gives them their clips, timelineEnd() sets the time scale, and clipShape() turns a clip
 * into a pill and waveform bars on that scale. The clips of one preview need the same end value,
 * or their positions would not line up.
 */
#include "app/screens/projects/demo_timeline_geometry.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tramelo
{
namespace
{
// Clamps into bounds given in either order.
float clampOrdered(float value, float a, float b)
{
    return std::clamp(value, std::min(a, b), std::max(a, b));
}
} // namespace

std::vector<DemoTimelineLane> DemoTimelineGeometry::lanes(const BundledDemoProjectPreview& preview)
{
    std::set<std::int64_t> namedRows;
    for (const auto& clip : preview.clips)
        namedRows.insert(clip.rowId);

    std::vector<const BundledDemoProjectPreviewRow*> shown;
    for (const auto& row : preview.rows)
        if (namedRows.count(row.rowId) != 0 && shown.size() < maximumRows)
            shown.push_back(&row);
    if (shown.empty())
        for (const auto& row : preview.rows)
            if (shown.size() < maximumRows)
                shown.push_back(&row);

    std::vector<DemoTimelineLane> result;
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        // The lane points at the row inside the preview, which must outlive it; the clips are
        // copied.
        DemoTimelineLane lane { shown[i], {} };
        for (const auto& clip : preview.clips)
            if (clip.rowId == shown[i]->rowId || (clip.rowId == 0 && clip.rowIndex == static_cast<std::int64_t>(i)))
                lane.clips.push_back(clip);
        result.push_back(std::move(lane));
    }
    return result;
}

double DemoTimelineGeometry::timelineEnd(const BundledDemoProjectPreview& preview)
{
    // Starting at 1 keeps the divisor in clipShape above zero, even with no clips.
    double end = 1.0;
    for (const auto& clip : preview.clips)
        end = std::max(end, clip.startSeconds + clip.lengthSeconds);
    return end;
}

float DemoTimelineGeometry::previewHeight(std::size_t shownRows)
{
    // Three rows give 87 and four give 116; fewer than three still get 87.
    return std::clamp(rowHeight * static_cast<float>(shownRows), minimumHeight, maximumHeight);
}

// With end 10, w 200 and h 29, a clip from second 2 lasting 3 gets x0 40 and width 60, so its pill
// runs from 41 to 99 across and 2.5 to 26.5 down.
DemoClipShape DemoTimelineGeometry::clipShape(const BundledDemoProjectPreviewClip& clip, double end, float w, float h)
{
    const auto x0 = clampOrdered(static_cast<float>(clip.startSeconds / end) * w, 0.0f, w - 2.0f);
    // A short clip is widened to 8 to stay visible. Near the right edge, where less than 8 is
    // left, the two bounds swap roles.
    const auto width = clampOrdered(static_cast<float>(clip.lengthSeconds / end) * w, 8.0f, w - x0);

    DemoClipShape shape;
    const auto left = x0 + 1.0f;
    shape.pill = juce::Rectangle<float>::leftTopRightBottom(left, 2.5f, std::max(left, x0 + width - 1.0f), std::max(2.5f, h - 2.5f));
    shape.cornerRadius = std::max(0.0f, (h - 5.0f) / 2.0f);

    const auto& peaks = clip.waveformPeaks;
    if (peaks.empty())
        return shape;
    // A width of 60 gives floor(58 / 3) = 19 bars. The minimum of 4 also keeps bars - 1 from being
    // zero below.
    const int bars = std::max(4, static_cast<int>(std::floor((width - 2.0f) / 3.0f)));
    const auto last = static_cast<double>(peaks.size() - 1);
    for (int j = 0; j < bars; ++j)
    {
        // Spreads the bars from the first peak to the last: with 3 peaks and 5 bars, bar 1 falls
        // at 0.5, halfway between peaks 0 and 1.
        const double position = last * j / (bars - 1);
        const auto index = static_cast<std::size_t>(position);
        const auto next = std::min(index + 1, peaks.size() - 1);
        const double value = peaks[index] + (peaks[next] - peaks[index]) * (position - static_cast<double>(index));
        // At h 29 a peak of 1 gives a bar 18.3 high, and a peak of 0 still leaves 1.5.
        const auto half = static_cast<float>((0.7 * (h - 5.0) * value + 1.5) / 2.0);
        const auto x = left + (static_cast<float>(j) + 0.5f) * (width - 2.0f) / static_cast<float>(bars);
        shape.bars.emplace_back(x, h / 2.0f - half, x, h / 2.0f + half);
    }
    return shape;
}

juce::Colour DemoTimelineGeometry::rowColour(const BundledDemoProjectPreviewRow& row)
{
    return row.color != 0 ? juce::Colour(row.color).withAlpha(1.0f) : juce::Colour(0xFF6A7A89);
}

juce::Colour DemoTimelineGeometry::headerColour(const BundledDemoProjectPreviewRow& row)
{
    // A colour of 0 means the row has none, so the header goes by the row's kind instead.
    if (row.color != 0)
        return rowColour(row).interpolatedWith(juce::Colour(0xFF0B365D), 0.62f);
    return row.kind == "instrument" ? juce::Colour(0xFF146B6C) : juce::Colour(0xFF123F6A);
}

} // namespace tramelo
