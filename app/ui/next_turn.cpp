/*
 * Queues the work on JUCE's message loop behind a weak pointer, checked at delivery, not when
 * queued.
 */
#include "app/ui/next_turn.h"

namespace tramelo::ui
{

void onNextTurnWhileAlive(juce::Component& view, std::function<void()> work)
{
    juce::MessageManager::callAsync([alive = juce::Component::SafePointer<juce::Component>(&view), work = std::move(work)] {
        if (alive != nullptr)
            work();
    });
}

} // namespace tramelo::ui
