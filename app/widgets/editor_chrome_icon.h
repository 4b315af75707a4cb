#pragma once

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// Outline glyphs of the editor chrome's menus, help and capture deck, drawn
// as paths on the outline icon set's 24-unit grid.
enum class EditorChromeIcon
{
    piano,
    folderOutlined,
    folderSpecialOutlined,
    folderOpen,
    musicNote,
    hourglass,
    fiberRecord,
    stop,
    search,
    clear,
    helpOutline,
    dragIndicator,
    openInFull,
    closeFullscreen,
    unfoldLess,
    waves,
    share,
    magicWand,
    merge,
    snowflake,
    // Help glyphs.
    bulletDot,
    offlinePin,
    tune,
    graphicEq,
    callSplit,
    speed,
    touch,
    selectAll,
    pinch,
    newFolder,
    playCircle,
    pointingHand,
    deleteOutline,
    questionMark,
    cut,
    school,
    block,
    infoOutline,
    close,
    // Parameter page controls.
    minus,
    plus,
    check,
    dropDown,
    back,
    restart,
    // Shaper previews.
    timeline,
    showChart
};

void drawEditorChromeIcon(juce::Graphics& g, EditorChromeIcon icon, juce::Rectangle<float> box, juce::Colour colour);

// One glyph, centred at its size, in a colour the owner can change.
class EditorChromeIconView : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
{
public:
    EditorChromeIconView(EditorChromeIcon icon, float size, juce::Colour colour);

    void setColour(juce::Colour c);
    void setIcon(EditorChromeIcon i);
    juce::Colour getColour() const noexcept { return colour; }
    EditorChromeIcon getIcon() const noexcept { return icon; }
    float getPreferredWidth() const override { return size; }
    float getPreferredHeight(float) const override { return size; }
    void paint(juce::Graphics& g) override;

private:
    EditorChromeIcon icon;
    float size;
    juce::Colour colour;
};

} // namespace tramelo::widgets
