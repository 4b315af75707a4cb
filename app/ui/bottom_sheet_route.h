#pragma once

// The modal bottom sheet: the content at the bottom edge, as high as it
// wants up to the top margin, centred and at most maxWidth wide, clear of the
// system's bottom inset and lifted by an on-screen keyboard. It rises from
// below the edge over a barrier (at once with reduced motion); a barrier tap
// or Escape dismisses it without a value. A sheet of translucent glass asks
// for the frost: what lies under it is drawn blurred (and dimmed as the
// barrier dims the rest) beneath it, so the page never reads through it.

#include "app/ui/frosted_backdrop.h"
#include "app/ui/navigator.h"
#include "app/ui/route.h"

#include <optional>

namespace tramelo::ui
{

class BottomSheetRoute : public Route
{
public:
    static constexpr int maxWidth = 640;
    static constexpr int topMargin = 48;

    // frostedCorners: the corner radius of a translucent sheet to frost under; none for an opaque one.
    BottomSheetRoute(std::unique_ptr<juce::Component> content, Options options, std::optional<float> frostedCorners = std::nullopt)
        : Route(std::move(content), std::move(options)), frostedCorners(frostedCorners)
    {
    }

    // Barrier colours of the sign-in sheets: black at 58 %.
    static Options options(float barrierOpacity);

    void paint(juce::Graphics& g) override;

protected:
    juce::Rectangle<int> placeContent(juce::Rectangle<int> area) override;
    juce::AffineTransform transitionTransform(float value, juce::Rectangle<float> contentBounds) const override;

private:
    std::optional<float> frostedCorners;
    FrostedBackdrop frost;
};

// Pushes the content as a bottom sheet on the nearest navigator of the
// context; the result completes with the value the sheet closes with, or
// none (also at once when there is no navigator).
template <typename T>
RouteResult<T> showModalBottomSheet(const juce::Component& context, std::unique_ptr<juce::Component> content, float barrierOpacity = 0.54f,
                                    std::optional<float> frostedCorners = std::nullopt)
{
    if (auto* navigator = Navigator::of(context))
        return navigator->push<T>(std::make_unique<BottomSheetRoute>(std::move(content), BottomSheetRoute::options(barrierOpacity), frostedCorners));
    return RouteResult<T>::completed(std::nullopt);
}

} // namespace tramelo::ui
