/*
 * Hands ownership of the page straight through, and a caller never receives null.
 */
#include "app/widgets/system_safe_viewport.h"

namespace tramelo
{

std::unique_ptr<juce::Component> TrameloSystemSafeViewport::wrap(std::unique_ptr<juce::Component> page)
{
    if (page == nullptr)
        return std::make_unique<juce::Component>();
    return page;
}

} // namespace tramelo
