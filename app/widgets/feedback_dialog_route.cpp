/*
 * Reads the view padding afresh at each placement, so the next layout follows a changed inset, and
 * leaves the transform's arithmetic to materialise.
 */
#include "app/widgets/feedback_dialog_route.h"

#include "app/ui/media_settings.h"

namespace tramelo::widgets
{

juce::Rectangle<int> FeedbackDialogRoute::placeContent(juce::Rectangle<int> area)
{
    return ui::MediaSettings::current().viewPadding.deflate(area);
}

juce::AffineTransform FeedbackDialogRoute::transitionTransform(float value, juce::Rectangle<float> bounds) const
{
    return materialise.transformAt(value, bounds, { 0.5f, 0.5f });
}

} // namespace tramelo::widgets
