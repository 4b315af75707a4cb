/*
 * Builds a timeline in memory and paints it into an image, so that tests can compare pixels
 * without a window. A test edits the scene's view and inputs first; painter() then copies both,
 * works out the row layout and the visible clips, and returns a painter that render() draws with.
 * The free functions read and compare the resulting pixels.
 */
#pragma once

// Small arrangements for the painter's tests: rows 102 px high from y = 10,
// 0.1 px per ms from time 0, clips given by start and length in ms.

#include "app/screens/audio_timeline_pro/timeline_painter.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <memory>

namespace tramelo::testing
{

inline const juce::Colour emptyLane { 0xFF313131 };

struct PainterScene
{
    AudioCanvasTimeline view;
    TimelinePainterInputs in;
    double width = 400.0, height = 340.0;

    // The canvas width is copied into the inputs here, once. A test that changes width later has
    // to set in.canvasWidth as well.
    explicit PainterScene(int rowCount = 3)
    {
        for (int r = 0; r < rowCount; ++r)
        {
            TimelineRow row;
            row.rowId = r + 1;
            view.rows.push_back(row);
        }
        view.crossfadeMode = "equal_power";
        // The painter works in milliseconds, while a clip keeps its offset in seconds and its
        // length in microseconds. The trim range spans the whole source, so no clip counts as
        // trimmed.
        view.callbacks.clipStartMs = [](const EditorClip& c) { return c->offset * 1000.0; };
        view.callbacks.clipTimelineDurationMs = [](const EditorClip& c) { return static_cast<double>(c->sourceLength.count()) / 1000.0; };
        view.callbacks.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
        view.callbacks.clipTrimEndMs = [](const EditorClip& c) { return static_cast<double>(c->sourceLength.count()) / 1000.0; };
        in.canvasWidth = width;
        in.rowHeight = 102.0;
        in.pixelsPerMs = 0.1;
        // Left of the canvas, so the playhead stays out of view until a test places it.
        in.playheadX = -100.0;
    }

    // Returns the clip's index in view.clips, which is what clip(), the selection and the gesture
    // previews take.
    int addClip(int row, double startMs, double lengthMs, bool midi = false)
    {
        AudioTrack clip;
        clip.rowIndex = row;
        clip.offset = startMs / 1000.0;
        // A length past what microseconds hold (an endless clip) is the longest they hold.
        const double micros = lengthMs * 1000.0;
        // The bound lies just under the largest 64-bit integer, because converting a double beyond
        // that range is undefined. An infinite length fails the comparison and takes the maximum.
        clip.sourceLength = micros < 9.2e18 ? std::chrono::microseconds(static_cast<std::int64_t>(micros)) : std::chrono::microseconds::max();
        clip.clipKind = midi ? ClipKind::midi : ClipKind::audio;
        view.clips.emplace_back(std::move(clip));
        return static_cast<int>(view.clips.size()) - 1;
    }

    AudioTrack& clip(int i) { return *view.clips[static_cast<std::size_t>(i)]; }

    // Holds while no row above is hidden or expanded; row 1 then starts at 112.
    static double rowTop(int row) { return 10.0 + 102.0 * row; }

    TimelinePainter painter()
    {
        // Layout is filled into a copy, so the scene can be edited and rendered again without
        // stale rows.
        auto inputs = in;
        inputs.view = std::make_shared<const AudioCanvasTimeline>(view);
        const auto rows = static_cast<int>(view.rows.size());
        inputs.rowTops.clear();
        inputs.visibleRowLayouts.clear();
        // Resizing keeps the entries a test has set and fills in the rest as collapsed.
        inputs.rowExpanded.resize(static_cast<std::size_t>(rows), false);
        inputs.expandedPanelHeights.resize(static_cast<std::size_t>(rows), 0.0);
        double top = 10.0;
        for (int r = 0; r < rows; ++r)
        {
            // A hidden row also gets a top, which keeps this list indexed by row number. It takes
            // no height, so the next row has the same top.
            inputs.rowTops.push_back(top);
            const auto panel = inputs.rowExpanded[static_cast<std::size_t>(r)] ? inputs.expandedPanelHeights[static_cast<std::size_t>(r)] : 0.0;
            if (inputs.hiddenRows.count(r) == 0)
            {
                inputs.visibleRowLayouts.push_back({ r, top, 102.0 + panel });
                top += 102.0 + panel;
            }
        }
        // An empty list stands for every clip; a test can name its own subset instead.
        if (inputs.visibleClipIndices.empty())
            for (int i = 0; i < static_cast<int>(view.clips.size()); ++i)
                inputs.visibleClipIndices.push_back(i);
        return TimelinePainter(std::move(inputs));
    }

    // With playhead set, just the playhead is drawn on a transparent image, without rows or clips.
    juce::Image render(int scale = 1, bool playhead = false)
    {
        const auto p = painter();
        juce::Image image(juce::Image::ARGB, static_cast<int>(width) * scale, static_cast<int>(height) * scale, true);
        juce::Graphics g(image);
        // Drawing stays in unscaled pixels, and the transform maps it onto the larger image.
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        if (playhead)
            p.drawPlayhead(g, static_cast<float>(height));
        else
            p.paint(g, { 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height) });
        return image;
    }
};

inline juce::Colour pixelAt(const juce::Image& image, double x, double y, int scale = 1)
{
    // Floors after scaling, so fractional positions can pick out a device pixel: 125.1 at scale 2
    // is column 250.
    return image.getPixelAt(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
}

// Allows a small difference in each channel, alpha included, for the rounding of blended colours.
inline bool near(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
        && std::abs(a.getBlue() - b.getBlue()) <= tolerance && std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Compares exactly and walks the size of the first image, so both must have the same size.
inline bool sameImage(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

} // namespace tramelo::testing
