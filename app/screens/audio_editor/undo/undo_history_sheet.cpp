/*
 * Builds the bottom sheet that lists undo or redo steps and reports which one was tapped. The
 * constructor turns the row data into views with thin dividers between them, nests that list in a
 * scroll view below a title, and wraps the column in the popup surface. Heights flow upward: the
 * list sums its rows, the column adds the title, and the sheet caps the result. A tap flows back
 * the other way, from a row's callback to onChoose with the row's position, while a tap beside the
 * panel pops the route.
 */
#include "app/screens/audio_editor/undo/undo_history_sheet.h"

#include "app/ui/kit_text.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/route.h"
#include "app/ui/tap.h"
#include "app/ui/vertical_scroll_view.h"
#include "app/widgets/editor_popup_ui.h"

#include <algorithm>

namespace tramelo
{
namespace
{

// Shared by the rows and the title so that their texts start at the same inset.
constexpr float undoHistorySidePadding = 18.0f;

// One step: its name on one line (cut with an ellipsis), the subtitle below.
class UndoHistoryRowView final : public juce::Component
{
public:
    UndoHistoryRowView(UndoHistorySheet::Row r, std::function<void()> tap) : row(std::move(r)), onTap(std::move(tap))
    {
        // Painted text is invisible to screen readers, so both strings are also set as the
        // component's title and description.
        setTitle(row.description);
        setDescription(row.subtitle);
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }

    void paint(juce::Graphics& g) override
    {
        if (isMouseOverOrDragging())
            g.fillAll(juce::Colours::white.withAlpha(0.06f));
        auto area = getLocalBounds().toFloat().reduced(undoHistorySidePadding, 8.0f);
        g.setColour(juce::Colour(0xFFF4F4F4));
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        // In a 56 high row, 40 remain after the insets: the name gets 22 (55 %) and the subtitle
        // the 18 left in the area.
        g.drawText(row.description, area.removeFromTop(area.getHeight() * 0.55f), juce::Justification::bottomLeft, true);
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.6f));
        g.setFont(juce::Font(12.0f));
        g.drawText(row.subtitle, area, juce::Justification::topLeft, true);
    }

    // paint() reads the hover state, so entering and leaving must both repaint or the tint would
    // go stale.
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }
    void mouseUp(const juce::MouseEvent& e) override
    {
        if (! ui::isPrimaryTapOn(*this, e))
            return;
        // The sheet may go with the tap.
        auto tap = onTap;
        // Runs the local copy, because destroying this row would also destroy the member function
        // object while it is still executing. Touch no member after this call.
        tap();
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return ui::pressAccessibilityHandler(*this, [this] {
            auto tap = onTap;
            tap();
        });
    }

private:
    UndoHistorySheet::Row row;
    std::function<void()> onTap;
};

class UndoHistoryDivider final : public juce::Component
{
public:
    // A click on the line falls through to the list behind it and chooses no step.
    UndoHistoryDivider() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white.withAlpha(0.1f)); }
};

// The rows and their dividers, as tall as they need.
class UndoHistoryList final : public juce::Component, public ui::PreferredHeight
{
public:
    // Takes ownership, since addAndMakeVisible() alone does not. The order of the calls is the
    // order from top to bottom.
    void add(std::unique_ptr<juce::Component> child)
    {
        addAndMakeVisible(*child);
        children.push_back(std::move(child));
    }

    // Rows have a fixed height, so the width does not matter. Three rows and two dividers give 3 *
    // 56 + 2 = 170.
    float getPreferredHeight(float) const override
    {
        float height = 0.0f;
        for (const auto& child : children)
            height += dynamic_cast<UndoHistoryDivider*>(child.get()) != nullptr ? 1.0f : static_cast<float>(UndoHistorySheet::rowHeight);
        return height;
    }

    void resized() override
    {
        int y = 0;
        for (const auto& child : children)
        {
            // Must use the same heights as getPreferredHeight(), or the last row would be cut off
            // or leave a gap.
            const int h = dynamic_cast<UndoHistoryDivider*>(child.get()) != nullptr ? 1 : UndoHistorySheet::rowHeight;
            child->setBounds(0, y, getWidth(), h);
            y += h;
        }
    }

private:
    std::vector<std::unique_ptr<juce::Component>> children;
};

// The title above the scrolling list.
class UndoHistoryColumn final : public juce::Component, public ui::PreferredHeight
{
public:
    UndoHistoryColumn(const juce::String& title, std::unique_ptr<UndoHistoryList> list)
        : heading(title, headingStyle()), scroll(std::move(list))
    {
        heading.setComponentID("undo_history_title");
        addAndMakeVisible(heading);
        addAndMakeVisible(scroll);
    }

    float getPreferredHeight(float width) const override
    {
        return static_cast<float>(UndoHistorySheet::titleHeight) + scroll.getPreferredHeight(width);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        // Of the 52 title height, 16 go above and below, which leaves 20 for one line of size 16
        // text; a long title shrinks instead of wrapping.
        heading.setBounds(area.removeFromTop(UndoHistorySheet::titleHeight).reduced(static_cast<int>(undoHistorySidePadding), 16));
        scroll.setBounds(area);
    }

private:
    static ui::KitText::Style headingStyle()
    {
        ui::KitText::Style style;
        style.size = 16.0f;
        style.semibold = true;
        style.singleLineShrinkToFit = true;
        return style;
    }

    ui::KitText heading;
    ui::VerticalScrollView scroll;
};

} // namespace

// onChoose must hold a callable, as the rows call it unchecked. Their callbacks capture this,
// which holds because the sheet owns the panel that owns the rows.
UndoHistorySheet::UndoHistorySheet(juce::String title, std::vector<Row> rows, std::function<void(std::size_t)> choose)
    : onChoose(std::move(choose)), rowCount(rows.size())
{
    setComponentID("undo_history_sheet");
    auto list = std::make_unique<UndoHistoryList>();
    for (std::size_t position = 0; position < rows.size(); ++position)
    {
        if (position > 0)
            list->add(std::make_unique<UndoHistoryDivider>());
        // Moves the strings out of the element but leaves the vector's size alone, so the loop's
        // bound still holds.
        auto row = std::make_unique<UndoHistoryRowView>(std::move(rows[position]), [this, position] { onChoose(position); });
        row->setComponentID("undo_history_row_" + juce::String(static_cast<int>(position)));
        // Noted before the list takes ownership; the pointer stays valid as long as the panel
        // lives.
        rowViews.push_back(row.get());
        list->add(std::move(row));
    }
    panel = std::make_unique<widgets::EditorPopupSurface>(std::make_unique<UndoHistoryColumn>(title, std::move(list)),
                                                          ui::EdgeInsets::only(0.0f, 0.0f, 0.0f, 8.0f), 24.0f);
    addAndMakeVisible(*panel);
}

UndoHistorySheet::~UndoHistorySheet() = default;

juce::Component* UndoHistorySheet::rowView(std::size_t position) const
{
    return position < rowViews.size() ? rowViews[position] : nullptr;
}

int UndoHistorySheet::panelHeight() const
{
    const float width = static_cast<float>(std::min(maxWidth, std::max(0, getWidth())));
    // Before the first layout the width is 0, so the panel is measured at its full 420 instead.
    return std::min(maxHeight, juce::roundToInt(ui::preferredHeightOf(*panel, width > 0.0f ? width : static_cast<float>(maxWidth))));
}

float UndoHistorySheet::getPreferredHeight(float width) const
{
    const float panelWidth = std::min(static_cast<float>(maxWidth), width);
    // The gap is added after the cap: a long history asks for 360 + 12 = 372.
    return std::min(static_cast<float>(maxHeight), ui::preferredHeightOf(*panel, panelWidth)) + static_cast<float>(bottomGap);
}

juce::Rectangle<int> UndoHistorySheet::panelBounds() const
{
    const int width = std::min(maxWidth, getWidth());
    const int height = std::min(panelHeight(), std::max(0, getHeight() - bottomGap));
    // In an area of 600 by 300 a long list gets width 420 at x 90, and height min(360, 288) = 288
    // at y 0.
    return { (getWidth() - width) / 2, getHeight() - bottomGap - height, width, height };
}

void UndoHistorySheet::resized() { panel->setBounds(panelBounds()); }

// Presses on the panel go to its own components. A press that starts beside the panel but is
// released over it keeps the sheet open.
void UndoHistorySheet::mouseUp(const juce::MouseEvent& e)
{
    // Beside the panel is outside the sheet.
    if (! panel->getBounds().contains(e.getPosition()))
        ui::Route::popFrom(*this);
}

} // namespace tramelo
