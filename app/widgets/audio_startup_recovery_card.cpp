/*
 * Shows a centred card over a dimming barrier and passes presses of its two buttons on to the
 * callbacks it was given. update stores the inputs, hands texts and callbacks to the panel and
 * lays the card out again, since the height of the texts decides the height of the card. resized
 * picks the width, asks the panel how tall it must be and fits the viewport around it. A change of
 * visibility and a change of parent both lead to the same two steps, focusing Retry and announcing
 * the card, because either can be the moment it comes on screen.
 */
#include "app/widgets/audio_startup_recovery_card.h"

#include "app/ui/glass_painter.h"
#include "app/ui/kit_text.h"
#include "app/ui/reader_announcements.h"
#include "app/widgets/kit_progress_ring.h"
#include "embedding/common/required_services.h"
#include "app/ui/primary_presses_only.h"

#include <utility>

namespace tramelo
{
namespace
{
constexpr int recoveryCardPadding = 24;
constexpr int badgeSize = 56;
constexpr int sideBySideGap = 12;
constexpr int stackedGap = 10;
constexpr int switchMilliseconds = 120;

const juce::Colour primaryBlue { 0xff3b82f6 };
const juce::Colour cardSurface { 0xd01c2030 };
const juce::Colour mutedText { 0xffb8bfcc };

juce::Font bodyFont()
{
    return juce::Font(15.0f);
}

ui::KitText::Style textStyle(float size, bool bold, juce::Colour colour)
{
    ui::KitText::Style s;
    s.size = size;
    s.semibold = bold;
    s.colour = colour;
    s.lineHeight = 1.2f; // the font's own line height
    s.justification = juce::Justification::centredTop;
    return s;
}

// Centred text of at most two lines, ending in an ellipsis when it does not fit.
class ButtonLabel final : public juce::Component
{
public:
    ButtonLabel()
    {
        // The label covers most of the button, so it must let clicks through to the button beneath
        // it.
        setComponentID(AudioStartupRecoveryCard::labelId);
        setInterceptsMouseClicks(false, false);
    }

    void setText(const juce::String& newText, juce::Colour newColour)
    {
        text = newText;
        colour = newColour;
        repaint();
    }

    const juce::String& getText() const noexcept { return text; }

    void paint(juce::Graphics& g) override
    {
        g.setColour(colour);
        g.setFont(bodyFont().boldened());
        // The last argument forbids squeezing the letters, so a long translation wraps to a second
        // line and is then cut.
        g.drawFittedText(text, getLocalBounds(), juce::Justification::centred, 2, 1.0f);
    }

private:
    juce::String text;
    juce::Colour colour;
};

// The kit's progress ring, spinning only while shown.
class Spinner final : public juce::Component
{
public:
    Spinner()
    {
        setComponentID(AudioStartupRecoveryCard::progressId);
        setInterceptsMouseClicks(false, false);
        // It turns only while it shows (the ring sees to that).
        ring.setActive(true);
    }

    void paint(juce::Graphics& g) override
    {
        // The ring never outgrows 20 px: on a button 190 x 48 the size is 20, and 16 is passed on
        // after taking off 4.
        const auto size = static_cast<float>(juce::jmin(getWidth(), getHeight(), 20));
        ring.paint(g, getLocalBounds().toFloat().getCentre(), size - 4.0f, 2.0f, juce::Colours::white);
    }

private:
    widgets::KitProgressRing ring { *this };
};
} // namespace

// Holds the label and the spinner on top of each other and shows one at a time; busy says which.
// It starts with the label, matching busy = false.
class AudioStartupRecoveryCard::RecoveryButton final : public ui::PrimaryClickButton
{
public:
    RecoveryButton(const char* id, bool isPrimary) : ui::PrimaryClickButton(id), primary(isPrimary)
    {
        setComponentID(id);
        addAndMakeVisible(label);
        addChildComponent(spinner);
        setWantsKeyboardFocus(true);
        // action is empty while the button is disabled, and a call through an empty std::function
        // would throw, hence the test.
        onClick = [this] {
            if (action && ! busy)
                action();
        };
    }

    void update(const std::string& text, std::function<void()> newAction, bool isBusy, bool enabled)
    {
        label.setText(juce::String::fromUTF8(text.c_str()), juce::Colours::white);
        // The button is constructed with its id, so screen readers need the translated text as its
        // title.
        setTitle(label.getText());
        // Disabling also drops the callback, so a disabled button holds nothing it could run.
        action = enabled ? std::move(newAction) : nullptr;
        setEnabled(enabled);

        // Only a change of the flag starts the fade. Repeated updates with the same flag leave the
        // visible child alone; without this test each of them would make it blink from transparent
        // again.
        if (busy != isBusy)
        {
            busy = isBusy;
            juce::Component& shown = busy ? static_cast<juce::Component&>(spinner) : label;
            juce::Component& hidden = busy ? static_cast<juce::Component&>(label) : spinner;
            hidden.setVisible(false);
            // Made transparent before it is made visible, so it does not appear at full strength
            // before fading in. The other child disappears at once, with no cross-fade.
            shown.setAlpha(0.0f);
            shown.setVisible(true);
            juce::Desktop::getInstance().getAnimator().animateComponent(&shown, shown.getBounds(), 1.0f, switchMilliseconds,
                                                                        false, 1.0, 1.0);
        }
    }

    void resized() override
    {
        // The inset keeps text off the rounded edge: a button 190 x 48 leaves 166 x 40 for the
        // label's two lines.
        label.setBounds(getLocalBounds().reduced(12, 4));
        spinner.setBounds(getLocalBounds());
    }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto area = getLocalBounds().toFloat().reduced(1.0f);
        const float radius = 12.0f;
        const float dim = isEnabled() ? 1.0f : 0.5f;
        if (primary)
        {
            // A pressed button is usually highlighted as well, so down is tested first and the
            // darker fill wins.
            auto fill = primaryBlue.withMultipliedAlpha(dim);
            if (down)
                fill = fill.darker(0.2f);
            else if (highlighted)
                fill = fill.brighter(0.1f);
            g.setColour(fill);
            g.fillRoundedRectangle(area, radius);
        }
        else
        {
            g.setColour(juce::Colours::white.withAlpha((highlighted ? 0.55f : 0.4f) * dim));
            g.drawRoundedRectangle(area, radius, 1.5f);
        }
        if (hasKeyboardFocus(false))
        {
            g.setColour(juce::Colours::white.withAlpha(0.8f));
            // reduced with a negative amount grows the area by half a pixel, so the focus outline
            // lies just outside the button's own edge, with a radius to match.
            g.drawRoundedRectangle(area.reduced(-0.5f), radius + 1.0f, 2.0f);
        }
    }

private:
    bool primary;
    bool busy = false;
    std::function<void()> action;
    ButtonLabel label;
    Spinner spinner;
};

// The content that scrolls: glass and badge are painted here, texts and buttons are children.
// Positions are set in layOut alone, so it has to run again after setTexts or a change of width.
class AudioStartupRecoveryCard::Panel final : public juce::Component
{
public:
    Panel() : retry(retryId, true), back(backId, false)
    {
        addAndMakeVisible(title);
        addAndMakeVisible(message);
        addAndMakeVisible(retry);
        addAndMakeVisible(back);
        // Announced as one live region by the card: the texts stay silent.
        // Only they: a component that is not accessible hides its children,
        // and Retry and Back must stay reachable.
        title.setAccessible(false);
        message.setAccessible(false);
    }

    void setTexts(const juce::String& newTitle, const juce::String& newMessage)
    {
        title.setText(newTitle);
        message.setText(newMessage);
    }

    // Lays out for the given width and returns the height the content needs.
    int layOut(int width)
    {
        // At the full width of 440 inner is 392, so the buttons stand side by side, each 190 wide:
        // Back from 24 to 214, Retry from 226 to 416. Side by side needs inner of at least 300,
        // which is a card of 348.
        const int inner = width - 2 * recoveryCardPadding;
        int y = recoveryCardPadding;
        badgeArea = { (width - badgeSize) / 2, y, badgeSize, badgeSize };
        y += badgeSize + 16;
        // A card of 48 or less leaves no inner width; the texts are then measured at 1 instead of
        // at zero or a negative width.
        const auto textHeight = [inner](const ui::KitText& t) { return static_cast<int>(t.getPreferredHeight(static_cast<float>(juce::jmax(1, inner)))); };
        title.setBounds(recoveryCardPadding, y, inner, textHeight(title));
        y = title.getBottom() + 8;
        message.setBounds(recoveryCardPadding, y, inner, textHeight(message));
        y = message.getBottom() + 24;

        // The height is not known yet; setBottom fills it in once the buttons are placed: 48 in a
        // row, 106 when stacked.
        buttons = { recoveryCardPadding, y, inner, 0 };
        if (inner >= sideBySideMinimumWidth)
        {
            const int each = (inner - sideBySideGap) / 2;
            back.setBounds(recoveryCardPadding, y, each, minimumButtonHeight);
            // Placed from the right edge, so when the width does not divide evenly the spare pixel
            // goes into the gap and both outer margins stay 24.
            retry.setBounds(recoveryCardPadding + inner - each, y, each, minimumButtonHeight);
            y += minimumButtonHeight;
        }
        else
        {
            retry.setBounds(recoveryCardPadding, y, inner, minimumButtonHeight);
            back.setBounds(recoveryCardPadding, y + minimumButtonHeight + stackedGap, inner, minimumButtonHeight);
            y += 2 * minimumButtonHeight + stackedGap;
        }
        buttons.setBottom(y);
        return y + recoveryCardPadding;
    }

    void paint(juce::Graphics& g) override
    {
        // The kit's card glass, tinted dark so the texts read over any editor.
        ui::GlassPainter::paint(g, getLocalBounds().toFloat().reduced(0.5f), { ui::GlassPreset::card, cardSurface, 20.0f });
        paintBadge(g, badgeArea.toFloat());
    }

    RecoveryButton retry;
    RecoveryButton back;
    juce::Rectangle<int> buttons;

private:
    static void paintBadge(juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.setColour(juce::Colours::white.withAlpha(0.1f));
        g.fillEllipse(area);

        // A speaker with a cross: audio is off.
        const auto icon = area.reduced(area.getWidth() * 0.28f);
        juce::Path speaker;
        const float w = icon.getWidth();
        const float h = icon.getHeight();
        speaker.startNewSubPath(icon.getX(), icon.getY() + h * 0.35f);
        speaker.lineTo(icon.getX() + w * 0.22f, icon.getY() + h * 0.35f);
        speaker.lineTo(icon.getX() + w * 0.5f, icon.getY() + h * 0.1f);
        speaker.lineTo(icon.getX() + w * 0.5f, icon.getY() + h * 0.9f);
        speaker.lineTo(icon.getX() + w * 0.22f, icon.getY() + h * 0.65f);
        speaker.lineTo(icon.getX(), icon.getY() + h * 0.65f);
        speaker.closeSubPath();
        g.setColour(juce::Colours::white);
        g.fillPath(speaker);

        const float crossX = icon.getX() + w * 0.66f;
        const float crossY = icon.getY() + h * 0.34f;
        // The cross spans 0.66 to 0.98 of the width, clear of the speaker, which ends at 0.5. As
        // the box is square, it also spans 0.34 to 0.66 of the height, centred on the speaker.
        const float crossSize = w * 0.32f;
        g.drawLine(crossX, crossY, crossX + crossSize, crossY + crossSize, 2.0f);
        g.drawLine(crossX + crossSize, crossY, crossX, crossY + crossSize, 2.0f);
    }

    ui::KitText title { {}, textStyle(20.0f, true, juce::Colours::white) };
    ui::KitText message { {}, textStyle(15.0f, false, mutedText) };
    juce::Rectangle<int> badgeArea;
};

AudioStartupRecoveryCard::AudioStartupRecoveryCard(Inputs inputs) : panel(std::make_unique<Panel>())
{
    setComponentID(overlayId);
    // The barrier takes every click and does nothing with it.
    setInterceptsMouseClicks(true, true);
    // Modal for the keys too: Tab goes round Retry and Back only, never to
    // the scroller or to the editor behind.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    scroller.setWantsKeyboardFocus(false);
    // false leaves ownership with the panel pointer; the viewport must not delete it.
    scroller.setViewedComponent(panel.get(), false);
    scroller.setScrollBarsShown(true, false);
    addAndMakeVisible(scroller);
    // The card has no size yet, so the layout inside this call returns early and the first real
    // one comes when the owner sets the bounds.
    update(std::move(inputs));
}

AudioStartupRecoveryCard::~AudioStartupRecoveryCard()
{
    scroller.setViewedComponent(nullptr, false);
}

void AudioStartupRecoveryCard::update(Inputs inputs)
{
    // Both buttons are always shown.
    requireServices("The audio start-up recovery card", {
        { static_cast<bool>(inputs.onRetry), "onRetry" },
        { static_cast<bool>(inputs.onBack), "onBack" },
    });
    current = std::move(inputs);
    const bool enabled = ! current.retrying;
    // Read before the buttons are updated, since that overwrites it. Buttons start enabled, so a
    // card built with retrying = false does not take the focus from here; one built with retrying
    // = true does on the first update that clears the flag.
    const bool retryWasEnabled = panel->retry.isEnabled();
    panel->setTexts(juce::String::fromUTF8(current.title.c_str()), juce::String::fromUTF8(current.message.c_str()));
    panel->retry.update(current.retryLabel, current.onRetry, current.retrying, enabled);
    // Back is disabled during a retry too, but it keeps its label and never shows the spinner.
    panel->back.update(current.backLabel, current.onBack, false, enabled);
    // This title is also the text announceIfNewlyShown speaks, so it must be set before the card
    // is shown. update itself announces nothing.
    setTitle(juce::String::fromUTF8((current.title + " " + current.message).c_str()));
    // Called directly because new texts can change the card's height while the bounds of the
    // overlay stay the same.
    resized();
    repaint();
    // A failed start-up shows the card while it is still finishing, with
    // Retry disabled: the focus comes to Retry once it can take it.
    if (enabled && ! retryWasEnabled)
        focusRetryIfShowing();
}

juce::Rectangle<int> AudioStartupRecoveryCard::buttonArea() const
{
    // In the panel's coordinates, not the overlay's, and empty until the first layout with a
    // usable width.
    return panel->buttons;
}

void AudioStartupRecoveryCard::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(barrierAlpha));
}

void AudioStartupRecoveryCard::resized()
{
    // Keeps 16 px free on each side. An overlay 360 wide gives a card of 328 and an inner width of
    // 280, so the buttons stack.
    const int width = juce::jmin(maximumCardWidth, getWidth() - 2 * 16);
    if (width <= 0)
        return;
    const int contentHeight = panel->layOut(width);
    panel->setSize(width, contentHeight);

    // Centred; scrollable when the window is shorter than the card.
    const int visibleHeight = juce::jmin(contentHeight, getHeight() - 2 * 16);
    // The viewport grows by the bar's thickness, so the bar stands beside the panel and does not
    // cover its right edge.
    const int scrollBar = contentHeight > visibleHeight ? scroller.getScrollBarThickness() : 0;
    scroller.setBounds((getWidth() - width - scrollBar) / 2, (getHeight() - visibleHeight) / 2, width + scrollBar,
                       juce::jmax(0, visibleHeight));
}

void AudioStartupRecoveryCard::visibilityChanged()
{
    focusRetryIfShowing();
    announceIfNewlyShown();
}

void AudioStartupRecoveryCard::parentHierarchyChanged()
{
    focusRetryIfShowing();
    // The first card is made visible before it has a parent: it comes up here.
    announceIfNewlyShown();
}

void AudioStartupRecoveryCard::announceIfNewlyShown()
{
    // Hiding the card re-arms the announcement for the next time it is shown.
    if (! isVisible())
        announced = false;
    // The order matters: exchange runs only when the card is showing, so a card that is visible
    // but has no parent yet does not use up its announcement.
    if (! isShowing() || std::exchange(announced, true))
        return;
    ui::ReaderAnnouncements::announce(getTitle(), juce::AccessibilityHandler::AnnouncementPriority::high);
}

void AudioStartupRecoveryCard::focusRetryIfShowing()
{
    if (isShowing() && panel->retry.isEnabled())
        panel->retry.grabKeyboardFocus();
}

std::unique_ptr<juce::AccessibilityHandler> AudioStartupRecoveryCard::createAccessibilityHandler()
{
    // One region whose label is the title and the message together; what lies
    // behind the card is out of reach while it is shown.
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::dialogWindow);
}

} // namespace tramelo
