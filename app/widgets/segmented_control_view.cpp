/*
 * Draws equal-width caption segments with a sliding thumb, in a glass or a plain form, and turns
 * clicks and keys into choices. Segments, thumb and hit testing all derive from trackBounds, so
 * they agree in both forms. Input ends in choose, which only calls onChoose: the selection and the
 * thumb move when the owner answers with setSelectedIndex. One animation carries the thumb from
 * thumbFrom to thumbTo, the other the glass press, and both repaint as they run.
 */
#include "app/widgets/segmented_control_view.h"

#include "app/ui/app_haptics.h"
#include "app/ui/corner_path.h"
#include "app/ui/glass_painter.h"
#include "app/ui/kit_text.h"
#include "app/ui/media_settings.h"
#include "app/ui/tap.h"
#include "app/ui/window_drag_exclusion.h"
#include "app/widgets/tramelo_shell_surface_decoration.h"

namespace tramelo::widgets
{
namespace
{
// The plain surface is 44 + 2 * 3 = 50 high around its track. The glass box is 48 high, which less
// 2 * 2 of padding leaves the same 44.
constexpr float plainInset = 3.0f, plainHeight = 44.0f, plainClipRadius = 21.0f;
constexpr float glassPadding = 2.0f, glassRadius = 24.0f;
constexpr int thumbMs = 180, interactionMs = 140;

juce::Font captionFont(float size, bool bold) { return juce::Font(size, bold ? juce::Font::bold : juce::Font::plain); }

void drawCaption(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float size, bool bold, juce::Colour colour, bool shrink)
{
    const auto font = captionFont(size, bold);
    // Either the font shrinks until the text fits, or it keeps its size and a long text ends in an
    // ellipsis.
    g.setFont(shrink ? ui::fitFontToWidth(font, text, box.getWidth()) : font);
    g.setColour(colour);
    g.drawText(text, box, juce::Justification::centred, ! shrink);
}
} // namespace

SegmentedControlView::SegmentedControlView(juce::StringArray c, int index, Options o) : captions(std::move(c)), options(o)
{
    ui::WindowDragExclusion::mark(*this);
    jassert(! captions.isEmpty());
    // jassert does nothing in a release build. One blank caption keeps the divisions by
    // captions.size() and the lookup of the selected caption valid.
    if (captions.isEmpty())
        captions.add({});
    // Out-of-range indices go to the nearest end: with three captions, 7 becomes 2 and -1 becomes
    // 0.
    selected = clampIndex(index, captions.size());
    // Both ends are the same and the progress is 1, so the thumb starts at rest on the selection.
    thumbFrom = thumbTo = static_cast<float>(selected);
    thumb.setValue(1.0f);
    thumb.onValue = [this](float) { repaint(); };
    interaction.onValue = [this](float) { repaint(); };
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // The title screen readers get is the selected caption, so it is set again wherever the
    // selection or the captions change.
    setTitle(captions[selected]);
    // A lone glass caption is no control.
    setWantsKeyboardFocus(! (options.glass && captions.size() == 1));
    setMouseClickGrabsKeyboardFocus(false);
}

void SegmentedControlView::setSelectedIndex(int index)
{
    // This does not call onChoose, so the owner can call it from that handler without a loop.
    index = clampIndex(index, captions.size());
    if (index == selected)
        return;
    // Slide from wherever the thumb is now, even mid-way.
    thumbFrom = thumbFrom + (thumbTo - thumbFrom) * thumb.value();
    // Changed only after thumbFrom was worked out from the old values. A slide from 0 to 2 at
    // progress 0.5 stands at 1, so turning back to 0 starts from 1 without a jump.
    thumbTo = static_cast<float>(index);
    selected = index;
    setTitle(captions[selected]);
    thumb.setValue(0.0f);
    thumb.animateTo(1.0f, thumbMs, ui::Curves::easeOutCubic);
    repaint();
}

void SegmentedControlView::setCaptions(const juce::StringArray& newCaptions)
{
    jassert(newCaptions.size() == captions.size());
    // The count is fixed at construction, because selected and the other stored indices refer to
    // it. A list of another length is ignored in a release build.
    if (newCaptions.size() != captions.size())
        return;
    captions = newCaptions;
    setTitle(captions[selected]);
    repaint();
}

juce::Rectangle<float> SegmentedControlView::trackBounds() const
{
    auto b = getLocalBounds().toFloat();
    // The track is centred in height: a 300 by 60 view gives 296 by 44 at (2, 8) for glass, and
    // 294 by 44 at (3, 8) for plain.
    if (options.glass)
        return b.withSizeKeepingCentre(b.getWidth(), 48.0f).reduced(glassPadding);
    return b.reduced(plainInset).withSizeKeepingCentre(b.getWidth() - 2.0f * plainInset, plainHeight);
}

juce::Rectangle<float> SegmentedControlView::getSegmentBounds(int index) const
{
    const auto t = trackBounds();
    const auto w = t.getWidth() / static_cast<float>(captions.size());
    // Segments touch without gaps: three in a 294-wide track are 98 each.
    return { t.getX() + w * static_cast<float>(index), t.getY(), w, t.getHeight() };
}

juce::Rectangle<float> SegmentedControlView::getThumbBounds() const
{
    const auto t = trackBounds();
    const auto w = t.getWidth() / static_cast<float>(captions.size());
    // Counted in segments, so 0.5 is halfway between the first and the second.
    const auto position = thumbFrom + (thumbTo - thumbFrom) * thumb.value();
    return { t.getX() + w * position, t.getY(), w, t.getHeight() };
}

int SegmentedControlView::segmentAt(juce::Point<float> p) const
{
    // A shared edge belongs to the segment on its right, as contains leaves out the right edge.
    // Points in the padding around the track give -1.
    for (int i = 0; i < captions.size(); ++i)
        if (getSegmentBounds(i).contains(p))
            return i;
    return -1;
}

void SegmentedControlView::choose(int index)
{
    if (index < 0)
        return;
    // The glass form ignores its selected segment (and a lone segment);
    // the plain form reports every tap.
    if (options.glass && (index == selected || captions.size() == 1))
        return;
    ui::AppHaptics::selectionClick();
    if (onChoose != nullptr)
        onChoose(index);
}

void SegmentedControlView::mouseMove(const juce::MouseEvent& e)
{
    const auto h = segmentAt(e.position);
    // Moves within one segment are frequent and change nothing, so they do not repaint.
    if (h != hovered)
    {
        hovered = h;
        repaint();
    }
}

void SegmentedControlView::mouseExit(const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void SegmentedControlView::mouseDown(const juce::MouseEvent& e)
{
    // Only remembered here: the choice waits for the release, so the user can still slide off to
    // cancel.
    pressedIndex = segmentAt(e.position);
    setGlassPressed(pressedIndex >= 0);
    repaint();
}

void SegmentedControlView::setGlassPressed(bool pressed)
{
    // A lone caption is not a control: nothing to respond with.
    if (! options.glass || captions.size() < 2 || (pressed && ui::MediaSettings::animationsDisabled()))
        return interaction.setValue(0.0f);
    interaction.animateTo(pressed ? 1.0f : 0.0f, interactionMs, ui::Curves::easeOutCubic);
}

void SegmentedControlView::mouseUp(const juce::MouseEvent& e)
{
    const auto index = segmentAt(e.position);
    // Cleared before choose runs the owner's handler, so the control is no longer pressed by then.
    const auto wasPressed = std::exchange(pressedIndex, -1);
    setGlassPressed(false);
    repaint();
    // Press and release must fall on the same segment. Two misses are both -1 and also get
    // through, and choose drops them.
    if (index == wasPressed)
        choose(index);
}

bool SegmentedControlView::keyPressed(const juce::KeyPress& key)
{
    if (! getWantsKeyboardFocus())
        return false;
    // Moving with the arrows does not choose, and it stops at the ends: Right on the last segment
    // stays there but still counts as handled.
    const auto at = keyIndex >= 0 ? keyIndex : selected;
    // The arrows move on while held; Return or Space chooses once a press.
    if (key == juce::KeyPress::leftKey || key == juce::KeyPress::rightKey)
        keyIndex = clampIndex(at + (key == juce::KeyPress::leftKey ? -1 : 1), captions.size());
    else if (! keys.takePress(key, true, [&] { choose(at); }))
        return false;
    repaint();
    return true;
}

void SegmentedControlView::focusGained(FocusChangeType)
{
    keys.focusGained();
    // Each arrival of the focus starts from the selection, not from where the arrows stopped last
    // time.
    keyIndex = selected;
    repaint();
}

int SegmentedControlView::focusedSegment() const
{
    return hasKeyboardFocus(false) ? clampIndex(keyIndex >= 0 ? keyIndex : selected, captions.size()) : -1;
}

void SegmentedControlView::paint(juce::Graphics& g) { options.glass ? paintGlass(g) : paintPlain(g); }

void SegmentedControlView::paintGlass(juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().withSizeKeepingCentre(static_cast<float>(getWidth()), 48.0f);
    ui::GlassPainter::paint(g, box, { ui::GlassPreset::shell, ui::KitColours::offWhiteAt(0.20f), glassRadius });
    // A lone caption fills the whole box, with no thumb, highlights or fitting.
    if (captions.size() == 1)
        return drawCaption(g, captions[0], box, 14.0f, true, ui::KitColours::offWhiteAt(0.98f), false);

    const auto touch = interaction.value();
    const auto thumbBox = getThumbBounds();
    // Grows about its centre: at full touch a 100 by 44 thumb becomes 104 by 45.76.
    const auto swollen = thumbBox.withSizeKeepingCentre(thumbBox.getWidth() * (1.0f + glassThumbSwell * touch), thumbBox.getHeight() * (1.0f + glassThumbSwell * touch));
    ui::GlassPainter::paint(g, swollen, { ui::GlassPreset::shell, ui::KitColours::offWhiteAt(0.18f), glassRadius - glassPadding });
    // mouseUp clears pressedIndex at once, so the light goes out while the thumb is still easing
    // back.
    if (touch > 0.0f && pressedIndex >= 0)
    {
        g.setColour(juce::Colours::white.withAlpha(0.08f * touch));
        g.fillRoundedRectangle(getSegmentBounds(pressedIndex), glassRadius - glassPadding);
    }
    if (const auto focused = focusedSegment(); focused >= 0)
    {
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        g.fillRoundedRectangle(getSegmentBounds(focused), glassRadius - glassPadding);
    }
    for (int i = 0; i < captions.size(); ++i)
    {
        auto seg = getSegmentBounds(i).reduced(options.fitLabels ? 4.0f : 12.0f, 8.0f);
        const bool on = i == selected;
        drawCaption(g, captions[i], seg, 14.0f, on, ui::KitColours::offWhiteAt(on ? 0.98f : 0.50f), options.fitLabels);
    }
}

void SegmentedControlView::paintPlain(juce::Graphics& g)
{
    const auto outer = getLocalBounds().toFloat().withSizeKeepingCentre(static_cast<float>(getWidth()), plainHeight + 2.0f * plainInset);
    // Painted before the clip below, which would cut the shadows off at the track.
    surfaceShadows.paint(g, outer, getLocalBounds());
    TrameloShellSurfaceDecoration::make(ui::KitColours::offWhiteAt(0.14f), false, 24.0f).paint(g, outer);

    const auto count = captions.size();
    // Only the outer corners of the row are rounder. Of three segments the first gets { 18, 10 },
    // the middle { 10, 10 } and the last { 10, 18 }; a single one gets 18 on both sides.
    const auto radiiFor = [count](int i) { return std::pair<float, float> { i == 0 ? 18.0f : 10.0f, i == count - 1 ? 18.0f : 10.0f }; };
    const auto roundedPath = [](juce::Rectangle<float> r, std::pair<float, float> radii)
    {
        // Left corners take the first radius, right corners the second.
        return ui::cornerPath(r, radii.first, radii.second, radii.second, radii.first);
    };

    // Restores the clip on leaving. The clip keeps the thumb's shadow and the highlights inside
    // the rounded track.
    juce::Graphics::ScopedSaveState save(g);
    juce::Path clip;
    clip.addRoundedRectangle(trackBounds(), plainClipRadius);
    g.reduceClipRegion(clip);

    const auto thumbBox = getThumbBounds();
    // The corners follow the selection, not the position, so a sliding thumb already has the shape
    // of its destination.
    const auto thumbPath = roundedPath(thumbBox, radiiFor(selected));
    juce::DropShadow(juce::Colours::black.withAlpha(0.12f), 10, { 0, 3 }).drawForPath(g, thumbPath);
    g.setGradientFill(juce::ColourGradient(ui::KitColours::offWhiteAt(0.25f), 0.0f, thumbBox.getY(), ui::KitColours::offWhiteAt(0.17f), 0.0f, thumbBox.getBottom(), false));
    g.fillPath(thumbPath);

    const auto focused = focusedSegment();
    for (int i = 0; i < count; ++i)
    {
        const auto seg = getSegmentBounds(i);
        // One wash per segment, even when several states hold: pressed wins over hovered, and
        // hovered over focused.
        if (i == pressedIndex || i == hovered || i == focused)
        {
            g.setColour(juce::Colours::white.withAlpha(i == pressedIndex ? 0.12f : i == hovered ? 0.06f : 0.08f));
            g.fillPath(roundedPath(seg, radiiFor(i)));
        }
        const bool on = i == selected;
        drawCaption(g, captions[i], seg.reduced(12.0f, 0.0f), 15.0f, on, juce::Colours::white.withAlpha(on ? 0.98f : 0.62f), true);
    }
}

} // namespace tramelo::widgets
