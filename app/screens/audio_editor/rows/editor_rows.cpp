#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/access/editor_access.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "embedding/async/async_error.h"
#include "embedding/async/waits.h"
#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/l10n/l10n.h"
#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/screens/audio_editor/editor_row_rules.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "tramelo_engine/reply_values.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>
#include <tuple>

namespace tramelo
{

EditorRows::EditorRows(Session session, Services s)
    : openProject(session.project),
      stateFields(session.fields),
      rowTable(session.rowTable),
      editorNotices(session.notices),
      undoHistory(session.undo),
      editorAccess(session.access),
      clipIndex(session.clipIndex),
      waveformDetailProvider(session.waveformDetail),
      lifetime(std::move(session.alive)),
      services(std::move(s))
{
    requireServices("The editor's rows", {
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.nowMicros), "nowMicros" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.updateOverallDurationIfNeeded), "updateOverallDurationIfNeeded" },
        { static_cast<bool>(services.rowAllowsClipKind), "rowAllowsClipKind" },
        { static_cast<bool>(services.readdDeletedRowClip), "readdDeletedRowClip" },
        { static_cast<bool>(services.restoreSavedRowEffects), "restoreSavedRowEffects" },
        { static_cast<bool>(services.restoreLeadRowOwnEffects), "restoreLeadRowOwnEffects" },
        { static_cast<bool>(services.captureRowEffects), "captureRowEffects" },
        { static_cast<bool>(services.captureLeadRowOwnEffects), "captureLeadRowOwnEffects" },
        { static_cast<bool>(services.clipLoopPreviewRunning), "clipLoopPreviewRunning" },
        { static_cast<bool>(services.isSharedEditor), "isSharedEditor" },
        { static_cast<bool>(services.usingCompatibilityAudio), "usingCompatibilityAudio" },
        { static_cast<bool>(services.endLiveGestures), "endLiveGestures" },
        { static_cast<bool>(services.chainWorkSettled), "chainWorkSettled" },
        { static_cast<bool>(services.effectUnavailable), "effectUnavailable" },
    });
}

std::int64_t EditorRows::rowCount() const noexcept
{
    return static_cast<std::int64_t>(openProject.rows.size());
}

bool EditorRows::isValidRowIndex(std::int64_t index) const noexcept
{
    return index >= 0 && index < rowCount();
}

bool EditorRows::listeningMuted(std::size_t index) const
{
    return listeningFlag(index, false);
}

bool EditorRows::listeningSoloed(std::size_t index) const
{
    return listeningFlag(index, true);
}

std::string EditorRows::nextRowName() const
{
    return rowNameAt(openProject.rows.size());
}

std::string EditorRows::rowNameAt(std::size_t position)
{
    return "Track " + std::to_string(position + 1);
}

std::int64_t EditorRows::rowIdAt(std::int64_t index) const noexcept
{
    return isValidRowIndex(index) ? openProject.rows[static_cast<std::size_t>(index)].rowId : -1;
}

EditorRows::RowRef EditorRows::rowRefAt(std::int64_t index) const noexcept
{
    return isValidRowIndex(index) ? RowRef { rowIdAt(index), index } : RowRef {};
}

std::vector<EditorRows::RowRef> EditorRows::rowRefsAt(const std::vector<std::int64_t>& indices) const
{
    std::vector<RowRef> rows;
    for (const auto index : indices)
        rows.push_back(rowRefAt(index));
    return rows;
}

std::int64_t EditorRows::currentIndexOf(RowRef row) const noexcept
{
    if (isValidRowIndex(row.index) && rowIdAt(row.index) == row.rowId)
        return row.index;
    // Rows removed above move it up, also from past the rows' new end. A row
    // without an engine id cannot be told from another such row.
    return row.rowId >= 0 ? rowIndexForId(row.rowId) : -1;
}

EditorRows::ShownRowIds EditorRows::noteRowsShown()
{
    std::vector<std::int64_t> ids;
    ids.reserve(openProject.rows.size());
    for (const auto& row : openProject.rows)
        ids.push_back(row.rowId);
    rowsShown = std::make_shared<const std::vector<std::int64_t>>(std::move(ids));
    return rowsShown;
}

std::optional<std::int64_t> EditorRows::indexNowOfShown(const ShownRowIds& shown, std::int64_t shownIndex) const noexcept
{
    if (shown == nullptr || shownIndex < 0 || static_cast<std::size_t>(shownIndex) >= shown->size())
        return shownIndex;
    const auto now = currentIndexOf(RowRef { (*shown)[static_cast<std::size_t>(shownIndex)], shownIndex });
    return now >= 0 ? std::optional<std::int64_t>(now) : std::nullopt;
}

std::optional<std::int64_t> EditorRows::indexNowOfShown(std::int64_t shownIndex) const noexcept
{
    return indexNowOfShown(rowsShown, shownIndex);
}

EditorRows::RowRef EditorRows::selectedRowRef() const noexcept
{
    return rowRefAt(stateFields.selection.selectedRowIndex);
}

void EditorRows::keepSelectedRow(RowRef selected)
{
    if (const auto index = currentIndexOf(selected); index >= 0)
        stateFields.selection.selectedRowIndex = index;
}

std::vector<std::int64_t> EditorRows::currentIndicesOf(const std::vector<RowRef>& rows) const
{
    std::vector<std::int64_t> indices;
    for (const auto& row : rows)
        if (const auto index = currentIndexOf(row); index >= 0)
            indices.push_back(index);
    return indices;
}

std::int64_t EditorRows::rowIndexForId(std::int64_t rowId) const noexcept
{
    const auto& rows = openProject.rows;
    const auto found = std::find_if(rows.begin(), rows.end(), [rowId](const auto& row) { return row.rowId == rowId; });
    return found == rows.end() ? -1 : static_cast<std::int64_t>(found - rows.begin());
}

std::string EditorRows::rowDisplayName(std::int64_t index) const
{
    if (isValidRowIndex(index))
        if (auto name = trimmed(openProject.rows[static_cast<std::size_t>(index)].name); ! name.empty())
            return name;
    const auto context = editorNotices.l10nContext();
    return L10n::translate(context, "Track") + " " + std::to_string(index + 1);
}

std::optional<std::int64_t> EditorRows::parseRowIndexValue(const Json& value, bool preferOneBased) const
{
    return tramelo::parseRowIndexValue(value, preferOneBased, rowCount());
}

TimelineRow EditorRows::newAudioRow(std::string name, std::int64_t rowId)
{
    TimelineRow row;
    row.name = std::move(name);
    row.rowId = rowId;
    return row.normalizedCopy();
}

std::map<std::int64_t, EditorRows::RowUiStateSnapshot> EditorRows::captureRowUiStateById() const
{
    std::map<std::int64_t, RowUiStateSnapshot> captured;
    const auto& locals = rowTable.localStates();
    for (std::size_t i = 0; i < openProject.rows.size(); ++i)
    {
        RowUiStateSnapshot snapshot;
        snapshot.mix = i < openProject.rowStates.size() ? openProject.rowStates[i] : EditorRowTable::newRowMixState();
        if (! snapshot.mix.selectedAutomationTargetId.has_value())
            snapshot.mix.selectedAutomationTargetId = "volume";
        if (i < locals.size())
            snapshot.local = locals[i];
        const auto key = static_cast<std::int64_t>(i);
        const auto read = [key](const auto& byRow, auto& into) {
            if (const auto found = byRow.find(key); found != byRow.end())
                into = found->second;
        };
        read(rowTable.heldPeakDb, snapshot.heldPeakDb);
        read(rowTable.peakHoldLastUpdate, snapshot.peakHoldLastUpdate);
        read(rowTable.peakHoldFreezeUntil, snapshot.peakHoldFreezeUntil);
        captured.insert_or_assign(openProject.rows[i].rowId, std::move(snapshot));
    }
    return captured;
}

void EditorRows::seedMissingTrackGroupsFromRows(const std::vector<TimelineRow>& rows)
{
    if (! openProject.trackGroups.empty())
        return;
    if (auto derived = deriveTrackGroupsFromRows(rows); ! derived.empty())
        openProject.trackGroups = std::move(derived);
}

std::vector<TimelineRow> EditorRows::sanitizeTrackGroupsForRows(const std::vector<TimelineRow>& rows)
{
    auto reconciled = reconcileTrackGroupsForRows(openProject.trackGroups, rows);
    openProject.trackGroups = std::move(reconciled.groups);
    return std::move(reconciled.rows);
}

void EditorRows::syncTrackGroupColorsFromRows(const std::vector<TimelineRow>& rows)
{
    if (auto recoloured = trackGroupsRecolouredFromRows(openProject.trackGroups, rows))
        openProject.trackGroups = std::move(*recoloured);
}

// Each clip is found under its row id (or, for a clip without a known row
// id, the row that stood at its position). A moved clip is filed again, so
// the per-row index answers for its new row.
void EditorRows::syncAudioTrackRowsToCurrentRows(
    const std::map<std::int64_t, std::int64_t>& previousIndexByRowId)
{
    if (openProject.clips.empty())
        return;
    std::map<std::int64_t, std::int64_t> previousRowIdAt;
    for (const auto& [rowId, index] : previousIndexByRowId)
        previousRowIdAt[index] = rowId;
    std::vector<EditorClip> moved;
    for (const auto& clip : openProject.clips)
    {
        auto rowId = clip->rowId;
        if (previousIndexByRowId.count(rowId) == 0)
            if (const auto found = previousRowIdAt.find(clip->rowIndex); found != previousRowIdAt.end())
                rowId = found->second;
        auto index = rowIndexForId(rowId);
        if (index < 0 && ! openProject.rows.empty())
        {
            index = 0;
            rowId = openProject.rows.front().rowId;
        }
        if (index < 0)
            index = 0;
        if (clip->rowIndex == index && (openProject.rows.empty() || clip->rowId == rowId))
            continue;
        clip->rowIndex = index;
        if (! openProject.rows.empty())
            clip->rowId = rowId;
        moved.push_back(clip);
    }
    if (moved.empty())
        return;
    for (const auto& clip : moved)
        clipIndex.indexClip(clip, false);
    clipIndex.markVisualMutation(true);
}

async::Task<> EditorRows::syncTrackGroupsToEngine()
{
    return syncTrackGroupsImpl(lifetime);
}

async::Task<> EditorRows::syncTrackGroupsImpl([[maybe_unused]] Alive alive)
{
    auto signature = trackGroupEngineSignature(openProject.trackGroups);
    if (signature == lastNativeTrackGroupSignature)
        co_return;
    // Stored before the call: the call reports no result, so a failed one is not retried.
    lastNativeTrackGroupSignature = std::move(signature);
    auto sent = openProject.trackGroups;
    for (auto& group : sent)
        std::tie(group.muted, group.soloed) = trackGroupFlagsHeard(group, std::nullopt, std::nullopt);
    auto sending = TrameloEngine::configureTrackGroups(trackGroupsForEngine(sent));
    co_await sending;
    const auto leadsBefore = std::exchange(lastNativeLeadRowIds, {});
    for (const auto& group : openProject.trackGroups)
        if (! group.rowIds.empty())
            lastNativeLeadRowIds.insert_or_assign(group.rowIds.front(), group.id);
    // A project being opened sets its chains from the file once its rows stand.
    if (! stateFields.startup.isProjectLoading)
        followLeadRowChains(leadsBefore);
}

void EditorRows::dropSavedChainsOfRowsGone(const std::vector<std::int64_t>& idsBefore)
{
    // A later session can give a row the id of one that left (an id only the
    // history still names): it must not start with the chain that one had.
    for (const auto rowId : idsBefore)
        if (rowIndexForId(rowId) < 0)
        {
            openProject.rowEffects.erase(rowId);
            openProject.leadRowOwnEffects.erase(rowId);
        }
}

void EditorRows::followLeadRowChains(const std::map<std::int64_t, std::string>& leadsBefore)
{
    // The engine keeps a row's chain with the row: a new lead plays it as its
    // own and its calls reach the group's chain (the one its former lead's
    // calls reached); a former lead's own chain is again the one its calls reach.
    // A lead whose group changed stopped leading the one and began leading the other.
    auto& called = openProject.rowEffects;
    auto& own = openProject.leadRowOwnEffects;
    const auto ledTheSame = [](const std::map<std::int64_t, std::string>& leads, std::int64_t rowId, const std::string& groupId) {
        const auto found = leads.find(rowId);
        return found != leads.end() && found->second == groupId;
    };
    // The group chains are read before a former lead's calls reach its own chain again.
    std::vector<std::pair<std::int64_t, EffectChain>> newLeads;
    for (const auto& [rowId, groupId] : lastNativeLeadRowIds)
    {
        if (ledTheSame(leadsBefore, rowId, groupId) || rowIndexForId(rowId) < 0)
            continue;
        // A group no former lead is known for was just made, with an empty chain.
        EffectChain groupChain;
        for (const auto& [formerLead, formerGroup] : leadsBefore)
            if (formerGroup == groupId)
                if (const auto found = called.find(formerLead); found != called.end())
                    groupChain = found->second;
        newLeads.emplace_back(rowId, std::move(groupChain));
    }
    for (const auto& [rowId, groupId] : leadsBefore)
    {
        if (ledTheSame(lastNativeLeadRowIds, rowId, groupId) || rowIndexForId(rowId) < 0)
            continue;
        const auto found = own.find(rowId);
        called[rowId] = found != own.end() ? std::move(found->second) : EffectChain {};
        if (found != own.end())
            own.erase(found);
    }
    for (auto& [rowId, groupChain] : newLeads)
    {
        if (auto found = called.find(rowId); found != called.end() && ! found->second.empty())
            own[rowId] = std::exchange(found->second, {});
        else
            own.erase(rowId);
        called[rowId] = std::move(groupChain);
    }
}

async::Task<> EditorRows::applyRowsToEditorState(std::vector<TimelineRow> rows,
                                                              bool refreshAutomationTargets, bool syncClipRows)
{
    return applyRowsImpl(std::move(rows), refreshAutomationTargets, syncClipRows, lifetime);
}

void EditorRows::installRowList(const std::vector<TimelineRow>& rows, bool syncClipRows)
{
    // A row inserted, copied or moved above the selected one pushes it to
    // another index; the selection names the row, not the place.
    const auto selected = selectedRowRef();
    // So do the rows picked for a group; a picked row that goes leaves the picks.
    const auto& grouping = stateFields.selection.rowGroupingSelection;
    const auto picked = rowRefsAt({ grouping.begin(), grouping.end() });
    auto captured = captureRowUiStateById();
    std::map<std::int64_t, std::int64_t> previousIndexByRowId;
    for (std::size_t i = 0; i < openProject.rows.size(); ++i)
        previousIndexByRowId.insert_or_assign(openProject.rows[i].rowId, static_cast<std::int64_t>(i));

    openProject.rows = sanitizeTrackGroupsForRows(rows);
    syncTrackGroupColorsFromRows(openProject.rows);
    rowTable.syncRowLocalStateToRowCount();

    // The master's hold (-1) is not a row's.
    const auto dropRowEntries = [](auto& byRow) { std::erase_if(byRow, [](const auto& e) { return e.first != -1; }); };
    dropRowEntries(rowTable.heldPeakDb);
    dropRowEntries(rowTable.peakHoldLastUpdate);
    dropRowEntries(rowTable.peakHoldFreezeUntil);

    for (std::size_t i = 0; i < openProject.rows.size(); ++i)
    {
        auto& mix = openProject.rowStates[i];
        auto& local = rowTable.localState(i);
        const auto found = captured.find(openProject.rows[i].rowId);
        if (found == captured.end())
        {
            mix = EditorRowTable::newRowMixState();
            local = RowLocalState {};
            continue;
        }
        auto& carried = found->second;
        mix = carried.mix;
        mix.gain = carriedRowGain(mix.gain);
        local = carried.local;
        const auto key = static_cast<std::int64_t>(i);
        if (carried.heldPeakDb.has_value())
            rowTable.heldPeakDb[key] = *carried.heldPeakDb;
        if (carried.peakHoldLastUpdate.has_value())
            rowTable.peakHoldLastUpdate[key] = *carried.peakHoldLastUpdate;
        if (carried.peakHoldFreezeUntil.has_value())
            rowTable.peakHoldFreezeUntil[key] = *carried.peakHoldFreezeUntil;
    }
    std::vector<std::optional<std::size_t>> previousIndexOf(openProject.rows.size());
    for (std::size_t i = 0; i < openProject.rows.size(); ++i)
        if (const auto found = previousIndexByRowId.find(openProject.rows[i].rowId); found != previousIndexByRowId.end())
            previousIndexOf[i] = static_cast<std::size_t>(found->second);
    rowTable.placeMeterFrames(previousIndexOf);

    // A load replaces the rows the editor started with by the project's, whose
    // ids may repeat theirs: the selection stays at its place, as the load sets it.
    if (! stateFields.startup.isProjectLoading)
    {
        keepSelectedRow(selected);
        const auto kept = currentIndicesOf(picked);
        stateFields.selection.rowGroupingSelection = { kept.begin(), kept.end() };
    }
    if (syncClipRows)
        syncAudioTrackRowsToCurrentRows(previousIndexByRowId);
}

async::Task<> EditorRows::applyRowsImpl(std::vector<TimelineRow> rows, bool refreshAutomationTargets,
                                                     bool syncClipRows, Alive alive)
{
    std::vector<std::int64_t> idsBefore;
    for (const auto& row : openProject.rows)
        idsBefore.push_back(row.rowId);
    installRowList(rows, syncClipRows);
    auto sendingGroups = syncTrackGroupsImpl(alive);
    const bool refreshingTargets =
        refreshAutomationTargets && ! stateFields.startup.isProjectLoading && services.refreshAutomationTargetsForAllRows;
    // The clips' rows moved with the list: while the engine is awaited, the
    // view draws them and the rows as its calls name them. After the groups
    // are sent, so that what the view reads comes after them.
    if (! sendingGroups.isDone() || refreshingTargets)
        refreshAudioEditorView();
    // A finished send is not awaited: that would draw the rows a turn after
    // their install, and a row taken from a moved clip in that turn would be
    // found again among the rows the old view drew.
    if (sendingGroups.isDone())
        sendingGroups.outcome().rethrowIfFailed();
    else
        co_await sendingGroups;
    // Only once the groups have taken their chains from a lead that left.
    if (! stateFields.startup.isProjectLoading)
        dropSavedChainsOfRowsGone(idsBefore);

    // Automation target discovery keeps no per-row cache yet, so there is nothing to prune.
    if (refreshingTargets)
    {
        auto refreshing = services.refreshAutomationTargetsForAllRows(false);
        co_await refreshing;
    }
    refreshAudioEditorView();
}

async::Task<> EditorRows::recomputeAudibleState()
{
    return recomputeAudibleImpl(lifetime);
}

async::Task<> EditorRows::recomputeAudibleImpl([[maybe_unused]] Alive alive)
{
    rowTable.syncRowLocalStateToRowCount();
    // A row edit or its undo during a clip preview (a soloed row brought
    // back) would silence the previewed clip's row; the preview's stop
    // recomputes every row, whose sent mutes it forgot.
    if (services.clipLoopPreviewRunning())
        co_return;
    const auto count = openProject.rows.size();
    std::vector<bool> soloed(count);
    for (std::size_t i = 0; i < count; ++i)
        soloed[i] = listeningSoloed(i);
    const bool soloActive = std::find(soloed.begin(), soloed.end(), true) != soloed.end();
    std::vector<std::pair<RowRef, async::Task<bool>>> sends;
    for (std::size_t i = 0; i < count; ++i)
    {
        // A soloed row plays under a solo even when muted; group flags play no part here.
        const bool effectiveMute = soloActive ? ! soloed[i] : listeningMuted(i);
        auto& applied = rowTable.localState(i).muteApplied;
        if (applied == effectiveMute)
            continue;
        applied = effectiveMute;
        const auto index = static_cast<std::int64_t>(i);
        sends.emplace_back(rowRefAt(index), TrameloEngine::muteRowTaken(index, effectiveMute));
    }
    // Found again by the row: rows added or removed meanwhile move its place.
    for (auto& [row, sending] : sends)
        if (! co_await sending)
            if (const auto at = currentIndexOf(row); at >= 0)
                forgetAppliedMute(static_cast<std::size_t>(at));
}

// A mute the engine did not take is sent again by the next recompute.
void EditorRows::forgetAppliedMute(std::size_t index)
{
    if (index < rowTable.localStates().size())
        rowTable.localState(index).muteApplied.reset();
}

async::Task<> EditorRows::silenceNewRowUnderSolo(std::int64_t rowId, bool required,
                                                              [[maybe_unused]] Alive alive)
{
    const auto& states = openProject.rowStates;
    if (std::none_of(states.begin(), states.end(), [](const auto& s) { return s.soloed; }))
        co_return;
    const auto index = rowIndexForId(rowId);
    if (index < 0)
    {
        if (required)
            throw EditorStateError("row_create_result_missing");
        co_return;
    }
    rowTable.localState(static_cast<std::size_t>(index)).muteApplied = true;
    auto muting = TrameloEngine::muteRowTaken(index, true);
    if (! co_await muting)
        forgetAppliedMute(static_cast<std::size_t>(index));
}

// ---- Creation, renaming and reloading -------------------------------------

async::Task<std::optional<std::int64_t>> EditorRows::addRowImpl(std::optional<std::int64_t> preferredRowId)
{
    return runRowStructureOperation<std::optional<std::int64_t>>(
        [this, preferredRowId] { return addRowBody(preferredRowId, lifetime); });
}

async::Task<std::optional<std::int64_t>> EditorRows::addRowBody(std::optional<std::int64_t> preferredRowId, Alive alive)
{
    if (! allowProjectMutation())
        co_return std::nullopt;
    const auto name = nextRowName();
    std::vector<TimelineRow> preparedRows;
    for (const auto& row : openProject.rows)
        preparedRows.push_back(cloneTimelineRow(row));
    std::vector<TrackGroup> preparedGroups;
    for (const auto& group : openProject.trackGroups)
        preparedGroups.push_back(cloneTrackGroup(group));

    EditorRowCreationSteps steps;
    steps.createEngineRow = [name, preferredRowId] { return TrameloEngine::addRow(name, 0, preferredRowId); };
    steps.applyEditorRow = [this, preparedRows, name, alive](std::int64_t rowId) {
        return applyAddedRow(preparedRows, name, rowId, alive);
    };
    steps.restoreEditorRows = [this, preparedRows, preparedGroups, alive] {
        return restoreRowsBeforeAdd(preparedRows, preparedGroups, alive);
    };
    steps.reconcileFromEngine = [this, alive] { return reconcileRowsFromEngine(alive); };
    steps.removeEngineRow = [](std::int64_t rowId) { return TrameloEngine::removeRow(rowId); };
    auto creating = createEditorRowAtomically(std::move(steps), alive);
    const auto rowId = co_await creating;
    if (rowId < 0)
        co_return std::nullopt;
    co_return rowId;
}

async::Task<> EditorRows::applyAddedRow(std::vector<TimelineRow> preparedRows, std::string name,
                                                     std::int64_t newRowId, Alive alive)
{
    std::set<std::int64_t> preparedIds;
    for (const auto& row : preparedRows)
        preparedIds.insert(row.rowId);
    if (preparedIds.count(newRowId) != 0)
        throw EditorStateError("row_create_identity_collision");
    auto rows = preparedRows;
    rows.push_back(newAudioRow(std::move(name), newRowId));
    auto applying = applyRowsImpl(std::move(rows), false, false, alive);
    co_await applying;
    std::vector<std::int64_t> added;
    for (const auto& row : openProject.rows)
        if (preparedIds.count(row.rowId) == 0)
            added.push_back(row.rowId);
    if (added != std::vector<std::int64_t> { newRowId })
        throw EditorStateError("row_create_result_invalid");
    auto silencing = silenceNewRowUnderSolo(newRowId, true, alive);
    co_await silencing;
}

async::Task<> EditorRows::restoreRowsBeforeAdd(std::vector<TimelineRow> preparedRows,
                                                            std::vector<TrackGroup> preparedGroups, Alive alive)
{
    openProject.trackGroups = std::move(preparedGroups);
    auto applying = applyRowsImpl(std::move(preparedRows), false, false, alive);
    co_await applying;
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
}

async::Task<> EditorRows::reconcileRowsFromEngine(Alive alive)
{
    auto reloading = reloadRowsBody(false, alive);
    co_await reloading;
    auto recomputing = recomputeAudibleImpl(alive);
    co_await recomputing;
}

async::Task<std::optional<std::int64_t>> EditorRows::insertRowBelowImpl(std::int64_t index, std::optional<std::int64_t> preferredRowId)
{
    return runRowStructureOperation<std::optional<std::int64_t>>(
        [this, row = rowRefAt(index), preferredRowId] {
            return insertRowBody(currentIndexOf(row), true, preferredRowId, lifetime);
        });
}

async::Task<std::optional<std::int64_t>> EditorRows::insertRowAboveImpl(std::int64_t index, std::optional<std::int64_t> preferredRowId)
{
    return runRowStructureOperation<std::optional<std::int64_t>>(
        [this, row = rowRefAt(index), preferredRowId] {
            return insertRowBody(currentIndexOf(row), false, preferredRowId, lifetime);
        });
}

async::Task<std::optional<std::int64_t>> EditorRows::insertRowBody(std::int64_t index, bool below,
                                                                    std::optional<std::int64_t> preferredRowId, Alive alive)
{
    if (! allowProjectMutation() || ! isValidRowIndex(index))
        co_return std::nullopt;
    const auto name = nextRowName();
    auto inserting = below ? TrameloEngine::insertRowBelow(rowIdAt(index), name, 0, preferredRowId)
                           : TrameloEngine::insertRowAbove(rowIdAt(index), name, 0, preferredRowId);
    const auto rowId = co_await inserting;
    if (rowId < 0)
        co_return std::nullopt;
    // Inside the row queue nothing else changed the rows while the engine answered.
    auto rows = openProject.rows;
    const auto at = std::clamp<std::int64_t>(below ? index + 1 : index, 0, static_cast<std::int64_t>(rows.size()));
    rows.insert(rows.begin() + at, newAudioRow(name, rowId));
    auto applying = applyRowsImpl(std::move(rows), false, true, alive);
    co_await applying;
    auto silencing = silenceNewRowUnderSolo(rowId, false, alive);
    co_await silencing;
    co_return rowId;
}

async::Task<bool> EditorRows::renameRowImpl(std::int64_t index, std::string name)
{
    return runRowStructureOperation<bool>(
        [this, row = rowRefAt(index), name = std::move(name)] {
            return renameRowBody(currentIndexOf(row), name, lifetime);
        });
}

async::Task<bool> EditorRows::renameRowBody(std::int64_t index, std::string name, Alive alive)
{
    if (! allowProjectMutation() || ! isValidRowIndex(index))
        co_return false;
    // The name it already has changes nothing: no step, and the redo
    // history stays.
    if (openProject.rows[static_cast<std::size_t>(index)].name == name)
        co_return false;
    const auto rowId = rowIdAt(index);
    auto renaming = TrameloEngine::renameRow(rowId, name);
    if (! co_await renaming)
        co_return false;
    const auto at = rowIndexForId(rowId);
    if (at < 0)
        co_return false;
    auto rows = openProject.rows;
    auto renamed = cloneTimelineRow(rows[static_cast<std::size_t>(at)]);
    renamed.name = std::move(name);
    rows[static_cast<std::size_t>(at)] = std::move(renamed);
    auto applying = applyRowsImpl(std::move(rows), false, false, alive);
    co_await applying;
    co_return true;
}

async::Task<> EditorRows::reloadRowsFromEngine(bool refreshAutomationTargets)
{
    return runRowStructureOperation<void>(
        [this, refreshAutomationTargets] { return reloadRowsBody(refreshAutomationTargets, lifetime); });
}

async::Task<> EditorRows::reloadRowsBody(bool refreshAutomationTargets, Alive alive)
{
    auto asking = TrameloEngine::getRows();
    const auto engineRows = co_await asking;
    std::map<std::int64_t, TimelineRow> current;
    for (const auto& row : openProject.rows)
        if (row.rowId >= 0)
            current.try_emplace(row.rowId, row);

    std::vector<TimelineRow> rows;
    for (const auto& entry : engineRows)
    {
        const auto& idValue = reply::entry(entry, "rowId");
        const auto rowId = reply::isNumber(idValue) ? reply::integerOr(idValue, -1) : -1;
        if (rowId < 0)
            continue;
        const auto known = current.find(rowId);
        auto row = known != current.end() ? cloneTimelineRow(known->second) : newAudioRow({}, rowId);
        if (const auto& name = reply::entry(entry, "name"); ! name.isNull())
            row.name = reply::textForm(name);
        if (const auto& icon = reply::entry(entry, "iconId"); reply::isNumber(icon))
            row.iconId = reply::integerOr(icon, row.iconId);
        rows.push_back(std::move(row));
    }
    // The engine always holds a row, so none read back is a failed read (an
    // error reply the engine call absorbs). Applied, it would empty the
    // editor, and whatever ran next would build on no rows: a load would keep
    // the engine's row beside the project's, a save would write none.
    if (rows.empty())
        throw EditorStateError("project_row_restore_failed");
    auto applying = applyRowsImpl(std::move(rows), refreshAutomationTargets, true, alive);
    co_await applying;
}

async::Task<bool> EditorRows::ensureRowIndexExists(std::int64_t index)
{
    return runRowStructureOperation<bool>([this, index] { return ensureRowIndexBody(index, lifetime); });
}

async::Task<bool> EditorRows::ensureRowIndexBody(std::int64_t index, Alive alive)
{
    if (index < 0)
        co_return false;
    // The engine makes the rows one by one; the editor takes them in one
    // install, since an install walks every row: one per new row would cost
    // the square of the rows made.
    std::vector<TimelineRow> made;
    bool refused = false;
    std::exception_ptr failure;
    while (! refused && index >= rowCount() + static_cast<std::int64_t>(made.size()))
    {
        auto name = rowNameAt(openProject.rows.size() + made.size());
        try
        {
            auto adding = TrameloEngine::addRow(name, 0);
            const auto rowId = co_await adding;
            refused = rowId < 0;
            if (! refused)
                made.push_back(newAudioRow(std::move(name), rowId));
        }
        catch (const async::Cancelled&)
        {
            // The editor is gone: nothing of it may be touched.
            throw;
        }
        catch (...)
        {
            failure = std::current_exception();
            break;
        }
    }
    if (! made.empty())
    {
        auto rows = openProject.rows;
        std::move(made.begin(), made.end(), std::back_inserter(rows));
        auto applying = applyRowsImpl(std::move(rows), ! stateFields.startup.isProjectLoading, false, alive);
        co_await applying;
    }
    if (failure != nullptr)
        std::rethrow_exception(failure);
    co_return ! refused;
}

} // namespace tramelo
