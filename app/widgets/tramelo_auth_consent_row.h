#pragma once

#include "app/ui/animation_controller.h"
#include "app/ui/button_keys.h"
#include "app/ui/preferred_height.h"
#include "app/ui/retranslatable.h"
#include "app/widgets/auth_press_feedback.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo::widgets
{

// A round tick box (16 x 16), a gap of 10 and a 13-pixel label filling the
// rest. A tap anywhere calls onChanged with the opposite state; without
// onChanged the row ignores taps and reads as disabled. The box's change
// animates over 140 ms (at once with reduced motion). The label is given
// untranslated and shown in the language in force.
class TrameloAuthConsentRow final : public juce::Component, public ui::PreferredHeight, public ui::Retranslatable
{
public:
    static constexpr float boxSize = 16.0f;
    static constexpr float boxGap = 10.0f;

    // labelWidget, when given, takes precedence over the label text.
    TrameloAuthConsentRow(bool isChecked, std::function<void(bool)> onChanged, juce::String label,
                          std::unique_ptr<juce::Component> labelWidget = nullptr);

    void update(bool isChecked, std::function<void(bool)> onChanged);
    bool isChecked() const noexcept { return checked; }
    bool isActive() const noexcept { return onChanged != nullptr; }
    const AuthPressFeedback& getPressFeedback() const noexcept { return press; }
    juce::Component* getLabelWidget() const noexcept { return labelWidget.get(); }

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType) override { keys.focusGained(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void retranslate() override;

private:
    // The label, or the text of the line given instead: a reader meets the row by it.
    juce::String accessibleName() const;

    bool checked;
    std::function<void(bool)> onChanged;
    ui::ButtonKeys keys { *this };
    juce::String labelSource;
    juce::String label;
    std::unique_ptr<juce::Component> labelWidget;
    ui::AnimationController tick;
    AuthPressFeedback press { *this, 0.985f };
};

class TrameloAuthInlineLink;

// A line of texts and links that wraps like running text: the terms line.
// Texts and link texts are given untranslated and shown in the language in force.
class AuthWrappedLine final : public juce::Component, public ui::PreferredHeight, public ui::Retranslatable
{
public:
    void addText(const juce::String& source);
    void addLink(std::unique_ptr<TrameloAuthInlineLink> link, const juce::String& source);

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void retranslate() override;
    // The line as one text, as it reads: what the row it labels is named.
    juce::String spokenText() const;

private:
    struct Piece
    {
        juce::String source;
        juce::String text;
        TrameloAuthInlineLink* link = nullptr;
        int width = 0;
    };
    // Places every piece for the width; returns the height used.
    float flow(float width, bool place);

    std::vector<Piece> pieces;
    std::vector<std::unique_ptr<TrameloAuthInlineLink>> links;
    std::vector<std::pair<juce::String, juce::Rectangle<float>>> placedTexts;
};

class TrameloAuthInlineLink;

// The legal terms row: "I agree to Tramelo's" terms "and" privacy policy ".";
// the two links (without actions) are handed back for their owner to set.
std::unique_ptr<TrameloAuthConsentRow> makeLegalTermsConsentRow(TrameloAuthInlineLink*& termsLink, TrameloAuthInlineLink*& privacyLink);

} // namespace tramelo::widgets
