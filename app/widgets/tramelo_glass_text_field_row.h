#pragma once

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo::widgets
{

// A borderless single-line field 58 high for the sign-in glass panels. While
// its text is blank (spaces count as blank) the label is the hint inside the
// field; with text the label sits small above it. At its end, 13 in from the
// right, it shows the suffix text (when not blank) and the trailing view, 10
// apart. The row keeps its text; its owner reads and sets it.
class TrameloGlassTextFieldRow : public juce::Component, public ui::PreferredHeight, private juce::TextEditor::Listener
{
public:
    static constexpr float height = 58.0f;

    struct Options
    {
        juce::String label;
        std::function<void(const juce::String&)> onChanged;
        std::function<void()> onSubmitted;
        bool obscureText = false;
        bool readOnly = false;
        std::function<void()> onTap;
        // Digits only (an input method's full-width ones read as theirs) and
        // at most this many characters, when above 0.
        int maxDigits = 0;
        // Whether Enter, when onSubmitted is not given, hands the keys on to
        // the next field.
        bool actionNext = false;
    };

    explicit TrameloGlassTextFieldRow(Options options);
    ~TrameloGlassTextFieldRow() override;

    juce::TextEditor& getEditor() noexcept { return editor; }
    juce::String getText() const { return editor.getText(); }
    void setText(const juce::String& text);
    void setObscured(bool obscured);
    void setSuffixText(const juce::String& text);
    void setTrailing(juce::Component* trailing); // not owned; null for none
    void setLabel(const juce::String& label);
    void setOnSubmitted(std::function<void()> fn) { options.onSubmitted = std::move(fn); }

    // Whether the label shows above the text (text present) or as the hint.
    bool isLabelFloating() const;
    bool isSuffixShown() const;
    const juce::String& getLabel() const noexcept { return options.label; }

    float getPreferredHeight(float) const override { return height; }
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void handOnToNextField();
    void refresh();

    Options options;
    juce::TextEditor editor;
    juce::String suffixText;
    juce::Component* trailing = nullptr;
};

} // namespace tramelo::widgets
