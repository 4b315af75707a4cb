/*
 * Paints a track's row header card, its toggle faces, the backing of its mix controls and the
 * playhead's head. Colour changes go through one blend helper: a view sets a target, the helper
 * animates from the colour on screen and repaints its owner at each step, and paint reads the
 * current mix.
 */
#include "app/widgets/editor_track_ui.h"

#include "app/ui/corner_path.h"
#include "app/ui/media_settings.h"
#include "app/widgets/asset_image.h"

#include <cmath>

namespace tramelo::widgets
{
namespace
{
using EditorChromeColours::editorBlue;
using EditorChromeColours::offWhite;
} // namespace

juce::Colour EditorTrackStyle::cardColor(bool groupLead, bool groupingSelected, bool instrumentLane, bool selected) noexcept
{
    if (groupingSelected)
        return editorBlue.withAlpha(0.88f);
    const juce::Colour base((instrumentLane || groupLead) ? 0xCC166169u : 0xCC164069u);
    // An unselected card keeps the base's alpha, 0xCC or 204 / 255 = 0.8; a selected one is set to
    // 0.88 after the blend.
    return selected ? EditorChromeColours::blend(base, offWhite, 0.18f).withAlpha(0.88f) : base;
}

EditorColourBlend::EditorColourBlend(juce::Component& owner, juce::Colour initial) : from(initial), to(initial)
{
    animation.setValue(1.0f);
    // The owner is held by reference, so it must outlive the blend; the views here ensure that by
    // holding the blend as a member.
    animation.onValue = [&owner](float) { owner.repaint(); };
}

void EditorColourBlend::setTarget(juce::Colour target, int durationMs)
{
    // Compared with the goal, not with the colour on screen: asking again for the same goal lets a
    // running blend go on instead of starting it over.
    if (target == to)
        return;
    // current() reads both ends and the progress, so it is taken before any of them changes. A
    // blend turned round halfway then starts at the mid colour and does not jump.
    from = current();
    to = target;
    animation.setValue(0.0f);
    animation.animateTo(1.0f, editorAnimationMs(durationMs), ui::Curves::linear);
}

juce::Colour EditorColourBlend::current() const noexcept { return from.interpolatedWith(to, animation.value()); }

EditorTrackSurface::EditorTrackSurface(juce::Colour c, std::unique_ptr<juce::Component> ch, float r) : child(std::move(ch)), radius(r), colour(*this, c)
{
    addAndMakeVisible(*child);
}

void EditorTrackSurface::setColour(juce::Colour c) { colour.setTarget(c, blendMs); }

void EditorTrackSurface::paint(juce::Graphics& g)
{
    juce::Path p;
    const auto b = getLocalBounds().toFloat();
    // The flags stand for top left, top right, bottom left and bottom right.
    p.addRoundedRectangle(b.getX(), b.getY(), b.getWidth(), b.getHeight(), radius, radius, true, false, true, false);
    g.setColour(colour.current());
    g.fillPath(p);
}

void EditorTrackSurface::resized() { child->setBounds(getLocalBounds()); }

EditorTrackToggleFace::EditorTrackToggleFace(juce::String l, bool a, Corners c, float size)
    : label(std::move(l)), active(a), corners(c), fontSize(size), fill(*this, fillFor(a, false))
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

juce::Colour EditorTrackToggleFace::fillFor(bool a, bool h) noexcept
{
    if (a)
        return offWhite;
    return h ? juce::Colours::white.withAlpha(0.10f) : juce::Colours::transparentWhite;
}

void EditorTrackToggleFace::setActive(bool a)
{
    active = a;
    refresh();
}

void EditorTrackToggleFace::refresh()
{
    fill.setTarget(fillFor(active, hovered), blendMs);
    // The letter's colour and the corners follow the active state at once, and setTarget returns
    // early when the goal is unchanged, so the face asks for its own repaint.
    repaint();
}

void EditorTrackToggleFace::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    refresh();
}

void EditorTrackToggleFace::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    refresh();
}

void EditorTrackToggleFace::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto p = ui::cornerPath(b, active ? Corners::all(5.0f) : corners);
    g.setColour(fill.current());
    g.fillPath(p);
    g.setColour(active ? editorBlue : offWhite);
    g.setFont(juce::Font(fontSize, juce::Font::bold));
    g.drawText(label, b, juce::Justification::centred, false);
}

EditorTrackMixControls::EditorTrackMixControls(std::unique_ptr<juce::Component> c) : child(std::move(c)) { addAndMakeVisible(*child); }

void EditorTrackMixControls::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xFF090909).withAlpha(0.30f));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 5.0f);
}

void EditorTrackMixControls::resized() { child->setBounds(getLocalBounds()); }

EditorTimelinePlayheadHead::EditorTimelinePlayheadHead() : image(AssetImage::loadDrawable("assets/daw/editor_playhead.svg"))
{
    setInterceptsMouseClicks(false, false);
    // Width and height are swapped because the image is shown turned: 11.8398 x 18.7904 rounds up
    // to a 12 x 19 box.
    setSize(juce::roundToInt(std::ceil(imageHeight)), juce::roundToInt(std::ceil(imageWidth)));
}

void EditorTimelinePlayheadHead::paint(juce::Graphics& g)
{
    if (image == nullptr)
        return;
    juce::Graphics::ScopedSaveState saved(g);
    // A quarter turn clockwise about the box's centre.
    const auto centre = juce::Point<float>(imageHeight * 0.5f, imageWidth * 0.5f);
    // The steps apply in order: the image's centre goes to the origin, is turned there, then moves
    // to the middle of the turned box, about (5.92, 9.40). The image can then be drawn in its own
    // unturned bounds.
    g.addTransform(juce::AffineTransform::translation(-imageWidth * 0.5f, -imageHeight * 0.5f)
                       .rotated(juce::MathConstants<float>::halfPi)
                       .translated(centre));
    AssetImage::drawWithin(g, *image, { 0.0f, 0.0f, imageWidth, imageHeight });
}

std::unique_ptr<juce::AccessibilityHandler> EditorTimelinePlayheadHead::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}

} // namespace tramelo::widgets
