#pragma once

#include "app/ui/preferred_height.h"
#include "app/ui/tr.h"
#include "app/widgets/number_field_filter.h"
#include "app/widgets/tramelo_field_action_icon_button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo
{

// The labelled field of the sign-in sheets: the label above a filled field
// with a rounded (12) outline, faint white when idle and blue when focused;
// hidden characters show as dots; an optional eye button at its end.
class SheetTextField final : public juce::Component, public ui::PreferredHeight
{
public:
    struct Options
    {
        juce::String label, hint; // translated by the caller
        bool obscure = false;
        bool readOnly = false;
        int maxDigits = 0; // digits only and at most this many, when above 0
        bool eyeButton = false;
        std::function<void()> onSubmitted;
    };

    explicit SheetTextField(Options optionsToUse) : options(std::move(optionsToUse))
    {
        editor.setMultiLine(false);
        editor.setReturnKeyStartsNewLine(false);
        editor.setFont(juce::Font(15.0f));
        editor.setIndents(12, 0);
        editor.setBorder({});
        editor.setJustification(juce::Justification::centredLeft);
        editor.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xFFF4F4F4).withAlpha(0.06f));
        editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        editor.setColour(juce::TextEditor::textColourId, juce::Colour(0xFFF4F4F4));
        editor.setColour(juce::CaretComponent::caretColourId, juce::Colours::white);
        editor.setTextToShowWhenEmpty(options.hint, juce::Colour(0xFFF4F4F4).withAlpha(0.4f));
        // The label is painted above the editor, so readers would meet a
        // nameless field: the editor carries it as its accessible name.
        editor.setTitle(options.label);
        editor.setReadOnly(options.readOnly);
        // An input method's full-width digits count as digits.
        if (options.maxDigits > 0)
            widgets::restrictToNumber(editor, "0123456789", options.maxDigits);
        editor.onReturnKey = [this] {
            if (options.onSubmitted)
                options.onSubmitted();
        };
        editor.onFocusLost = [this] { repaint(); };
        addAndMakeVisible(editor);
        if (options.eyeButton)
        {
            eye = std::make_unique<widgets::TrameloFieldActionIconButton>("assets/auth/eye_icon.png", widgets::passwordEyeTitle(true), [this] { setObscured(! obscured); }, 20.0f,
                                                                          juce::Point<float>(), 14.0f);
            addAndMakeVisible(*eye);
        }
        setObscured(options.obscure);
    }

    juce::TextEditor& getEditor() noexcept { return editor; }
    juce::String getText() const { return editor.getText(); }
    bool isObscured() const noexcept { return obscured; }
    void setObscured(bool hide)
    {
        obscured = hide;
        editor.setPasswordCharacter(hide ? static_cast<juce::juce_wchar>(0x2022) : 0);
        if (eye != nullptr)
        {
            eye->setPicture(hide ? "assets/auth/eye_off_icon.png" : "assets/auth/eye_icon.png");
            eye->setTitle(widgets::passwordEyeTitle(hide));
        }
    }
    void setOnSubmitted(std::function<void()> fn) { options.onSubmitted = std::move(fn); }
    const juce::String& getLabel() const noexcept { return options.label; }
    // The eye button flips the hidden flag; it stays usable while busy.
    widgets::TrameloFieldActionIconButton* getEyeButton() noexcept { return eye.get(); }

    float getPreferredHeight(float) const override { return 20.0f + 50.0f; }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.8f));
        g.setFont(juce::Font(13.0f));
        g.drawText(options.label, 2, 0, getWidth(), 18, juce::Justification::centredLeft, true);
        const bool focused = editor.hasKeyboardFocus(true);
        g.setColour(focused ? juce::Colour(0xFF5AA9FF) : juce::Colour(0xFFF4F4F4).withAlpha(0.18f));
        g.drawRoundedRectangle(editor.getBounds().toFloat().reduced(0.5f), 12.0f, focused ? 1.5f : 1.0f);
    }
    void resized() override
    {
        auto area = getLocalBounds().withTrimmedTop(20);
        editor.setBounds(area);
        if (eye != nullptr)
            eye->setBounds(area.removeFromRight(44).withSizeKeepingCentre(40, 40));
    }

private:
    Options options;
    juce::TextEditor editor;
    std::unique_ptr<widgets::TrameloFieldActionIconButton> eye;
    bool obscured = false;
};

} // namespace tramelo
