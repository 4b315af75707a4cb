/*
 * Measures, places and paints the editor's help blocks, the dialog that stacks them and a small
 * help popover. A block reports its height for a given width, and its container uses that to place
 * it; the block's own layout then repeats the same sums, so a number changed in one place must
 * change in the other or text gets cut off or gaps appear. The dialog keeps its header and button
 * at full height and lets the blocks between them scroll. The popover also manages the keyboard:
 * it takes the focus once shown, closes on Escape and hands the focus back when destroyed.
 */
#include "app/widgets/editor_help_ui.h"

#include "app/ui/kit_icon.h"
#include "app/ui/tr.h"
#include "app/ui/vertical_scroll_view.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/tramelo_feedback_surface.h"
#include "embedding/async/frame_scheduler.h"

#include <cmath>

namespace tramelo::widgets
{

ui::KitText::Style EditorHelpStyle::bodyText()
{
    ui::KitText::Style s;
    s.size = 13.0f;
    s.colour = body;
    s.lineHeight = 1.4f;
    return s;
}

// Starts from the body text, so a change to its size or line height reaches headings too; only
// weight and colour differ.
ui::KitText::Style EditorHelpStyle::headingText()
{
    auto s = bodyText();
    s.semibold = true;
    s.colour = heading;
    return s;
}

namespace
{
// Shared by the dialog's card and the popover's card, which keeps the two looking alike.
ui::GlassStyle helpCardGlass()
{
    return ui::GlassStyle::editor(juce::Colours::white.withAlpha(0.30f), 24.0f);
}

// A heading to accessibility: its text, in the heading role.
class HeadingHandler : public juce::AccessibilityHandler
{
public:
    // The text is stored in the value interface, which the handler owns. It is fixed when the
    // handler is created, so a later change of the component's text is not picked up by this
    // handler.
    HeadingHandler(juce::Component& c, juce::String text)
        : AccessibilityHandler(c, juce::AccessibilityRole::staticText, {}, { std::make_unique<Value>(std::move(text)) })
    {
    }

private:
    class Value : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit Value(juce::String t) : text(std::move(t)) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return text; }
        // The interface requires a setter; it does nothing because the value is read-only.
        void setValueAsString(const juce::String&) override {}

    private:
        juce::String text;
    };
};
} // namespace

// The badge is decoration next to a text that carries the meaning, so it takes no clicks and is
// hidden from screen readers.
EditorHelpIcon::EditorHelpIcon(EditorChromeIcon i) : icon(i)
{
    setInterceptsMouseClicks(false, false);
    setAccessible(false);
}

void EditorHelpIcon::paint(juce::Graphics& g)
{
    // Drawn as a centred square of fixed size, so bounds of another shape move the badge but don't
    // stretch it.
    const auto b = getLocalBounds().toFloat().withSizeKeepingCentre(size, size);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillRoundedRectangle(b, 9.0f);
    drawEditorChromeIcon(g, icon, b.withSizeKeepingCentre(17.0f, 17.0f), EditorHelpStyle::body);
}

EditorHelpParagraph::EditorHelpParagraph(const juce::String& t) : text(t, EditorHelpStyle::bodyText()) { addAndMakeVisible(text); }

// Readers meet the text itself; the block around it is no unnamed node of its own.
std::unique_ptr<juce::AccessibilityHandler> EditorHelpParagraph::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}

// The 12 is the space below the paragraph. It belongs to the block's height because the column
// stacks blocks with no gap of its own: a text 36 high makes a block of 48. The width is held at 0
// or more for views narrower than the indent.
float EditorHelpParagraph::getPreferredHeight(float width) const
{
    return text.getPreferredHeight(juce::jmax(0.0f, width - EditorHelpStyle::textIndent)) + 12.0f;
}

void EditorHelpParagraph::resized()
{
    // The same width as in getPreferredHeight, so the text wraps into the same number of lines as
    // were measured.
    const auto w = juce::jmax(0.0f, static_cast<float>(getWidth()) - EditorHelpStyle::textIndent);
    text.setBounds(juce::Rectangle<float>(EditorHelpStyle::textIndent, 0.0f, w, text.getPreferredHeight(w)).toNearestInt());
}

EditorHelpSection::EditorHelpSection(const juce::String& t) : text(t, EditorHelpStyle::headingText())
{
    // The section speaks for its text through its own handler; leaving the text accessible as well
    // would have it read twice.
    text.setAccessible(false);
    addAndMakeVisible(text);
    setTitle(t);
}

float EditorHelpSection::getPreferredHeight(float width) const
{
    // Leaves 8 below instead of a paragraph's 12, so a heading sits closer to what it introduces.
    return text.getPreferredHeight(juce::jmax(0.0f, width - EditorHelpStyle::textIndent)) + 8.0f;
}

void EditorHelpSection::resized()
{
    const auto w = juce::jmax(0.0f, static_cast<float>(getWidth()) - EditorHelpStyle::textIndent);
    text.setBounds(juce::Rectangle<float>(EditorHelpStyle::textIndent, 0.0f, w, text.getPreferredHeight(w)).toNearestInt());
}

std::unique_ptr<juce::AccessibilityHandler> EditorHelpSection::createAccessibilityHandler()
{
    return std::make_unique<HeadingHandler>(*this, text.getText());
}

// A dot is drawn at 5 px and other icons at 16. The same choice is repeated in the height and
// layout code below, which must agree with it.
EditorHelpBullet::EditorHelpBullet(const juce::String& t, EditorChromeIcon icon)
    : glyph(icon, icon == EditorChromeIcon::bulletDot ? 5.0f : 16.0f, EditorHelpStyle::body), text(t, EditorHelpStyle::bodyText())
{
    glyph.setAccessible(false);
    addAndMakeVisible(glyph);
    addAndMakeVisible(text);
}

std::unique_ptr<juce::AccessibilityHandler> EditorHelpBullet::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}

float EditorHelpBullet::getPreferredHeight(float width) const
{
    // The glyph's top offset plus its size: 12 for a dot, 19 for another icon. The taller of glyph
    // and text decides, plus 10 below. If one line of text measures 18.2, an icon bullet is 19 +
    // 10 = 29 high and a dot bullet 18.2 + 10 = 28.2.
    const auto glyphHeight = glyph.getIcon() == EditorChromeIcon::bulletDot ? 7.0f + 5.0f : 3.0f + 16.0f;
    return juce::jmax(glyphHeight, text.getPreferredHeight(juce::jmax(0.0f, width - 40.0f))) + 10.0f;
}

void EditorHelpBullet::resized()
{
    const bool dot = glyph.getIcon() == EditorChromeIcon::bulletDot;
    const auto size = dot ? 5.0f : 16.0f;
    // Glyphs are centred in a column 28 wide, so a dot starts at 11.5 and an icon at 6, and both
    // kinds line up on one axis. Text starts at 40, which leaves 12 after the column.
    glyph.setBounds(juce::Rectangle<float>((28.0f - size) * 0.5f, dot ? 7.0f : 3.0f, size, size).toNearestInt());
    const auto w = juce::jmax(0.0f, static_cast<float>(getWidth()) - 40.0f);
    text.setBounds(juce::Rectangle<float>(40.0f, 0.0f, w, text.getPreferredHeight(w)).toNearestInt());
}

EditorHelpTip::EditorHelpTip(EditorChromeIcon icon, const juce::String& t, const juce::String& d, bool divider)
    : badge(icon), title(t, EditorHelpStyle::headingText()), description(d, EditorHelpStyle::bodyText()), showDivider(divider)
{
    addAndMakeVisible(badge);
    addAndMakeVisible(title);
    addAndMakeVisible(description);
    // A reader meets the tip as one row: its title, then its description.
    title.setAccessible(false);
    description.setAccessible(false);
    // The two texts were hidden from readers above, so the row carries them as its own title and
    // description, which the plain handler below reports.
    setTitle(t);
    setDescription(d);
}

std::unique_ptr<juce::AccessibilityHandler> EditorHelpTip::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::staticText);
}

// What is left beside the badge and its gap of 12, never below 0. Measuring and layout both go
// through here, so the wrapping agrees.
float EditorHelpTip::textWidth(float width) const noexcept { return juce::jmax(0.0f, width - EditorHelpIcon::size - 12.0f); }

float EditorHelpTip::getPreferredHeight(float width) const
{
    const auto w = textWidth(width);
    const auto column = title.getPreferredHeight(w) + 4.0f + description.getPreferredHeight(w);
    // The taller of the badge and the text column counts, with 12 above and below and one more
    // pixel for a divider. A text column of 60 that outgrows the badge gives 12 + 60 + 12 + 1 =
    // 85.
    return 12.0f + juce::jmax(EditorHelpIcon::size, column) + 12.0f + (showDivider ? 1.0f : 0.0f);
}

void EditorHelpTip::resized()
{
    const auto w = textWidth(static_cast<float>(getWidth()));
    // Pinned to the top rather than centred, so the badge stays beside the title when the
    // description runs over several lines.
    badge.setBounds(0, 12, static_cast<int>(EditorHelpIcon::size), static_cast<int>(EditorHelpIcon::size));
    const auto x = EditorHelpIcon::size + 12.0f;
    const auto th = title.getPreferredHeight(w);
    title.setBounds(juce::Rectangle<float>(x, 12.0f, w, th).toNearestInt());
    description.setBounds(juce::Rectangle<float>(x, 12.0f + th + 4.0f, w, description.getPreferredHeight(w)).toNearestInt());
}

void EditorHelpTip::paint(juce::Graphics& g)
{
    if (! showDivider)
        return;
    // 0.75 thick within its 1 px row, from the text's indent.
    g.setColour(juce::Colours::white.withAlpha(0.16f));
    // Uses the bottom pixel row that getPreferredHeight added for the divider, so the line doesn't
    // touch the text's lower margin.
    g.fillRect(juce::Rectangle<float>(EditorHelpStyle::textIndent, static_cast<float>(getHeight()) - 1.0f,
                                      juce::jmax(0.0f, static_cast<float>(getWidth()) - EditorHelpStyle::textIndent), 0.75f));
}

// ---------------------------------------------------------------- dialog

namespace
{
// The least space kept between the card and the edges of the dialog view, on each side.
constexpr float helpDialogMarginX = 20.0f, helpDialogMarginY = 24.0f;
const ui::EdgeInsets helpHeaderInsets { 20.0f, 18.0f, 20.0f, 12.0f };
const ui::EdgeInsets helpFooterInsets { 20.0f, 14.0f, 20.0f, 18.0f };
} // namespace

// The text takes its whole style when constructed, so the style is built in place by a lambda that
// is called at once.
EditorHelpDialog::Header::Header(EditorChromeIcon icon, const juce::String& t) : badge(icon), title(t, [] {
    ui::KitText::Style s;
    s.size = 16.0f;
    s.semibold = true;
    s.colour = EditorHelpStyle::heading;
    s.lineHeight = 1.25f;
    return s;
}())
{
    addAndMakeVisible(badge);
    addAndMakeVisible(title);
    // Announced once, as a heading.
    title.setAccessible(false);
    setTitle(t);
}

std::unique_ptr<juce::AccessibilityHandler> EditorHelpDialog::Header::createAccessibilityHandler()
{
    return std::make_unique<HeadingHandler>(*this, getTitle());
}

float EditorHelpDialog::Header::heightFor(float width) const
{
    // The insets, the badge and the gap of 12 are taken off the width, which is the same width
    // resized() arrives at from the deflated bounds.
    const auto w = juce::jmax(0.0f, width - helpHeaderInsets.horizontal() - EditorHelpIcon::size - 12.0f);
    return helpHeaderInsets.vertical() + juce::jmax(EditorHelpIcon::size, title.getPreferredHeight(w));
}

void EditorHelpDialog::Header::resized()
{
    const auto inner = helpHeaderInsets.deflate(getLocalBounds().toFloat());
    badge.setBounds(juce::Rectangle<float>(inner.getX(), inner.getCentreY() - EditorHelpIcon::size * 0.5f, EditorHelpIcon::size, EditorHelpIcon::size)
                        .toNearestInt());
    const auto x = inner.getX() + EditorHelpIcon::size + 12.0f;
    const auto w = juce::jmax(0.0f, inner.getRight() - x);
    const auto h = title.getPreferredHeight(w);
    // Title and badge are both centred on the header's middle, so a one-line title lines up with
    // the badge and a longer one grows evenly up and down.
    title.setBounds(juce::Rectangle<float>(x, inner.getCentreY() - h * 0.5f, w, h).toNearestInt());
}

// The blocks in a column across the full width, 20 in from each side.
class EditorHelpDialog::Body : public juce::Component
{
public:
    // Only a column: readers meet the blocks in it.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override { return createIgnoredAccessibilityHandler(*this); }

    // Sums the blocks at the column's width less 20 on each side; without blocks it is 0.
    float heightFor(float width) const
    {
        float h = 0.0f;
        for (auto* c : getChildren())
            h += ui::preferredHeightOf(*c, juce::jmax(0.0f, width - 40.0f));
        return h;
    }

    void resized() override
    {
        const auto w = juce::jmax(0.0f, static_cast<float>(getWidth()) - 40.0f);
        // The running position stays fractional and is rounded only when a block is placed, so
        // rounding doesn't add up. Two blocks of 30.4 put the third at 60.8, which becomes 61;
        // adding rounded heights would give 60.
        float y = 0.0f;
        for (auto* c : getChildren())
        {
            const auto h = ui::preferredHeightOf(*c, w);
            c->setBounds(juce::Rectangle<float>(20.0f, y, w, h).toNearestInt());
            y += h;
        }
    }
};

EditorHelpDialog::EditorHelpDialog(Options o) : titleText(o.title), header(o.icon, o.title), maxWidth(o.maxWidth)
{
    body = std::make_unique<Body>();
    for (auto& child : o.children)
    {
        // A plain pointer kept for access only. The blocks themselves move to ownedBlocks after
        // the loop, which leaves these pointers valid.
        blocks.push_back(child.get());
        body->addAndMakeVisible(*child);
    }
    ownedBlocks = std::move(o.children);
    // The false tells the viewport not to delete the body, which the dialog owns.
    viewport.setViewedComponent(body.get(), false);
    // Shows no scroll bars but still allows vertical scrolling without one; horizontal scrolling
    // stays off.
    viewport.setScrollBarsShown(false, false, true, false);
    EditorPopupButton::Options b;
    b.onPressed = o.onClose;
    b.primary = o.primaryButton;
    b.padding = ui::EdgeInsets::symmetric(12.0f, 10.0f);
    button = std::make_unique<EditorPopupButton>(o.buttonLabel, b);

    // The card holds a plain column laid out by this view.
    column = std::make_unique<juce::Component>();
    column->addAndMakeVisible(header);
    column->addAndMakeVisible(viewport);
    column->addAndMakeVisible(*button);
    // The children have to be added before this line, since the column pointer is empty once
    // moved. The column doesn't own them: header, viewport and button belong to the dialog.
    card = std::make_unique<TrameloFeedbackSurface>(std::move(column), ui::EdgeInsets {}, helpCardGlass());
    addAndMakeVisible(*card);
}

// Defined here because destroying the body needs its complete type.
EditorHelpDialog::~EditorHelpDialog() = default;

float EditorHelpDialog::bodyHeight(float width) const { return body->heightFor(width); }

float EditorHelpDialog::getPreferredHeight(float width) const
{
    // The card's width inside the margins: a view 500 wide leaves 460 and is capped by a maximum
    // of 420, while one 360 wide gives 320.
    const auto w = juce::jmin(maxWidth, juce::jmax(0.0f, width - 2.0f * helpDialogMarginX));
    return 2.0f * helpDialogMarginY + header.heightFor(w) + bodyHeight(w) + helpFooterInsets.vertical() + button->getPreferredHeight(w);
}

juce::Rectangle<int> EditorHelpDialog::cardBounds() const noexcept
{
    const auto area = getLocalBounds().toFloat().reduced(helpDialogMarginX, helpDialogMarginY);
    const auto w = juce::jmin(maxWidth, area.getWidth());
    const auto natural = header.heightFor(w) + bodyHeight(w) + helpFooterInsets.vertical() + button->getPreferredHeight(w);
    // The card takes its natural height until the view runs out. With 700 needed in a view 600
    // high, 552 remain between the margins and the blocks scroll.
    const auto h = juce::jmin(natural, area.getHeight());
    return area.withSizeKeepingCentre(w, juce::jmax(0.0f, h)).toNearestInt();
}

void EditorHelpDialog::resized()
{
    const auto cardBox = cardBounds();
    card->setBounds(cardBox);
    // Taken from the rounded card, so the parts are measured at the width they really get.
    // Positions from here on are relative to the card's column, not to this view.
    const auto w = static_cast<float>(cardBox.getWidth());
    const auto hh = header.heightFor(w);
    const auto buttonHeight = button->getPreferredHeight(w);
    const auto footer = helpFooterInsets.vertical() + buttonHeight;
    // Header and button keep their height; the blocks take what is left and scroll.
    const auto bodyRoom = juce::jmax(0.0f, static_cast<float>(cardBox.getHeight()) - hh - footer);
    header.setBounds(juce::Rectangle<float>(0.0f, 0.0f, w, hh).toNearestInt());
    viewport.setBounds(juce::Rectangle<float>(0.0f, hh, w, bodyRoom).toNearestInt());
    // At least as tall as the viewport and taller when the blocks need it: 500 of blocks in a room
    // of 300 leaves 200 to scroll. Placing the body at 0, 0 also returns the view to the top on a
    // new layout.
    body->setBounds(0, 0, juce::roundToInt(w), juce::roundToInt(juce::jmax(bodyRoom, bodyHeight(w))));
    // A long translated label can't push the button past the footer's insets; otherwise it keeps
    // its preferred width, aligned right.
    const auto bw = juce::jmin(w - helpFooterInsets.horizontal(), button->getPreferredWidth());
    button->setBounds(juce::Rectangle<float>(w - helpFooterInsets.right - bw, hh + bodyRoom + helpFooterInsets.top, bw, buttonHeight).toNearestInt());
}

// ---------------------------------------------------------------- popover

namespace
{
// The popover's title, announced as a heading as a dialog's is.
class EditorHelpPopoverTitle final : public ui::KitText
{
public:
    using KitText::KitText;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<HeadingHandler>(*this, getText());
    }
};
} // namespace

// The popover's content: a row with badge, title and close button, and the text below it in a
// scroll view.
class EditorHelpPopover::Card : public juce::Component, public ui::PreferredHeight
{
public:
    Card(const juce::String& t, const juce::String& b, EditorPopupButton& close)
        : badge(EditorChromeIcon::infoOutline), title(t, EditorHelpStyle::headingText()),
          body(std::make_unique<ui::KitText>(b, EditorHelpStyle::bodyText())), closeButton(close)
    {
        // The scroll view owns the text; this pointer is kept because the card's height depends on
        // the text's own height, not the scroll view's.
        bodyText = dynamic_cast<ui::KitText*>(&body.getContent());
        title.setTitle(t);
        addAndMakeVisible(badge);
        addAndMakeVisible(title);
        addAndMakeVisible(closeButton);
        addAndMakeVisible(body);
    }

    float getPreferredHeight(float width) const override
    {
        const auto inner = juce::jmax(0.0f, width - 28.0f);
        // Top margin, title row, gap, text and bottom margin. The fixed parts come to 76, so a
        // text 54 high asks for 130.
        return 10.0f + 44.0f + 8.0f + bodyText->getPreferredHeight(juce::jmax(0.0f, inner - 40.0f)) + 14.0f;
    }

    void resized() override
    {
        auto inner = getLocalBounds().toFloat().withTrimmedLeft(14.0f).withTrimmedTop(10.0f).withTrimmedRight(14.0f).withTrimmedBottom(14.0f);
        auto row = inner.removeFromTop(44.0f);
        // The badge is cut from the left and the close button from the right before the title is
        // placed, so a long title gets only the space between them.
        badge.setBounds(row.removeFromLeft(EditorHelpIcon::size).withSizeKeepingCentre(EditorHelpIcon::size, EditorHelpIcon::size).toNearestInt());
        row.removeFromLeft(12.0f);
        closeButton.setBounds(row.removeFromRight(44.0f).toNearestInt());
        title.setBounds(row.withSizeKeepingCentre(row.getWidth(), juce::jmin(row.getHeight(), title.getPreferredHeight(row.getWidth()))).toNearestInt());
        inner.removeFromTop(8.0f);
        // Takes the rest of the card, so a card lower than its preferred height shortens this view
        // and the text scrolls.
        body.setBounds(inner.withTrimmedLeft(EditorHelpStyle::textIndent).toNearestInt());
    }

private:
    EditorHelpIcon badge;
    EditorHelpPopoverTitle title;
    ui::VerticalScrollView body;
    ui::KitText* bodyText = nullptr;
    // Owned by the popover, which creates it before the card.
    EditorPopupButton& closeButton;
};

EditorHelpPopover::EditorHelpPopover(const juce::String& title, const juce::String& body, const juce::String& closeLabel, std::function<void()> fn)
    : onClose(std::move(fn))
{
    // The callback is required: the button and Escape both call it without checking.
    jassert(onClose != nullptr);
    // Remembered before the popover takes the focus, so the destructor can give it back.
    previousFocus = juce::Component::getCurrentlyFocusedComponent();
    EditorPopupButton::Options o;
    // The host removes the popover from inside onClose: it runs from a copy.
    o.onPressed = [this] {
        auto close = onClose;
        close();
    };
    o.width = 44.0f;
    o.height = 44.0f;
    // Must exist before the card below, which takes a reference to it.
    closeButton = std::make_unique<EditorPopupButton>(std::make_unique<ui::KitIconView>(ui::KitIcon::close, 16.0f, EditorChromeColours::offWhite), o);
    // The button shows only an icon, so its title is what gives it a name for screen readers.
    closeButton->setTitle(closeLabel);
    closeButton->setTooltip({});
    auto card = std::make_unique<TrameloFeedbackSurface>(std::make_unique<Card>(title, body, *closeButton), ui::EdgeInsets {}, helpCardGlass());
    reveal = std::make_unique<EditorPopupReveal>(std::move(card));

    focusNode.setTitle(ui::tr("Editor help"));
    focusNode.setWantsKeyboardFocus(true);
    // Clicks that miss the children fall through to what lies behind. The popover itself is set
    // the same way at the end, because both views cover the whole area.
    focusNode.setInterceptsMouseClicks(false, true);
    focusNode.addAndMakeVisible(*reveal);
    focusNode.addKeyListener(&keys);
    // Only the press of Escape closes; other keys and phases return false and stay available to
    // others. The callback runs from a local copy, and nothing may touch the popover after it,
    // since it may be gone by then.
    keys.onKey = [this](const ui::KeyLayer::KeyEvent& e) {
        if (e.phase != ui::KeyLayer::Phase::down || e.keyNumber != juce::KeyPress::escapeKey)
            return false;
        auto close = onClose;
        close();
        return true;
    };
    addAndMakeVisible(focusNode);
    setInterceptsMouseClicks(false, true);
}

// Being added to a visible parent and being made visible can happen in either order, so both
// events lead to the same check.
void EditorHelpPopover::parentHierarchyChanged() { focusAfterFirstFrame(); }

void EditorHelpPopover::visibilityChanged() { focusAfterFirstFrame(); }

void EditorHelpPopover::focusAfterFirstFrame()
{
    if (focusRequested || ! isShowing())
        return;
    // Set once and never cleared, so hiding and showing the popover again doesn't pull the focus
    // back to it.
    focusRequested = true;
    // After the frame, and only if the popover is still there.
    async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<EditorHelpPopover>(this)] {
        if (self != nullptr && self->isShowing())
            self->focusNode.grabKeyboardFocus();
    });
}

EditorHelpPopover::~EditorHelpPopover()
{
    // Asked first, while the children still exist; true also counts focus on a child such as the
    // close button.
    const bool hadFocus = focusNode.hasKeyboardFocus(true);
    // The listener is a member too, so it is detached before the members are destroyed.
    focusNode.removeKeyListener(&keys);
    // Only focus taken away by the popover goes back; focus the user moved elsewhere stays.
    if (hadFocus && previousFocus != nullptr && previousFocus->isShowing())
        previousFocus->grabKeyboardFocus();
}

void EditorHelpPopover::resized()
{
    focusNode.setBounds(getLocalBounds());
    // The reveal is a child of the focus node, which starts at 0, 0 and fills the popover, so the
    // same rectangle fits both.
    reveal->setBounds(getLocalBounds());
}

} // namespace tramelo::widgets
