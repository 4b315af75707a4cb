/*
 * Shows the rows' scroll position and height scale in one narrow bar and passes drags, wheel moves
 * and accessibility changes on to the timeline state. The rail keeps no scale of its own: update
 * receives the geometry to draw, and the accessibility value reads the scale from the state each
 * time. A drag reaches the state as one start, any number of updates and one end, with the
 * timeline height last given to update.
 */
#include "app/screens/audio_timeline_pro/timeline_row_rail.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_numeric_input_dialog.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
constexpr double lowestPercent = 62.0;
constexpr double highestPercent = 150.0;
constexpr double percentStep = 8.0;

double railPercent(double scale) noexcept
{
    return std::clamp(std::round(scale * 100.0), lowestPercent, highestPercent);
}

// Exact float comparison is enough here: it only has to recognise an update that repeats the same
// values.
bool sameOptions(const widgets::EditorLeftPanelScrollbar::Options& a, const widgets::EditorLeftPanelScrollbar::Options& b) noexcept
{
    return a.width == b.width && a.height == b.height && a.centerX == b.centerX && a.thumbTop == b.thumbTop && a.thumbHeight == b.thumbHeight
           && a.gripSize == b.gripSize && a.trackWidth == b.trackWidth && a.dragging == b.dragging;
}
} // namespace

// The rail as one slider: increments step the scale by 0.08 either way.
class TimelineRowRail::Value : public juce::AccessibilityValueInterface
{
public:
    explicit Value(AudioCanvasTimelineState& s) : state(s) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return railPercent(state.rowGeometry().rowHeightScale()); }
    juce::String getCurrentValueAsString() const override { return accessibleValueText(state.rowGeometry().rowHeightScale(), 0); }
    // A text naming no height (a word read as 0) moves nothing.
    void setValueAsString(const juce::String& text) override
    {
        if (const auto percent = widgets::EditorNumericInputDialog::readValueInUnit(text, "%", lowestPercent, highestPercent))
            setValue(*percent);
    }
    AccessibleValueRange getRange() const override { return { { lowestPercent, highestPercent }, percentStep }; }

    // The requested value only picks a direction. At scale 1.0, both 108 and 140 ask for one step
    // up, and 100 does nothing. The step is added to the unrounded scale, so rounding to percent
    // does not creep into the height.
    void setValue(double next) override
    {
        const double scale = state.rowGeometry().rowHeightScale();
        if (next > getCurrentValue())
            state.setTabletRowHeightScale(scale + TimelineRowGeometry::railScaleStep);
        else if (next < getCurrentValue())
            state.setTabletRowHeightScale(scale - TimelineRowGeometry::railScaleStep);
    }

private:
    AudioCanvasTimelineState& state;
};

TimelineRowRail::TimelineRowRail(AudioCanvasTimelineState& s) : state(s)
{
    setComponentID("audio_canvas_timeline_row_rail");
    setTitle(ui::tr("Rows scrollbar and height"));
    // Every press inside the box is the rail's, transparent parts included.
    setInterceptsMouseClicks(true, false);
}

TimelineRowRail::~TimelineRowRail() = default;

void TimelineRowRail::update(const TimelineRailGeometry& rail, double height, bool dragging)
{
    // Kept before the early return below, since a drag needs the current height even when the
    // bar's look is unchanged.
    timelineHeight = height;
    auto next = shown;
    next.width = width;
    next.height = static_cast<float>(rail.viewport);
    next.centerX = 13.5f;
    next.thumbTop = static_cast<float>(rail.thumbTop);
    next.thumbHeight = static_cast<float>(rail.thumbHeight);
    next.gripSize = 12.0f;
    next.trackWidth = 12.0f;
    next.dragging = dragging;
    // The null test lets the first call through even if its options equal the defaults in shown;
    // otherwise the bar would never be made.
    if (bar != nullptr && sameOptions(next, shown))
        return;
    shown = next;
    if (bar != nullptr)
        bar->update(shown);
    else
    {
        // The first look is drawn in place; only later changes move.
        bar = std::make_unique<widgets::EditorLeftPanelScrollbar>(shown);
        // The rail speaks for it as one slider.
        bar->setAccessible(false);
        addAndMakeVisible(*bar);
    }
    setSize(juce::roundToInt(width), juce::roundToInt(rail.viewport));
    // The handler can be null, for instance while the rail is not on screen, and then there is
    // nobody to notify.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
}

// The text for the scale as it would be after step increments of 8 percent, 0 meaning now. Scale
// 1.0 with step 1 gives "108%", while 1.48 with step 1 comes to 156 and is clamped to "150%".
juce::String TimelineRowRail::accessibleValueText(double scale, int step)
{
    const double percent = std::clamp(railPercent(scale) + percentStep * step, lowestPercent, highestPercent);
    return juce::String(static_cast<int>(percent)) + "%";
}

void TimelineRowRail::mouseDown(const juce::MouseEvent&)
{
    // A press alone starts nothing; the state hears of a drag only once the pointer has really
    // moved.
    dragStarted = false;
}

void TimelineRowRail::mouseDrag(const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown())
        return;
    if (! dragStarted)
    {
        // A drag starts where the pointer went down, not where it was recognised.
        dragStarted = true;
        // The start carries the press both in the rail's own coordinates and on the screen.
        // Updates use the screen position alone, which does not shift if the rail itself is moved
        // or resized during the drag.
        state.handleTabletRailDragStart(e.getMouseDownPosition().y, e.getMouseDownScreenPosition().toDouble().y, timelineHeight);
    }
    // This also runs for the event that started the drag, so the distance covered before
    // recognition counts: pressed at 300 and recognised at 306, the state gets a start at 300 and
    // then an update to 306.
    state.handleTabletRailDragUpdate(e.getScreenPosition().toDouble().y, timelineHeight);
}

void TimelineRowRail::mouseUp(const juce::MouseEvent&)
{
    // The exchange pairs each end with a start, so a plain click sends no end, and the flag is
    // clear for the next press.
    if (std::exchange(dragStarted, false))
        state.handleTabletRailDragEnd();
}

void TimelineRowRail::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The headers' wheel: the rows scroll, never while Control is held.
    if (! state.handleVerticalTimelinePointerSignal(e.mods, wheel))
        juce::Component::mouseWheelMove(e, wheel);
}

std::unique_ptr<juce::AccessibilityHandler> TimelineRowRail::createAccessibilityHandler()
{
    // The handler owns the Value, which holds only a reference to the state, so the state must
    // outlive the handler.
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                                        juce::AccessibilityHandler::Interfaces { std::make_unique<Value>(state) });
}

} // namespace tramelo
