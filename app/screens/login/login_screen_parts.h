#pragma once

#include "app/core/text_units.h"
#include "app/screens/login/login_screen.h"
#include "app/screens/login/sign_in_look.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

// What the sign-in screen's files (construction and mode switch, layout, the
// sign-in and the create-account flows) share; nothing else includes it.
namespace tramelo
{
namespace login_screen_parts
{
inline const juce::Colour orange = sign_in_look::warning;
inline const juce::Colour textColour = sign_in_look::text;
using sign_in_look::blueTint;

inline bool isBlankText(const std::optional<std::string>& text)
{
    return ! text.has_value() || isBlank(*text);
}

inline std::unique_ptr<juce::Label> makeLine(float size, juce::Colour colour, juce::Justification where = juce::Justification::centred)
{
    auto label = std::make_unique<juce::Label>();
    label->setFont(juce::Font(size));
    label->setColour(juce::Label::textColourId, colour);
    label->setJustificationType(where);
    label->setInterceptsMouseClicks(false, false);
    label->setBorderSize({});
    label->setMinimumHorizontalScale(1.0f);
    return label;
}

// Height of a wrapped label at a width.
inline float labelHeight(const juce::Label& label, float width)
{
    juce::AttributedString text;
    text.append(label.getText(), label.getFont(), textColour);
    juce::TextLayout layout;
    layout.createLayout(text, std::max(1.0f, width));
    return std::ceil(layout.getHeight()) + 2.0f;
}

// The rows of a glass panel stacked with dividers.
class PanelRows final : public sign_in_look::OwningParent
{
public:
    void resized() override
    {
        int y = 0;
        for (auto* child : getChildren())
        {
            if (! child->isVisible())
                continue;
            const int h = dynamic_cast<widgets::TrameloGlassDivider*>(child) != nullptr ? 1 : static_cast<int>(widgets::TrameloGlassTextFieldRow::height);
            child->setBounds(0, y, getWidth(), h);
            y += h;
        }
    }
    float height() const
    {
        float h = 0.0f;
        for (auto* child : getChildren())
            if (child->isVisible())
                h += dynamic_cast<widgets::TrameloGlassDivider*>(child) != nullptr ? 1.0f : widgets::TrameloGlassTextFieldRow::height;
        return h;
    }
};
} // namespace login_screen_parts

// The scrolled column; its children are the screen's views. It owns those
// made once for it; the buttons, banners and lines the screen keeps in lists
// of its own stay the screen's.
class LoginScreen::Content final : public sign_in_look::AdoptingColumn
{
};

} // namespace tramelo
