#include "app/ui/visibility_watch.h"

#include <algorithm>
#include <stdexcept>

namespace tramelo::ui
{

VisibilityWatch::VisibilityWatch(juce::Component& watchedToUse, std::function<void()> changedToUse)
    : watched(watchedToUse), changed(std::move(changedToUse))
{
    if (! changed)
        throw std::invalid_argument("VisibilityWatch needs a callback");
    watched.addComponentListener(this);
    watchParents();
}

VisibilityWatch::~VisibilityWatch()
{
    stopWatchingParents();
    watched.removeComponentListener(this);
}

void VisibilityWatch::componentVisibilityChanged(juce::Component&) { changed(); }

void VisibilityWatch::componentParentHierarchyChanged(juce::Component& component)
{
    // The parents hear of moves above them too; only the watched one's count.
    if (&component != &watched)
        return;
    watchParents();
    changed();
}

void VisibilityWatch::componentBeingDeleted(juce::Component& component)
{
    component.removeComponentListener(this);
    std::erase_if(parents, [&](const auto& p) { return p == nullptr || p.getComponent() == &component; });
}

void VisibilityWatch::watchParents()
{
    stopWatchingParents();
    for (auto* parent = watched.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        parent->addComponentListener(this);
        parents.emplace_back(parent);
    }
}

void VisibilityWatch::stopWatchingParents()
{
    for (auto& parent : parents)
        if (parent != nullptr)
            parent->removeComponentListener(this);
    parents.clear();
}

} // namespace tramelo::ui
