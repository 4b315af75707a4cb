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
    if (value >= 1.0f)
        return {};
    const auto s = 1.0f + (materialiseScale - 1.0f) * (1.0f - value);
    const auto c = bounds.getCentre();
    // The content's transform is in its parent's space, so scale about its centre there.
    return juce::AffineTransform::scale(s, s, c.x, c.y);
}

} // namespace tramelo::widgets
