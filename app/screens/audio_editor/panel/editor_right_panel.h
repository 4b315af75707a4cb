#pragma once

// The right DAW panel's state and operations: which tab it shows, whether it
// is collapsed, its width, the edge handle's gesture, the mixer cards'
// expansion and the handlers of the mixer's and the master rack's sliders.
// The views (right_daw_panel.h) read it and call it; every change here runs
// as a state update followed by the editor's refresh. Message thread only.

#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"
#include "app/screens/audio_editor/producer_manual_edit.h"
#include "embedding/async/cancellation_source.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class AudioCanvasTimelineController;
class EditorChrome;
class EditorMeters;
class EditorRowCommands;
class EditorRows;
class EditorUndoManager;
struct EditorFxPanelRegistrations;
struct ProjectModel;

// What the panel's body shows, in the order the first matching rule decides.
enum class RightPanelBody
{
    comments,
    containedExport,
    masterRack,
    inspector,
    rowEffects,
    mixer,
};

// The mix values a row's card shows: the group's when the row leads one.
struct RightPanelRowMix
{
    std::string name;
    double gain = 2.0;
    double pan = 0.5;
    std::string groupId; // of the group the row leads, empty when none
    std::uint32_t colour = 0xFF1194FF;
    std::int64_t rowId = -1;
};

class EditorRightPanel
{
public:
    static constexpr std::size_t maxMixerCards = 6;
    // The tabs of the selector's segments, in order.
    static constexpr std::array<const char*, 3> selectorTabs { "inspector", "fx", "mixer" };
    static constexpr std::uint32_t defaultAccent = 0xFF1194FF;

    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorChrome& chrome;
        EditorMeters& meters;
        EditorUndoManager& undoManager;
        EditorRows& rows;
        EditorRowCommands& rowCommands;
        // The row effects page's registrations, dropped when its page closes.
        EditorFxPanelRegistrations& fxPanels;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> isMounted;
        // A state update, then the editor's rebuild.
        std::function<void(std::function<void()> update)> refresh;
        std::function<bool()> allowProjectMutation;
        // (control id, surface)
        std::function<void(const std::string&, const std::string&)> trackUiClick;
        RecordProducerManualEdit recordProducerManualEdit;
        // The timeline's controller while a timeline is shown, else none.
        std::function<AudioCanvasTimelineController*()> timeline;
    };

    // The clip inspector is the "inspector" tab's view of one clip.
    EditorRightPanel(Session session, Services services, std::unique_ptr<EditorClipInspector> clipInspector);
    ~EditorRightPanel();

    EditorClipInspector& clipInspector() noexcept { return *inspector; }

    EditorRightPanel(const EditorRightPanel&) = delete;
    EditorRightPanel& operator=(const EditorRightPanel&) = delete;

    // ---- Frame, tabs and width
    bool collapsed() const noexcept;
    const std::string& tab() const noexcept;
    bool masterShown() const;
    // W: the preferred width (326 without one, bounded to 248..920) within the
    // space the left panel and the timeline leave at that window width.
    double expandedRightPanelWidthFor(double layoutWidth) const;
    // The selector's selected segment: none while collapsed or on a tab without one.
    std::optional<int> selectorIndex() const;
    // A segment's tap: the selected one collapses, another opens its tab.
    void selectorTapped(int index);
    void selectTabletRightPanelTab(const std::string& tab);
    // Collapsed, the master rack hidden and any edge-handle gesture ended,
    // in one update: a pointer still on the handle must not reopen it.
    void collapseRightPanel();
    // The master rack in the panel on the "fx" tab.
    void showMasterInRightPanel();
    // The master tile's toggle: the "fx" tab with the rack shown or hidden.
    void setMasterShownFromFooter(bool shown);
    RightPanelBody body() const;
    // A "ui_click" of one of the panel's controls.
    void reportUiClick(const std::string& controlId, const std::string& surface) const;
    // "master" while the rack is shown, else "<tab>_<export stage>".
    std::string bodyKey() const;

    // ---- Edge handle (global positions)
    void handlePointerDown(EditorPointerPosition position);
    void handlePointerMove(EditorPointerPosition position, double layoutWidth);
    void handlePointerUp();
    void handlePointerCancel();
    void resizeTabletRightPanelBy(double dx, double layoutWidth);

    // ---- The "FX" tab's row effects page. The focus is kept by row id, so
    // it stays with its row when rows move.
    struct RowEffectFocus
    {
        std::int64_t row = 0;
        std::int64_t index = 0;
        bool operator==(const RowEffectFocus&) const = default;
    };
    // The focused effect's row index and live index; none without focus or when its row is gone.
    std::optional<RowEffectFocus> focusedRowEffect() const;
    // What the page shows: none without rows, else the selected row (clamped)
    // with its focused effect's index, none when the focus is on another row.
    struct RowEffectsPageTarget
    {
        std::int64_t row = 0;
        std::optional<std::int64_t> index;
        bool operator==(const RowEffectsPageTarget&) const = default;
    };
    std::optional<RowEffectsPageTarget> rowEffectsPageTarget() const;
    // An effect opened from the timeline: shown on the "fx" tab, or, when it is shown already, closed with the panel.
    void openRowEffect(std::int64_t row, std::int64_t index);
    // The page of (row, index) closed: the focus and the page's registrations
    // go in one update, unless the focus has moved on meanwhile.
    void rowEffectPageClosed(std::int64_t row, std::int64_t index);
    // A chain edit removed the effect at the index of the row: the focus
    // follows it (cleared when it was the focused one, one down when before it).
    void syncTabletRowFxSelectionAfterRemove(std::int64_t row, std::int64_t removedIndex);
    // The row's chain was cleared: its focus goes.
    void clearTabletRowFxSelectionForRow(std::int64_t row);
    // A chain step (its undo and redo too) changed the row's chain: the focus
    // follows its effect to where it stands now, and goes with it.
    void followFocusedRowEffect(std::int64_t row);

    // ---- Mixer cards and the inspector
    std::size_t mixerCardCount() const;
    RightPanelRowMix rowMix(std::int64_t index) const;
    // The selected row clamped to the rows; none without rows.
    std::optional<std::int64_t> inspectorRow() const;
    bool rowPanelExpanded(std::int64_t index) const;
    // wasExpanded: the card's state when it was built.
    void toggleRowPanel(std::int64_t index, bool wasExpanded);
    // A tap on the card's meter expands a collapsed card only.
    void rowPanelMeterTapped(std::int64_t index, bool wasExpanded);
    void showInspectorRow();
    void collapseTimelineRows();

    // A slider's gesture: start with the old value, every change, the end.
    // groupId is the group the row led when the card was built; rowId the
    // row it showed (none: the row at index now), whose row a press holds.
    void rowGainChangeStart(std::int64_t index, double value, std::optional<std::int64_t> rowId = std::nullopt);
    void rowGainChanged(std::int64_t index, const std::string& groupId, double value);
    void rowGainChangeEnd(std::int64_t index, const std::string& groupId, double value);
    void rowPanChangeStart(std::int64_t index, double value, std::optional<std::int64_t> rowId = std::nullopt);
    void rowPanChanged(std::int64_t index, const std::string& groupId, double value);
    void rowPanChangeEnd(std::int64_t index, const std::string& groupId, double value);

    // ---- Master rack
    void masterGainChangeStart(double value);
    void masterGainChanged(double value);
    void masterGainChangeEnd(double value);
    void masterPanChangeStart(double value);
    void masterPanChanged(double value);
    void masterPanChangeEnd(double value);

    // Ends every fader gesture of the mixer and the master rack still under
    // way at the value it plays, as its release would; the rest of that
    // press (its moves, its release) then changes nothing.
    void endMixGesturesUnderWay();
    // The same for the faders of a body that is rebuilt or taken down while
    // they are held: their slider goes, and with it the release.
    void endMixGesturesOfGoneSliders();

private:
    void resetHandlePointerState();
    // Collapsed, the master rack hidden and the handle's gesture ended; inside a refresh.
    void markCollapsed();
    void clearRowEffectFocus();
    // readAt: the focus when the chain's instances were asked for.
    async::Task<> followFocusedRowEffectBody(std::int64_t rowId, RowEffectFocus readAt, async::CancellationToken alive);
    void collapseRightPanelFromHandle();
    void rowMixChanged(std::int64_t index, const std::string& groupId, double value, bool pan);
    void rowMixChangeEnd(std::int64_t index, const std::string& groupId, double value, bool pan);
    void commitRowMix(std::int64_t index, const std::string& groupId, double start, double value, bool pan);
    void endHeldRowMixGesture(std::int64_t sliderIndex, bool pan);
    // Where the row a held fader's gesture began on is now (-1: it went);
    // a fader with no gesture recorded names its own index.
    std::int64_t heldMixRowIndex(std::int64_t sliderIndex, bool pan) const;
    void rememberRowMixStart(std::int64_t index, double value, bool pan, std::optional<std::int64_t> rowId);
    void masterChanged(double value, bool pan);
    void setMasterLive(double value, bool pan);
    void masterChangeEnd(double value, bool pan);
    AudioCanvasTimelineController* timeline() const;
    EditorRightPanelFields& own() noexcept { return session.fields.rightPanel; }
    const EditorRightPanelFields& own() const noexcept { return session.fields.rightPanel; }

    Session session;
    Services services;
    std::unique_ptr<EditorClipInspector> inspector;
    async::CancellationSource lifetime;
};

} // namespace tramelo
