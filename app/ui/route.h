#pragma once

#include "app/ui/animation_controller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <any>
#include <functional>
#include <memory>

namespace tramelo::ui
{

class Navigator;

// One layer of the navigator: an optional modal barrier over what lies
// below and a content view. A route closes by pop(), with or without a
// value; the navigator hands that value to whoever pushed it.
class Route : public juce::Component
{
public:
    struct Options
    {
        juce::Colour barrierColour = juce::Colours::transparentBlack;
        bool barrierDismissible = true;
        juce::String barrierLabel;
        int enterMs = 250;
        int exitMs = 250;
        // Whether the route takes the keyboard focus when it is shown.
        bool takesFocus = true;
    };

    Route(std::unique_ptr<juce::Component> content, Options options);
    ~Route() override;

    juce::Component& getContent() noexcept { return *content; }
    const juce::Component& getContent() const noexcept { return *content; }
    const Options& getOptions() const noexcept { return options; }

    // Closes the route; the value is its answer (none when empty).
    void pop(std::any value = {});
    // Whether this is the navigator's top route (and not closing).
    bool isCurrent() const;
    bool isClosing() const noexcept { return closing; }
    Navigator* getNavigator() const;

    // The route a component is shown in; nullptr when none.
    static Route* of(const juce::Component& c);
    // Closes the route the component is shown in with the value.
    static void popFrom(const juce::Component& c, std::any value = {});
    // Whether the component is shown in a route that is closing: what it
    // shows has answered, and a press ending there does nothing.
    static bool isGoingWith(const juce::Component& c);

    // 0 = hidden, 1 = fully shown; drives the barrier and the transition.
    float getAnimationValue() const noexcept { return animation.value(); }
    bool isAnimating() const noexcept { return animation.isAnimating(); }

    // A barrier tap or the back action.
    void dismissByBarrier();

    // The blur the transition draws the content with now (0 = sharp, live).
    float getCurrentBlur() const noexcept { return shownBlur; }
    // Whether a blurred picture of the content stands in for it now.
    bool isShowingTransitionSnapshot() const noexcept { return blurred.isValid(); }

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    // Tab and Shift-Tab move among the content's controls, then those of the
    // notices shown over the route, wrapping at the ends: the barrier takes
    // every press for what lies below, and so the route keeps the keys from it too.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    // The navigator's notice layer while it shows over this route, the top
    // one; nullptr otherwise.
    juce::Component* noticesOver() const;

protected:
    // Answers the value and leaves the stack at once, hidden and untouchable,
    // but stays mounted until finishKeptPop(): for a page whose work outlives
    // its time on screen.
    void popKeepingMounted(std::any value);
    // Removes a route popped by popKeepingMounted from its navigator.
    void finishKeptPop();

    // Where the content goes in the route's area; fills it by default.
    virtual juce::Rectangle<int> placeContent(juce::Rectangle<int> area) { return area; }
    // The transform of the content for an animation value; none by default.
    virtual juce::AffineTransform transitionTransform(float value, juce::Rectangle<float> contentBounds) const;
    // The blur radius of the content for an animation value; none by default.
    // Never asked with reduced motion.
    virtual float transitionBlur(float) const { return 0.0f; }

private:
    friend class Navigator;
    // onExited runs once the exit animation has finished (at once when the
    // route leaves without one), before the route is removed. A route that
    // takes another's place starts fully shown (`entering` false): nothing
    // under it may show through while it would enter.
    void start(std::function<void(std::any)> onPopped, std::function<void()> onExited, std::function<void()> onGone,
               bool entering = true);
    void exitFinished();
    void applyTransition();
    // Where the content shows now, its transform applied, in the route.
    juce::Rectangle<int> shownContentArea() const;
    void dropSnapshot();

    class PressCover;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<PressCover> pressCover;
    Options options;
    AnimationController animation;
    std::function<void(std::any)> popped;
    std::function<void()> exited;
    std::function<void()> gone;
    bool closing = false;
    // What had the keys when the route was pushed; they go back there when it goes.
    juce::Component::SafePointer<juce::Component> focusBefore;
    // The content drawn once, small, and blurred per frame while a blur shows.
    juce::Image snapshot, blurred;
    int blurredRadius = -1;
    float shownBlur = 0.0f;
};

} // namespace tramelo::ui
