/*
 * Builds snack bars and shows them through the nearest messenger. showAppSnackBar works out a
 * bottom margin, wraps the translated message in an AppSnackBarContent and passes it to
 * buildAppSnackBar, which frames other content in a toast card first. Close callbacks look their
 * messenger up when pressed and hold components weakly.
 */
#include "app/widgets/app_snack_bar.h"

#include "app/ui/media_settings.h"
#include "app/ui/shell_metrics.h"
#include "app/ui/tr.h"

namespace tramelo::widgets
{
namespace
{
std::function<void()> hideCurrentOf(const juce::Component* context)
{
    // The callback can outlive the component; the safe pointer then reads null and the press does
    // nothing.
    juce::Component::SafePointer<juce::Component> ref(const_cast<juce::Component*>(context));
    return [ref]
    {
        if (ref != nullptr)
            if (auto* m = ui::ScaffoldMessenger::of(*ref))
                m->hideCurrentSnackBar();
    };
}
} // namespace

ui::ScaffoldMessenger::SnackBar buildAppSnackBar(std::unique_ptr<juce::Component> content, const juce::Component* context, SnackBarOptions options)
{
    ui::ScaffoldMessenger::SnackBar bar;
    const bool ready = dynamic_cast<AppSnackBarContent*>(content.get()) != nullptr && ! options.action.has_value();
    bar.persist = options.persist.value_or(options.action.has_value());
    if (ready)
        bar.content = std::move(content);
    else
    {
        // The card closes through the messenger it shows in: the view that
        // asked for it may be gone by then (a screen replaced while it shows).
        auto card = std::make_shared<juce::Component::SafePointer<juce::Component>>();
        // The callback must exist before the card does, so it shares a holder that is filled in
        // just after construction.
        auto body = std::make_unique<AppToastBody>(std::move(content), AppPopupTone::info, [card] {
            if (auto* shown = card->getComponent())
                if (auto* m = ui::ScaffoldMessenger::of(*shown))
                    m->hideCurrentSnackBar();
        }, options.action);
        *card = body.get();
        bar.content = std::move(body);
    }
    bar.margin = options.margin;
    bar.durationMs = options.durationMs;
    bar.origin = const_cast<juce::Component*>(context);
    return bar;
}

float appSnackBarBottomMargin(float bottomClearance, float keyboardInset, ui::ScaffoldMessenger::KeyboardMode mode) noexcept
{
    // With a clearance of 100 that exceeds the shell's part, b is 112. For a keyboard of 300,
    // keepsSize gives 316, above the keys; otherwise 112 - 300 is negative and the floor of 16
    // applies.
    const auto b = juce::jmax(ui::trameloShellBottomPadding() + 16.0f, bottomClearance + 12.0f);
    if (mode == ui::ScaffoldMessenger::KeyboardMode::keepsSize)
        return juce::jmax(b, keyboardInset > 0.0f ? keyboardInset + 16.0f : 16.0f);
    return juce::jmax(b - keyboardInset, 16.0f);
}

void showAppSnackBar(const juce::Component* context, const juce::String& message, ShowSnackBarOptions options)
{
    auto* messenger = context != nullptr ? ui::ScaffoldMessenger::of(*context) : nullptr;
    if (messenger == nullptr)
        return;
    const auto bottom = appSnackBarBottomMargin(options.bottomClearance, ui::MediaSettings::current().keyboardBottomInset, messenger->keyboardMode);
    SnackBarOptions o;
    o.margin = ui::EdgeInsets::only(16.0f, 0.0f, 16.0f, bottom);
    o.durationMs = options.durationMs;
    // The close callback is bound to the messenger, not to the context, so it still works once the
    // asking view is gone.
    messenger->replaceCurrentSnackBar(
        buildAppSnackBar(std::make_unique<AppSnackBarContent>(ui::tr(message), hideCurrentOf(messenger), options.tone), context, o));
}

} // namespace tramelo::widgets
