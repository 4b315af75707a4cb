#include "app/widgets/tramelo_desktop_rail_icon_button.h"

#include "app/ui/glass_painter.h"
#include "app/ui/media_settings.h"
#include "app/widgets/asset_image.h"

namespace tramelo::widgets
{
namespace
{
constexpr int hoverMs = 160, pressMs = 140;
} // namespace

TrameloDesktopRailIconButton::TrameloDesktopRailIconButton(Options o) : juce::Button(o.label), options(std::move(o))
{
    const bool enabled = options.onPressed != nullptr && ! options.busy;
    setEnabled(enabled);
    onClick = options.onPressed;
    setTooltip(options.label);
    setTitle(options.label);
    setToggleState(options.selected && ! options.primary, juce::dontSendNotification);
    setMouseCursor(enabled ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setWantsKeyboardFocus(enabled);
    if (! options.icon.has_value() && options.iconAsset.isNotEmpty())
        if (const auto file = AssetImage::resolve(options.iconAsset); file.existsAsFile())
            svg = juce::Drawable::createFromSVGFile(file);
    hoverFill.onValue = [this](float) { repaint(); };
    press.onValue = [this](float) { repaint(); };
    setSize(52, 52);
}

TrameloDesktopRailIconButton::Background TrameloDesktopRailIconButton::getBackground() const noexcept
{
    return options.primary ? Background::primary : options.selected ? Background::selected : Background::idle;
}

float TrameloDesktopRailIconButton::getPressScale() const noexcept { return 1.0f - 0.03f * press.value(); }

void TrameloDesktopRailIconButton::buttonStateChanged()
{
    const bool lit = isOver() || hasKeyboardFocus(false);
    hoverFill.animateTo(lit ? 1.0f : 0.0f, hoverMs, ui::Curves::easeOutCubic);
    const bool down = isDown() && ! ui::MediaSettings::animationsDisabled();
    press.animateTo(down ? 1.0f : 0.0f, pressMs, ui::Curves::easeOutCubic);
}

void TrameloDesktopRailIconButton::paintBackground(juce::Graphics& g, Background kind, float alpha, float scale)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    switch (kind)
    {
        case Background::primary:
            ui::GlassPainter::paint(g, juce::Rectangle<float>(48.0f * scale, 46.0f * scale).withCentre(centre),
                                    { ui::GlassPreset::railPrimary, ui::defaultTint(ui::GlassPreset::railPrimary).withMultipliedAlpha(alpha), 14.0f });
            break;
        case Background::selected:
            ui::GlassPainter::paint(g, juce::Rectangle<float>(48.0f * scale, 48.0f * scale).withCentre(centre),
                                    { ui::GlassPreset::railSelected, ui::defaultTint(ui::GlassPreset::railSelected).withMultipliedAlpha(alpha), 15.0f });
            break;
        case Background::idle:
            g.setColour(ui::KitColours::offWhiteAt(0.07f * hoverFill.value() * alpha));
            g.fillRoundedRectangle(juce::Rectangle<float>(48.0f, 48.0f).withCentre(centre), 15.0f);
            break;
    }
}

void TrameloDesktopRailIconButton::paintIcon(juce::Graphics& g)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto square = juce::Rectangle<float>(options.primary ? 28.0f : 22.0f, options.primary ? 28.0f : 22.0f).withCentre(centre);
    if (options.busy)
    {
        juce::Path arc;
        arc.addCentredArc(centre.x, centre.y, 10.8f, 10.8f, 0.0f, 0.0f, juce::MathConstants<float>::pi * 1.5f, true);
        g.setColour(ui::KitColours::offWhite);
        g.strokePath(arc, juce::PathStrokeType(2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }
    if (options.icon.has_value())
        return ui::drawKitIcon(g, *options.icon, square, ui::KitColours::offWhite);

    const auto colour = ui::KitColours::offWhiteAt(options.selected && ! options.primary ? 0.96f : 0.70f);
    const auto iconBox = juce::Rectangle<float>(21.0f, 21.0f).withCentre(centre);
    if (svg != nullptr)
    {
        auto copy = svg->createCopy();
        copy->replaceColour(juce::Colours::black, colour);
        copy->replaceColour(juce::Colours::white, colour);
        copy->drawWithin(g, iconBox, juce::RectanglePlacement::centred, 1.0f);
        return;
    }
    // The SVG is not supplied yet: a stand-in drawing, marked as such.
    if (options.assetStandIn.has_value())
        ui::drawKitIcon(g, *options.assetStandIn, iconBox, colour);
    g.setColour(juce::Colours::magenta);
    g.fillEllipse(iconBox.getRight() - 2.0f, iconBox.getY() - 2.0f, 4.0f, 4.0f);
}

void TrameloDesktopRailIconButton::paintButton(juce::Graphics& g, bool, bool)
{
    const auto s = getPressScale();
    const auto c = getLocalBounds().toFloat().getCentre();
    juce::Graphics::ScopedSaveState save(g);
    if (s != 1.0f)
        g.addTransform(juce::AffineTransform::scale(s, s, c.x, c.y));
    paintBackground(g, getBackground(), 1.0f, 1.0f);
    paintIcon(g);
}

} // namespace tramelo::widgets
