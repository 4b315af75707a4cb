/*
 * Turns taps, keys and assistive presses into one action, and paints the pill that shows its
 * state. The three kinds of press meet in triggerPress(), which asks isActive() again before
 * running onPressed. An owner changes the pill through update(), which stores the new action and
 * busy flag before refreshState() brings enablement and painting into line.
 */
#include "app/widgets/tramelo_glass_pill_button.h"

#include "app/ui/glass_painter.h"
#include "app/ui/media_settings.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/tap.h"

namespace tramelo::widgets
{

AuthGlassButtonBase::AuthGlassButtonBase()
{
    setWantsKeyboardFocus(true);
    setAccessible(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void AuthGlassButtonBase::refreshState()
{
    setEnabled(isActive());
    repaint();
}

void AuthGlassButtonBase::paintShadow(juce::Graphics& g)
{
    glassShadow.paint(g, getLocalBounds().toFloat(), getLocalBounds());
}

void AuthGlassButtonBase::triggerPress()
{
    if (isActive())
        onPressed();
}

// A right or middle press is no press of the button's: it shows none.
void AuthGlassButtonBase::mouseDown(const juce::MouseEvent& e)
{
    if (isActive() && ! ui::isSecondaryClick(e))
        press.setPressed(true);
}

void AuthGlassButtonBase::mouseDrag(const juce::MouseEvent& e)
{
    if (isActive() && ! ui::isSecondaryClick(e))
        press.setDragOffset(e.getOffsetFromDragStart().toFloat());
}

// The pressed look is dropped first and unconditionally, since the button may have turned busy
// between press and release. The action comes last, so nothing here touches the button after it
// has run. A release outside the bounds cancels the press.
void AuthGlassButtonBase::mouseUp(const juce::MouseEvent& e)
{
    press.setPressed(false);
    if (! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
        triggerPress();
}

bool AuthGlassButtonBase::keyPressed(const juce::KeyPress& key)
{
    return keys.takePress(key, true, [this] { triggerPress(); });
}

void AuthGlassButtonBase::focusGained(FocusChangeType) { keys.focusGained(); }

// Readers press it as a tap does.
std::unique_ptr<juce::AccessibilityHandler> AuthGlassButtonBase::createAccessibilityHandler()
{
    return ui::pressAccessibilityHandler(*this, [this] { triggerPress(); });
}

TrameloGlassPillButton::TrameloGlassPillButton(juce::String labelToShow, std::function<void()> action, float widthToUse, bool isBusy,
                                               juce::Colour tintToUse)
    : label(std::move(labelToShow)), width(widthToUse), busy(isBusy), tint(tintToUse)
{
    // In this constructor isBusy() already answers from busy; in the base constructor it would
    // still be the base's false.
    update(label, std::move(action), busy);
}

void TrameloGlassPillButton::update(juce::String newLabel, std::function<void()> action, bool isBusy)
{
    label = std::move(newLabel);
    onPressed = std::move(action);
    busy = isBusy;
    // The label is painted, not a component, so the title is what names the button to readers.
    setTitle(label);
    ring.setActive(busy);
    refreshState();
}

void TrameloGlassPillButton::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    paintShadow(g);
    ui::GlassPainter::paint(g, b, { ui::GlassPreset::card, tint, 24.0f });
    if (busy)
        return ring.paint(g, b.getCentre(), 18.0f, 2.0f, juce::Colours::white);
    // A busy pill has returned by now, so the fainter label means that no action is set.
    g.setColour(juce::Colours::white.withAlpha(isActive() ? 1.0f : 0.6f));
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawText(label, getLocalBounds(), juce::Justification::centred, false);
}

} // namespace tramelo::widgets
