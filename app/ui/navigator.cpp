#include "app/ui/navigator.h"

#include "embedding/async/completer.h"

#include <algorithm>
#include <stdexcept>

namespace tramelo::ui
{

Navigator::Navigator() { setWantsKeyboardFocus(true); }

Navigator::~Navigator()
{
    *alive = false;
    // The home is not ours and outlives the navigator: it is left as it was
    // given. The routes go with the navigator, unshown.
    if (home != nullptr && std::find(coveredPages.begin(), coveredPages.end(), home) != coveredPages.end())
        home->setVisible(true);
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
    {
        forgetCovered(home);
        removeChildComponent(home);
    }
    home = c;
    if (c != nullptr)
    {
        addAndMakeVisible(c, 0);
        c->setBounds(getLocalBounds());
    }
    updateCoveredPages();
}

void Navigator::setHomeOverlay(juce::Component* c)
{
    if (homeOverlay != nullptr)
    {
        forgetCovered(homeOverlay);
        removeChildComponent(homeOverlay);
    }
    homeOverlay = c;
    overlayAsker = nullptr;
    if (c != nullptr)
    {
        addAndMakeVisible(c, home != nullptr ? 1 : 0);
        c->setBounds(getLocalBounds());
    }
    updateCoveredPages();
}

void Navigator::raiseHomeOverlayOver(const juce::Component* asker)
{
    overlayAsker = const_cast<juce::Component*>(asker);
    updateCoveredPages();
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

async::Task<> Navigator::replace(Route& old, std::unique_ptr<Route> replacement)
{
    const auto at = std::find_if(routes.begin(), routes.end(), [&old](const auto& r) { return r.get() == &old; });
    if (at == routes.end() || old.isClosing() || replacement == nullptr)
        return async::Task<>::failed(std::make_exception_ptr(std::logic_error("the route to replace is not open on this navigator")));
    auto* r = replacement.get();
    r->focusBefore = old.focusBefore;
    routes.insert(std::next(at), std::move(replacement));
    addAndMakeVisible(*r, getIndexOfChildComponent(&old) + 1);
    r->setBounds(getLocalBounds());

    // The old route answers nobody: its answer is the replacement's now.
    old.closing = true;
    auto answer = std::exchange(old.popped, nullptr);
    auto exited = std::exchange(old.exited, nullptr);
    old.gone = nullptr;
    old.animation.onDone = nullptr;
    forgetCovered(&old);
    old.setVisible(false);
    old.setInterceptsMouseClicks(false, false);

    std::weak_ptr<bool> liveness = alive;
    // The old route is hidden at once, so the replacement shows whole at once.
    r->start(std::move(answer), std::move(exited), [this, r, liveness]
             {
                 if (! liveness.expired())
                     remove(r);
             }, false);
    updateCoveredPages();
    // A route opened over the old one (a dialog) keeps the keys.
    if (isShowing() && currentRoute() == r && r->getOptions().takesFocus && ! r->hasKeyboardFocus(true))
        r->grabKeyboardFocus();

    async::Completer<> removed("replaced route removed");
    juce::MessageManager::callAsync([this, liveness, gone = &old, removed]
                                    {
                                        if (! liveness.expired())
                                            remove(gone);
                                        removed.complete();
                                    });
    return removed.task();
}

void Navigator::remove(Route* route)
{
    const auto it = std::find_if(routes.begin(), routes.end(), [route](const auto& r) { return r.get() == route; });
    if (it == routes.end())
        return;
    const bool hadKeys = route->hasKeyboardFocus(true);
    forgetCovered(route);
    removeChildComponent(route);
    const std::unique_ptr<Route> gone = std::move(*it);
    routes.erase(it);
    updateCoveredPages();
    if (hadKeys)
        giveKeysBack(*gone);
    else if (auto* top = currentRoute(); top != nullptr && top->isShowing() && ! top->hasKeyboardFocus(true))
        top->grabKeyboardFocus();
}

void Navigator::giveKeysBack(Route& leaving)
{
    const juce::Component::SafePointer<juce::Component> before = leaving.focusBefore;
    auto* top = currentRoute();
    // A closed dialog gives the keys back to what had them, if that is still
    // on the page now on top: the timeline keeps its shortcuts after a dialog.
    if (before != nullptr && before->isShowing() && isOnTopPage(*before, top))
        before->grabKeyboardFocus();
    else if (top != nullptr && top->isShowing())
    {
        if (! top->hasKeyboardFocus(true))
            top->grabKeyboardFocus();
    }
    else if (leaving.hasKeyboardFocus(true) && isShowing())
        grabKeyboardFocus();
}

void Navigator::handOnFocusBefore(const Route& leaving)
{
    for (auto& r : routes)
        if (r.get() != &leaving && r->focusBefore != nullptr && (r->focusBefore == &leaving || leaving.isParentOf(r->focusBefore)))
            r->focusBefore = leaving.focusBefore;
}

bool Navigator::isOnTopPage(const juce::Component& c, const Route* top) const
{
    if (top != nullptr)
        return top == &c || top->isParentOf(&c);
    return isParentOf(&c) && std::none_of(routes.begin(), routes.end(), [&c](const auto& r) { return r->isParentOf(&c); });
}

void Navigator::updateCoveredPages()
{
    // Bottom to top: the home, then the routes in the order pushed.
    std::vector<juce::Component*> pages;
    if (home != nullptr)
        pages.push_back(home);
    for (auto& r : routes)
        pages.push_back(r.get());
    // A route hidden only because a higher one covered it can cover in its turn.
    const auto hiddenHere = [this](const juce::Component* page)
    { return std::find(coveredPages.begin(), coveredPages.end(), page) != coveredPages.end(); };
    const auto cover = std::find_if(pages.rbegin(), pages.rend(), [&](juce::Component* page)
                                    { return dynamic_cast<Route*>(page) != nullptr && (page->isVisible() || hiddenHere(page)) && page->isOpaque(); });
    const auto covered = std::vector<juce::Component*>(pages.begin(), cover == pages.rend() ? pages.begin() : std::prev(cover.base()));

    // The lists are settled before any page hears of its change: a page
    // shown or hidden may push or pop a route at once.
    const auto isCovered = [&covered](const juce::Component* page) { return std::find(covered.begin(), covered.end(), page) != covered.end(); };
    std::vector<juce::Component::SafePointer<juce::Component>> uncovered, newlyCovered;
    std::erase_if(coveredPages, [&](const auto& page)
                  {
                      if (page == nullptr || isCovered(page))
                          return page == nullptr;
                      uncovered.push_back(page);
                      return true;
                  });
    for (auto* page : covered)
        if (page->isVisible() && ! hiddenHere(page))
        {
            coveredPages.emplace_back(page);
            newlyCovered.emplace_back(page);
        }
    placeHomeOverlay(cover == pages.rend() ? nullptr : *cover);
    for (auto& page : uncovered)
        if (page != nullptr)
            page->setVisible(true);
    for (auto& page : newlyCovered)
        if (page != nullptr)
            page->setVisible(false);
}

void Navigator::placeHomeOverlay(const juce::Component* cover)
{
    if (homeOverlay == nullptr || homeOverlay->getParentComponent() != this)
        return;
    // Over the higher of the covering page and the asker's route, under whatever was opened after it.
    const auto lifts = [this, cover](const std::unique_ptr<Route>& r)
    { return r.get() == cover || (overlayAsker != nullptr && (r.get() == overlayAsker || r->isParentOf(overlayAsker))); };
    const auto above = std::find_if(routes.rbegin(), routes.rend(), lifts).base();
    const int at = getIndexOfChildComponent(homeOverlay);
    if (above == routes.end())
    {
        if (at != getNumChildComponents() - 1)
            homeOverlay->toFront(false);
    }
    else if (at + 1 != getIndexOfChildComponent(above->get()))
        homeOverlay->toBehind(above->get());
}

void Navigator::forgetCovered(const juce::Component* page)
{
    std::erase_if(coveredPages, [page](const auto& p) { return p == nullptr || p == page; });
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
