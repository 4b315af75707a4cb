#include "app/widgets/project_settings_action_card.h"

#include "app/widgets/editor_glass_button.h"

namespace tramelo::widgets
{

ProjectSettingsActionCard::ProjectSettingsActionCard(Options o) : ui::PrimaryClickButton(o.title), options(std::move(o))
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
    setSize(320, juce::roundToInt(height));
}

void ProjectSettingsActionCard::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    using EditorChromeColours::offWhite;
    auto area = getLocalBounds().toFloat();
    g.setColour(offWhite.withAlpha(down ? 0.14f : highlighted ? 0.1f : 0.06f));
    g.fillRoundedRectangle(area, 16.0f);
    area.reduce(14.0f, 10.0f);

    const juce::Font pillFont(13.0f, juce::Font::bold);
    const auto pillWidth = juce::jmax(44.0f, pillFont.getStringWidthFloat(options.pillLabel) + 20.0f);
    const auto pill = area.removeFromRight(pillWidth).withSizeKeepingCentre(pillWidth, 26.0f);
    g.setColour(juce::Colour(0xFF62A8FF).withAlpha(0.3f));
    g.fillRoundedRectangle(pill, 13.0f);
    g.setColour(offWhite);
    g.setFont(pillFont);
    g.drawText(options.pillLabel, pill, juce::Justification::centred);

    area.removeFromRight(10.0f);
    g.setFont(juce::Font(14.0f, juce::Font::bold));
    g.drawText(options.title, area.removeFromTop(20.0f), juce::Justification::centredLeft, true);
    g.setColour(offWhite.withAlpha(0.65f));
    g.setFont(juce::Font(12.0f));
    g.drawFittedText(options.subtitle, area.toNearestInt(), juce::Justification::topLeft, 2, 1.0f);
}

} // namespace tramelo::widgets
