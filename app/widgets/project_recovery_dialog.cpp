/*
 * Shows recovery notices under a heading with a close button, as a scrolling list of cards with an
 * optional retry button below. The dialog owns the texts, and the list inside the viewport refers
 * to them and measures its cards from the wrapped text at a given width. That measurement drives
 * the preferred height, the painted cards and the bounds of the reader nodes, so the three agree.
 * Painting and reading are separate: text is drawn straight onto the components, while nodes laid
 * over it carry the same words to assistive technology.
 */
#include "app/widgets/project_recovery_dialog.h"

#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/primary_presses_only.h"
#include "app/ui/reader_text_node.h"
#include "app/widgets/asset_image.h"
#include "embedding/common/required_services.h"

namespace tramelo::widgets
{
namespace
{
constexpr float recoveryHeaderHeight = 32.0f;
constexpr float recoveryGap = 12.0f;
constexpr float recoveryRetryHeight = 36.0f;
constexpr float recoveryCardPadding = 12.0f;
constexpr float retryIconSize = 16.0f;
constexpr float retryIconGap = 6.0f;
constexpr float recoveryMarkSize = 18.0f;
const juce::Colour recoveryWarningColour(0xFFFFA726);
const juce::Colour recoveryInfoColour(0xFF62D0FF);

juce::Font recoveryTitleFont() { return juce::Font(14.0f, juce::Font::bold); }
juce::Font recoveryBodyFont() { return juce::Font(13.0f); }

// Wraps the text just as recoveryDrawText does. The two must change together, or the cards no
// longer fit what is drawn in them.
float recoveryTextHeight(const juce::String& text, const juce::Font& font, float width)
{
    // cardHeight relies on this zero to leave out the gap above a missing body.
    if (text.isEmpty())
        return 0.0f;
    juce::AttributedString attributed;
    attributed.append(ui::withUnspacedLineBreaks(text, font, width), font);
    juce::TextLayout layout;
    // A very narrow card can leave a text width of zero or less, so the layout gets at least 1.
    layout.createLayout(attributed, juce::jmax(1.0f, width));
    return std::ceil(layout.getHeight());
}

void recoveryDrawText(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
              juce::Rectangle<float> area)
{
    juce::AttributedString attributed;
    attributed.append(ui::withUnspacedLineBreaks(text, font, area.getWidth()), font, colour);
    juce::TextLayout layout;
    layout.createLayout(attributed, area.getWidth());
    layout.draw(g, area);
}

// The retry button: a refresh icon, then the label.
class RetryButton final : public ui::OnePressButton<juce::TextButton>
{
public:
    explicit RetryButton(const juce::String& label)
        : ui::OnePressButton<juce::TextButton>(label), icon(AssetImage::loadDrawable("assets/app_shell/popover_refresh.svg"))
    {
        if (icon != nullptr)
            AssetImage::tint(*icon, juce::Colours::white);
    }

    // The label plus 62: a label 38 wide gives 100. The font size must stay the same as in
    // paintButton, which divides this width up again.
    static float widthFor(const juce::String& label) { return juce::Font(14.0f).getStringWidthFloat(label) + 40.0f + retryIconSize + retryIconGap; }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        auto& laf = getLookAndFeel();
        laf.drawButtonBackground(g, *this, findColour(getToggleState() ? buttonOnColourId : buttonColourId), highlighted, down);
        const juce::Font font(14.0f);
        const auto textWidth = font.getStringWidthFloat(getButtonText());
        // Icon, gap and label are centred as one block. With a button 100 wide and a label of 38
        // the block is 60 wide and starts at 20, the icon ends at 36 and the label begins at 42.
        // In a narrower button the block stops 8 short of the full width and the label is
        // shortened with an ellipsis.
        auto content = getLocalBounds().toFloat().withSizeKeepingCentre(
            juce::jmin(static_cast<float>(getWidth()) - 8.0f, retryIconSize + retryIconGap + textWidth), static_cast<float>(getHeight()));
        const auto iconBox = content.removeFromLeft(retryIconSize).withSizeKeepingCentre(retryIconSize, retryIconSize);
        if (icon != nullptr)
            AssetImage::drawWithin(g, *icon, iconBox);
        content.removeFromLeft(retryIconGap);
        g.setColour(juce::Colours::white);
        g.setFont(font);
        g.drawText(getButtonText(), content, juce::Justification::centredLeft, true);
    }

private:
    std::unique_ptr<juce::Drawable> icon;
};
} // namespace


// The cards (or the rest line), as tall as their texts at the given width.
class ProjectRecoveryDialog::CardList : public juce::Component
{
public:
    explicit CardList(const Options& o) : options(o)
    {
        // The cards are painted in one pass; readers get each as a node of its own.
        if (options.cards.empty())
            texts.push_back(std::make_unique<ui::ReaderTextNode>(options.emptyText, juce::String()));
        for (const auto& card : options.cards)
            texts.push_back(std::make_unique<ui::ReaderTextNode>(card.title, card.body));
        for (auto& text : texts)
            addAndMakeVisible(*text);
    }

    void resized() override
    {
        const auto width = static_cast<float>(getWidth());
        if (options.cards.empty())
        {
            // The constructor makes one node for the rest line when there are no cards, so front
            // has something to return.
            texts.front()->setBounds(getLocalBounds());
            return;
        }
        float y = 0.0f;
        for (std::size_t i = 0; i < options.cards.size(); ++i)
        {
            const auto height = cardHeight(options.cards[i], width);
            texts[i]->setBounds(juce::Rectangle<float>(0.0f, y, width, height).toNearestInt());
            // paint steps y in the same way, which keeps each node over its card: after a card 50
            // high the next starts at 62.
            y += height + recoveryGap;
        }
    }

    // The width less 50: two paddings of 12, the mark's 18 and a gap of 8, so 500 leaves 450.
    // paint comes to the same width by cutting these strips off the card one by one.
    float cardTextWidth(float width) const { return width - 2.0f * recoveryCardPadding - recoveryMarkSize - 8.0f; }

    float cardHeight(const Card& card, float width) const
    {
        const auto textWidth = cardTextWidth(width);
        const auto body = recoveryTextHeight(card.body, recoveryBodyFont(), textWidth);
        // With a title 17 high and a body of 32 this is 24 + 17 + 4 + 32 = 77, and without a body
        // 41.
        return 2.0f * recoveryCardPadding + recoveryTextHeight(card.title, recoveryTitleFont(), textWidth) + (body > 0.0f ? 4.0f + body : 0.0f);
    }

    float heightFor(float width) const
    {
        if (options.cards.empty())
            return recoveryTextHeight(options.emptyText, recoveryBodyFont(), width);
        float total = 0.0f;
        for (const auto& card : options.cards)
            total += cardHeight(card, width) + recoveryGap;
        // The loop adds a gap after the last card too, and this takes it back. An empty list has
        // returned above, so the result cannot go below zero here.
        return total - recoveryGap;
    }

    void paint(juce::Graphics& g) override
    {
        const auto width = static_cast<float>(getWidth());
        if (options.cards.empty())
        {
            recoveryDrawText(g, options.emptyText, recoveryBodyFont(), juce::Colours::white.withAlpha(0.7f), getLocalBounds().toFloat());
            return;
        }
        float y = 0.0f;
        for (const auto& card : options.cards)
        {
            const auto height = cardHeight(card, width);
            auto area = juce::Rectangle<float>(0.0f, y, width, height);
            const auto tint = card.warningTint ? recoveryWarningColour : recoveryInfoColour;
            g.setColour(tint.withAlpha(0.12f));
            g.fillRoundedRectangle(area, 12.0f);
            g.setColour(tint.withAlpha(0.45f));
            // Half a pixel in, so that the stroke of 1 lies wholly inside the card and the
            // component's edge does not clip it.
            g.drawRoundedRectangle(area.reduced(0.5f), 12.0f, 1.0f);
            area.reduce(recoveryCardPadding, recoveryCardPadding);
            // The whole 18 wide column leaves the text area and just its top square is used for
            // the mark. The text therefore does not run under the mark, and cards without one keep
            // the same indent.
            auto markArea = area.removeFromLeft(recoveryMarkSize).removeFromTop(recoveryMarkSize);
            paintMark(g, card.mark, markArea, tint);
            area.removeFromLeft(8.0f);
            const auto titleHeight = recoveryTextHeight(card.title, recoveryTitleFont(), area.getWidth());
            recoveryDrawText(g, card.title, recoveryTitleFont(), juce::Colours::white, area.removeFromTop(titleHeight));
            // With no body the card was measured without this gap. Nothing is left below the title
            // then, and the cut takes nothing.
            area.removeFromTop(4.0f);
            recoveryDrawText(g, card.body, recoveryBodyFont(), juce::Colours::white.withAlpha(0.75f), area);
            y += height + recoveryGap;
        }
    }

private:
    static void paintMark(juce::Graphics& g, CardMark mark, juce::Rectangle<float> box, juce::Colour tint)
    {
        switch (mark)
        {
            case CardMark::none:
                return;
            case CardMark::warning:
                ui::drawKitIcon(g, ui::KitIcon::warningAmber, box, tint);
                return;
            case CardMark::loading:
            {
                juce::Path arc;
                // A still three-quarter circle, clockwise from the top. In a box of 18 the radius
                // is 7.2, and half the stroke brings it to 8.2, inside the 9 available.
                arc.addCentredArc(box.getCentreX(), box.getCentreY(), box.getWidth() * 0.4f, box.getWidth() * 0.4f, 0.0f,
                                  0.0f, juce::MathConstants<float>::pi * 1.5f, true);
                g.setColour(tint);
                g.strokePath(arc, juce::PathStrokeType(2.0f));
                return;
            }
            case CardMark::pending:
            {
                const auto face = box.reduced(box.getWidth() * 0.1f);
                g.setColour(tint);
                g.drawEllipse(face, 1.6f);
                const auto centre = face.getCentre();
                // The clock's hands point up and to the right. On a face 14.4 wide they are about
                // 4 and 3.6 long, so the upright one reads as the minute hand.
                g.drawLine(centre.x, centre.y, centre.x, face.getY() + face.getHeight() * 0.22f, 1.6f);
                g.drawLine(centre.x, centre.y, face.getRight() - face.getWidth() * 0.25f, centre.y, 1.6f);
                return;
            }
        }
    }

    // This is the dialog's own member, so the list must not outlive the dialog. The header
    // declares the viewport, which owns the list, after options, so it is destroyed first.
    const Options& options;
    // In the order of the cards, since resized looks nodes up by card index.
    std::vector<std::unique_ptr<ui::ReaderTextNode>> texts;
};

// The second requirement holds by itself when there is no retry label, so onRetry may then stay
// empty. With a label it must be set, because the button calls it untested.
ProjectRecoveryDialog::ProjectRecoveryDialog(Options o) : options(std::move(o))
{
    // The close button is always shown, the retry button with its label.
    requireServices("The project recovery dialog", {
        { options.onClose != nullptr, "onClose" },
        { ! options.retryLabel.has_value() || options.onRetry != nullptr, "onRetry" },
    });
    // The cross is two strokes: a fill would close each into a triangle.
    auto close = std::make_unique<ui::OnePressButton<juce::ShapeButton>>("close", juce::Colours::transparentBlack,
                                                                         juce::Colours::transparentBlack, juce::Colours::transparentBlack);
    juce::Path cross;
    cross.startNewSubPath(0.0f, 0.0f);
    cross.lineTo(10.0f, 10.0f);
    cross.startNewSubPath(10.0f, 0.0f);
    cross.lineTo(0.0f, 10.0f);
    // The button is not sized from the path. The cross is scaled into the bounds that resized
    // gives, with its proportions kept, so the 10 by 10 units set its form and not its size.
    close->setShape(cross, false, true, false);
    close->setOutline(juce::Colours::white.withAlpha(0.8f), 1.8f);
    close->setTitle(options.closeTitle);
    close->onClick = [this] { options.onClose(); };
    // Readers take the views by their place, top to bottom, then left to
    // right: the heading, its top above the close button's, comes first.
    headingText = std::make_unique<ui::ReaderTextNode>(options.heading, juce::String());
    addAndMakeVisible(*headingText);
    closeButton = std::move(close);
    addAndMakeVisible(*closeButton);

    // Without a label retryButton stays null, and the height and the layout test that pointer to
    // leave the row out.
    if (options.retryLabel.has_value())
    {
        retryButton = std::make_unique<RetryButton>(*options.retryLabel);
        retryButton->setTitle(*options.retryLabel);
        retryButton->onClick = [this] { options.onRetry(); };
        addAndMakeVisible(*retryButton);
    }

    auto list = std::make_unique<CardList>(options);
    // The viewport takes ownership below, and this plain pointer is kept for measuring and sizing
    // the list. It holds as long as the viewport keeps this view.
    cardList = list.get();
    viewport = std::make_unique<juce::Viewport>();
    // No horizontal bar: resized makes the list as wide as the visible area, and longer texts
    // wrap.
    viewport->setScrollBarsShown(true, false);
    viewport->setViewedComponent(list.release(), true);
    addAndMakeVisible(*viewport);
}

ProjectRecoveryDialog::~ProjectRecoveryDialog() = default;

float ProjectRecoveryDialog::getPreferredHeight(float w) const
{
    const auto listHeight = cardList->heightFor(w);
    // For a list 200 high this is 32 + 12 + 200 = 244, or 292 with the retry row of 12 + 36.
    return recoveryHeaderHeight + recoveryGap + listHeight + (retryButton != nullptr ? recoveryGap + recoveryRetryHeight : 0.0f);
}

void ProjectRecoveryDialog::paint(juce::Graphics& g)
{
    auto header = getLocalBounds().toFloat().removeFromTop(recoveryHeaderHeight);
    // The same strip that resized gives to the close button, so a long heading is shortened before
    // it reaches the cross.
    header.removeFromRight(recoveryHeaderHeight);
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawText(options.heading, header, juce::Justification::centredLeft, true);
}

void ProjectRecoveryDialog::resized()
{
    auto area = getLocalBounds().toFloat();
    auto header = area.removeFromTop(recoveryHeaderHeight);
    // A square of 32 less 8 on each side leaves a button of 16 by 16.
    closeButton->setBounds(header.removeFromRight(recoveryHeaderHeight).reduced(8.0f).toNearestInt());
    headingText->setBounds(header.toNearestInt());
    area.removeFromTop(recoveryGap);
    if (retryButton != nullptr)
    {
        // The retry row is taken off the bottom before the viewport gets the rest, so it stays in
        // place while the cards scroll.
        auto row = area.removeFromBottom(recoveryRetryHeight);
        area.removeFromBottom(recoveryGap);
        retryButton->setBounds(row.removeFromRight(juce::jmin(row.getWidth(), RetryButton::widthFor(*options.retryLabel))).toNearestInt());
    }
    viewport->setBounds(area.toNearestInt());
    // Read after the viewport has its bounds, as it depends on them and on the room a scroll bar
    // takes. The list's height follows from this width, since a narrower list wraps into more
    // lines.
    const auto listWidth = viewport->getMaximumVisibleWidth();
    cardList->setSize(listWidth, static_cast<int>(std::ceil(cardList->heightFor(static_cast<float>(listWidth)))));
}

} // namespace tramelo::widgets
