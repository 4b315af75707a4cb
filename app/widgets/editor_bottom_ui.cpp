/*
 * Draws the glass and icons of the editor's bottom bars, works out the chat bar's expanded box,
 * and keeps an overlay in step with controls elsewhere in the window. A glass control takes its
 * whole state from one Options value, so update() replaces look, gestures and height together. An
 * icon takes its path, size and transform from one table, which keeps its box and its drawing in
 * agreement. The overlay layout is a loop: rebuild() books a check for after the next frame, and
 * check() measures the anchors and rebuilds while the measurement still differs from the last one.
 */
#include "app/widgets/editor_bottom_ui.h"

#include "app/ui/glass_painter.h"
#include "app/ui/media_settings.h"
#include "app/ui/window_bounds.h"
#include "app/widgets/asset_image.h"
#include "embedding/async/frame_scheduler.h"

#include <cmath>

namespace tramelo::widgets
{

EditorBottomGlassSurface::EditorBottomGlassSurface(std::unique_ptr<juce::Component> c, juce::Colour t, float r) : child(std::move(c)), tint(t), radius(r)
{
    // The child is dereferenced here and on each resize, so the caller must pass one.
    addAndMakeVisible(*child);
}

void EditorBottomGlassSurface::paint(juce::Graphics& g)
{
    ui::GlassPainter::paint(g, getLocalBounds().toFloat(), ui::GlassStyle::editor(tint, radius));
}

void EditorBottomGlassSurface::resized() { child->setBounds(getLocalBounds()); }

EditorBottomGlassControl::EditorBottomGlassControl(std::unique_ptr<juce::Component> child, Options o) : EditorGlassButton(std::move(child), {}, nullptr)
{
    update(std::move(o));
}

void EditorBottomGlassControl::update(Options o)
{
    // Stored first: everything below reads the member, and the parameter is empty after the move.
    options = std::move(o);
    Look look;
    look.glassTint = options.ownGlass ? std::optional<juce::Colour>(options.glassColor) : std::nullopt;
    look.radius = radius;
    look.selected = options.selected;
    // The icon centres itself in the whole button.
    look.centreContent = false;
    setLook(look);
    setOnPressed(options.onTap);
    // Without a tap there is no other gesture either.
    setOnLongPress(options.onTap != nullptr ? options.onLongPress : nullptr);
    setOnSecondaryTap(options.onTap != nullptr ? options.onSecondaryTap : nullptr);
    setTitle(options.label);
    setTooltip(options.showTooltip ? options.label : juce::String());
    setDescription(options.label);
    // Without a width the control keeps the one it has, so a parent can stretch it and a later
    // update() won't undo that. The height is set in both cases.
    if (options.width.has_value())
        setSize(juce::roundToInt(*options.width), juce::roundToInt(options.height));
    else
        setSize(getWidth(), juce::roundToInt(options.height));
}

EditorBottomIcon::Spec EditorBottomIcon::specOf(EditorBottomIconKind kind) noexcept
{
    switch (kind)
    {
        case EditorBottomIconKind::undo: return { "editor_transport_undo", 16.0f, 6.0f, 0, 0.0f };
        case EditorBottomIconKind::redo: return { "editor_transport_redo", 16.0f, 6.0f, 0, 0.0f };
        case EditorBottomIconKind::restart: return { "editor_transport_restart", 14.0626f, 15.0001f, 2, 0.0f };
        case EditorBottomIconKind::play: return { "editor_transport_play", 14.0714f, 17.9091f, 0, 0.0f };
        case EditorBottomIconKind::record: return { "editor_transport_record", 15.0f, 15.0f, 0, 0.0f };
        case EditorBottomIconKind::metronome: return { "editor_metronome", 17.5067f, 19.9996f, 0, 2.0f };
        case EditorBottomIconKind::loop: return { "editor_loop", 18.5894f, 18.0f, 1, 0.0f };
        case EditorBottomIconKind::add: return { "editor_add", 20.0f, 20.0f, 0, 0.0f };
    }
    return { "editor_add", 20.0f, 20.0f, 0, 0.0f };
}

juce::String EditorBottomIcon::assetPath(EditorBottomIconKind kind) { return juce::String("assets/daw/") + specOf(kind).imageName + ".svg"; }

juce::Point<float> EditorBottomIcon::occupiedSize(EditorBottomIconKind kind) noexcept
{
    const auto s = specOf(kind);
    // An odd number of quarter turns swaps the sides: loop is 18.5894 by 18 with one turn, so it
    // occupies 18 by 18.5894. Two turns, as for restart, leave them as they are.
    return s.quarterTurns % 2 == 1 ? juce::Point<float>(s.height, s.width) : juce::Point<float>(s.width, s.height);
}

EditorBottomIcon::EditorBottomIcon(EditorBottomIconKind k) : kind(k), image(AssetImage::loadDrawable(assetPath(k)))
{
    setInterceptsMouseClicks(false, false);
    const auto size = occupiedSize(k);
    // Rounded up to whole pixels so that the box is never smaller than the image: loop gets 18 by
    // 19.
    setSize(juce::roundToInt(std::ceil(size.x)), juce::roundToInt(std::ceil(size.y)));
}

void EditorBottomIcon::paint(juce::Graphics& g)
{
    // An icon whose image didn't load keeps its size in the layout and draws nothing.
    if (image == nullptr)
        return;
    const auto icon = specOf(kind);
    const auto centre = getLocalBounds().toFloat().getCentre().translated(icon.shiftX, 0.0f);
    // Drawn at its own size around the origin, turned, then centred in the box.
    const auto transform = juce::AffineTransform::translation(-icon.width * 0.5f, -icon.height * 0.5f)
                               .rotated(juce::MathConstants<float>::halfPi * static_cast<float>(icon.quarterTurns))
                               .translated(centre);
    // Restores the context on return, so the transform added below doesn't reach later drawing.
    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(transform);
    AssetImage::drawWithin(g, *image, { 0.0f, 0.0f, icon.width, icon.height });
}

std::unique_ptr<juce::AccessibilityHandler> EditorBottomIcon::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}

juce::Rectangle<float> editorExpandedChatBarRect(juce::Rectangle<float> c, float rightLimit, float maxWidth) noexcept
{
    // A collapsed box from x 10 to 110 with a maximum width of 150 ends at 160 under a limit of
    // 300, and at 130 under a limit of 130. With a limit of 90 it stays at 110.
    const auto w = juce::jmax(maxWidth, c.getWidth());
    // jlimit needs an ordered range: never below the collapsed right edge.
    const auto right = juce::jmax(c.getRight(), juce::jmin(rightLimit, c.getX() + w));
    return c.withRight(right);
}

int editorChatPositionDuration() noexcept { return editorAnimationMs(190); }

juce::String formatDawSampleRate(int rate)
{
    if (rate < 1000)
        return juce::String(rate) + " Hz";
    if (rate % 1000 == 0)
        return juce::String(rate / 1000) + " kHz";
    // The thousandths written out and their trailing zeros dropped: the
    // shortest exact decimal of rate / 1000.
    auto fraction = juce::String(rate % 1000).paddedLeft('0', 3);
    // 44100 leaves "100", cut to "1", for "44.1 kHz"; 11025 leaves 25, padded to "025", for
    // "11.025 kHz". The loop stops at a digit because a remainder of zero has already returned
    // above.
    while (fraction.endsWithChar('0'))
        fraction = fraction.dropLastCharacters(1);
    return juce::String(rate / 1000) + "." + fraction + " kHz";
}

EditorOverlayAnchorLayout::EditorOverlayAnchorLayout(std::vector<ui::GlobalKey> keys, Builder b, bool a)
    : anchorKeys(std::move(keys)), builder(std::move(b)), active(a)
{
    // The builder already runs during construction, at a point where no anchor has been measured
    // and getLastRects() is empty.
    rebuild();
}

EditorOverlayAnchorLayout::~EditorOverlayAnchorLayout() = default;

void EditorOverlayAnchorLayout::setActive(bool a)
{
    active = a;
    rebuild();
}

void EditorOverlayAnchorLayout::rebuild()
{
    // Forgetting the positions makes the next activation start afresh: its first check compares
    // against an empty list, so with at least one anchor it builds again.
    if (! active)
        lastRects.clear();
    else if (! checkScheduled)
    {
        // Several rebuilds before the frame share this one check.
        checkScheduled = true;
        // The layout may be deleted before the callback runs; the safe pointer then reads as null.
        async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<EditorOverlayAnchorLayout>(this)] {
            if (self != nullptr)
                self->check();
        });
    }
    ++builds;
    // The builder runs while the previous overlay still exists. The assignment then deletes that
    // one, which also takes it out of this component.
    overlay = builder(*this);
    if (overlay != nullptr)
    {
        addAndMakeVisible(*overlay);
        overlay->setBounds(getLocalBounds());
    }
}

void EditorOverlayAnchorLayout::check()
{
    // Cleared before anything else, or the rebuild() below couldn't book the next check and the
    // loop would end after one round.
    checkScheduled = false;
    // The layout may have been switched off while the check was waiting.
    if (! active)
        return;
    std::vector<std::optional<juce::Rectangle<float>>> rects;
    rects.reserve(anchorKeys.size());
    for (const auto& key : anchorKeys)
        rects.push_back(ui::windowBoundsOf(key.current()));
    // This ends the loop: anchors that stayed where they were cause no further build.
    if (rects == lastRects)
        return;
    // Stored before rebuilding, so a builder that reads getLastRects() gets the new positions.
    lastRects = std::move(rects);
    rebuild();
}

void EditorOverlayAnchorLayout::resized()
{
    if (overlay != nullptr)
        overlay->setBounds(getLocalBounds());
}

} // namespace tramelo::widgets
