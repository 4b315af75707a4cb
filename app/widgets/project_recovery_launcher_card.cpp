/*
 * Draws a tappable card whose badge shows the notice count or the clear text. The count sets the
 * badge's text, the badge's width sets the room left for title and subtitle, and textWidth holds
 * that split for the height, the text layout and the badge alike. Mouse and assistive presses both
 * end in the owner's callback.
 */
#include "app/widgets/project_recovery_launcher_card.h"

#include "app/ui/press_accessibility.h"
#include "app/ui/tap.h"
#include "embedding/common/required_services.h"

namespace tramelo::widgets
{
namespace
{
constexpr float insetX = 16.0f, insetY = 12.0f, badgeGap = 12.0f, titleGap = 2.0f;
const juce::Font badgeFont() { return juce::Font(13.0f, juce::Font::bold); }
} // namespace

ProjectRecoveryLauncherCard::ProjectRecoveryLauncherCard(Options o)
    : options(std::move(o)), texts(*this, options.title, CardTexts::style(15.0f, ui::KitText::Style {}.colour, true), options.subtitle,
            CardTexts::style(13.0f, juce::Colours::white.withAlpha(0.65f), false), titleGap)
{
    requireServices("The recovery launcher card", { { options.onTap != nullptr, "onTap" } });
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setTitle(options.title);
    setDescription(getBadgeText());
}

void ProjectRecoveryLauncherCard::setNoticeCount(std::int64_t count)
{
    if (count == noticeCount)
        return;
    noticeCount = count;
    setDescription(getBadgeText());
    // The card's bounds have not changed, so no resize would follow by itself, yet a wider badge
    // leaves the texts less room.
    resized();
    repaint();
}

juce::String ProjectRecoveryLauncherCard::getBadgeText() const
{
    // Zero and below count as clear, in step with the colour test in paint.
    return noticeCount <= 0 ? options.clearBadge : juce::String(noticeCount);
}

float ProjectRecoveryLauncherCard::textWidth(float width) const
{
    const auto badgeWidth = juce::jmax(28.0f, badgeFont().getStringWidthFloat(getBadgeText()) + 16.0f);
    // A badge text 40 wide makes a badge of 56, so a card of 400 leaves 400 - 32 - 56 - 12 = 300.
    return juce::jmax(1.0f, width - 2.0f * insetX - badgeWidth - badgeGap);
}

float ProjectRecoveryLauncherCard::getPreferredHeight(float width) const
{
    return juce::jmax(minHeight, std::ceil(texts.heightFor(textWidth(width)) + 2.0f * insetY));
}

juce::Rectangle<float> ProjectRecoveryLauncherCard::badgeArea() const
{
    const auto inner = getLocalBounds().toFloat().reduced(insetX, insetY);
    // Works back from textWidth: 368 - 300 - 12 = 56 in a card of 400. In a card so narrow that
    // the text is held at 1, the badge shrinks instead.
    const auto badgeWidth = inner.getWidth() - textWidth(static_cast<float>(getWidth())) - badgeGap;
    return inner.withTrimmedLeft(inner.getWidth() - badgeWidth).withSizeKeepingCentre(badgeWidth, 24.0f);
}

void ProjectRecoveryLauncherCard::resized()
{
    texts.place({ insetX, 0.0f, textWidth(static_cast<float>(getWidth())), static_cast<float>(getHeight()) });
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
    // A press that is dragged off the card and released outside does nothing.
    if (! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
        options.onTap();
}

std::unique_ptr<juce::AccessibilityHandler> ProjectRecoveryLauncherCard::createAccessibilityHandler()
{
    return ui::pressAccessibilityHandler(*this, [this] { options.onTap(); });
}

} // namespace tramelo::widgets
