#include "app/widgets/project_recovery_launcher_card.h"

#include "app/ui/tap.h"
#include "embedding/common/required_services.h"

namespace tramelo::widgets
{
namespace
{
constexpr float insetX = 16.0f, insetY = 12.0f, badgeGap = 12.0f, titleGap = 2.0f;
const juce::Font badgeFont() { return juce::Font(13.0f, juce::Font::bold); }

ui::KitText::Style titleStyle()
{
    ui::KitText::Style s;
    s.size = 15.0f;
    s.semibold = true;
    s.lineHeight = 1.2f;
    return s;
}

ui::KitText::Style subtitleStyle()
{
    ui::KitText::Style s;
    s.size = 13.0f;
    s.colour = juce::Colours::white.withAlpha(0.65f);
    s.lineHeight = 1.2f;
    return s;
}
} // namespace

ProjectRecoveryLauncherCard::ProjectRecoveryLauncherCard(Options o)
    : options(std::move(o)), title(options.title, titleStyle()), subtitle(options.subtitle, subtitleStyle())
{
    requireServices("The recovery launcher card", { { options.onTap != nullptr, "onTap" } });
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    for (auto* text : { &title, &subtitle })
    {
        text->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*text);
    }
}

void ProjectRecoveryLauncherCard::setNoticeCount(std::int64_t count)
{
    if (count == noticeCount)
        return;
    noticeCount = count;
    resized();
    repaint();
}

juce::String ProjectRecoveryLauncherCard::getBadgeText() const
{
    return noticeCount <= 0 ? options.clearBadge : juce::String(noticeCount);
}

float ProjectRecoveryLauncherCard::textWidth(float width) const
{
    const auto badgeWidth = juce::jmax(28.0f, badgeFont().getStringWidthFloat(getBadgeText()) + 16.0f);
    return juce::jmax(1.0f, width - 2.0f * insetX - badgeWidth - badgeGap);
}

float ProjectRecoveryLauncherCard::getPreferredHeight(float width) const
{
    const auto w = textWidth(width);
    return juce::jmax(minHeight, std::ceil(title.getPreferredHeight(w) + titleGap + subtitle.getPreferredHeight(w) + 2.0f * insetY));
}

juce::Rectangle<float> ProjectRecoveryLauncherCard::badgeArea() const
{
    const auto inner = getLocalBounds().toFloat().reduced(insetX, insetY);
    const auto badgeWidth = inner.getWidth() - textWidth(static_cast<float>(getWidth())) - badgeGap;
    return inner.withTrimmedLeft(inner.getWidth() - badgeWidth).withSizeKeepingCentre(badgeWidth, 24.0f);
}

void ProjectRecoveryLauncherCard::resized()
{
    const auto w = textWidth(static_cast<float>(getWidth()));
    const auto titleHeight = title.getPreferredHeight(w);
    const auto subtitleHeight = subtitle.getPreferredHeight(w);
    // The texts sit together in the middle of the card.
    auto y = (static_cast<float>(getHeight()) - titleHeight - titleGap - subtitleHeight) / 2.0f;
    title.setBounds(juce::Rectangle<float>(insetX, y, w, titleHeight).toNearestInt());
    y += titleHeight + titleGap;
    subtitle.setBounds(juce::Rectangle<float>(insetX, y, w, subtitleHeight).toNearestInt());
}

void ProjectRecoveryLauncherCard::paint(juce::Graphics& g)
{
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 16.0f);

    const auto badge = badgeArea();
    g.setColour(noticeCount > 0 ? juce::Colour(0xFFFFA726).withAlpha(0.85f) : juce::Colour(0xFF62D0FF).withAlpha(0.35f));
    g.fillRoundedRectangle(badge, 12.0f);
    g.setColour(juce::Colours::white);
    g.setFont(badgeFont());
    g.drawText(getBadgeText(), badge, juce::Justification::centred);
}

void ProjectRecoveryLauncherCard::mouseUp(const juce::MouseEvent& e)
{
    if (! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
        options.onTap();
}

} // namespace tramelo::widgets
