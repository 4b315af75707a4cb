#include "app/ui/pass_through_ignore_pointer.h"

namespace tramelo::ui
{

PassThroughIgnorePointer::PassThroughIgnorePointer(bool shouldIgnore, std::shared_ptr<const ValueNotifier<bool>> ignoreNotifier)
    : ignoring(shouldIgnore), notifier(std::move(ignoreNotifier))
{
}

bool PassThroughIgnorePointer::ignoresPointer() const noexcept
{
    return ignoring || (notifier != nullptr && notifier->value());
}

bool PassThroughIgnorePointer::hitTest(int x, int y)
{
    // Refusing the hit makes the parent look at the siblings beneath.
    if (ignoresPointer())
        return false;
    return juce::Component::hitTest(x, y);
}

} // namespace tramelo::ui
