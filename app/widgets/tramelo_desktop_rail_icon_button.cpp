/*
 * Runs a rail button from one set of options and four animated values. update() derives the
 * button's state from the options and starts a cross-fade when the kind of background changes,
 * while buttonStateChanged() moves the hover and press values. The animations only ask for
 * repaints; paintButton() reads their current values and draws the outgoing background, the
 * present one and then the icon.
 */
#include "app/widgets/tramelo_desktop_rail_icon_button.h"

#include "app/ui/glass_painter.h"
#include "app/ui/media_settings.h"
#include "app/ui/tap.h"
#include "app/widgets/asset_image.h"

namespace tramelo::widgets
{
namespace
{
constexpr int hoverMs = 160, pressMs = 140;
} // namespace

TrameloDesktopRailIconButton::TrameloDesktopRailIconButton(Options o) : ui::PrimaryClickButton(o.label)
{
    hoverFill.onValue = [this](float) { repaint(); };
    press.onValue = [this](float) { repaint(); };
    incoming.onValue = [this](float) { repaint(); };
    outgoing.onValue = [this](float) { repaint(); };
    incoming.setValue(1.0f);
    update(std::move(o));
    // update() compares with the default options, which are idle, so a button created selected or
    // primary has just begun a fade. These two values put it at its end: old background gone, new
    // one full.
    outgoing.setValue(0.0f);
    incoming.setValue(1.0f);
    setSize(52, 52);
}

void TrameloDesktopRailIconButton::update(Options o)
{
    // Both comparisons need the old options, so they come before the move.
    const auto before = backgroundOf(options);
    const auto assetChanged = o.iconAsset != options.iconAsset || o.icon != options.icon;
    options = std::move(o);

    // A busy button can't be pressed even when it has a callback.
    const bool enabled = options.onPressed != nullptr && ! options.busy;
    setButtonText(options.label);
    setEnabled(enabled);
    onClick = options.onPressed;
    setTooltip(options.label);
    setTitle(options.label);
    // Primary outranks selected here as in backgroundOf(). A notification would count as a click
    // and run onClick.
    setToggleState(options.selected && ! options.primary, juce::dontSendNotification);
    setMouseCursor(enabled ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setWantsKeyboardFocus(enabled);
    if (assetChanged)
        loadIcon();
    ring.setActive(options.busy);

    // Compares kinds, not flags: a primary button that also becomes selected stays primary and
    // doesn't fade.
    if (backgroundOf(options) != before)
    {
        // With reduced motion both moves jump to their ends: the swap is instant.
        previous = before;
        // Only one old background is kept, so a change in the middle of a fade drops the one that
        // was still leaving.
        outgoing.setValue(1.0f);
        outgoing.animateTo(0.0f, fadeOutMs, ui::Curves::easeInCubic);
        incoming.setValue(0.0f);
        incoming.animateTo(1.0f, fadeInMs, ui::Curves::easeOutCubic);
    }
    repaint();
}

void TrameloDesktopRailIconButton::loadIcon()
{
    // Tests for the key, not the pointer, so an asset that failed to load is stored as null and
    // not tried again at every update.
    if (! options.icon.has_value() && options.iconAsset.isNotEmpty() && loaded.count(options.iconAsset) == 0)
        loaded[options.iconAsset] = AssetImage::loadDrawable(options.iconAsset);
}

// Keeps one recoloured copy. The pointer returned is good only until a call with another asset or
// colour replaces that copy; null means there is nothing to draw.
const juce::Drawable* TrameloDesktopRailIconButton::tintedIcon(juce::Colour colour)
{
    if (tinted != nullptr && tintedAsset == options.iconAsset && tintedColour == colour)
        return tinted.get();
    tinted.reset();
    const auto it = loaded.find(options.iconAsset);
    if (it == loaded.end() || it->second == nullptr)
        return nullptr;
    // Tints a copy, so the parsed original keeps its own colours for the next tint.
    tinted = it->second->createCopy();
    AssetImage::tint(*tinted, colour);
    tintedAsset = options.iconAsset;
    tintedColour = colour;
    return tinted.get();
}

TrameloDesktopRailIconButton::Background TrameloDesktopRailIconButton::backgroundOf(const Options& o) noexcept
{
    return o.primary ? Background::primary : o.selected ? Background::selected : Background::idle;
}

TrameloDesktopRailIconButton::Background TrameloDesktopRailIconButton::getBackground() const noexcept { return backgroundOf(options); }

std::optional<TrameloDesktopRailIconButton::Background> TrameloDesktopRailIconButton::getOutgoingBackground() const noexcept
{
    if (outgoing.value() <= 0.0f)
        return std::nullopt;
    return previous;
}

// From 1 at rest to 0.97 fully pressed; halfway it is 0.985.
float TrameloDesktopRailIconButton::getPressScale() const noexcept { return 1.0f - 0.03f * press.value(); }

void TrameloDesktopRailIconButton::buttonStateChanged()
{
    const bool lit = isOver() || hasKeyboardFocus(false);
    hoverFill.animateTo(lit ? 1.0f : 0.0f, hoverMs, ui::Curves::easeOutCubic);
    // With animations disabled the press value stays at 0, so the button doesn't shrink at all.
    const bool down = isDown() && ! ui::MediaSettings::animationsDisabled();
    press.animateTo(down ? 1.0f : 0.0f, pressMs, ui::Curves::easeOutCubic);
}

// Space presses it as Return does, as every other control of the kit: the
// framework's button takes Return only.
bool TrameloDesktopRailIconButton::keyPressed(const juce::KeyPress& key)
{
    return pressKeys.takePress(key, isEnabled(), [this] { triggerClick(); });
}

void TrameloDesktopRailIconButton::paintBackground(juce::Graphics& g, Background kind, float alpha, float scale)
{
    if (alpha <= 0.0f)
        return;
    // The whole background fades (sheen and rim too), not only its tint.
    const bool layered = alpha < 1.0f;
    // A layer costs an extra off-screen pass, so a background at full alpha is drawn directly. The
    // same flag guards the end call, which keeps the two paired.
    if (layered)
        g.beginTransparencyLayer(alpha);
    const auto centre = getLocalBounds().toFloat().getCentre();
    switch (kind)
    {
        case Background::primary:
            ui::GlassPainter::paint(g, juce::Rectangle<float>(48.0f * scale, 46.0f * scale).withCentre(centre),
                                    { ui::GlassPreset::railPrimary, ui::defaultTint(ui::GlassPreset::railPrimary), 14.0f });
            break;
        case Background::selected:
            ui::GlassPainter::paint(g, juce::Rectangle<float>(48.0f * scale, 48.0f * scale).withCentre(centre),
                                    { ui::GlassPreset::railSelected, ui::defaultTint(ui::GlassPreset::railSelected), 15.0f });
            break;
        case Background::idle:
            // Without hover or focus the alpha is 0 and an idle button shows no background; half
            // lit it is 0.035.
            g.setColour(ui::KitColours::offWhiteAt(0.07f * hoverFill.value()));
            g.fillRoundedRectangle(juce::Rectangle<float>(48.0f * scale, 48.0f * scale).withCentre(centre), 15.0f);
            break;
    }
    if (layered)
        g.endTransparencyLayer();
}

void TrameloDesktopRailIconButton::paintIcon(juce::Graphics& g)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto square = juce::Rectangle<float>(options.primary ? 28.0f : 22.0f, options.primary ? 28.0f : 22.0f).withCentre(centre);
    // The ring replaces any icon, and a kit icon comes before the SVG. If the SVG is missing,
    // nothing is drawn.
    if (options.busy)
        return ring.paint(g, centre, 24.0f, 2.4f, ui::KitColours::offWhite);
    if (options.icon.has_value())
        return ui::drawKitIcon(g, *options.icon, square, ui::KitColours::offWhite);

    const auto colour = ui::KitColours::offWhiteAt(options.selected && ! options.primary ? 0.96f : 0.70f);
    const auto iconBox = juce::Rectangle<float>(21.0f, 21.0f).withCentre(centre);
    if (const auto* svg = tintedIcon(colour))
        AssetImage::drawWithin(g, *svg, iconBox);
}

void TrameloDesktopRailIconButton::paintButton(juce::Graphics& g, bool, bool)
{
    const auto s = getPressScale();
    const auto c = getLocalBounds().toFloat().getCentre();
    juce::Graphics::ScopedSaveState save(g);
    if (s != 1.0f)
        g.addTransform(juce::AffineTransform::scale(s, s, c.x, c.y));
    // Maps visibility to size: 0 gives 0.96, 0.5 gives 0.98 and 1 gives full size. The old
    // background shrinks by the same formula, as its visibility falls.
    const auto grown = [](float v) { return fadeFromScale + (1.0f - fadeFromScale) * v; };
    if (const auto old = getOutgoingBackground())
        paintBackground(g, *old, outgoing.value(), grown(outgoing.value()));
    paintBackground(g, getBackground(), incoming.value(), grown(incoming.value()));
    // The icon takes no part in the cross-fade: it switches at once and follows only the press
    // scale.
    paintIcon(g);
}

} // namespace tramelo::widgets
