/*
 * Draws the editor's horizontal scrollbar as a rounded track, a thumb and a dot at each end of the
 * thumb, and lets every mouse click pass through. New options arrive through update, which starts
 * an eased change from where the thumb stands at that moment. Each step of the animation runs
 * place, which blends the old and new options by the animation's value and sets the children's
 * bounds. The thumb's colour is blended the same way when it paints.
 */
#include "app/screens/audio_timeline_pro/editor_timeline_scrollbar.h"

#include "app/ui/curves.h"
#include "app/ui/glass_painter.h"
#include "app/widgets/editor_glass_button.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

// Asks for its colour at each paint instead of storing one, so the thumb can follow a running
// change with just a repaint.
class EditorTimelineScrollbar::Bar : public juce::Component
{
public:
    Bar(const char* key, std::function<juce::Colour()> colourFn) : colour(std::move(colourFn))
    {
        setComponentID(key);
        setInterceptsMouseClicks(false, false);
    }
    void paint(juce::Graphics& g) override
    {
        const auto b = getLocalBounds().toFloat();
        g.setColour(colour());
        // A radius of half the shorter side makes the ends full half circles.
        g.fillRoundedRectangle(b, std::min(b.getWidth(), b.getHeight()) * 0.5f);
    }

private:
    std::function<juce::Colour()> colour;
};

EditorTimelineScrollbar::EditorTimelineScrollbar(Options o)
    : shown(o), from(o), track(std::make_unique<Bar>("editor_horizontal_scrollbar_track", [] { return trackColour(); })),
      thumb(std::make_unique<Bar>("editor_horizontal_scrollbar_thumb", [this] { return currentThumbColour(); }))
{
    setInterceptsMouseClicks(false, false);
    start.setComponentID("editor_horizontal_scrollbar_start");
    end.setComponentID("editor_horizontal_scrollbar_end");
    addAndMakeVisible(*track);
    addAndMakeVisible(*thumb);
    addAndMakeVisible(start);
    addAndMakeVisible(end);
    // A value of 1 means no change is running, so the first options show at once.
    change.setValue(1.0f);
    change.onValue = [this](float) { place(); };
}

EditorTimelineScrollbar::~EditorTimelineScrollbar() = default;

void EditorTimelineScrollbar::update(Options o)
{
    // Equal options must not restart the easing, or repeated updates would hold a running change
    // back.
    if (o == shown)
        return;
    // Read before from and shown are overwritten. If the thumb is halfway from 100 to 200 when a
    // target of 300 arrives, the new change starts at 150 and does not jump.
    const auto now = currentThumbBounds();
    from = shown;
    from.thumbLeft = now.getX();
    from.thumbWidth = now.getWidth();
    shown = o;
    const int ms = widgets::editorAnimationMs(changeMs);
    change.setValue(ms == 0 ? 1.0f : 0.0f);
    if (ms > 0)
        change.animateTo(1.0f, ms, ui::Curves::easeOut);
    // The insets and the lane height are not eased; this call applies them at once.
    place();
}

juce::Colour EditorTimelineScrollbar::trackColour() noexcept { return juce::Colour(0xFF090909).withAlpha(0.3f); }

juce::Colour EditorTimelineScrollbar::thumbColour(bool active) noexcept { return ui::KitColours::offWhite.withAlpha(active ? 0.6f : 0.5f); }

juce::Colour EditorTimelineScrollbar::currentThumbColour() const noexcept
{
    return thumbColour(from.active).interpolatedWith(thumbColour(shown.active), change.value());
}

float EditorTimelineScrollbar::barTop() const noexcept
{
    // Centres the bar in its lane: a lane 12 px higher than the bar gives a top of 6. A lane lower
    // than the bar gives 0.
    return static_cast<float>(std::max(shown.laneHeight - barHeight, 0.0) / 2.0);
}

juce::Rectangle<float> EditorTimelineScrollbar::currentThumbBounds() const noexcept
{
    const auto t = static_cast<double>(change.value());
    const auto left = from.thumbLeft + (shown.thumbLeft - from.thumbLeft) * t;
    const auto width = from.thumbWidth + (shown.thumbWidth - from.thumbWidth) * t;
    return { static_cast<float>(left), barTop(), static_cast<float>(std::max(width, 0.0)), barHeight };
}

void EditorTimelineScrollbar::resized() { place(); }

void EditorTimelineScrollbar::place()
{
    const auto w = static_cast<double>(getWidth());
    // Keeps the track from getting a negative width. With a width of 100 and insets of 70 and 40,
    // the right edge is 70 instead of 60, and the track is empty.
    const auto trackRight = std::max(w - shown.trackRightInset, shown.trackLeftInset);
    track->setBounds(juce::Rectangle<double>(shown.trackLeftInset, barTop(), trackRight - shown.trackLeftInset, barHeight).toFloat().toNearestInt());
    const auto t = currentThumbBounds();
    thumb->setBounds(t.toNearestInt());
    // The colour can change while the rounded bounds stay the same, and then setBounds alone would
    // not repaint.
    thumb->repaint();
    // The dots stay inside the thumb, one at each end.
    start.setBounds(juce::Rectangle<float>(t.getX(), t.getY(), barHeight, barHeight).toNearestInt());
    end.setBounds(juce::Rectangle<float>(t.getRight() - barHeight, t.getY(), barHeight, barHeight).toNearestInt());
}

} // namespace tramelo
