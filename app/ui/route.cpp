#include "app/ui/route.h"

#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/snapshot_blur.h"

#include <algorithm>

namespace tramelo::ui
{

Route::Route(std::unique_ptr<juce::Component> c, Options o) : content(std::move(c)), options(std::move(o))
{
    jassert(content != nullptr);
    addAndMakeVisible(*content);
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    setTitle(options.barrierLabel);
    animation.onValue = [this](float) { applyTransition(); };
}

// Over a closing route's content: takes its presses and does nothing with them.
class Route::PressCover final : public juce::Component
{
public:
    PressCover()
    {
        setAccessible(false);
        setWantsKeyboardFocus(false);
        setMouseClickGrabsKeyboardFocus(false);
    }
};

Route::~Route() = default;

void Route::start(std::function<void(std::any)> onPopped, std::function<void()> onExited, std::function<void()> onGone,
                  bool entering)
{
    popped = std::move(onPopped);
    exited = std::move(onExited);
    gone = std::move(onGone);
    dropSnapshot();
    animation.onDone = nullptr;
    if (! entering)
    {
        animation.setValue(1.0f);
        return;
    }
    animation.setValue(0.0f);
    animation.animateTo(1.0f, options.enterMs);
}

void Route::pop(std::any value)
{
    if (closing)
        return;
    closing = true;
    // The exit animation only shows: a second press of a double-click, or a
    // key pressed again, would act on the content a second time. A cover
    // takes the presses, as content that hit-tests its own shape ignores
    // being told to let them pass.
    pressCover = std::make_unique<PressCover>();
    addAndMakeVisible(*pressCover);
    pressCover->setBounds(getLocalBounds());
    // What lies below shows again before anyone hears the answer, and takes
    // back the keys: a key pressed again must not reach what is going.
    applyTransition();
    if (auto* nav = getNavigator())
    {
        nav->handOnFocusBefore(*this);
        if (hasKeyboardFocus(true))
            nav->giveKeysBack(*this);
    }
    // The answer is given at once; the exit animation only looks.
    if (auto fn = std::exchange(popped, nullptr))
        fn(std::move(value));
    dropSnapshot(); // the content may have changed since it opened
    animation.onDone = [this]
    {
        exitFinished();
        if (auto fn = std::exchange(gone, nullptr))
            juce::MessageManager::callAsync(std::move(fn));
    };
    animation.animateTo(0.0f, options.exitMs, Curves::easeInCubic);
}

void Route::exitFinished()
{
    if (auto fn = std::exchange(exited, nullptr))
        fn();
}

void Route::popKeepingMounted(std::any value)
{
    if (closing)
        return;
    closing = true;
    animation.onDone = nullptr;
    animation.setValue(0.0f);
    if (auto* nav = getNavigator())
    {
        nav->handOnFocusBefore(*this);
        nav->forgetCovered(this);
    }
    setVisible(false);
    setInterceptsMouseClicks(false, false);
    if (auto fn = std::exchange(popped, nullptr))
        fn(std::move(value));
    exitFinished();
}

void Route::finishKeptPop()
{
    if (auto fn = std::exchange(gone, nullptr))
        juce::MessageManager::callAsync(std::move(fn));
}

bool Route::isCurrent() const
{
    auto* nav = getNavigator();
    return ! closing && nav != nullptr && nav->currentRoute() == this;
}

Navigator* Route::getNavigator() const { return dynamic_cast<Navigator*>(getParentComponent()); }

Route* Route::of(const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (auto* r = dynamic_cast<Route*>(const_cast<juce::Component*>(p)))
            return r;
    return nullptr;
}

void Route::popFrom(const juce::Component& c, std::any value)
{
    if (auto* r = of(c))
        r->pop(std::move(value));
}

bool Route::isGoingWith(const juce::Component& c)
{
    for (auto* r = of(c); r != nullptr; r = r->getParentComponent() != nullptr ? of(*r->getParentComponent()) : nullptr)
        if (r->closing)
            return true;
    return false;
}

void Route::focusOfChildComponentChanged(FocusChangeType)
{
    // The keys reaching a route that goes, by Tab from the page or by a grab
    // its content made a turn later, are given back at once: a Return there
    // would press a control of a page that has answered.
    if (closing && isVisible() && hasKeyboardFocus(true))
        if (auto* nav = getNavigator())
            nav->giveKeysBack(*this);
}

void Route::dismissByBarrier()
{
    if (options.barrierDismissible)
        pop();
}

void Route::paint(juce::Graphics& g)
{
    if (! options.barrierColour.isTransparent())
        g.fillAll(options.barrierColour.withMultipliedAlpha(getAnimationValue()));
}

void Route::resized()
{
    content->setBounds(placeContent(getLocalBounds()));
    if (pressCover != nullptr)
        pressCover->setBounds(getLocalBounds());
    applyTransition();
}

void Route::mouseDown(const juce::MouseEvent& e)
{
    // Only presses on the barrier itself reach here; the content takes its own.
    // A press that continues a multi-click is not a tap outside: its first
    // press went elsewhere, most often to the button that opened the route
    // (the second press of a double-click on it lands on the barrier).
    if (e.eventComponent == this && ! closing && e.getNumberOfClicks() == 1)
        dismissByBarrier();
}

bool Route::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && isCurrent())
    {
        dismissByBarrier();
        return true;
    }
    return false;
}

namespace
{
// Tab over a route: its content's controls, then the notices' over it, and
// round again; a route without any keeps the keys itself. JUCE's traverser
// would go on to the page under the barrier.
class RouteFocusTraverser final : public juce::KeyboardFocusTraverser
{
public:
    explicit RouteFocusTraverser(Route& r) : route(r) {}

    juce::Component* getNextComponent(juce::Component* current) override { return step(current, true); }
    juce::Component* getPreviousComponent(juce::Component* current) override { return step(current, false); }

    juce::Component* getDefaultComponent(juce::Component* parent) override
    {
        if (withinContent(parent))
            return KeyboardFocusTraverser::getDefaultComponent(parent);
        const auto all = reach();
        return all.empty() ? nullptr : all.front();
    }

    std::vector<juce::Component*> getAllComponents(juce::Component* parent) override
    {
        return withinContent(parent) ? KeyboardFocusTraverser::getAllComponents(parent) : reach();
    }

private:
    bool withinContent(const juce::Component* c) const { return c == &route.getContent() || route.getContent().isParentOf(c); }

    std::vector<juce::Component*> reach()
    {
        auto all = KeyboardFocusTraverser::getAllComponents(&route.getContent());
        if (auto* notices = route.noticesOver())
        {
            const auto more = KeyboardFocusTraverser::getAllComponents(notices);
            all.insert(all.end(), more.begin(), more.end());
        }
        return all;
    }

    juce::Component* step(juce::Component* current, bool forwards)
    {
        const auto all = reach();
        if (all.empty())
            return &route;
        const auto at = std::find(all.begin(), all.end(), current);
        if (at == all.end())
            return forwards ? all.front() : all.back();
        if (forwards)
            return std::next(at) == all.end() ? all.front() : *std::next(at);
        return at == all.begin() ? all.back() : *std::prev(at);
    }

    Route& route;
};
} // namespace

std::unique_ptr<juce::ComponentTraverser> Route::createKeyboardFocusTraverser()
{
    return std::make_unique<RouteFocusTraverser>(*this);
}

juce::Component* Route::noticesOver() const
{
    auto* nav = getNavigator();
    if (nav == nullptr || nav->currentRoute() != this)
        return nullptr;
    auto* notices = nav->homeOverlay.getComponent();
    if (notices == nullptr || ! notices->isVisible() || notices->getParentComponent() != nav
        || nav->getIndexOfChildComponent(notices) < nav->getIndexOfChildComponent(this))
        return nullptr;
    return notices;
}

juce::AffineTransform Route::transitionTransform(float, juce::Rectangle<float>) const { return {}; }

juce::Rectangle<int> Route::shownContentArea() const
{
    return content->getBounds().toFloat().transformedBy(content->getTransform()).getSmallestIntegerContainer();
}

void Route::applyTransition()
{
    const auto v = getAnimationValue();
    const auto before = shownContentArea();
    const bool snapshotBefore = blurred.isValid();
    content->setTransform(transitionTransform(v, content->getBounds().toFloat()));
    shownBlur = MediaSettings::animationsDisabled() ? 0.0f : transitionBlur(v);
    // Blurred by a picture at half size: cheap, and the blur hides the lost detail.
    constexpr float snapshotScale = 0.5f;
    const auto radius = juce::roundToInt(shownBlur * snapshotScale);
    if (radius > 0 && ! content->getLocalBounds().isEmpty())
    {
        if (! snapshot.isValid())
            snapshot = content->createComponentSnapshot(content->getLocalBounds(), true, snapshotScale);
        if (radius != blurredRadius)
        {
            blurred = boxBlurred(snapshot, radius);
            blurredRadius = radius;
        }
        content->setAlpha(0.0f);
    }
    else
    {
        dropSnapshot();
        content->setAlpha(juce::jlimit(0.0f, 1.0f, v));
    }
    // Fully in over the whole route, an opaque page hides all below it: the
    // navigator then hides the pages under it.
    const bool covers = content->isOpaque() && content->getBounds() == getLocalBounds() && content->getTransform().isIdentity()
                        && content->getAlpha() >= 1.0f && ! blurred.isValid() && ! closing;
    if (covers != isOpaque())
    {
        setOpaque(covers);
        if (auto* nav = getNavigator())
            nav->updateCoveredPages();
    }
    // A barrier fades over the whole route. Otherwise the content's own
    // transform and alpha changes repaint it; only the blurred picture,
    // drawn over the children, needs its old and new places redrawn.
    if (! options.barrierColour.isTransparent())
        repaint();
    else if (snapshotBefore || blurred.isValid())
        repaint(before.getUnion(shownContentArea()));
}

void Route::dropSnapshot()
{
    snapshot = {};
    blurred = {};
    blurredRadius = -1;
}

void Route::paintOverChildren(juce::Graphics& g)
{
    if (! blurred.isValid())
        return;
    const auto b = content->getBounds().toFloat();
    const auto place = juce::AffineTransform::scale(b.getWidth() / static_cast<float>(blurred.getWidth()), b.getHeight() / static_cast<float>(blurred.getHeight()))
                           .translated(b.getX(), b.getY())
                           .followedBy(content->getTransform());
    g.setOpacity(juce::jlimit(0.0f, 1.0f, getAnimationValue()));
    g.drawImageTransformed(blurred, place);
}

} // namespace tramelo::ui
