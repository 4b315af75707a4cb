#pragma once

// The commands the row headers, the mixer and the add panel give the rows:
// structure edits (add, insert, duplicate, move, delete, icon, group name),
// the pick of rows for a new group, the one open row panel, and the mix
// commits of a fader or pan gesture. Each structure edit is one undo step and
// runs its row work on the rows' structure queue; inside the queue only row
// bodies run, never a queued entry point (one would wait on itself). Message
// thread only.

#include "app/core/json_text.h"
#include "app/models/automation_point.h"
#include "app/models/track_group.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "app/screens/audio_editor/producer_manual_edit.h"
#include "app/screens/audio_editor/rows/row_snapshots.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo
{

class EditorChrome;
class EditorClips;
class EditorRowTable;
class EditorRows;
class EditorUndoHistory;
struct EditorFxPanelRegistrations;
struct EditorStateFields;
struct ProjectModel;

class EditorRowCommands
{
public:
    // The open session the commands read and change; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorRowTable& rowTable;
        EditorUndoHistory& undo;
        EditorRows& rows;
        EditorClips& clips;
        EditorChrome& chrome;
        // The views of the rows' effects: a copy's are told of its restored chain.
        const EditorFxPanelRegistrations& fxPanels;
        // The editor's lifetime: work left waiting after it ends as Cancelled.
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        std::function<bool()> canMutateProject;
        // Runs the change and rebuilds; neither happens once the editor is not shown.
        std::function<void(std::function<void()> update)> refreshAudioEditorView;
        RecordProducerManualEdit recordProducerManualEdit;
    };

    EditorRowCommands(Session session, Services services);

    EditorRowCommands(const EditorRowCommands&) = delete;
    EditorRowCommands& operator=(const EditorRowCommands&) = delete;

    using Alive = async::CancellationToken;

    // ---- Row structure, each one undo step ("Add row", "Duplicate rows", ...)
    // A new last row, which becomes the selected row.
    async::Task<> addRow();
    // A row for a capture's result, not an undo step: a new last row, or one
    // below afterRow when that is a valid index, named (in the engine and the
    // editor) the trimmed name, "Capture" when blank, and selected. Its
    // index; -1 when no row was added.
    async::Task<std::int64_t> createCaptureTargetRow(std::string name, std::optional<std::int64_t> afterRow = {});
    async::Task<> insertRowAbove(std::int64_t index);
    async::Task<> insertRowBelow(std::int64_t index);
    // Copies of the rows with their clips, chains and mix, as one block below
    // the lowest of them; a copy belongs to no group.
    async::Task<> duplicateRows(std::vector<std::int64_t> indices);
    // A group's lead row carries its whole group; a target inside another
    // group's block lands at the block's edge.
    async::Task<> moveRow(std::int64_t from, std::int64_t to);
    // The rows moved by the distance, or nothing when one would leave the list.
    async::Task<> moveRows(std::vector<std::int64_t> indices, std::int64_t distance);
    // One row records its own step; several one "Delete <n> rows".
    async::Task<> deleteRows(std::vector<std::int64_t> indices);
    async::Task<> setRowIcon(std::int64_t index, std::int64_t iconId);
    async::Task<> renameRowGroup(std::string groupId, std::string name);
    // "<name> Copy", else the first free "<name> Copy <n>" from 2; a blank name counts as "Track".
    std::string duplicateRowName(std::string_view name) const;

    // ---- Picking the rows of a new group (no undo)
    void enterRowGroupingSelectionMode();
    void exitRowGroupingSelectionMode();
    void cancelRowGroupingSelection();
    void toggleRowGroupingSelection(std::int64_t index);
    // Sorted row indices.
    std::vector<std::int64_t> validRowGroupingSelection() const;
    std::vector<std::int64_t> rowsForSelectedClipGrouping() const;
    std::vector<std::int64_t> rowsForActiveGroupingAction() const;
    // Keeps the selected row's panel open (else the first open one) and closes the others.
    void enforceSingleEditorExpandedRow();

    // ---- Mix commits. Gain is on the 0..3 scale (2 is 0 dB), pan 0..1. A
    // group's lead row stands for the group's bus. `playedGroup`, when
    // given, is the group whose bus the gesture played (empty: the row's
    // own value); should the row lead another by the commit, nothing is
    // recorded and what was played gets its start back.
    async::Task<> setRowGainLive(std::int64_t index, double gain);
    async::Task<> setRowPanLive(std::int64_t index, double pan);
    // The row's own gain (as the engine takes it) or pan, played live.
    // During a row change it is held and sent to the row, by its id, once
    // the change has ended.
    async::Task<> sendRowMixLive(std::int64_t index, double value, bool pan);
    async::Task<> commitRowGainFromUi(std::int64_t index, double oldGain, double newGain,
                                      std::string source = "row_gain",
                                      std::optional<std::string> playedGroup = std::nullopt);
    async::Task<> commitRowPanFromUi(std::int64_t index, double oldPan, double newPan,
                                     std::string source = "row_pan",
                                     std::optional<std::string> playedGroup = std::nullopt);
    // A finished edit of the row's volume lane: one undo step that puts the
    // points in the row's lane and pushes the row's curves to the engine.
    async::Task<> commitRowVolumeAutomation(std::int64_t index, const AutomationPoints& oldPoints,
                                            const AutomationPoints& newPoints);
    // The group's value in the editor (and on its lead row's fader); the engine is not told.
    void applyTrackGroupGainState(std::string_view groupId, double gain);
    void applyTrackGroupPanState(std::string_view groupId, double pan);
    // The groups as the local listener hears and folds them.
    std::vector<TrackGroup> listeningTrackGroups() const;
    // The selected row's M and S keys; on a group's lead row they toggle the
    // whole group, as the lead's header does.
    async::Task<> toggleSelectedRowMuteFromShortcut();
    async::Task<> toggleSelectedRowSoloFromShortcut();
    std::string mixerDisplayNameForRow(std::int64_t index) const;

private:
    async::Task<> toggleSelectedRowFlagFromShortcut(bool solo);
    bool allowProjectMutation() const { return services.canMutateProject(); }
    void applyTrackGroupMixValue(std::string_view groupId, double value, bool pan);
    void writeTrackGroupMixValue(std::string_view groupId, double value, bool pan);
    // The row (or, for a lead row, its group's bus) and the engine get this
    // value back, whether or not the project may change.
    async::Task<> putRowMixBack(std::int64_t index, double value, bool pan);
    async::Task<> setRowMixLive(std::int64_t index, double value, bool pan);
    // The same for a named target: the group's bus (one that went takes
    // nothing), or the row's own value when `groupId` is empty.
    async::Task<> putMixBackOn(std::int64_t index, std::string groupId, double value, bool pan);
    async::Task<> commitRowMixValue(std::int64_t index, double oldValue, double newValue, bool pan,
                                    std::string source, std::optional<std::string> playedGroup, Alive alive);
    // Once the capture running from outside ends: where the row at `index` is
    // then, -1 when it was deleted. Its caller resumes a turn later and looks
    // again, as another capture may have begun.
    async::Task<std::int64_t> rowIndexAfterCaptures(std::int64_t index, Alive alive);
    // The same once `changing`, the row changes under way, has ended.
    async::Task<std::int64_t> rowIndexAfterRowChanges(std::int64_t index, async::Task<> changing, Alive alive);
    async::Task<> sendHeldLiveMix(RowRef row, bool pan, async::Task<> changing, Alive alive);
    async::Task<> commitRowVolumeAutomationBody(std::int64_t index, AutomationPoints oldPoints, AutomationPoints newPoints,
                                                Alive alive);
    // Producer capture of manual edits comes with its own change; until then
    // an edit is not recorded.
    void recordProducerManualEdit(const std::string& control, Json fields) const;

    async::Task<> addRowBody(Alive alive);
    async::Task<std::int64_t> createCaptureTargetRowBody(std::string name, std::optional<std::int64_t> afterRow,
                                                         Alive alive);
    async::Task<bool> moveRowBody(std::int64_t from, std::int64_t to, Alive alive);
    async::Task<bool> moveRowsBody(std::vector<std::int64_t> indices, std::int64_t distance, Alive alive);
    async::Task<> deleteRowsBody(std::vector<std::int64_t> indices, Alive alive);
    async::Task<> deleteEachRow(std::vector<RowRef> rows, Alive alive);
    async::Task<bool> setRowIconBody(std::int64_t index, std::int64_t iconId, Alive alive);
    async::Task<bool> renameRowGroupBody(std::string groupId, std::string name);

    using Snapshots = std::vector<std::shared_ptr<const DeletedRowSnapshot>>;
    // The ids a duplication's copies got the first time, by their source's id:
    // a redo asks for them again, so the steps recorded after it find the copies.
    struct DuplicateIds
    {
        std::map<std::int64_t, std::int64_t> rows;
        std::map<std::string, std::string> clips;
        // The sources' live chains by source row id, read once.
        std::map<std::int64_t, EffectChain> chains;
        bool chainsRead = false;
        // The source clips' values when the copy was asked for, by source
        // object: a later step may change a source in place, or a deletion's
        // undo may bring it back as another object, and a redo copies these.
        std::map<const AudioTrack*, AudioTrack> clipSources;
    };
    async::Task<std::vector<std::int64_t>> createDuplicatedRows(Snapshots snapshots, std::int64_t anchorRowId,
                                                                std::shared_ptr<DuplicateIds> ids, Alive alive);
    // The clip copies of one duplication, told together once its rows are made.
    struct ClipCopyTally
    {
        std::size_t total = 0;
        std::size_t notAdded = 0;
    };
    // The new row's index, or -1. The new row's id goes into `made` as soon
    // as the engine answers, so that a failure later can remove it.
    async::Task<std::int64_t> insertDuplicatedRow(std::shared_ptr<const DeletedRowSnapshot> snapshot,
                                                  std::int64_t position, std::vector<std::int64_t>& made,
                                                  std::shared_ptr<DuplicateIds> ids, ClipCopyTally& tally, Alive alive);
    async::Task<> duplicateRowClips(std::int64_t index, std::vector<EditorClip> clips, std::shared_ptr<DuplicateIds> ids,
                                    ClipCopyTally& tally, Alive alive);
    // The rows it could not remove (a monitored input, the engine refused).
    async::Task<std::vector<std::int64_t>> removeDuplicatedRows(std::vector<std::int64_t> rowIds, Alive alive);

    ProjectModel& openProject;
    EditorStateFields& stateFields;
    EditorRowTable& rowTable;
    EditorUndoHistory& undoHistory;
    EditorRows& editorRows;
    EditorClips& editorClips;
    EditorChrome& editorChrome;
    const EditorFxPanelRegistrations& fxPanels;
    async::CancellationToken lifetime;
    Services services;
    // Live row values held during a row change, the latest by row id and
    // pan (else gain).
    std::map<std::pair<std::int64_t, bool>, double> heldLiveMix;
};

} // namespace tramelo
