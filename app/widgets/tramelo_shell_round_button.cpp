/*
 * Draws a button in a plain or a glass form, with the body below the icon in paint and the light
 * for focus, hover and press above it in paintOverChildren. Mouse and keyboard both lead to
 * options.onPressed, and whether that was given decides at construction if the button is enabled.
 */
#include "app/widgets/tramelo_shell_round_button.h"

#include "app/ui/glass_painter.h"
#include "app/ui/tap.h"
#include "app/ui/window_drag_exclusion.h"
#include "app/widgets/asset_image.h"
#include "app/widgets/tramelo_shell_surface_decoration.h"

namespace tramelo::widgets
{
namespace
{
constexpr float cornerRadius = 24.0f;

// An SVG asset at a fixed size.
class SvgIcon : public juce::Component
{
public:
    SvgIcon(const juce::String& path, float s) : size(s), drawable(AssetImage::loadDrawable(path)) { setInterceptsMouseClicks(false, false); }

    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat().withSizeKeepingCentre(size, size);
        if (drawable != nullptr)
            AssetImage::drawWithin(g, *drawable, box);
    }

private:
    float size;
    std::unique_ptr<juce::Drawable> drawable;
};
} // namespace

// The shadow is built from options, as o has been moved from, so options must be declared before
// it. Up to a size of 48 the radius is half the size and the button a circle; a larger one keeps
// corners of 24.
TrameloShellRoundButton::TrameloShellRoundButton(Options o)
    : options(std::move(o)), shadow(juce::jmin(cornerRadius, options.size * 0.5f), juce::Colours::black.withAlpha(0.24f), 18.0f, 1.0f, { 0.0f, 6.0f })
{
    ui::WindowDragExclusion::mark(*this);
    jassert(options.icon != nullptr || options.iconAsset.isNotEmpty());
    // A given icon wins over an asset path. It is moved out, so options.icon is null from here on.
    iconView = options.icon != nullptr ? std::move(options.icon) : std::make_unique<SvgIcon>(options.iconAsset, options.iconSize.value_or(20.0f));
    // Presses on the icon must reach the button below it, whatever the caller's icon does by
    // itself.
    iconView->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*iconView);

    const bool enabled = options.onPressed != nullptr;
    setEnabled(enabled);
    if (options.glass && ! enabled)
        setAlpha(0.5f);
    setMouseCursor(enabled ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setWantsKeyboardFocus(enabled);
    // Tab can reach the button but a click does not take the focus, so no focus light stays behind
    // after a click.
    setMouseClickGrabsKeyboardFocus(false);
    setTitle(options.tooltip);
    setHelpText(options.tooltip);
    setSize(juce::roundToInt(options.size), juce::roundToInt(options.size));
}

TrameloShellRoundButton::~TrameloShellRoundButton() = default;

void TrameloShellRoundButton::paint(juce::Graphics& g)
{
    // The drawn shape keeps options.size, centred, even if a parent gives the component larger
    // bounds.
    const auto b = getLocalBounds().toFloat().withSizeKeepingCentre(options.size, options.size);
    const auto r = juce::jmin(cornerRadius, b.getWidth() * 0.5f);
    if (options.glass)
        return ui::GlassPainter::paint(g, b, { ui::GlassPreset::shell, getColour(), r });

    shadow.paint(g, b, getLocalBounds());
    g.setColour(getColour());
    g.fillRoundedRectangle(b, r);
    g.setColour(juce::Colours::white.withAlpha(options.selected ? 0.14f : 0.10f));
    g.drawRoundedRectangle(b.reduced(0.5f), r, 1.0f);
}

void TrameloShellRoundButton::paintOverChildren(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().withSizeKeepingCentre(options.size, options.size);
    const auto r = juce::jmin(cornerRadius, b.getWidth() * 0.5f);
    const bool focused = isEnabled() && hasKeyboardFocus(false);
    if (options.glass)
    {
        // The glass has no look of its own for the focus: the plain form's light shows where Tab stands.
        if (focused)
        {
            g.setColour(juce::Colours::white.withAlpha(0.10f));
            g.fillRoundedRectangle(b, r);
        }
        return;
    }
    paintTrameloShellChromeOverlay(g, b, options.selected, r);
    if (isEnabled() && (pressed || hovered || focused))
    {
        // A press wins over hover and hover over focus, so a focused button under the pointer
        // shows 0.08, not 0.10.
        g.setColour(juce::Colours::white.withAlpha(pressed ? 0.16f : hovered ? 0.08f : 0.10f));
        g.fillRoundedRectangle(b, r);
    }
}

bool TrameloShellRoundButton::keyPressed(const juce::KeyPress& key)
{
    return keys.takePress(key, isEnabled() && options.onPressed != nullptr, [this] { options.onPressed(); });
}

void TrameloShellRoundButton::resized() { iconView->setBounds(getLocalBounds()); }

void TrameloShellRoundButton::setHover(bool h)
{
    hovered = h;
    repaint();
}

void TrameloShellRoundButton::mouseDown(const juce::MouseEvent& e)
{
    // A right or middle press is no press of the button's: it shows none.
    if (ui::isSecondaryClick(e))
        return;
    pressed = true;
    if (options.glass)
        press.setPressed(true);
    repaint();
}

void TrameloShellRoundButton::mouseDrag(const juce::MouseEvent& e)
{
    if (options.glass && isEnabled() && ! ui::isSecondaryClick(e))
        press.setDragOffset(e.getOffsetFromDragStart().toFloat());
}

void TrameloShellRoundButton::mouseUp(const juce::MouseEvent& e)
{
    // Cleared before any test, so a release outside the button does not leave it lit.
    pressed = false;
    if (options.glass)
        press.setPressed(false);
    repaint();
    // Dragging off before the release cancels the press. The callback comes last, as it may delete
    // the button.
    if (isEnabled() && ! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()) && options.onPressed != nullptr)
        options.onPressed();
}

} // namespace tramelo::widgets
