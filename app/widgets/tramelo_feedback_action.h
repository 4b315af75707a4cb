#pragma once

#include "app/ui/button_keys.h"
#include "app/ui/kit_text.h"
#include "app/ui/press_feedback.h"

#include <functional>
#include <memory>

namespace tramelo::widgets
{

// A full-width glass action button, at least 48 high. It is always enabled
// (never dimmed); without a callback a press does nothing.
class TrameloFeedbackAction : public juce::Component, public ui::PreferredHeight
{
public:
    TrameloFeedbackAction(std::function<void()> onPressed, std::unique_ptr<juce::Component> child, juce::Colour tint);
    // With a caption in the kit's action style (15-pixel semibold, centred).
    TrameloFeedbackAction(std::function<void()> onPressed, const juce::String& caption, juce::Colour tint);

    std::function<void()> onPressed;

    static ui::KitText::Style captionStyle();

    const ui::PressFeedback& getPressFeedback() const noexcept { return press; }

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType) override { keys.focusGained(); }

private:
    std::unique_ptr<juce::Component> child;
    juce::Colour tint;
    ui::PressFeedback press { *this };
    ui::ButtonKeys keys { *this };
};

} // namespace tramelo::widgets
