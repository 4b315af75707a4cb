#include "app/ui/navigator.h"

#include <algorithm>

namespace tramelo::ui
{

Navigator::Navigator() { setWantsKeyboardFocus(true); }

Navigator::~Navigator()
{
    *alive = false;
    // Routes still open (or still leaving) answer none, so nobody waits for ever.
    for (auto& r : routes)
    {
        if (auto fn = std::exchange(r->popped, nullptr))
            fn({});
        r->exitFinished();
    }
}

void Navigator::setHome(juce::Component* c)
{
    if (home != nullptr)
        removeChildComponent(home);
    home = c;
    if (c != nullptr)
    {
        addAndMakeVisible(c, 0);
        c->setBounds(getLocalBounds());
    }
}

void Navigator::setHomeOverlay(juce::Component* c)
{
    if (homeOverlay != nullptr)
        removeChildComponent(homeOverlay);
    homeOverlay = c;
    if (c != nullptr)
    {
        addAndMakeVisible(c, home != nullptr ? 1 : 0);
        c->setBounds(getLocalBounds());
    }
}

void Navigator::pushRoute(std::unique_ptr<Route> route, Answer when, std::function<void(std::any)> answer)
{
    auto* r = route.get();
    // Read before the route is shown: its content may take the focus then.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf(focused))
        r->focusBefore = focused;
    routes.push_back(std::move(route));
    addAndMakeVisible(*r);
    r->setBounds(getLocalBounds());
    std::function<void(std::any)> onPopped = std::move(answer);
    std::function<void()> onExited;
    if (when == Answer::afterExit)
    {
        // The value waits for the end of the exit animation.
        auto held = std::make_shared<std::any>();
        onExited = [held, deliver = std::move(onPopped)] { deliver(std::move(*held)); };
        onPopped = [held](std::any value) { *held = std::move(value); };
    }
    std::weak_ptr<bool> liveness = alive;
    r->start(std::move(onPopped), std::move(onExited), [this, r, liveness]
             {
                 if (! liveness.expired())
                     remove(r);
             });
    // The route takes the keys, unless its content took them as it showed.
    if (isShowing() && r->getOptions().takesFocus && ! r->hasKeyboardFocus(true))
        r->grabKeyboardFocus();
}

void Navigator::remove(Route* route)
{
    const auto it = std::find_if(routes.begin(), routes.end(), [route](const auto& r) { return r.get() == route; });
    if (it == routes.end())
        return;
    const bool hadKeys = route->hasKeyboardFocus(true);
    const juce::Component::SafePointer<juce::Component> before = route->focusBefore;
    removeChildComponent(route);
    routes.erase(it);
    auto* top = currentRoute();
    // A closed dialog gives the keys back to what had them, if that is still
    // on the page now on top: the timeline keeps its shortcuts after a dialog.
    if (hadKeys && before != nullptr && before->isShowing() && isOnTopPage(*before, top))
        before->grabKeyboardFocus();
    else if (top != nullptr && top->isShowing())
        top->grabKeyboardFocus();
}

bool Navigator::isOnTopPage(const juce::Component& c, const Route* top) const
{
    if (top != nullptr)
        return top == &c || top->isParentOf(&c);
    return isParentOf(&c) && std::none_of(routes.begin(), routes.end(), [&c](const auto& r) { return r->isParentOf(&c); });
}

Route* Navigator::currentRoute() const
{
    for (auto it = routes.rbegin(); it != routes.rend(); ++it)
        if (! (*it)->isClosing())
            return it->get();
    return nullptr;
}

bool Navigator::back()
{
    if (auto* top = currentRoute())
    {
        top->dismissByBarrier();
        return true;
    }
    return false;
}

Navigator* Navigator::of(const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (auto* nav = dynamic_cast<Navigator*>(const_cast<juce::Component*>(p)))
            return nav;
    return nullptr;
}

Navigator* Navigator::rootOf(const juce::Component& c)
{
    Navigator* found = nullptr;
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (auto* nav = dynamic_cast<Navigator*>(const_cast<juce::Component*>(p)))
            found = nav;
    return found;
}

void Navigator::resized()
{
    if (home != nullptr)
        home->setBounds(getLocalBounds());
    if (homeOverlay != nullptr)
        homeOverlay->setBounds(getLocalBounds());
    for (auto& r : routes)
        r->setBounds(getLocalBounds());
}

bool Navigator::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
        return back();
    return false;
}

} // namespace tramelo::ui
