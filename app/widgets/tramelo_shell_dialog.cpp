/*
 * Wraps the content in a scroll view and that in a glass card, then sizes the card to its content
 * within the free part of the screen.
 */
#include "app/widgets/tramelo_shell_dialog.h"

#include "app/ui/media_settings.h"
#include "app/ui/vertical_scroll_view.h"
#include "app/widgets/tramelo_feedback_surface.h"

namespace tramelo::widgets
{

TrameloShellDialog::TrameloShellDialog(std::unique_ptr<juce::Component> child, Options o) : options(o)
{
    auto scrollView = std::make_unique<ui::VerticalScrollView>(std::move(child));
    // Taken before ownership moves into the card; the pointer is valid as long as the card lives.
    scroll = scrollView.get();
    card = std::make_unique<TrameloFeedbackSurface>(std::move(scrollView), options.padding, options.radius, options.tint, options.frostRadius);
    addAndMakeVisible(*card);
}

TrameloShellDialog::~TrameloShellDialog() = default;

juce::Rectangle<int> TrameloShellDialog::getCardBounds() const { return card->getBounds(); }

void TrameloShellDialog::resized()
{
    // Clear of system chrome and the keyboard, then of the inset padding.
    const auto& media = ui::MediaSettings::current();
    auto safe = media.viewPadding;
    // The larger of the two, not their sum: the keyboard's inset and the system's start from the
    // same edge.
    safe.bottom = juce::jmax(safe.bottom, media.keyboardBottomInset);
    const auto area = options.insetPadding.deflate(safe.deflate(getLocalBounds().toFloat()));

    const auto w = juce::jmin(options.maxWidth, area.getWidth());
    // The width is settled first because the preferred height depends on it. Content higher than
    // the area gets the area's height and scrolls.
    const auto h = juce::jmin(area.getHeight(), card->getPreferredHeight(w));
    const auto where = options.alignment.value_or(juce::Justification::centred);
    card->setBounds(where.appliedToRectangle(juce::Rectangle<float>(w, h), area).toNearestInt());
}

} // namespace tramelo::widgets
