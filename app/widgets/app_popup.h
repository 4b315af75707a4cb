#pragma once

#include "app/ui/kit_icon.h"
#include "app/ui/navigator.h"
#include "app/widgets/app_popup_tone.h"

#include <functional>
#include <memory>

namespace tramelo::widgets
{

// Every dialog of the application is a route shown through these helpers.
// The context is any component inside the root navigator; a dialog answers
// by closing its route with a value (ui::Route::popFrom(component, value)).

struct FeedbackDialogOptions
{
    juce::Colour barrierColour = juce::Colours::black.withAlpha(0.58f);
    bool barrierDismissible = true;
};

// Shows the built content over a dimmed barrier on the root navigator of
// the context. Completes with the value its route is closed with; none on a
// barrier tap, the back action, a close without a value, or when the
// context is not inside a navigator.
template <typename T>
ui::RouteResult<T> showTrameloFeedbackDialog(const std::function<std::unique_ptr<juce::Component>()>& builder,
                                             const juce::Component* context, FeedbackDialogOptions options = {});

// A message with one button; completes when the dialog closes. The texts
// are shown unchanged (callers translate them).
ui::RouteResult<bool> showAppMessageDialog(const juce::Component* context, ui::KitIcon icon, const juce::String& title,
                                           const juce::String& message, const juce::String& buttonLabel);

struct ConfirmDialogOptions
{
    juce::String cancelLabel = "No";
    bool confirmOnEnter = false;
    ui::KitIcon icon = ui::KitIcon::graphicEq;
    bool localizeText = true;
};

// A question with two buttons; answers true only when the user confirmed.
// The button labels are always translated; the title and message when
// localizeText is set.
ui::RouteResult<bool> showAppConfirmDialog(const juce::String& confirmLabel, const juce::Component* context,
                                           const juce::String& message, const juce::String& title, ConfirmDialogOptions options = {});

namespace detail
{
std::unique_ptr<ui::Route> makeFeedbackDialogRoute(std::unique_ptr<juce::Component> content, FeedbackDialogOptions options);
}

template <typename T>
ui::RouteResult<T> showTrameloFeedbackDialog(const std::function<std::unique_ptr<juce::Component>()>& builder,
                                             const juce::Component* context, FeedbackDialogOptions options)
{
    auto* navigator = context != nullptr ? ui::Navigator::rootOf(*context) : nullptr;
    if (navigator == nullptr)
        return ui::RouteResult<T>::completed(std::nullopt);
    return navigator->push<T>(detail::makeFeedbackDialogRoute(builder(), options));
}

} // namespace tramelo::widgets
