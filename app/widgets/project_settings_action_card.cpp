/*
 * A button drawn as a settings card, with wrapped texts on the left and a labelled pill on the
 * right. The pill is measured first and the texts get what remains, in the preferred height as in
 * the layout, so a long label makes the texts wrap earlier and the card taller.
 */
#include "app/widgets/project_settings_action_card.h"

#include "app/widgets/editor_glass_button.h"

namespace tramelo::widgets
{
namespace
{
constexpr float actionInsetX = 14.0f, actionInsetY = 10.0f, actionPillGap = 10.0f, actionTitleGap = 2.0f;
const juce::Font actionPillFont() { return juce::Font(13.0f, juce::Font::bold); }
} // namespace

// The base is built before the members, so it reads the title from o before o is moved into
// options.
ProjectSettingsActionCard::ProjectSettingsActionCard(Options o)
    : ui::PrimaryClickButton(o.title),
      options(std::move(o)),
      texts(*this, options.title, CardTexts::style(14.0f, EditorChromeColours::offWhite, true), options.subtitle,
            CardTexts::style(12.0f, EditorChromeColours::offWhite.withAlpha(0.65f), false), actionTitleGap)
{
    if (! options.onTap)
        throw std::invalid_argument("A project settings card needs its action.");
    setTitle(options.title);
    setDescription(options.subtitle);
    // The space bar stays the transport's.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    onClick = [this] { options.onTap(); };
    // This runs resized, which places the texts, so a card has a usable layout before its owner
    // sizes it.
    setSize(320, juce::roundToInt(height));
}

float ProjectSettingsActionCard::pillWidth() const
{
    return juce::jmax(44.0f, actionPillFont().getStringWidthFloat(options.pillLabel) + 20.0f);
}

float ProjectSettingsActionCard::textWidth(float width) const
{
    // A label 60 wide makes a pill of 80, which leaves 320 - 28 - 80 - 10 = 202 in a card of 320.
    return juce::jmax(1.0f, width - 2.0f * actionInsetX - pillWidth() - actionPillGap);
}

float ProjectSettingsActionCard::getPreferredHeight(float width) const
{
    return juce::jmax(height, std::ceil(texts.heightFor(textWidth(width)) + 2.0f * actionInsetY));
}

void ProjectSettingsActionCard::resized()
{
    texts.place({ actionInsetX, 0.0f, textWidth(static_cast<float>(getWidth())), static_cast<float>(getHeight()) });
}

void ProjectSettingsActionCard::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    using EditorChromeColours::offWhite;
    auto area = getLocalBounds().toFloat();
    // Pressed wins over hovered, as a held button is usually both.
    g.setColour(offWhite.withAlpha(down ? 0.14f : highlighted ? 0.1f : 0.06f));
    g.fillRoundedRectangle(area, 16.0f);
    area.reduce(actionInsetX, actionInsetY);

    const auto width = pillWidth();
    const auto pill = area.removeFromRight(width).withSizeKeepingCentre(width, 26.0f);
    g.setColour(juce::Colour(0xFF62A8FF).withAlpha(0.3f));
    g.fillRoundedRectangle(pill, 13.0f);
    g.setColour(offWhite);
    g.setFont(actionPillFont());
    g.drawText(options.pillLabel, pill, juce::Justification::centred);
}

} // namespace tramelo::widgets
