/*
 * Computes the dock's measurements, looks and tap decisions from plain arguments, without keeping
 * state. The dock and its views pass in current flags and widths and apply the result, so the same
 * input gives the same answer.
 */
#include "app/screens/audio_editor/dock/editor_dock_layout.h"

#include "app/helpers/tablet_daw_panel_layout.h"

#include <algorithm>

namespace tramelo
{

EditorDockRowGeometry editorDockRowGeometry(double maxWidth, double windowWidth, double leftPanelWidth) noexcept
{
    EditorDockRowGeometry g;
    g.narrow = windowWidth < 860.0;
    g.gap = g.narrow ? 8.0 : 10.0;
    const double c = g.narrow ? 10.0 : 16.0;
    const double d = g.narrow ? 4.0 : 6.0;
    g.spacer = c + d;
    g.chatMaxWidth = TabletDawPanelLayout::bottomTabletChatMaxWidthForScreen(windowWidth);
    // Keeps the minimum from exceeding the maximum when the screen allows less than 150.
    g.chatMinWidth = std::min(g.chatMaxWidth, 150.0);
    const double fixedRight = 4.0 * g.gap + EditorDockRowGeometry::rightButtonsWidth + c + d;
    // The smaller of the panel's room and what the right group leaves: at window width 1000, a row
    // of 500 and a panel of 300 give min(272, 500 - 254 - 24) = 222.
    g.leftBoxWidth = std::min(std::max(0.0, leftPanelWidth - 28.0), std::max(0.0, maxWidth - fixedRight - 24.0));
    return g;
}

EditorUndoRedoState editorUndoRedoState(bool canUndo, bool canRedo, bool pendingTempoChange, bool canReadHistory,
                                        bool historySheetsAvailable) noexcept
{
    EditorUndoRedoState s;
    s.undo.enabled = canUndo || pendingTempoChange;
    s.redo.enabled = canRedo && ! pendingTempoChange;
    const bool history = canReadHistory && historySheetsAvailable;
    // A disabled segment offers no history, whatever the rights.
    s.undo.offersHistory = s.undo.enabled && history;
    s.redo.offersHistory = s.redo.enabled && history;
    return s;
}

EditorGroupingBadgeLook editorGroupingBadgeLook(bool groupingActive, std::int64_t rowCount, bool animationsDisabled) noexcept
{
    EditorGroupingBadgeLook look;
    look.visible = groupingActive && rowCount > 0;
    look.opacity = look.visible ? 1.0f : 0.0f;
    // Without animations the badge only fades (at once); it never shrinks.
    look.scale = look.visible || animationsDisabled ? 1.0f : 0.72f;
    return look;
}

// The order is the priority: one tap undoes one layer, so with chat and panel both open the first
// tap collapses only the chat.
EditorAddButtonStep editorAddButtonStep(bool mayMutate, bool chatExpanded, bool sampleBrowserVisible, bool panelOpen) noexcept
{
    if (! mayMutate)
        return EditorAddButtonStep::nothing;
    if (chatExpanded)
        return EditorAddButtonStep::collapseChat;
    if (sampleBrowserVisible)
        return EditorAddButtonStep::closeSampleBrowser;
    if (panelOpen)
        return EditorAddButtonStep::closePanel;
    return EditorAddButtonStep::openPanel;
}

// True only when the tap would open the panel.
bool editorAddButtonTapValue(bool chatExpanded, bool sampleBrowserVisible, bool panelOpen) noexcept
{
    if (panelOpen || chatExpanded)
        return false;
    return ! sampleBrowserVisible;
}

double editorAddIconTurns(bool chatExpanded, bool panelOpen) noexcept { return chatExpanded || panelOpen ? 0.125 : 0.0; }

} // namespace tramelo
