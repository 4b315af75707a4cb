#pragma once

#include "app/ui/route.h"
#include "app/ui/route_result.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tramelo::ui
{

// A stack of routes over a home view. Pushing a route gives its answer as a
// RouteResult; the top route takes the keys (Escape is the back action).
class Navigator : public juce::Component
{
public:
    Navigator();
    ~Navigator() override;

    // The page under every route; not owned.
    void setHome(juce::Component* home);
    // A layer kept over the page on top and under the routes opened on it
    // (the messenger's notices, which dialogs cover): just above the home,
    // or above a route that covers the whole navigator; not owned.
    void setHomeOverlay(juce::Component* overlay);
    // Lifts the overlay also over the route that holds the component, under
    // the routes opened after it: a sheet's or a dialog's own notices show on
    // it, not under it. nullptr: back to the page on top. Not owned.
    void raiseHomeOverlayOver(const juce::Component* asker);

    // When a pushed route's result completes: as soon as it is popped, or
    // once its exit animation has finished (the caller then runs on a screen
    // without it).
    enum class Answer
    {
        onPop,
        afterExit
    };

    // Shows the route on top; the result completes with the value the route
    // is popped with, or none (or when the value is not a T).
    template <typename T>
    RouteResult<T> push(std::unique_ptr<Route> route, Answer when = Answer::onPop)
    {
        RouteResult<T> result;
        pushRoute(std::move(route), when, [result](std::any value)
                  {
                      if (! value.has_value())
                          return result.complete(std::nullopt);
                      if (auto* v = std::any_cast<T>(&value))
                          return result.complete(*v);
                      result.complete(std::nullopt);
                  });
        return result;
    }

    // Puts the replacement in the open route's place, above the routes under
    // it and under those over it, and takes the old one away without an exit
    // animation. Whoever pushed the old route hears the replacement's answer
    // when that one is popped in its turn. The old route goes on a later turn
    // (its own content may be the one asking); the task completes once it has.
    // Fails when the route is not open on this navigator.
    async::Task<> replace(Route& old, std::unique_ptr<Route> replacement);

    // The top route that is not closing; nullptr when none.
    Route* currentRoute() const;
    // Whether the component lies on that route, or on the home page while no route is open.
    bool showsOnTop(const juce::Component& c) const { return isOnTopPage(c, currentRoute()); }
    int getNumRoutes() const noexcept { return static_cast<int>(routes.size()); }
    // The back action: dismisses the top route if its barrier allows.
    bool back();

    // The nearest and the outermost navigator around a component.
    static Navigator* of(const juce::Component& c);
    static Navigator* rootOf(const juce::Component& c);

    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    friend class Route;

    void pushRoute(std::unique_ptr<Route> route, Answer when, std::function<void(std::any)> answer);
    void remove(Route* route);
    // The keys a leaving route held go back to what had them when it opened,
    // if that is on the page now on top; otherwise to the top route, or to
    // the navigator itself, so they never stay on what is going.
    void giveKeysBack(Route& leaving);
    // A route that closes under others leaves them what had the keys when it
    // opened, where they would give the keys back to something inside it.
    void handOnFocusBefore(const Route& leaving);
    // Whether the component lies on the top route, or on the home page when no route is open.
    bool isOnTopPage(const juce::Component& c, const Route* top) const;
    // Hides the pages under the topmost route that hides them whole, and
    // shows again those it hid that nothing covers any more: a covered page
    // is then neither painted nor sees itself on screen, so what plays on it
    // (a video, an animation) rests.
    void updateCoveredPages();
    // The home overlay's notices show over the page that covers the rest,
    // or over the route of the view that asked for them when that is
    // higher, and under the routes opened after it (dialogs cover them).
    void placeHomeOverlay(const juce::Component* cover);
    // A page that leaves the navigator, or hides itself, is no longer ours to show again.
    void forgetCovered(const juce::Component* page);

    juce::Component::SafePointer<juce::Component> home;
    juce::Component::SafePointer<juce::Component> homeOverlay;
    juce::Component::SafePointer<juce::Component> overlayAsker;
    std::vector<std::unique_ptr<Route>> routes;
    std::vector<juce::Component::SafePointer<juce::Component>> coveredPages;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace tramelo::ui
