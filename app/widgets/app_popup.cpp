/*
 * Builds the application's message and confirm dialogs and the route that carries them. Each
 * helper creates buttons that pop their own route with a value, puts them in a dialog body inside
 * the shell frame, and passes a builder to showTrameloFeedbackDialog, which pushes the route on
 * the root navigator. When the route closes, its optional value is turned into a plain bool and
 * completed on a second RouteResult, the one the caller already holds.
 */
#include "app/widgets/app_popup.h"

#include "app/ui/tr.h"
#include "app/widgets/app_dialog_body.h"
#include "app/widgets/confirm_on_enter.h"
#include "app/widgets/feedback_dialog_route.h"
#include "app/widgets/tramelo_shell_dialog.h"

namespace tramelo::widgets
{
namespace
{
constexpr int transitionMs = 250;

// The look shared by both dialogs; they differ in the width limit alone, 380 for a message and 390
// for a question.
TrameloShellDialog::Options dialogFrame(float maxWidth)
{
    TrameloShellDialog::Options o;
    o.padding = ui::EdgeInsets::symmetric(20.0f, 18.0f);
    o.radius = 24.0f;
    o.maxWidth = maxWidth;
    o.insetPadding = ui::EdgeInsets::symmetric(18.0f, 0.0f);
    o.tint = ui::KitColours::offWhiteAt(0.30f);
    return o;
}

// A button that closes the dialog it sits in with the value.
template <typename T>
std::unique_ptr<TrameloShellDialogButton> closingButton(const juce::String& label, bool primary, std::optional<T> value)
{
    // Created without a callback because the callback needs the button's own address, which exists
    // only from here on.
    auto button = std::make_unique<TrameloShellDialogButton>(label, nullptr, primary);
    auto* b = button.get();
    b->onPressed = [b, value]
    {
        // A value of false still counts as a value: the cancel button pops with false, while the
        // message button, given nullopt, pops with nothing.
        if (value.has_value())
            ui::Route::popFrom(*b, *value);
        else
            ui::Route::popFrom(*b);
    };
    return button;
}
} // namespace

namespace detail
{
std::unique_ptr<ui::Route> makeFeedbackDialogRoute(std::unique_ptr<juce::Component> content, FeedbackDialogOptions options)
{
    ui::Route::Options o;
    o.barrierColour = options.barrierColour;
    o.barrierDismissible = options.barrierDismissible;
    o.barrierLabel = ui::tr("Dismiss");
    o.enterMs = o.exitMs = transitionMs; // reduced motion makes every move jump
    return std::make_unique<FeedbackDialogRoute>(std::move(content), o);
}
} // namespace detail

ui::RouteResult<bool> showAppMessageDialog(const juce::Component* context, ui::KitIcon icon, const juce::String& title,
                                           const juce::String& message, const juce::String& buttonLabel)
{
    // The callback below completes a copy of this handle, so copies must share one state for the
    // returned handle to see it.
    ui::RouteResult<bool> closed;
    // Capturing by reference works because the builder runs inside this call, before the arguments
    // can go out of scope.
    showTrameloFeedbackDialog<bool>([&]
                                    {
                                        std::vector<std::unique_ptr<TrameloShellDialogButton>> buttons;
                                        buttons.push_back(closingButton<bool>(buttonLabel, true, std::nullopt));
                                        auto body = std::make_unique<AppDialogBody>(icon, ui::KitColours::offWhite, title, message, std::move(buttons));
                                        return std::make_unique<TrameloShellDialog>(std::move(body), dialogFrame(380.0f));
                                    },
                                    context)
        .then([closed](std::optional<bool>) { closed.complete(true); });
    return closed;
}

ui::RouteResult<bool> showAppConfirmDialog(const juce::String& confirmLabel, const juce::Component* context,
                                           const juce::String& message, const juce::String& title, ConfirmDialogOptions options)
{
    // Without a navigator there is nobody to ask, so the answer is false at once and no text is
    // translated.
    if (context == nullptr || ui::Navigator::rootOf(*context) == nullptr)
        return ui::RouteResult<bool>::completed(false);

    const auto shownTitle = options.localizeText ? ui::tr(title) : title;
    const auto shownMessage = options.localizeText ? ui::tr(message) : message;

    ui::RouteResult<bool> answer;
    // The return type is spelled out because the two returns below have different pointer types,
    // which a deduced lambda type would reject.
    showTrameloFeedbackDialog<bool>([&]() -> std::unique_ptr<juce::Component>
                                    {
                                        std::vector<std::unique_ptr<TrameloShellDialogButton>> buttons;
                                        buttons.push_back(closingButton<bool>(ui::tr(options.cancelLabel), false, false));
                                        buttons.push_back(closingButton<bool>(ui::tr(confirmLabel), true, true));
                                        auto body = std::make_unique<AppDialogBody>(options.icon, juce::Colours::white, shownTitle, shownMessage, std::move(buttons));
                                        auto dialog = std::make_unique<TrameloShellDialog>(std::move(body), dialogFrame(390.0f));
                                        if (options.confirmOnEnter)
                                            return std::make_unique<ConfirmOnEnter>(std::move(dialog));
                                        return dialog;
                                    },
                                    context)
        .then([answer](std::optional<bool> result) { answer.complete(result.value_or(false)); });
    // A barrier tap or back action closes the route without a value, which value_or turned into
    // false; just the confirm button yields true.
    return answer;
}

} // namespace tramelo::widgets
