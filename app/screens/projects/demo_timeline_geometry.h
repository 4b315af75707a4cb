#pragma once

// The miniature timeline of a demo tile: which rows show, which clips each
// lane holds, and where each clip pill and waveform bar is drawn in a lane.
// Pure geometry, so narrow lanes and odd previews are tested without a view.

#include "app/helpers/project_library/bundled_demo_projects.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tramelo
{

struct DemoTimelineLane
{
    const BundledDemoProjectPreviewRow* row = nullptr;
    std::vector<BundledDemoProjectPreviewClip> clips;
};

struct DemoClipShape
{
    juce::Rectangle<float> pill;
    float cornerRadius = 0.0f;
    std::vector<juce::Line<float>> bars;
};

struct DemoTimelineGeometry
{
    static constexpr int maximumRows = 4;
    static constexpr float rowHeight = 29.0f;
    static constexpr float minimumHeight = 87.0f;
    static constexpr float maximumHeight = 116.0f;
    static constexpr float headerWidth = 38.0f;

    // Rows named by a clip, in row order, at most four; else the first four.
    static std::vector<DemoTimelineLane> lanes(const BundledDemoProjectPreview& preview);
    // The latest clip end in seconds, at least 1.
    static double timelineEnd(const BundledDemoProjectPreview& preview);
    static float previewHeight(std::size_t shownRows);
    // A clip in a lane W wide and H high. Bounds that cross on narrow lanes are
    // ordered before clamping, so any width paints.
    static DemoClipShape clipShape(const BundledDemoProjectPreviewClip& clip, double timelineEnd, float width, float height);
    // The lane's row colour (opaque), or the default one.
    static juce::Colour rowColour(const BundledDemoProjectPreviewRow& row);
    static juce::Colour headerColour(const BundledDemoProjectPreviewRow& row);
};

} // namespace tramelo
