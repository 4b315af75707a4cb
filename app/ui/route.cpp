#include "app/ui/route.h"

#include "app/ui/navigator.h"

namespace tramelo::ui
{

Route::Route(std::unique_ptr<juce::Component> c, Options o) : content(std::move(c)), options(std::move(o))
{
    jassert(content != nullptr);
    addAndMakeVisible(*content);
    setWantsKeyboardFocus(true);
    setTitle(options.barrierLabel);
    animation.onValue = [this](float) { applyTransition(); };
}

Route::~Route() = default;

void Route::start(std::function<void(std::any)> onPopped, std::function<void()> onGone)
{
    popped = std::move(onPopped);
    gone = std::move(onGone);
    animation.setValue(0.0f);
    animation.onDone = nullptr;
    animation.animateTo(1.0f, options.enterMs);
}

void Route::pop(std::any value)
{
    if (closing)
        return;
    closing = true;
    // The answer is given at once; the exit animation only looks.
    if (auto fn = std::exchange(popped, nullptr))
        fn(std::move(value));
    animation.onDone = [this]
    {
        if (auto fn = std::exchange(gone, nullptr))
            juce::MessageManager::callAsync(std::move(fn));
    };
    animation.animateTo(0.0f, options.exitMs, Curves::easeInCubic);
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
    applyTransition();
}

void Route::mouseDown(const juce::MouseEvent& e)
{
    // Only presses on the barrier itself reach here; the content takes its own.
    if (e.eventComponent == this && ! closing)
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

juce::AffineTransform Route::transitionTransform(float, juce::Rectangle<float>) const { return {}; }

void Route::applyTransition()
{
    const auto v = getAnimationValue();
    content->setAlpha(juce::jlimit(0.0f, 1.0f, v));
    content->setTransform(transitionTransform(v, content->getBounds().toFloat()));
    repaint();
}

} // namespace tramelo::ui
