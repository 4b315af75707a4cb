/*
 * Measures and places a dialog's header, message and button row. getPreferredHeight() adds up the
 * heights that resized() gives to the rows, from the same constants and headerHeight(), so a row
 * or gap changed in one must change in the other.
 */
#include "app/widgets/app_dialog_body.h"

#include "app/ui/layout.h"

namespace tramelo::widgets
{
namespace
{
constexpr float iconCircle = 38.0f, headerGap = 12.0f, messageGap = 14.0f, buttonsGap = 18.0f;
constexpr float buttonHeight = 48.0f, singleButtonWidth = 118.0f, buttonSpacing = 10.0f;

ui::KitText::Style titleStyle()
{
    ui::KitText::Style s;
    s.size = 18.0f;
    s.semibold = true;
    s.lineHeight = 1.18f;
    s.justification = juce::Justification::centredLeft;
    return s;
}
} // namespace

AppDialogBody::AppDialogBody(ui::KitIcon i, juce::Colour iconColour, const juce::String& t, const juce::String& m,
                             std::vector<std::unique_ptr<TrameloShellDialogButton>> b)
    : icon(i, 19.0f, iconColour), title(t, titleStyle()), message(m, ui::messageTextStyle(juce::Colours::white.withAlpha(0.82f))), buttons(std::move(b))
{
    addAndMakeVisible(icon);
    addAndMakeVisible(title);
    addAndMakeVisible(message);
    for (auto& button : buttons)
        addAndMakeVisible(*button);
}

float AppDialogBody::headerHeight(float width) const
{
    // The title wraps in what the circle and gap leave: at width 300 that is 300 - 38 - 12 = 250.
    // A title shorter than 38 still gets a header as tall as the circle.
    return juce::jmax(iconCircle, title.getPreferredHeight(width - iconCircle - headerGap));
}

float AppDialogBody::getPreferredHeight(float width) const
{
    // A 38 header and a 40 message give 38 + 14 + 40 + 18 + 48 = 158.
    return headerHeight(width) + messageGap + message.getPreferredHeight(width) + buttonsGap + buttonHeight;
}

void AppDialogBody::paint(juce::Graphics& g)
{
    const auto circle = icon.getBounds().toFloat();
    g.setColour(juce::Colours::white.withAlpha(0.12f));
    g.fillEllipse(circle);
    g.setColour(juce::Colours::white.withAlpha(0.14f));
    // The stroke is centred on its path, so the half-pixel inset keeps its outer edge within the
    // icon's bounds.
    g.drawEllipse(circle.reduced(0.5f), 1.0f);
}

void AppDialogBody::resized()
{
    using namespace ui;
    const auto w = static_cast<float>(getWidth());
    std::vector<Layout> buttonRow;
    if (buttons.size() == 1)
        buttonRow = { spacer(), view(*buttons[0], singleButtonWidth, buttonHeight) };
    else
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            // The gap goes before every button but the first; at width 300, two buttons share the
            // remaining 290.
            if (i > 0)
                buttonRow.push_back(gap(buttonSpacing));
            buttonRow.push_back(expanded(sized(view(*buttons[i]), std::nullopt, buttonHeight)));
        }

    layout(column({
               sized(row({ view(icon, iconCircle, iconCircle), gap(headerGap), expanded(view(title)) }), std::nullopt, headerHeight(w)),
               gap(messageGap),
               sized(view(message), std::nullopt, message.getPreferredHeight(w)),
               gap(buttonsGap),
               sized(row(std::move(buttonRow)), std::nullopt, buttonHeight),
           }),
           getLocalBounds());
}

} // namespace tramelo::widgets
