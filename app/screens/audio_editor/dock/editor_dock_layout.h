#pragma once

// The bottom dock's rules as pure functions of the window and the editor's
// flags: the row's gaps and boxes, the undo/redo pill's gestures, the
// grouping badge and what a tap on the add button does.

#include <cstdint>

namespace tramelo
{

struct EditorDockRowGeometry
{
    bool narrow = false;
    double gap = 10.0;
    // Between the left group's box and the right group.
    double spacer = 22.0;
    double chatMaxWidth = 150.0;
    double chatMinWidth = 150.0;
    // The box the undo/redo and transport pills are scaled down into.
    double leftBoxWidth = 0.0;

    static constexpr double undoRedoPillWidth = 96.0;
    static constexpr double transportPillWidth = 148.0;
    static constexpr double buttonSize = 48.0;
    // The round buttons and the gaps of the right group, without the chat slot.
    static constexpr double rightButtonsWidth = 192.0;
    double leftGroupWidth() const noexcept { return undoRedoPillWidth + gap + transportPillWidth; }
};

// For the row's maximum width, the window's width and the left panel's width there.
EditorDockRowGeometry editorDockRowGeometry(double maxWidth, double windowWidth, double leftPanelWidth) noexcept;

// What the undo/redo pill's two segments answer to.
struct EditorUndoRedoSegmentState
{
    bool enabled = false;
    // Long press and secondary tap open the history.
    bool offersHistory = false;
    bool operator==(const EditorUndoRedoSegmentState&) const = default;
};

struct EditorUndoRedoState
{
    EditorUndoRedoSegmentState undo, redo;
};

// An undo first commits a pending tempo change, so that change makes undo
// possible and redo not.
EditorUndoRedoState editorUndoRedoState(bool canUndo, bool canRedo, bool pendingTempoChange, bool canReadHistory,
                                        bool historySheetsAvailable) noexcept;

struct EditorGroupingBadgeLook
{
    bool visible = false;
    float opacity = 0.0f;
    float scale = 0.72f;
    bool operator==(const EditorGroupingBadgeLook&) const = default;
};

EditorGroupingBadgeLook editorGroupingBadgeLook(bool groupingActive, std::int64_t rowCount, bool animationsDisabled) noexcept;

enum class EditorAddButtonStep
{
    nothing,            // the project may not be changed
    collapseChat,
    closeSampleBrowser, // and the add panel
    closePanel,
    openPanel,
};

EditorAddButtonStep editorAddButtonStep(bool mayMutate, bool chatExpanded, bool sampleBrowserVisible, bool panelOpen) noexcept;
// The "toggle" value reported for the tap.
bool editorAddButtonTapValue(bool chatExpanded, bool sampleBrowserVisible, bool panelOpen) noexcept;

// The add icon turns an eighth (a plus into a cross) while the chat or the panel is open.
double editorAddIconTurns(bool chatExpanded, bool panelOpen) noexcept;

// Press and release of the outside-row tap may be at most this far apart.
inline constexpr double editorOutsideRowTapSlop = 18.0;

} // namespace tramelo
