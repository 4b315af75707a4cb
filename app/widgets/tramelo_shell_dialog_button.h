#pragma once

#include "app/widgets/tramelo_feedback_action.h"

namespace tramelo::widgets
{

// A dialog action: blue glass when primary (the confirming action), faint
// off-white glass otherwise. The caption is shown unchanged.
class TrameloShellDialogButton : public TrameloFeedbackAction
{
public:
    TrameloShellDialogButton(const juce::String& label, std::function<void()> onPressed, bool primary = false)
        : TrameloFeedbackAction(std::move(onPressed), label, tintFor(primary)), isPrimaryAction(primary)
    {
    }

    static juce::Colour tintFor(bool primary) noexcept
    {
        return primary ? juce::Colour(0xFF0095FF).withAlpha(0.60f) : juce::Colour(0xFFF4F4F4).withAlpha(0.12f);
    }

    bool isPrimary() const noexcept { return isPrimaryAction; }

private:
    bool isPrimaryAction;
};

} // namespace tramelo::widgets
