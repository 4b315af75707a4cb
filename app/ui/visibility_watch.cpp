/*
 * Forwards the visibility changes reported by the movement watcher to a callback that is checked
 * once, at construction.
 */
#include "app/ui/visibility_watch.h"

#include <stdexcept>

namespace tramelo::ui
{

namespace
{
std::function<void()> required(std::function<void()> changed)
{
    // An empty std::function would otherwise throw only when the first visibility change calls it.
    if (! changed)
        throw std::invalid_argument("VisibilityWatch needs a callback");
    return changed;
}
} // namespace

VisibilityWatch::VisibilityWatch(juce::Component& watched, std::function<void()> changedToUse)
    : juce::ComponentMovementWatcher(&watched), changed(required(std::move(changedToUse)))
{
}

void VisibilityWatch::componentVisibilityChanged(juce::Component&) { changed(); }

} // namespace tramelo::ui
