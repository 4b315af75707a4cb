/*
 * Lays out, paints and announces the notice card, including its close button and optional action.
 * The preferred height is the natural height of the content capped by half the free screen, and
 * resized uses the same figure to place the card at the bottom of the component. The resulting
 * cardBounds drive painting and hit testing, so the area around the card stays click-through. The
 * action button runs its callback once and then closes the notice if it is still on show.
 */
#include "app/widgets/app_toast_body.h"

#include "app/ui/glass_painter.h"
#include "app/ui/kit_text.h"
#include "app/ui/media_settings.h"
#include "app/ui/primary_presses_only.h"
#include "app/ui/reader_announcements.h"
#include "app/ui/tr.h"
#include "app/widgets/kit_icon_button.h"

namespace tramelo::widgets
{
namespace
{
const ui::EdgeInsets cardPadding = ui::EdgeInsets::only(16.0f, 8.0f, 8.0f, 8.0f);
constexpr float iconSize = 18.0f, iconGap = 10.0f, closeGap = 8.0f, closeSize = 44.0f;
constexpr float actionMinWidth = 80.0f, actionHeight = 44.0f, actionPadV = 4.0f, actionPadRight = 8.0f;

// The action: off-white text on faint white, a stadium with a grey rim.
// It acts once, then closes its notice: pressed again while the notice
// fades out, a retry or a copy would run twice.
class ToastActionButton : public ui::PrimaryClickButton
{
public:
    ToastActionButton(const SnackBarAction& a, std::function<void()> closeNotice) : ui::PrimaryClickButton(a.label)
    {
        onClick = [this, act = a.onPressed, close = std::move(closeNotice)] {
            if (acted)
                return;
            // Set before the action runs, so a press that arrives while it is still running is
            // dropped too.
            acted = true;
            // Copies: the notice, and this button with it, may go while they run.
            const auto actNow = act, closeNow = close;
            const juce::Component::SafePointer<juce::Component> self(this);
            if (actNow != nullptr)
                actNow();
            // Only a notice still on show: one the action's own notice took
            // off at once (no animations) is gone, and a close that hides
            // the current notice would hide the new one.
            const auto* notice = self != nullptr ? self->getParentComponent() : nullptr;
            // The button's parent is the notice, and the notice has a parent only while it is on
            // show, so both levels are checked.
            if (notice != nullptr && notice->getParentComponent() != nullptr && closeNow != nullptr)
                closeNow();
        };
        setTitle(a.label);
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }

    // The extra 40 matches the 20 pixels paintButton trims from each side of the label; without it
    // short labels would be cut off.
    float preferredWidth() const { return juce::jmax(actionMinWidth, juce::Font(14.0f, juce::Font::bold).getStringWidthFloat(getButtonText()) + 40.0f); }

    void paintButton(juce::Graphics& g, bool over, bool down) override
    {
        // The half-pixel inset keeps the one-pixel rim, drawn centred on the edge, inside the
        // button.
        const auto b = getLocalBounds().toFloat().reduced(0.5f);
        g.setColour(juce::Colours::white.withAlpha(down ? 0.16f : over ? 0.12f : 0.08f));
        g.fillRoundedRectangle(b, b.getHeight() * 0.5f);
        g.setColour(juce::Colour(0xFF8B8B8B));
        g.drawRoundedRectangle(b, b.getHeight() * 0.5f, 1.0f);
        g.setColour(ui::KitColours::offWhite);
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(getButtonText(), getLocalBounds().reduced(20, 0), juce::Justification::centred, true);
    }

private:
    bool acted = false;
};
} // namespace

std::unique_ptr<juce::Component> AppToastBody::makeMessageText(const juce::String& text)
{
    return std::make_unique<ui::KitText>(text, ui::messageTextStyle(ui::KitColours::offWhiteAt(0.82f)));
}

AppToastBody::AppToastBody(std::unique_ptr<juce::Component> content, AppPopupTone t, std::function<void()> onClose,
                           std::optional<SnackBarAction> action)
    : tone(t), icon(toneIcon(t), iconSize, toneColour(t)), scroll(std::move(content))
{
    // The icon only repeats the tone; accessibility reads the message.
    icon.setAccessible(false);
    addAndMakeVisible(icon);
    addAndMakeVisible(scroll);
    auto close = std::make_unique<KitIconButton>(ui::KitIcon::close, 20.0f, ui::KitColours::offWhite, ui::tr("Close"));
    // Copied here, not moved, because the action button below takes the original.
    close->onClick = onClose;
    closeButton = std::move(close);
    addAndMakeVisible(*closeButton);
    if (action.has_value())
    {
        actionButton = std::make_unique<ToastActionButton>(*action, std::move(onClose));
        addAndMakeVisible(*actionButton);
    }
    // A notice floats over a page or sheet the user may be typing in: a click
    // on it leaves the keys there (the buttons stay reachable by keyboard).
    for (auto* button : { closeButton.get(), actionButton.get() })
        if (button != nullptr)
            button->setMouseClickGrabsKeyboardFocus(false);
}

AppToastBody::~AppToastBody() = default;

float AppToastBody::toastMaxHeight(float screenHeight, float keyboardInset, float safeVertical) noexcept
{
    // A screen of 800 with a keyboard of 300 and safe areas of 40 gives (800 - 300 - 40) / 2 =
    // 230. The lower limit of 64 holds even when the keyboard leaves almost nothing.
    return juce::jlimit(64.0f, 320.0f, (screenHeight - keyboardInset - safeVertical) / 2.0f);
}

float AppToastBody::maxHeightHere() const
{
    const auto& media = ui::MediaSettings::current();
    const auto* top = getTopLevelComponent();
    // A body without a parent is its own top-level component; using its height would feed the
    // card's size back into its own limit, so getParentHeight is used instead.
    const auto screen = static_cast<float>(top != nullptr && top != this ? top->getHeight() : getParentHeight());
    return toastMaxHeight(screen, media.keyboardBottomInset, media.viewPadding.vertical());
}

float AppToastBody::naturalHeight(float width) const
{
    // At the full 420, the text gets 420 - 24 - 18 - 10 - 8 - 44 = 316. These deductions must
    // match the pieces resized cuts off, or text would be measured at one width and laid out at
    // another.
    const auto cardWidth = juce::jmin(maxWidth, width);
    const auto textWidth = cardWidth - cardPadding.horizontal() - iconSize - iconGap - closeGap - closeSize;
    // The close button sets the minimum: a single line gives 44 + 16 = 60, which fits the smallest
    // cap of 64. An action adds 52, making 112.
    auto h = juce::jmax(closeSize, scroll.getPreferredHeight(textWidth));
    if (actionButton != nullptr)
        h += actionHeight + 2.0f * actionPadV;
    return h + cardPadding.vertical();
}

void AppToastBody::announceOnce()
{
    // Called on both parent and visibility changes, since either may be the one that brings the
    // notice on screen. Until it is showing the flag stays unset, so a later change tries again.
    if (announced || ! isShowing())
        return;
    announced = true;
    // What is read out is the content's accessibility title, so content without a title gives the
    // reader no text.
    ui::ReaderAnnouncements::announce(scroll.getContent().getTitle(), juce::AccessibilityHandler::AnnouncementPriority::medium);
}

float AppToastBody::getPreferredHeight(float width) const { return juce::jmin(maxHeightHere(), naturalHeight(width)); }

void AppToastBody::paint(juce::Graphics& g)
{
    ui::GlassPainter::paint(g, cardBounds.toFloat(), { ui::GlassPreset::card, ui::KitColours::offWhiteAt(0.30f), 24.0f });
}

void AppToastBody::resized()
{
    const auto w = juce::jmin(maxWidth, static_cast<float>(getWidth()));
    // The component may be taller than the card needs or shorter than it wants; the smaller height
    // wins.
    const auto h = juce::jmin(static_cast<float>(getHeight()), getPreferredHeight(static_cast<float>(getWidth())));
    // withCentre centres the card horizontally, then withY moves it down to the bottom edge.
    cardBounds = juce::Rectangle<float>(w, h).withCentre(getLocalBounds().toFloat().getCentre()).withY(getHeight() - h).toNearestInt();

    // The order of cuts matters: the action strip takes the full width at the bottom first, then
    // the close button and icon take the sides, and the text keeps what is left.
    auto inner = cardPadding.deflate(cardBounds.toFloat());
    if (actionButton != nullptr)
    {
        auto strip = inner.removeFromBottom(actionHeight + 2.0f * actionPadV).reduced(0.0f, actionPadV);
        strip.removeFromRight(actionPadRight);
        // The cast holds because the constructor stores nothing but a ToastActionButton in this
        // member.
        const auto aw = static_cast<ToastActionButton*>(actionButton.get())->preferredWidth();
        actionButton->setBounds(strip.removeFromRight(aw).toNearestInt());
    }
    closeButton->setBounds(inner.removeFromRight(closeSize).withSizeKeepingCentre(closeSize, closeSize).toNearestInt());
    inner.removeFromRight(closeGap);
    icon.setBounds(inner.removeFromLeft(iconSize).withSizeKeepingCentre(iconSize, iconSize).toNearestInt());
    inner.removeFromLeft(iconGap);
    // Short text is centred beside the icon; text taller than the space gets all of it and
    // scrolls.
    const auto textH = juce::jmin(inner.getHeight(), scroll.getPreferredHeight(inner.getWidth()));
    scroll.setBounds(inner.withSizeKeepingCentre(inner.getWidth(), textH).toNearestInt());
}

} // namespace tramelo::widgets
