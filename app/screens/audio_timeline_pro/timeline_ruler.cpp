/*
 * Draws the beat ruler and feeds pointer input on it to the shared timeline state. TimelineRuler
 * stacks a black background, a cached tick picture, a clipped viewport holding the playhead, and
 * the loop strip. build() gives these children their bounds, copies zoom, scroll and metre from
 * the state into a RulerPainter, then lays out the loop region and the marker, which read the
 * widths just set. playheadMoved() skips all but the marker, so it relies on the bounds of the
 * last build. Pointer handlers keep just enough gesture state to tell a tap from a pan.
 */
#include "app/screens/audio_timeline_pro/timeline_ruler.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/ui/tap.h"
#include "app/widgets/editor_track_ui.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
constexpr float majorTickLength = 11.433f;
constexpr float minorTickLength = 5.468f;
constexpr float headWidth = 11.8398f;
constexpr float headHeight = 18.7904f;
constexpr float headTop = 18.0f; // clamp(16 + 2, 18, 45.5 - 18.7904)
const juce::Colour playheadColour(0xFFFF9D47);
const juce::Colour tickColour(0xFFF4F4F4);

juce::Font rulerLabelFont()
{
    auto font = juce::Font("Pretendard", 12.0f, juce::Font::plain);
    return font;
}
} // namespace

void RulerPainter::paint(juce::Graphics& g, juce::Rectangle<float> size) const
{
    const auto layout = EditorTimelineRulerLayout::resolve(timeSignatureDenominator, tempoBpm, pixelsPerMs, scrollMs, width);
    const auto interval = layout.labelIntervalMs();
    // Bad zoom or scroll falls back to the painter's own defaults, so the positions below stay
    // finite and the scale stays positive.
    const auto zoom = std::isfinite(pixelsPerMs) && pixelsPerMs > 0.0 ? pixelsPerMs : 0.1;
    const auto scroll = std::isfinite(scrollMs) ? scrollMs : 0.0;
    // Ticks fade as labels crowd together. interval * zoom is the label spacing in pixels: 3 px or
    // less gives 0.65, 21 px or more gives 1.0, and 12 px gives 0.65 + 0.35 * 0.5 = 0.825, so a
    // major tick gets alpha 0.5775.
    const auto strength = 0.65 + 0.35 * std::clamp((interval * zoom - 3.0) / 18.0, 0.0, 1.0);
    const auto major = tickColour.withAlpha(static_cast<float>(0.7 * strength));
    const auto minor = tickColour.withAlpha(static_cast<float>(0.3 * strength));
    const auto height = size.getHeight();
    const auto font = rulerLabelFont();
    g.setFont(font);
    const auto inView = [this](double x) { return x >= 0.0 && x <= width; };
    // At most a label per 24 px of width: the layout keeps them that far apart.
    const auto last = std::min(layout.lastLabelIndex, layout.firstLabelIndex + static_cast<std::int64_t>(width / 8.0) + 2);
    // The cap bounds the work per paint whatever range the layout returns: a 960 px ruler takes at
    // most 123 passes, from the first index to the first plus 122.
    for (auto i = layout.firstLabelIndex; i <= last; ++i)
    {
        const auto labelMs = static_cast<double>(i) * interval;
        const auto x = (labelMs - scroll) * zoom;
        if (inView(x))
        {
            g.setColour(major);
            g.fillRect(juce::Rectangle<float>(static_cast<float>(x) - 0.5f, height - majorTickLength, 1.0f, majorTickLength));
            // Labels count beats from zero at 0 ms: index 3 with 4 beats per label reads 12.
            const auto text = juce::String(i * layout.beatsPerLabel);
            const auto textWidth = font.getStringWidthFloat(text);
            const auto textHeight = font.getHeight();
            // Kept whole at both ends: a label cut by the ruler's end reads as another beat ("12" of 1200).
            const auto left = std::max(std::min(static_cast<float>(x) - textWidth / 2.0f, static_cast<float>(width) - textWidth - 1.0f), 0.0f);
            // The floor of 19 keeps tall text below the 16 px loop strip, which covers the top of
            // the ruler. At height 45.5 the text would start at 32.067 minus its own height, so
            // the floor takes over once the font is taller than 13.067.
            const auto top = std::max(height - majorTickLength - textHeight - 2.0f, 19.0f);
            g.setColour(tickColour.withAlpha(0.7f));
            // The extra pixel matches the one left free by the right-hand clamp: on an 800 px
            // ruler, text 20 px wide starts at 779 at the latest and its box ends at 800.
            g.drawText(text, juce::Rectangle<float>(left, top, textWidth + 1.0f, textHeight), juce::Justification::centred, false);
        }
        // Subdivisions are drawn even when their label is out of view, since a label just left of
        // the edge can still have minor ticks inside.
        g.setColour(minor);
        // Starts at 1 because subdivision 0 is the major tick itself.
        for (std::int64_t j = 1; j < layout.subdivisions; ++j)
        {
            // With labels 500 ms apart, 4 subdivisions, a label at 1000 ms, scroll 900 and zoom
            // 0.1, the first minor tick is at (1000 + 125 - 900) * 0.1 = 22.5 px.
            const auto mx = (labelMs + static_cast<double>(j) * interval / static_cast<double>(layout.subdivisions) - scroll) * zoom;
            if (inView(mx))
                g.fillRect(juce::Rectangle<float>(static_cast<float>(mx) - 0.5f, height - minorTickLength, 1.0f, minorTickLength));
        }
    }
}

// Compares all the painter's fields exactly. A field added to RulerPainter must be added here too,
// or the cached tick picture stays stale when it changes.
bool RulerPainter::shouldRepaint(const RulerPainter& old) const
{
    return scrollMs != old.scrollMs || pixelsPerMs != old.pixelsPerMs || tempoBpm != old.tempoBpm
        || timeSignatureNumerator != old.timeSignatureNumerator || timeSignatureDenominator != old.timeSignatureDenominator
        || divisionsPerBar != old.divisionsPerBar || width != old.width;
}

class TimelineRuler::Background : public juce::Component
{
public:
    Background()
    {
        setComponentID("timeline_ruler_background");
        setInterceptsMouseClicks(false, false);
        // Opaque promises JUCE that paint() covers the full bounds, which fillAll does; anything
        // less would leave stale pixels.
        setOpaque(true);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

// ---- The tick area: labels and ticks, and the ruler's pointer handling

class TimelineRuler::Ticks : public juce::Component
{
public:
    explicit Ticks(AudioCanvasTimelineState& s) : state(s)
    {
        setComponentID("timeline_ruler_ticks");
        // Caching lets the marker move over the ticks without drawing them again. The picture is
        // refreshed on repaint() or a resize, so a change of painter has to go through
        // setPainter().
        setBufferedToImage(true);
    }

    void setPainter(const RulerPainter& next)
    {
        if (! current.has_value() || next.shouldRepaint(*current))
        {
            current = next;
            repaint();
        }
    }

    void paint(juce::Graphics& g) override
    {
        ++paints;
        // The component is 46 px high after rounding up, but the painter gets the exact 45.5, from
        // which the ticks are measured upwards.
        if (current.has_value())
            current->paint(g, getLocalBounds().toFloat().withHeight(static_cast<float>(RulerPainter::height)));
    }

    void mouseDown(const juce::MouseEvent& e) override
    {
        const auto x = static_cast<double>(e.position.x);
        panning = false;
        // isPopupMenu() also covers a control-click on macOS, not just the right button.
        secondary = e.mods.isPopupMenu();
        // Only the primary button scrubs; a middle press takes the focus and nothing else.
        otherButton = ! secondary && ui::isSecondaryClick(e);
        state.onRulerPointerDown(x, e.source.isMouse(), secondary);
    }

    void mouseDrag(const juce::MouseEvent& e) override
    {
        const auto x = static_cast<double>(e.position.x);
        if (otherButton)
            return;
        if (secondary)
        {
            state.onDesktopRulerSecondaryPointerMove(x, e.mods.isRightButtonDown());
            return;
        }
        // Movement of up to 2 px still counts as a tap. Once panning is set it stays set until
        // release, even if the pointer returns to where it started.
        if (! panning && e.getDistanceFromDragStart() > 2)
        {
            panning = true;
            // The pan starts from the press point, so the distance spent on the threshold is not
            // lost: a press at 100 dragged to 103 starts at 100 and is updated to 103 within this
            // same event.
            state.onRulerPanStart(static_cast<double>(e.mouseDownPosition.x));
        }
        if (panning)
            state.onRulerPanUpdate(x);
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        // Exactly one ending runs per press: secondary first, then pan, then tap. A press by
        // another button matches none of them.
        if (secondary)
            state.onDesktopRulerSecondaryPointerUp(false);
        else if (panning)
            state.onRulerPanEnd();
        else if (! otherButton)
        {
            // Only a press that stayed a tap clears the clip selection; a scrub keeps it.
            state.onRulerTapDown();
            state.onRulerTapUp(static_cast<double>(e.position.x));
        }
        panning = secondary = otherButton = false;
    }

    int paints = 0;

private:
    AudioCanvasTimelineState& state;
    std::optional<RulerPainter> current;
    bool panning = false;
    bool secondary = false;
    bool otherButton = false;
};

// ---- The playhead marker: head and stem

class TimelineRuler::Marker : public juce::Component
{
public:
    Marker()
    {
        setComponentID("timeline_ruler_playhead");
        setInterceptsMouseClicks(false, false);
        addAndMakeVisible(head);
    }

    void resized() override
    {
        // The fractional head box is widened to whole pixels: 18 to 36.7904 becomes 18 to 37, and
        // the width of 11.8398 becomes 12.
        head.setBounds(juce::Rectangle<float>(0.0f, headTop, headWidth, headHeight).getSmallestIntegerContainer());
    }

    void paint(juce::Graphics& g) override
    {
        g.setColour(playheadColour);
        // The stem starts 1 px inside the head, at 35.7904, so no gap shows between them.
        const auto stemTop = headTop + headHeight - 1.0f;
        g.fillRect(juce::Rectangle<float>(headWidth / 2.0f - 1.0f, stemTop, 2.0f, static_cast<float>(getHeight()) - stemTop));
    }

private:
    widgets::EditorTimelinePlayheadHead head;
};

// ---- The loop strip

class TimelineRuler::LoopStrip : public juce::Component
{
public:
    explicit LoopStrip(AudioCanvasTimelineState& s) : state(s)
    {
        setComponentID("timeline_loop_strip");
        region.setComponentID("timeline_loop_region");
        region.setInterceptsMouseClicks(false, false);
        // Added without being shown; build() makes the region visible once there is something to
        // draw.
        addChildComponent(region);
    }

    void build()
    {
        const auto& loop = state.loopStrip();
        // The cursor is set before the early returns below, so it follows the hover kind even when
        // the strip has no region.
        switch (loop.hoverKind)
        {
            case LoopStripHitKind::create: setMouseCursor(juce::MouseCursor::CrosshairCursor); break;
            case LoopStripHitKind::move: setMouseCursor(juce::MouseCursor::DraggingHandCursor); break;
            case LoopStripHitKind::resizeStart: setMouseCursor(juce::MouseCursor::LeftEdgeResizeCursor); break;
            case LoopStripHitKind::resizeEnd: setMouseCursor(juce::MouseCursor::RightEdgeResizeCursor); break;
        }
        if (! loop.hasRegion())
        {
            region.setVisible(false);
            return;
        }
        const auto zoom = state.viewport().pixelsPerMs();
        const auto scroll = state.viewport().scrollOffsetMs();
        const auto e = (static_cast<double>(*loop.startMs) - scroll) * zoom;
        const auto f = (static_cast<double>(*loop.endMs) - scroll) * zoom;
        // Taking the minimum and the absolute width lets a loop whose end lies before its start
        // draw the same as an ordered one.
        auto left = std::min(e, f);
        auto width = std::abs(f - e);
        // Cuts off the part scrolled out on the left: left -30 with width 100 becomes left 0 with
        // width 70. A region wholly to the left ends with a width of zero or less and is hidden
        // below.
        if (left < 0.0)
        {
            width += left;
            left = 0.0;
        }
        const double stripWidth = getWidth();
        width = std::min(width, stripWidth - left);
        if (! std::isfinite(left) || ! std::isfinite(width) || left >= stripWidth || width <= 0.0)
        {
            region.setVisible(false);
            return;
        }
        // The box spans y 1 to 15 and so leaves the strip's bottom line, at 15 to 16, uncovered.
        region.box = juce::Rectangle<double>(left, 1.0, width, 14.0).toFloat();
        region.setBounds(region.box.getSmallestIntegerContainer());
        region.setVisible(true);
        // The box can shift by a fraction of a pixel while the whole-pixel bounds stay equal, and
        // setBounds() alone would then not redraw it.
        region.repaint();
    }

    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colour(0x8C0A1018));
        g.fillRect(getLocalBounds());
        g.setColour(juce::Colour(0x24FFFFFF));
        g.fillRect(getLocalBounds().removeFromBottom(1));
    }

    void mouseMove(const juce::MouseEvent& e) override { state.onLoopStripHover(static_cast<double>(e.position.x)); }
    void mouseExit(const juce::MouseEvent&) override { state.onLoopStripExit(); }
    void mouseDown(const juce::MouseEvent& e) override
    {
        // Touch and pen presses count as usable; a mouse press needs the left or right button. An
        // unusable press is still reported, with the flag false.
        const bool usable = ! e.source.isMouse() || e.mods.isLeftButtonDown() || e.mods.isRightButtonDown();
        state.onLoopStripPointerDown(static_cast<double>(e.position.x), usable);
    }
    void mouseDrag(const juce::MouseEvent& e) override { state.onLoopStripPointerMove(static_cast<double>(e.position.x)); }
    // A strip drag ends through the same state call as a secondary drag on the ticks, so a change
    // to that call affects both.
    void mouseUp(const juce::MouseEvent&) override { state.onDesktopRulerSecondaryPointerUp(false); }

    struct Region : juce::Component
    {
        juce::Rectangle<float> box;
        void paint(juce::Graphics& g) override
        {
            const auto local = box.translated(-static_cast<float>(getX()), -static_cast<float>(getY()));
            g.setColour(juce::Colour(0x8CFFC5A5));
            g.fillRoundedRectangle(local, 3.0f);
            g.setColour(juce::Colour(0xFFFF9A6A));
            // Insetting by half the 1.5 px stroke keeps the border inside the filled box.
            g.drawRoundedRectangle(local.reduced(0.75f), 3.0f, 1.5f);
        }
    } region;

private:
    AudioCanvasTimelineState& state;
};

// ---- The ruler

TimelineRuler::TimelineRuler(AudioCanvasTimelineState& s)
    : state(s), background(std::make_unique<Background>()), ticks(std::make_unique<Ticks>(s)), marker(std::make_unique<Marker>()), strip(std::make_unique<LoopStrip>(s))
{
    setComponentID("timeline_ruler");
    setInterceptsMouseClicks(false, true);
    // The order of adding is the stacking order. The strip comes last, so it takes presses in the
    // top 16 px ahead of the ticks; the marker viewport lies over the ticks but lets the pointer
    // through.
    addAndMakeVisible(*background);
    addAndMakeVisible(*ticks);
    markerViewport.setComponentID("timeline_ruler_playhead_viewport");
    markerViewport.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(markerViewport);
    // The viewport clips the marker at the ruler's edges, so a half-visible head does not spill
    // over the header.
    markerViewport.addAndMakeVisible(*marker);
    addAndMakeVisible(*strip);
}

// Defined here because the unique_ptr members need the nested classes complete, and the header
// only declares them.
TimelineRuler::~TimelineRuler() = default;

void TimelineRuler::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    state.onTimelineScrollSignal();
    juce::Component::mouseWheelMove(e, wheel);
}

int TimelineRuler::tickPaintCount() const noexcept
{
    return ticks->paints;
}

juce::Component& TimelineRuler::loopRegion() noexcept
{
    return strip->region;
}

juce::Component& TimelineRuler::playheadMarker() noexcept
{
    return *marker;
}

void TimelineRuler::build(double width, double headerWidth)
{
    header = headerWidth;
    // A header wider than the timeline gives a width of 0 rather than a negative one.
    const auto viewport = std::max(width - headerWidth, 0.0);
    const auto h = static_cast<int>(std::ceil(rulerHeight));
    const auto x = juce::roundToInt(headerWidth);
    const auto w = juce::roundToInt(viewport);
    background->setBounds(x, 0, w, h);
    ticks->setBounds(x, 0, w, h);
    markerViewport.setBounds(x, 0, w, h);
    strip->setBounds(x, 0, w, static_cast<int>(loopStripHeight));

    RulerPainter painter;
    painter.pixelsPerMs = state.viewport().pixelsPerMs();
    painter.scrollMs = state.viewport().scrollOffsetMs();
    // The painter gets the unrounded width: 1000 with a header of 200.4 gives 799.6 here, while
    // the components are 800 wide.
    painter.width = viewport;
    // Without a description the painter keeps its defaults of 120 bpm in 4/4, so the ruler still
    // draws.
    if (const auto* view = state.description(); view != nullptr)
    {
        painter.tempoBpm = view->tempoBpm;
        painter.timeSignatureNumerator = view->timeSignatureNumerator;
        painter.timeSignatureDenominator = view->timeSignatureDenominator;
    }
    painter.divisionsPerBar = state.effectiveQuantizeDivisionsPerBar();
    ticks->setPainter(painter);
    strip->build();
    placeMarker();
}

void TimelineRuler::playheadMoved()
{
    placeMarker();
}

void TimelineRuler::placeMarker()
{
    const auto px = state.playheadX();
    const auto left = px - headWidth / 2.0;
    // Shown while some part of the head is inside. At x 0 left is -5.9199 and the right half
    // shows; at x -6 left is -11.9199, past -11.8398, and it is hidden. The finite check also
    // keeps NaN and infinity out of the rounding below.
    const bool shown = std::isfinite(left) && left > -headWidth && left < markerViewport.getWidth();
    marker->setVisible(shown);
    if (shown)
        marker->setBounds(juce::roundToInt(left), 0, static_cast<int>(std::ceil(headWidth)), markerViewport.getHeight());
}


} // namespace tramelo
