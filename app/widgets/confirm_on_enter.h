#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo::widgets
{

// Wraps a yes-or-no dialog so that Enter (and keypad Enter) confirms it,
// closing its route with true, but only while that route is the top one.
// It takes the keyboard focus when shown; the navigator then gives the focus
// to the route itself, so the route's keys are heard too.
class ConfirmOnEnter : public juce::Component, private juce::KeyListener
{
public:
    explicit ConfirmOnEnter(std::unique_ptr<juce::Component> dialog);
    ~ConfirmOnEnter() override;

    bool keyPressed(const juce::KeyPress& key) override;
    bool hitTest(int x, int y) override { return dialog->hitTest(x, y); }
    void resized() override { dialog->setBounds(getLocalBounds()); }
    void visibilityChanged() override { takeFocusWhenShown(); }
    void parentHierarchyChanged() override;

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override { return keyPressed(key); }
    void takeFocusWhenShown();
    std::unique_ptr<juce::Component> dialog;
    juce::Component::SafePointer<juce::Component> heardRoute;
};

} // namespace tramelo::widgets
