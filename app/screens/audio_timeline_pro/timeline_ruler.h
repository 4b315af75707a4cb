#pragma once

// The ruler above the canvas: beat ticks and labels, the playhead marker and
// the loop strip. Rebuilt with every playhead change; its tick picture
// repaints only when zoom, scroll, tempo, metre or divisions change.

#include "app/helpers/timeline/editor_timeline_ruler_layout.h"
#include "app/helpers/timeline/loop_strip_hit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace tramelo
{

class AudioCanvasTimelineState;

namespace widgets
{
class EditorTimelinePlayheadHead;
}

struct RulerPainter
{
    double pixelsPerMs = 0.1;
    double scrollMs = 0.0;
    double width = 0.0;
    double tempoBpm = 120.0;
    std::int64_t timeSignatureNumerator = 4;
    std::int64_t timeSignatureDenominator = 4;
    std::int64_t divisionsPerBar = 4;

    static constexpr double height = 45.5;

    void paint(juce::Graphics& g, juce::Rectangle<float> size) const;
    bool shouldRepaint(const RulerPainter& old) const;
};

class TimelineRuler : public juce::Component
{
public:
    static constexpr double rulerHeight = 45.5;
    static constexpr double loopStripHeight = 16.0;

    explicit TimelineRuler(AudioCanvasTimelineState& state);
    ~TimelineRuler() override;

    // A build at the timeline's width: ticks, marker and loop strip.
    void build(double width, double headerWidth);
    // A playhead tick: the marker alone.
    void playheadMoved();

    // The ruler scrolls nothing: a turn over it ends the comment draft and
    // the region popup, and goes on to the views around it.
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    int tickPaintCount() const noexcept;
    juce::Component& loopRegion() noexcept;
    juce::Component& playheadMarker() noexcept;

private:
    class Background;
    class Ticks;
    class Marker;
    class LoopStrip;

    void placeMarker();

    AudioCanvasTimelineState& state;
    std::unique_ptr<Background> background;
    std::unique_ptr<Ticks> ticks;
    juce::Component markerViewport;
    std::unique_ptr<Marker> marker;
    std::unique_ptr<LoopStrip> strip;
    double header = 0.0;
};

} // namespace tramelo
