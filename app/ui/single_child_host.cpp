/*
 * Swaps the one child that fills the host; its plain pointer means a child must be cleared with
 * setContent before it is deleted.
 */
#include "app/ui/single_child_host.h"

namespace tramelo::ui
{

void SingleChildHost::setContent(juce::Component* newContent)
{
    if (content != nullptr)
        removeChildComponent(content);
    content = newContent;
    if (content != nullptr)
    {
        addAndMakeVisible(content);
        content->setBounds(getLocalBounds());
    }
}

void SingleChildHost::resized()
{
    if (content != nullptr)
        content->setBounds(getLocalBounds());
}

} // namespace tramelo::ui
