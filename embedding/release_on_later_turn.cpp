#include "embedding/release_on_later_turn.h"

#include <juce_events/juce_events.h>

namespace tramelo
{

void releaseOnLaterTurn(std::shared_ptr<const void> owned)
{
    if (owned == nullptr)
        return;
    // A message that cannot be posted is deleted at once, and owned with it.
    juce::MessageManager::callAsync([left = std::move(owned)] {});
}

} // namespace tramelo
