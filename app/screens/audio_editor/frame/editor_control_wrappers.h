#pragma once

// Wrappers the editor puts around its controls: a read-only project's
// editing controls go inert, and on the desktop a control that could take
// the keyboard focus is kept from it so the space bar stays the transport's.

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

// The child itself while the project can be changed; otherwise the child at
// half opacity, out of the pointer's reach and disabled for accessibility.
std::unique_ptr<juce::Component> readOnlyEditingControl(std::unique_ptr<juce::Component> child, bool canMutateProject);

// The child with no part of it able to take or pass on the keyboard focus;
// a plain space bar press (repeats included) inside it does nothing.
class EditorSpaceActivationGuard : public juce::Component, public ui::PreferredHeight
{
public:
    explicit EditorSpaceActivationGuard(std::unique_ptr<juce::Component> child);

    juce::Component& getChild() noexcept { return *child; }
    float getPreferredHeight(float width) const override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void childrenChanged() override;

private:
    std::unique_ptr<juce::Component> child;
};

std::unique_ptr<juce::Component> suppressDesktopSpaceActivation(std::unique_ptr<juce::Component> child);

} // namespace tramelo
