/*
 * Draws the closed field and builds the menu it opens. A tap, a press key and the accessibility
 * press action all end in open(), which hands the texts, the shown index and the accent to
 * openTrameloDropdownMenu. That function puts a DropdownFieldMenu in a scroll view and shows it as
 * a glass dropdown. The index of the chosen row comes back as the dropdown's result and goes on to
 * options.onChosen. The field does not change its own selection on a choice, so the caller has to
 * supply the new value.
 */
#include "app/widgets/tramelo_dropdown_field.h"

#include "app/ui/glass_painter.h"
#include "app/ui/preferred_height.h"
#include "app/ui/route.h"
#include "app/ui/tap.h"
#include "app/ui/vertical_scroll_view.h"
#include "app/ui/tr.h"
#include "app/widgets/dropdown_rows.h"
#include "app/widgets/tramelo_glass_dropdown.h"

namespace tramelo::widgets
{
namespace
{

// All points are fractions of the box: in the menu's 12 x 10 box the stroke runs from (0, 5) down
// to (4.56, 8.5) and up to (12, 1.5).
void drawDropdownCheck(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    juce::Path check;
    check.startNewSubPath(box.getX(), box.getCentreY());
    check.lineTo(box.getX() + box.getWidth() * 0.38f, box.getBottom() - box.getHeight() * 0.15f);
    check.lineTo(box.getRight(), box.getY() + box.getHeight() * 0.15f);
    g.setColour(colour);
    g.strokePath(check, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The menu: one row per option with thin dividers; a tap closes it with the
// row's index. The keys start on the selected row (a long list opens there)
// and the scroll view follows their highlight.
class DropdownFieldMenu final : public juce::Component, public ui::PreferredHeight, public DropdownRows
{
public:
    // Every row; the scroll view around it keeps the card at most 360 high.
    float getPreferredHeight(float) const override
    {
        // Three rows give 105 + 2 dividers + 2 for the border = 109. The max keeps an empty list
        // from counting -1 dividers.
        const auto n = static_cast<float>(texts.size());
        return n * TrameloDropdownFieldView::menuRowHeight + std::max(n - 1.0f, 0.0f) + 2.0f;
    }

    DropdownFieldMenu(std::vector<juce::String> texts, std::size_t selected, juce::Colour accent)
        : texts(std::move(texts)), selected(selected), accent(accent)
    {
        // The parameter hides the member and has already been moved from, so the size must be read
        // through this->. An index past the end, or an empty list, starts no highlight.
        if (selected < this->texts.size())
            startAt(static_cast<int>(selected));
    }

    void paint(juce::Graphics& g) override
    {
        g.setFont(juce::Font(14.0f));
        for (std::size_t i = 0; i < texts.size(); ++i)
        {
            // A working copy: the selected row's is narrowed below, so code that needs the full
            // width asks rowBounds again.
            auto row = rowBounds(i);
            // The selected row is filled with the accent and its text and check
            // stay off-white: accent ink on an accent tint over the light glass
            // card could hardly be read.
            if (i == selected)
            {
                g.setColour(accent);
                g.fillRoundedRectangle(row.reduced(2.0f, 1.0f), 8.0f);
                // Cutting 34 off the right end also shortens the area the text is drawn in, so a
                // long text is cut short before the check.
                drawDropdownCheck(g, row.removeFromRight(34.0f).withSizeKeepingCentre(12.0f, 10.0f), ui::KitColours::offWhite);
            }
            // The selected row's own fill shows the keys' highlight on it.
            if (highlightedRow() == static_cast<int>(i) && i != selected)
            {
                g.setColour(ui::KitColours::offWhiteAt(0.10f));
                g.fillRoundedRectangle(rowBounds(i).reduced(2.0f, 1.0f), 8.0f);
            }
            g.setColour(ui::KitColours::offWhite);
            g.drawText(texts[i], row.reduced(12.0f, 0.0f), juce::Justification::centredLeft, true);
            if (i + 1 < texts.size())
            {
                g.setColour(ui::KitColours::offWhiteAt(0.10f));
                // The divider fills the 1-pixel gap that rowBounds leaves under a row; the last
                // row gets none.
                g.fillRect(juce::Rectangle<float>(12.0f, rowBounds(i).getBottom(), static_cast<float>(getWidth()) - 24.0f, 1.0f));
            }
        }
    }

    void mouseUp(const juce::MouseEvent& event) override
    {
        // The rows do not touch: row 0 covers 1 to 36 and row 1 starts at 37. A release on a
        // divider or on the border matches no row and leaves the menu open.
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (rowBounds(i).contains(event.position))
            {
                chooseRow(static_cast<int>(i));
                return;
            }
    }

private:
    int rowCount() const override { return static_cast<int>(texts.size()); }
    // Taps and keys both choose through here. The row is passed as an int because
    // openTrameloDropdownMenu waits for an int result.
    void chooseRow(int row) override { ui::Route::popFrom(*this, row); }
    // Scrolls only as far as it must to bring the whole highlighted row into view. With a view 360
    // high at position 0, row 10 spans 361 to 396, so the view moves to 36; a row already in full
    // view moves nothing.
    void highlightChanged() override
    {
        repaint();
        auto* view = findParentComponentOfClass<juce::Viewport>();
        const auto row = highlightedRow();
        if (view == nullptr || ! row.has_value())
            return;
        const auto box = rowBounds(static_cast<std::size_t>(*row)).toNearestInt();
        int top = view->getViewPositionY();
        if (box.getY() < top)
            top = box.getY();
        else if (box.getBottom() > top + view->getViewHeight())
            top = box.getBottom() - view->getViewHeight();
        view->setViewPosition(0, top);
    }

    // The one source of row positions for painting, hit tests and scrolling: a 1-pixel border,
    // then a step of 36, so row 2 starts at 73. The height sums and the row centre in
    // openTrameloDropdownMenu repeat this arithmetic and must change with it.
    juce::Rectangle<float> rowBounds(std::size_t i) const
    {
        const auto top = 1.0f + static_cast<float>(i) * (TrameloDropdownFieldView::menuRowHeight + 1.0f);
        return { 0.0f, top, static_cast<float>(getWidth()), TrameloDropdownFieldView::menuRowHeight };
    }

    std::vector<juce::String> texts;
    // Fixed for the menu's life; the keys move the highlight, not this.
    std::size_t selected;
    juce::Colour accent;
};

// Gives readers the field's current choice as a read-only text value. It asks the field on each
// query and keeps no copy, so it must not outlive the field it refers to.
class DropdownFieldAccessibility final : public juce::AccessibilityTextValueInterface
{
public:
    explicit DropdownFieldAccessibility(TrameloDropdownFieldView& field) : field(field) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return field.selectionText(); }
    void setValueAsString(const juce::String&) override {}

private:
    TrameloDropdownFieldView& field;
};

} // namespace

// The label is read from the member, as o has been moved from by then. This relies on options
// being declared before translatedLabel in the class.
TrameloDropdownFieldView::TrameloDropdownFieldView(Options o) : options(std::move(o)), translatedLabel(ui::tr(options.label.c_str()))
{
    // An index past the end is dropped, so shownIndex() falls back to 0: index 5 of 3 options
    // shows the first. After this the index is valid whenever there are options, which
    // selectionText() relies on.
    if (options.selectedIndex.has_value() && *options.selectedIndex >= options.optionTexts.size())
        options.selectedIndex.reset();
    setTitle(translatedLabel);
    // A Tab stop; a click leaves the keys where they were (the editor's shortcuts).
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
}

juce::String TrameloDropdownFieldView::selectionText() const
{
    // shownIndex() is 0 even with no options, so the empty list must be caught before indexing.
    return options.optionTexts.empty() ? juce::String() : options.optionTexts[shownIndex()];
}

// In a 12 x 12 box the stroke goes from (0, 3.6) to (6, 8.4) and back up to (12, 3.6).
void drawTrameloDropdownChevron(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    juce::Path chevron;
    chevron.startNewSubPath(box.getX(), box.getY() + box.getHeight() * 0.3f);
    chevron.lineTo(box.getCentreX(), box.getY() + box.getHeight() * 0.7f);
    chevron.lineTo(box.getRight(), box.getY() + box.getHeight() * 0.3f);
    g.setColour(colour);
    g.strokePath(chevron, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void openTrameloDropdownMenu(juce::Component& anchor, std::vector<juce::String> texts, std::size_t selected, juce::Colour accent,
                             float radius, float minWidth, std::function<void(std::size_t index)> onChosen)
{
    GlassDropdownOptions dropdown;
    // Taken before the texts are moved into the menu, when their count can still be read.
    const auto menuHeight = TrameloDropdownFieldView::preferredMenuHeight(texts.size());
    dropdown.preferredHeight = menuHeight;
    dropdown.radius = radius;
    dropdown.minWidth = minWidth;
    // The middle of the selected row, measured from the top of the full list as rowBounds lays it
    // out: row 10 has its centre at 1 + 360 + 17.5 = 378.5.
    const auto rowCentre = 1.0f + static_cast<float>(selected) * (TrameloDropdownFieldView::menuRowHeight + 1.0f)
                           + TrameloDropdownFieldView::menuRowHeight / 2.0f;
    auto menu = std::make_unique<ui::VerticalScrollView>(std::make_unique<DropdownFieldMenu>(std::move(texts), selected, accent));
    // Puts that centre in the middle of the visible menu: with 20 rows the height is capped at
    // 360, so row 10 starts the view near 198. Row 0 would give 18.5 - 180, which is held at 0.
    menu->startAt(juce::jmax(0, juce::roundToInt(rowCentre - menuHeight / 2.0f)));
    // Turns null when the anchor is deleted, so a choice that arrives later is dropped.
    juce::Component::SafePointer<juce::Component> alive(&anchor);
    showTrameloGlassDropdown<int>(anchor, std::move(menu), dropdown).then([alive, onChosen = std::move(onChosen)](std::optional<int> chosen) {
        // A dismissed menu brings no value. The sign is checked before the cast, since a negative
        // int would become a huge index.
        if (alive != nullptr && chosen.has_value() && *chosen >= 0 && onChosen)
            onChosen(static_cast<std::size_t>(*chosen));
    });
}

void TrameloDropdownFieldView::open()
{
    if (! isInteractive())
        return;
    juce::Component::SafePointer<TrameloDropdownFieldView> alive(this);
    // The menu works on its own copy of the texts, and the field's width is passed as the menu's
    // minimum width.
    openTrameloDropdownMenu(*this, options.optionTexts, shownIndex(), options.accent, options.radius, static_cast<float>(getWidth()),
                            [alive](std::size_t index) {
                                // The callback is looked up in the field when the choice arrives,
                                // not when the menu opens, so the field must still exist at that
                                // point.
                                if (alive != nullptr && alive->options.onChosen)
                                    alive->options.onChosen(index);
                            });
}

void TrameloDropdownFieldView::paint(juce::Graphics& g)
{
    auto box = getLocalBounds().toFloat();
    g.setColour(ui::KitColours::offWhiteAt(0.08f));
    g.fillRoundedRectangle(box, options.radius);
    g.setColour(ui::KitColours::offWhiteAt(0.14f));
    g.drawRoundedRectangle(box.reduced(0.5f), options.radius, 1.0f);

    auto inner = box.reduced(14.0f, 6.0f);
    // With nothing to choose, the label alone takes the whole height and the value and chevron are
    // left out.
    if (options.optionTexts.empty())
    {
        g.setColour(ui::KitColours::offWhiteAt(0.38f));
        g.setFont(juce::Font(14.0f));
        g.drawText(translatedLabel, inner, juce::Justification::centredLeft, true);
        return;
    }
    // A disabled field still shows its value, without the chevron that offers a menu.
    const auto chevron = inner.removeFromRight(12.0f).withSizeKeepingCentre(12.0f, 12.0f);
    // The chevron's strip has been cut off in either case, so the texts keep their width when the
    // field is disabled.
    if (isInteractive())
        drawTrameloDropdownChevron(g, chevron, ui::KitColours::offWhiteAt(0.8f));
    inner.removeFromRight(8.0f);
    // The label takes the upper 42 % and the value what is left: a field 52 high has 40 inside the
    // padding, split into 16.8 and 23.2.
    const auto labelArea = inner.removeFromTop(inner.getHeight() * 0.42f);
    g.setColour(ui::KitColours::offWhiteAt(0.6f));
    g.setFont(juce::Font(11.0f));
    g.drawText(translatedLabel, labelArea, juce::Justification::bottomLeft, true);
    g.setColour(ui::KitColours::offWhite);
    g.setFont(juce::Font(15.0f));
    g.drawText(selectionText(), inner, juce::Justification::centredLeft, true);
}

void TrameloDropdownFieldView::enablementChanged()
{
    // The press action is offered only while the field opens.
    invalidateAccessibilityHandler();
    // The chevron depends on the enabled state as well.
    repaint();
}

void TrameloDropdownFieldView::mouseUp(const juce::MouseEvent& event)
{
    if (ui::isPrimaryTapOn(*this, event))
        open();
}

bool TrameloDropdownFieldView::keyPressed(const juce::KeyPress& key)
{
    // Returning false leaves the key to the parent components, so a field that cannot open does
    // not swallow Return or Space.
    if (! ui::isPressKey(key) || ! isInteractive())
        return false;
    open();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> TrameloDropdownFieldView::createAccessibilityHandler()
{
    // The actions are settled when the handler is made, which is why enablementChanged() throws
    // the handler away to have it built again.
    juce::AccessibilityActions actions;
    if (isInteractive())
        actions.addAction(juce::AccessibilityActionType::press, [this] { open(); });
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::button, std::move(actions),
        juce::AccessibilityHandler::Interfaces { std::make_unique<DropdownFieldAccessibility>(*this) });
}

} // namespace tramelo::widgets
