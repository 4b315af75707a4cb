#include "app/ui/pass_through_ignore_pointer.h"

namespace tramelo::ui
{

PassThroughIgnorePointer::PassThroughIgnorePointer(bool shouldIgnore, std::shared_ptr<const ValueNotifier<bool>> ignoreNotifier)
    : ignoring(shouldIgnore), notifier(std::move(ignoreNotifier))
{
    // The wrapper only ever hits where its child does.
    setInterceptsMouseClicks(false, true);
}

bool PassThroughIgnorePointer::ignoresPointer() const noexcept
{
    return ignoring || (notifier != nullptr && notifier->value());
}

void PassThroughIgnorePointer::setContent(juce::Component* newContent)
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

bool PassThroughIgnorePointer::hitTest(int x, int y)
{
    // Refusing the hit makes the parent look at the siblings beneath.
    if (ignoresPointer())
        return false;
    return juce::Component::hitTest(x, y);
}

void PassThroughIgnorePointer::resized()
{
    if (content != nullptr)
        content->setBounds(getLocalBounds());
}

} // namespace tramelo::ui
