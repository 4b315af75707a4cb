#pragma once

// The undo or redo history sheet: the editor's panel glass, at most 420 wide
// and 360 high, centred at the bottom of the sheet's area, with the title
// and a scrolling list of the steps, newest first, separated by thin
// dividers. It shows the rows it was made with; a tap on a row reports its
// position, a tap beside the panel closes the sheet's route.

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace tramelo
{

class UndoHistorySheet : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr int maxWidth = 420;
    static constexpr int maxHeight = 360;
    static constexpr int rowHeight = 56;
    static constexpr int titleHeight = 52;
    static constexpr int bottomGap = 12;

    struct Row
    {
        juce::String description;
        juce::String subtitle;
    };

    UndoHistorySheet(juce::String title, std::vector<Row> rows, std::function<void(std::size_t position)> onChoose);
    ~UndoHistorySheet() override;

    // The row views, for tests and accessibility: "undo_history_row_<position>".
    juce::Component* rowView(std::size_t position) const;
    juce::Rectangle<int> panelBounds() const;

    float getPreferredHeight(float width) const override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    int panelHeight() const;

    std::function<void(std::size_t)> onChoose;
    std::size_t rowCount = 0;
    std::unique_ptr<juce::Component> panel;
    std::vector<juce::Component*> rowViews;
};

} // namespace tramelo
