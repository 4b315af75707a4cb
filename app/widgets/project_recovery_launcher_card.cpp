#include "app/widgets/project_recovery_launcher_card.h"

#include "app/ui/tap.h"
#include "embedding/common/required_services.h"

namespace tramelo::widgets
{

ProjectRecoveryLauncherCard::ProjectRecoveryLauncherCard(Options o) : options(std::move(o))
{
    requireServices("The recovery launcher card", { { options.onTap != nullptr, "onTap" } });
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void ProjectRecoveryLauncherCard::setNoticeCount(std::int64_t count)
{
    if (count == noticeCount)
        return;
    noticeCount = count;
    repaint();
}

juce::String ProjectRecoveryLauncherCard::getBadgeText() const
{
    return noticeCount <= 0 ? options.clearBadge : juce::String(noticeCount);
}

void ProjectRecoveryLauncherCard::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    g.fillRoundedRectangle(area, 16.0f);
    area.reduce(16.0f, 12.0f);

    const auto badgeText = getBadgeText();
    const juce::Font badgeFont(13.0f, juce::Font::bold);
    const auto badgeWidth = juce::jmax(28.0f, badgeFont.getStringWidthFloat(badgeText) + 16.0f);
    const auto badge = area.removeFromRight(badgeWidth).withSizeKeepingCentre(badgeWidth, 24.0f);
    g.setColour(noticeCount > 0 ? juce::Colour(0xFFFFA726).withAlpha(0.85f) : juce::Colour(0xFF62D0FF).withAlpha(0.35f));
    g.fillRoundedRectangle(badge, 12.0f);
    g.setColour(juce::Colours::white);
    g.setFont(badgeFont);
    g.drawText(badgeText, badge, juce::Justification::centred);

    area.removeFromRight(12.0f);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    g.drawText(options.title, area.removeFromTop(area.getHeight() / 2.0f), juce::Justification::bottomLeft, true);
    g.setColour(juce::Colours::white.withAlpha(0.65f));
    g.setFont(juce::Font(13.0f));
    g.drawText(options.subtitle, area, juce::Justification::topLeft, true);
}

void ProjectRecoveryLauncherCard::mouseUp(const juce::MouseEvent& e)
{
    if (! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
        options.onTap();
}

} // namespace tramelo::widgets
