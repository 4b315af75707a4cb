#pragma once

#include "app/ui/materialise.h"
#include "app/ui/route.h"

namespace tramelo::widgets
{

// The route of every dialog: the content in the safe area over a dimmed
// barrier, entering with the glass materialise transition about its centre
// (a fade while settling from 1.15 of its size and out of a blur of 8), or
// at once with reduced motion.
class FeedbackDialogRoute : public ui::Route
{
public:
    FeedbackDialogRoute(std::unique_ptr<juce::Component> content, Options options) : Route(std::move(content), std::move(options)) {}

    static constexpr ui::Materialise materialise { 1.15f, 8.0f };

protected:
    juce::Rectangle<int> placeContent(juce::Rectangle<int> area) override;
    juce::AffineTransform transitionTransform(float value, juce::Rectangle<float> contentBounds) const override;
    float transitionBlur(float value) const override { return materialise.blurAt(value); }
};

} // namespace tramelo::widgets
