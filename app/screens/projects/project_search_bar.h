#pragma once

// The library's floating search bar: the clear control, then the search
// field bound to the state's search text. The clear control shows while the
// field holds text or has the focus; a tap clears the text, or with only
// blanks in it takes the focus from the field.

#include "app/ui/animation_controller.h"
#include "app/ui/retranslatable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo
{

class ProjectsScreenState;

// The search field; tells its bar when it gains or loses the focus.
class ProjectSearchField : public juce::TextEditor
{
public:
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    bool isFocused() const noexcept { return focused; }
    void setFocused(bool now);
    std::function<void()> onFocusChange;

private:
    bool focused = false;
};

// The small close control; its two states fade into each other.
class ProjectSearchClearControl : public juce::Component
{
public:
    static constexpr int fadeMs = 140;

    ProjectSearchClearControl();

    void setShown(bool show);
    bool isShown() const noexcept { return shown; }
    // How much of the control is drawn: 0 hidden, 1 shown.
    float opacity() const noexcept { return fade.value(); }

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType) override { repaint(); }
    void focusLost(FocusChangeType) override { repaint(); }

    std::function<void()> onTap;

private:
    void setHighlight(bool& flag, bool on);

    ui::AnimationController fade;
    bool shown = false, hovered = false, pressed = false;
};

class ProjectSearchBar : public juce::Component, public ui::Retranslatable
{
public:
    explicit ProjectSearchBar(ProjectsScreenState& state);

    // The content row and the text grow with the user's text scale.
    void setTextScale(float scale);
    // The hint anew; what the user typed stays.
    void retranslate() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    ProjectSearchField field;
    ProjectSearchClearControl clear;

private:
    bool hasQuery() const;
    void updateClearControl();
    void clearTapped();

    ProjectsScreenState& state;
    float textScale = 1.0f;
    bool fontApplied = false;
};

} // namespace tramelo
