#pragma once

#include "app/ui/scaffold_messenger.h"
#include "app/widgets/app_snack_bar_content.h"

namespace tramelo::widgets
{

struct SnackBarOptions
{
    std::optional<SnackBarAction> action;
    int durationMs = 4000;
    std::optional<ui::EdgeInsets> margin;
    std::optional<bool> persist; // none: persistent exactly when there is an action
};

// A snack bar ready for the nearest messenger of the context. Content other
// than an AppSnackBarContent without action is framed as an info notice
// whose close button hides the messenger's current notice.
ui::ScaffoldMessenger::SnackBar buildAppSnackBar(std::unique_ptr<juce::Component> content, const juce::Component* context,
                                                 SnackBarOptions options = {});

// The bottom margin of a notice: clear of the shell's bottom padding, the
// caller's clearance and the on-screen keyboard.
float appSnackBarBottomMargin(float bottomClearance, float keyboardInset, ui::ScaffoldMessenger::KeyboardMode mode) noexcept;

struct ShowSnackBarOptions
{
    float bottomClearance = 0.0f;
    int durationMs = 3000;
    AppPopupTone tone = AppPopupTone::info;
};

// Translates the message and shows it at once, replacing the current
// notice. Nothing happens when the context is not inside a messenger.
void showAppSnackBar(const juce::Component* context, const juce::String& message, ShowSnackBarOptions options = {});

} // namespace tramelo::widgets
