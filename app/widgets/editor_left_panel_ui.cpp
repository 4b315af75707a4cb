/*
 * Paints the left panel's glass and its scrollbar, and eases the scrollbar from one state to the
 * next. update() keeps the previous options in from, stores the new ones in options and runs
 * change from 0 to 1. On the way place() sets the child bounds from currentThumbBounds(), and the
 * thumb reads currentThumbColour() as it paints.
 */
#include "app/widgets/editor_left_panel_ui.h"

#include "app/ui/glass_painter.h"
#include "app/ui/media_settings.h"

namespace tramelo::widgets
{
namespace
{
using ui::KitColours::offWhite;
const juce::Colour scrollTrack(0x4D090909); // 0xFF090909 at 30 %
} // namespace

EditorLeftPanelBackdrop::EditorLeftPanelBackdrop(float width)
{
    setInterceptsMouseClicks(false, false);
    // Shadow, glass and gradient are kept as an image, so a repaint of something else does not
    // paint them again.
    setBufferedToImage(true);
    setSize(juce::roundToInt(width), getHeight());
}

void EditorLeftPanelBackdrop::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    juce::Path shape;
    shape.addRoundedRectangle(b.getX(), b.getY(), b.getWidth(), b.getHeight(), radius, radius, false, true, false, true);
    // The shadow comes before the clip, which would cut off whatever falls outside the shape.
    juce::DropShadow(juce::Colours::black.withAlpha(0.25f), 15, {}).drawForPath(g, shape);
    g.reduceClipRegion(shape);
    // The glass reaches 34 px past the left edge, so only its right corners show rounded.
    auto style = ui::GlassStyle::editor(juce::Colours::transparentBlack, radius);
    ui::GlassPainter::paint(g, b.withLeft(b.getX() - radius), style);
    // Blue down to just above the middle, blending toward white below it.
    const auto half = b.getHeight() * 0.5f;
    // At a height of 400 the blend runs from y = 195 to y = 544, past the bottom edge, so the last
    // row is about 59 % of the way to white.
    juce::ColourGradient gradient(juce::Colour(0x66195EA0), 0.0f, b.getCentreY() - 0.025f * half, juce::Colour(0x66F4F4F4), 0.0f,
                                  b.getCentreY() + 1.72f * half, false);
    g.setGradientFill(gradient);
    g.fillPath(shape);
}

EditorScrollbarHandle::EditorScrollbarHandle(float size)
{
    setInterceptsMouseClicks(false, false);
    setSize(juce::roundToInt(size), juce::roundToInt(size));
}

void EditorScrollbarHandle::paint(juce::Graphics& g)
{
    g.setColour(offWhite);
    g.fillEllipse(getLocalBounds().toFloat());
}

class EditorLeftPanelScrollbar::Track : public juce::Component
{
public:
    Track()
    {
        setComponentID("editor_left_scrollbar_track");
        setInterceptsMouseClicks(false, false);
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(scrollTrack);
        g.fillRoundedRectangle(getLocalBounds().toFloat(), juce::jmin(24.0f, getWidth() * 0.5f));
    }
};

class EditorLeftPanelScrollbar::Thumb : public juce::Component
{
public:
    explicit Thumb(EditorLeftPanelScrollbar& o) : owner(o)
    {
        setComponentID("editor_left_scrollbar_thumb");
        setInterceptsMouseClicks(false, false);
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(owner.currentThumbColour());
        g.fillRoundedRectangle(getLocalBounds().toFloat(), juce::jmin(24.0f, getWidth() * 0.5f));
    }
    EditorLeftPanelScrollbar& owner;
};

EditorLeftPanelScrollbar::EditorLeftPanelScrollbar(Options o)
    : options(o), from(o), track(std::make_unique<Track>()), thumb(std::make_unique<Thumb>(*this)), top(o.gripSize), bottom(o.gripSize)
{
    setInterceptsMouseClicks(false, false);
    top.setComponentID("editor_left_scrollbar_top");
    bottom.setComponentID("editor_left_scrollbar_bottom");
    addAndMakeVisible(*track);
    addAndMakeVisible(*thumb);
    // The dots are added after the thumb so that they lie on top of it.
    addAndMakeVisible(top);
    addAndMakeVisible(bottom);
    // A new bar counts as a finished change: the first layout shows the given options without
    // easing.
    change.setValue(1.0f);
    change.onValue = [this](float) { place(); };
    setSize(juce::roundToInt(o.width), juce::roundToInt(o.height));
}

// Defined here because the unique_ptr members need Track and Thumb as complete types.
EditorLeftPanelScrollbar::~EditorLeftPanelScrollbar() = default;

void EditorLeftPanelScrollbar::update(Options o)
{
    from = options;
    from.thumbHeight = currentThumbBounds().getHeight();
    options = o;
    change.setValue(0.0f);
    change.animateTo(1.0f, editorAnimationMs(changeMs), ui::Curves::easeOut);
    setSize(juce::roundToInt(o.width), juce::roundToInt(o.height));
    // setSize() leads to resized() only when the size differs, so a new thumb position at the same
    // size needs this call.
    place();
}

juce::Colour EditorLeftPanelScrollbar::thumbColour(bool dragging) noexcept { return offWhite.withAlpha(dragging ? 0.6f : 0.5f); }

juce::Colour EditorLeftPanelScrollbar::currentThumbColour() const noexcept
{
    return thumbColour(from.dragging).interpolatedWith(thumbColour(options.dragging), change.value());
}

juce::Rectangle<float> EditorLeftPanelScrollbar::currentThumbBounds() const noexcept
{
    // Only size and colour ease; the top follows the scroll position at once.
    const auto left = options.centerX - options.trackWidth * 0.5f;
    // Halfway through a change from 100 to 200 the height is 150. With the default centre and
    // track width the thumb spans x = 7.5 to 19.5.
    return { left, options.thumbTop, options.trackWidth, juce::jmap(change.value(), from.thumbHeight, options.thumbHeight) };
}

void EditorLeftPanelScrollbar::resized() { place(); }

void EditorLeftPanelScrollbar::place()
{
    const auto left = options.centerX - options.trackWidth * 0.5f;
    track->setBounds(juce::Rectangle<float>(left, 0.0f, options.trackWidth, static_cast<float>(getHeight())).toNearestInt());
    const auto t = currentThumbBounds();
    thumb->setBounds(t.toNearestInt());
    // A drag that starts or ends may change the colour alone, and setBounds() with the same bounds
    // repaints nothing.
    thumb->repaint();
    // The dots sit on the thumb's edges and may reach past it.
    const auto g = options.gripSize;
    // For a thumb from y = 50 to 150 and 12 px dots, the top dot covers 44 to 56 and the bottom
    // one 144 to 156.
    top.setBounds(juce::Rectangle<float>(g, g).withCentre({ t.getCentreX(), t.getY() }).toNearestInt());
    bottom.setBounds(juce::Rectangle<float>(g, g).withCentre({ t.getCentreX(), t.getBottom() }).toNearestInt());
}

} // namespace tramelo::widgets
