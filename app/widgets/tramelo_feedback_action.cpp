/*
 * A glass button that takes its height from its child and runs onPressed on a mouse release or a
 * press key. Mouse down and drag only feed the press feedback; the action waits for the release.
 * getPreferredHeight() and resized() use the same padding and the same child height, so a change
 * to one needs the other.
 */
#include "app/widgets/tramelo_feedback_action.h"

#include "app/ui/glass_painter.h"
#include "app/ui/tap.h"

namespace tramelo::widgets
{
namespace
{
constexpr float minHeight = 48.0f;
const ui::EdgeInsets contentPadding = ui::EdgeInsets::symmetric(14.0f, 12.0f);
} // namespace

ui::KitText::Style TrameloFeedbackAction::captionStyle()
{
    ui::KitText::Style s;
    s.size = 15.0f;
    s.semibold = true;
    s.lineHeight = 1.2f;
    s.justification = juce::Justification::centred;
    return s;
}

TrameloFeedbackAction::TrameloFeedbackAction(std::function<void()> fn, std::unique_ptr<juce::Component> c, juce::Colour t)
    : onPressed(std::move(fn)), child(std::move(c)), tint(t)
{
    // Without this the child would receive the clicks that land on it, and the button would miss
    // them.
    child->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*child);
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // Read from the member, as the parameter c has been moved from.
    setTitle(child->getTitle());
    setAccessible(true);
}

TrameloFeedbackAction::TrameloFeedbackAction(std::function<void()> fn, const juce::String& caption, juce::Colour t)
    : TrameloFeedbackAction(std::move(fn), std::make_unique<ui::KitText>(caption, captionStyle()), t)
{
}

float TrameloFeedbackAction::getPreferredHeight(float width) const
{
    // The minimum applies to the total with padding, so a short caption leaves spare height, which
    // resized() shares out above and below it.
    return juce::jmax(minHeight, ui::preferredHeightOf(*child, width - contentPadding.horizontal()) + contentPadding.vertical());
}

void TrameloFeedbackAction::paint(juce::Graphics& g)
{
    ui::GlassPainter::paint(g, getLocalBounds().toFloat(), { ui::GlassPreset::card, tint, 24.0f });
}

void TrameloFeedbackAction::resized()
{
    const auto inner = contentPadding.deflate(getLocalBounds().toFloat());
    // In a button lower than its preferred height the child is limited to the space inside the
    // padding.
    const auto h = juce::jmin(inner.getHeight(), ui::preferredHeightOf(*child, inner.getWidth()));
    child->setBounds(inner.withSizeKeepingCentre(inner.getWidth(), h).toNearestInt());
}

// A right or middle press is no press of the action's: it shows none.
void TrameloFeedbackAction::mouseDown(const juce::MouseEvent& e)
{
    if (! ui::isSecondaryClick(e))
        press.setPressed(true);
}

void TrameloFeedbackAction::mouseDrag(const juce::MouseEvent& e)
{
    if (! ui::isSecondaryClick(e))
        press.setDragOffset(e.getOffsetFromDragStart().toFloat());
}

void TrameloFeedbackAction::mouseUp(const juce::MouseEvent& e)
{
    // The feedback ends on any release, even one outside, which cancels the action. It is cleared
    // before the callback, after which the button is not touched again.
    press.setPressed(false);
    if (! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()) && onPressed != nullptr)
        onPressed();
}

// Enter too: a focused action that let it pass would leave it to a dialog
// that confirms on Enter, so Enter on Cancel confirmed.
bool TrameloFeedbackAction::keyPressed(const juce::KeyPress& key)
{
    return keys.takePress(key, true, [this] {
        if (onPressed != nullptr)
            onPressed();
    });
}

} // namespace tramelo::widgets
