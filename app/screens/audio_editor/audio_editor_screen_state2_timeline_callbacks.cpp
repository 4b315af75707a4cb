// What the editor hands the timeline at every build: each request goes to the
// editor operation that owns it, with the gate and the bookkeeping around it.
// A request whose operation is not part of the editor yet stays unset, so the
// timeline shows no control for it.
#include "app/core/debug_log.h"
#include "app/core/start_without_waiting.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/helpers/effect_chains/effect_parameter_value.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_preset_host.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "embedding/async/frame_scheduler.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <cmath>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace tramelo
{
namespace
{

// Work a callback starts without waiting: a failure goes to the debug output, never back into the timeline.
template <typename T>
void startLogged(const async::Task<T>& task, const char* what)
{
    startWithoutWaiting(task, std::string("[AudioEditor] ") + what);
}

// The task is taken by value, so the coroutine frame owns it while it is awaited. The slots keep
// their order, which matters because chain edits name effects by position.
async::Task<std::vector<Json>> slotsJson(async::Task<std::vector<ProjectEffectSlot>> reading)
{
    const auto slots = co_await reading;
    std::vector<Json> out;
    out.reserve(slots.size());
    for (const auto& slot : slots)
        out.push_back(slot.toJson());
    co_return out;
}

// Rounds to the nearest millisecond, halves away from zero, and then widens: 1.5 becomes 2 ms,
// held as 2000 microseconds. The argument must be finite, because llround has no defined result
// for NaN or infinity; onTrimClipLive checks that before calling.
std::chrono::microseconds wholeMilliseconds(double ms)
{
    return std::chrono::milliseconds(std::llround(ms));
}

// Tells at compile time whether a callback's return type is a task. This general case says no; the
// specialisation below says yes and exposes the task's result type as Value.
template <typename T>
struct IsTask : std::false_type
{
};
template <typename T>
struct IsTask<async::Task<T>> : std::true_type
{
    using Value = T;
};

// What a call about a row that is gone answers: nothing done, nothing read.
template <typename R>
R answerForGoneRow()
{
    // The answer is chosen by return type while compiling. A void callback just returns, a task
    // comes back already completed, and a plain value is default-made: false for a bool, an empty
    // list for a vector. A chain snapshot is the exception and fails, because an empty one would
    // pass for a row without effects.
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (IsTask<R>::value)
    {
        using T = typename IsTask<R>::Value;
        // A read of a gone row's chain has nothing to stand in for it.
        if constexpr (std::is_same_v<T, RowEffectsSnapshot>)
            return R::failed(std::make_exception_ptr(EditorStateError("row_not_found")));
        else
            return R::completed();
    }
    else
        return R {};
}

using ShownRowNow = std::function<std::optional<std::int64_t>(std::int64_t shown)>;

// The call goes to the row shown at the place the timeline names, wherever
// that row is now; a call about a row that is gone does nothing.
template <typename R, typename... Args>
void atShownRow(std::function<R(std::int64_t, Args...)>& callback, const ShownRowNow& now)
{
    // An unset callback must stay unset, since the timeline takes that as a sign to show no
    // control. Wrapping it would make it look available and then call an empty function.
    if (! callback)
        return;
    // Replaces the callback in place with one that looks the row up when it is called, not when it
    // is wrapped. If row 3 was drawn and row 1 has since been deleted, a call for 3 reaches the
    // operation as 2. The other arguments pass through unchanged, so only the first one may be a
    // row.
    callback = [inner = std::move(callback), now](std::int64_t shown, Args... args) -> R {
        if (const auto at = now(shown))
            return inner(*at, std::forward<Args>(args)...);
        return answerForGoneRow<R>();
    };
}

// Every row a call names found as shown; any of them gone leaves the call undone.
std::optional<std::vector<std::int64_t>> shownRowsNow(const std::vector<std::int64_t>& shown, const ShownRowNow& now)
{
    // Keeps the order of the input. With row 0 removed, shown rows 1 and 4 become 0 and 3; if row
    // 4 is gone as well, the result is empty and not a list with 0 alone. An empty input gives an
    // empty list, which still counts as found.
    std::vector<std::int64_t> rows;
    rows.reserve(shown.size());
    for (const auto index : shown)
    {
        const auto at = now(index);
        if (! at.has_value())
            return std::nullopt;
        rows.push_back(*at);
    }
    return rows;
}

template <typename R, typename... Args>
void atShownRows(std::function<R(const std::vector<std::int64_t>&, Args...)>& callback, const ShownRowNow& now)
{
    if (! callback)
        return;
    // The same wrapping for callbacks whose first argument is a list of rows. It is all or
    // nothing: one missing row stops the whole call, so a deletion or a move never works on part
    // of what the user selected.
    callback = [inner = std::move(callback), now](const std::vector<std::int64_t>& shown, Args... args) -> R {
        if (const auto rows = shownRowsNow(shown, now))
            return inner(*rows, std::forward<Args>(args)...);
        return answerForGoneRow<R>();
    };
}

// Wraps the callbacks one after another with a fold expression. Their return types and further
// arguments may differ, because each call to atShownRow deduces its own signature.
template <typename... Callbacks>
void eachAtShownRow(const ShownRowNow& now, Callbacks&... callbacks)
{
    (atShownRow(callbacks, now), ...);
}

template <typename... Callbacks>
void eachAtShownRows(const ShownRowNow& now, Callbacks&... callbacks)
{
    (atShownRows(callbacks, now), ...);
}

// The timeline names rows by their place in the rows this build draws. A row
// change installs its list before the view is built again (its group sync and
// refreshes are awaited first): every call about a row finds that row again.
void addressRowsAsShown(TimelineCallbacks& c, const ShownRowNow& now)
{
    using Row = TimelineCallbacks::Row;
    // Rows, their mix, their automation, their effects (the engine's reads and
    // the chain edits) and clips pasted or made on a row.
    eachAtShownRow(now, c.onRowSelected, c.onRowExpandToggled, c.onInsertRowAbove, c.onInsertRowBelow,
                   c.onAddAudioFileToRow, c.onInsertInstrumentLaneAbove, c.onInsertInstrumentLaneBelow,
                   c.onChangeInstrumentLane, c.onRemoveRowFromGroup, c.onToggleRowGroupingSelection,
                   c.onOpenInstrumentUiForRow, c.onShowFrozenRowInfo, c.onCopyRowEffects, c.onPasteRowEffects,
                   c.onClearRowEffects, c.onDeleteRow, c.onRenameRow, c.onSetRowIcon, c.onSetRowColor,
                   c.onRowMuted, c.onRowSoloed, c.onRowGainLive, c.onRowGainCommitted, c.onRowPanLive,
                   c.onRowPanCommitted, c.onRowExpansionChanged, c.onRowTabSelected,
                   c.onOnboardingRowExpansionChanged, c.onOnboardingRowTabSelected, c.canOpenInstrumentUiForRow,
                   c.frozenRowDescription, c.canPasteCopiedClipAtRow, c.onPasteClipAt,
                   c.onCreateMidiClipInInstrumentLane, c.automationTargetsForRow,
                   c.selectedAutomationTargetIdForRow, c.onAutomationTargetSelected, c.automationPointsForTarget,
                   c.onAutomationPointsLive, c.automationClipsForTarget, c.onAutomationPointsCommitted,
                   c.onRevealAutomationTarget, c.onSyncRowAutomation, c.onRowVolumeAutomationCommitted,
                   c.rowProjectEffectSlots, c.onRemoveUnavailableRowEffect, c.onReorderRowProjectEffectSlots,
                   c.loadRowEffects, c.loadRowEffectIds, c.loadRowEffectInstanceIds, c.loadRowEffectBypass, c.loadRowEffectParameters,
                   c.loadRowCompressorMeter, c.loadRowEqWaveform, c.loadRowStereoScope, c.onInsertRowEffect,
                   c.onRemoveRowEffect, c.onReorderRowEffects, c.onBypassRowEffect, c.onRowEffectParamLive,
                   c.onRowEffectParamCommitted, c.onRowEffectParamsCommitted, c.captureRowPresetChain,
                   c.onInsertRowPresetEffect, c.onRowEffectOpened, c.onOpenRowEffectEditor,
                   c.onOnboardingEffectOpened, c.onOnboardingEffectAdded);
    // These take a list of rows first. The distance of onMoveRows is not a row and goes through as
    // it came.
    eachAtShownRows(now, c.onDeleteRows, c.onMoveRows, c.onDuplicateRows, c.onCreateRowGroup);
    // Wrapped by hand because both arguments are rows and atShownRow would translate only the
    // first. If either row is gone, nothing moves.
    if (c.onMoveRow)
        c.onMoveRow = [inner = std::move(c.onMoveRow), now](Row from, Row to) {
            if (const auto rows = shownRowsNow({ from, to }, now))
                inner((*rows)[0], (*rows)[1]);
        };

    // Clips put onto a row and drops
    if (c.onMoveClip)
        c.onMoveClip = [inner = std::move(c.onMoveClip), now](std::int64_t clip, double startMs, Row row) -> async::Task<> {
            // The row is the last argument here, which atShownRow cannot reach. The clip number is
            // left alone: the inner callback set in timelineCallbacks finds the clip again itself.
            const auto at = now(row);
            return at.has_value() ? inner(clip, startMs, *at) : async::Task<>::completed();
        };
    if (c.onMoveClips)
        c.onMoveClips = [inner = std::move(c.onMoveClips), now](const std::vector<TimelineClipMoveRequest>& requests) {
            // Works on a copy, as the requests arrive const. The first row that is gone ends the
            // call before the operation has seen any request, so a group is never moved in part.
            auto moved = requests;
            for (auto& request : moved)
            {
                const auto at = now(request.rowIndex);
                if (! at.has_value())
                    return async::Task<>::completed();
                request.rowIndex = *at;
            }
            return inner(moved);
        };
    if (c.onDropSampleOnRow)
        c.onDropSampleOnRow = [inner = std::move(c.onDropSampleOnRow), now](const SampleDragData& sample, Row row,
                                                                            double ms) -> async::Task<> {
            const auto at = now(row);
            return at.has_value() ? inner(sample, *at, ms) : async::Task<>::completed();
        };
}

} // namespace

// Builds the complete set of callbacks for one build of the timeline. Row and clip numbers in them
// refer to what that build draws, so the clip list and the shown rows are recorded here and looked
// up again at each call. The lambdas hold this and references to the editor's own objects, so they
// must not be called once the editor is destroyed.
TimelineCallbacks AudioEditorScreenState2::timelineCallbacks()
{
    using Row = TimelineCallbacks::Row;
    using Rows = TimelineCallbacks::Rows;
    TimelineCallbacks c;
    c.canMutateProject = [this] { return allowProjectMutation(); };

    // ---- Rows bound to their operations
    c.onAddRow = [this] { startLogged(editorRowCommands.addRow(), "add row"); };
    c.onCancelRowGrouping = [this] { editorRowCommands.cancelRowGroupingSelection(); };
    c.onInsertRowAbove = [this](Row row) { startLogged(editorRowCommands.insertRowAbove(row), "insert row"); };
    c.onInsertRowBelow = [this](Row row) { startLogged(editorRowCommands.insertRowBelow(row), "insert row"); };
    // The timeline waits for the deletion and reports its failure.
    c.onDeleteRow = [this](Row row) { return editorRows.deleteRow(row); };
    // The task is returned and not started through startLogged, so the timeline can wait for it,
    // as with a single deletion.
    c.onDeleteRows = [this](const Rows& rows) { return editorRowCommands.deleteRows(rows); };
    c.onMoveRow = [this](Row from, Row to) { startLogged(editorRowCommands.moveRow(from, to), "move row"); };
    c.onMoveRows = [this](const Rows& rows, std::int64_t distance) {
        startLogged(editorRowCommands.moveRows(rows, distance), "move rows");
    };
    c.onDuplicateRows = [this](const Rows& rows) { startLogged(editorRowCommands.duplicateRows(rows), "duplicate rows"); };
    c.onRenameRow = [this](Row row, const std::string& name) { startLogged(editorRows.renameRow(row, name), "rename row"); };
    c.onRenameRowGroup = [this](const std::string& groupId, const std::string& name) {
        startLogged(editorRowCommands.renameRowGroup(groupId, name), "rename group");
    };
    // The timeline names icons by their number.
    c.onSetRowIcon = [this](Row row, const std::string& iconId) {
        // The whole text has to be a number. "12" gives 12; "12a" stops parsing before the end and
        // is refused, and an empty text fails with an error code. A refused id is logged and the
        // row keeps its icon.
        std::int64_t id = 0;
        const auto* end = iconId.data() + iconId.size();
        const auto parsed = std::from_chars(iconId.data(), end, id);
        if (parsed.ec != std::errc {} || parsed.ptr != end)
        {
            debugPrint("[AudioEditor] row icon id is not a number: " + iconId);
            return;
        }
        startLogged(editorRowCommands.setRowIcon(row, id), "set row icon");
    };
    c.onSetRowColor = [this](Row row, std::uint32_t colour) {
        // Widening from unsigned keeps the value positive: 0xFF000000 becomes 4278190080 and not a
        // negative number.
        startLogged(editorRows.setRowColor(row, static_cast<std::int64_t>(colour)), "set row colour");
    };
    c.onCreateRowGroup = [this](const Rows& rows, const std::string& name, std::optional<std::uint32_t> colour) {
        // No colour stays no colour, so the operation can tell a missing choice from the colour 0.
        std::optional<std::int64_t> colourValue;
        if (colour.has_value())
            colourValue = static_cast<std::int64_t>(*colour);
        startLogged(editorRows.createRowGroup(rows, name, colourValue), "create group");
    };
    c.onRemoveRowFromGroup = [this](Row row) { startLogged(editorRows.removeRowFromGroup(row), "remove from group"); };
    c.onToggleRowGroupCollapsed = [this](const std::string& groupId) {
        startLogged(editorRows.toggleRowGroupCollapsed(groupId), "fold group");
    };
    c.onToggleRowGroupingSelection = [this](Row row) { editorRowCommands.toggleRowGroupingSelection(row); };
    c.onRowMuted = [this](Row row, bool muted) { startLogged(editorRows.setRowMutedFromUi(row, muted), "mute"); };
    c.onRowSoloed = [this](Row row, bool soloed) { startLogged(editorRows.setRowSoloedFromUi(row, soloed), "solo"); };
    c.onRowExpansionChanged = [this](Row row, bool expanded) { editorRows.handleTimelineRowExpansionChanged(row, expanded); };
    c.onRowTabSelected = [this](Row row, std::int64_t tab) { editorRows.handleTimelineRowTabSelected(row, tab); };
    c.onAddAudioFileToRow = [this](Row row) {
        startLogged(editorClips.audioImport().pickAndInsertAudioTrack(row), "add audio file");
    };

    // ---- Mix on the headers
    c.onRowGainLive = [this](Row row, double gain) { startLogged(editorRowCommands.setRowGainLive(row, gain), "row gain"); };
    // The live calls have already changed the gain by the time the gesture ends, so the timeline
    // has to hand over the value from before it. Pan and volume automation commits work the same
    // way.
    c.onRowGainCommitted = [this](Row row, double before, double after) {
        startLogged(editorRowCommands.commitRowGainFromUi(row, before, after), "row gain commit");
    };
    // A group's lead row pans the group bus; the commit comes with the gesture's end.
    c.onRowPanLive = [this](Row row, double pan) { return editorRowCommands.setRowPanLive(row, pan); };
    c.onRowPanCommitted = [this](Row row, double before, double after) {
        startLogged(editorRowCommands.commitRowPanFromUi(row, before, after), "row pan commit");
    };
    c.onRowVolumeAutomationCommitted = [this](Row row, const AutomationPoints& before, const AutomationPoints& after) {
        startLogged(editorRowCommands.commitRowVolumeAutomation(row, before, after), "volume automation commit");
    };

    // ---- Row selection and panels
    c.onRowSelected = [this](Row row) {
        // The selection is stored before the recording state is looked at, so tapping a row
        // selects it in either case below.
        refreshAudioEditorView([this, row] { stateFields.selection.selectedRowIndex = row; });
        auto& hooks = editorClips.hooks();
        auto& recording = stateFields.recording;
        // Without an audio take, or while MIDI is being recorded, selecting a row arms live MIDI
        // input for it and forgets the row remembered for a take. During an audio take the input
        // is not armed; the row is remembered instead.
        if (stateFields.midiRecording.isRecordingMidi || ! recording.isRecordingAudio)
        {
            recording.audioTakeSelectedRowId.reset();
            if (hooks.armLiveMidiInputForInstrumentRow)
                startLogged(hooks.armLiveMidiInputForInstrumentRow(row), "live MIDI arm");
            return;
        }
        // The take remembers the row's id and not its index, because rows can be moved or deleted
        // before the take ends. A negative id means there is no such row, and then nothing is
        // remembered.
        const auto rowId = editorRows.rowIdAt(row);
        recording.audioTakeSelectedRowId = rowId >= 0 ? std::optional<std::int64_t>(rowId) : std::nullopt;
        if (hooks.retargetOpenPianoRollForRowDuringAudioTake)
            hooks.retargetOpenPianoRollForRowDuringAudioTake(row);
    };
    c.onRowExpandToggled = [this](Row row) {
        refreshAudioEditorView([this, row] {
            // Tested before the cast below: a row of -1 would turn into a huge unsigned index.
            if (editorRows.isValidRowIndex(row))
            {
                auto& local = rowTable.localState(static_cast<std::size_t>(row));
                local.expanded = ! local.expanded;
            }
        });
    };

    // ---- Row effects: the engine's reads (its default replies stand in on a failure)
    c.loadRowEffects = [](Row row) { return TrameloEngine::getTrackEffectsForRow(row); };
    c.loadRowEffectIds = [](Row row) { return TrameloEngine::getTrackEffectIdsForRow(row); };
    c.loadRowEffectInstanceIds = [](Row row) { return TrameloEngine::getTrackEffectInstanceIdsForRow(row); };
    c.loadRowEffectBypass = [](Row row, std::int64_t effect) { return TrameloEngine::getRowEffectBypassState(row, effect); };
    c.loadRowCompressorMeter = [](Row row, std::int64_t effect) { return TrameloEngine::getRowCompressorMeter(row, effect); };
    c.loadRowEqWaveform = [](Row row, std::int64_t effect, std::int64_t samples) {
        return TrameloEngine::getRowEqWaveform(row, effect, samples);
    };
    c.loadRowStereoScope = [](Row row, std::int64_t effect, std::int64_t points) {
        return TrameloEngine::getRowStereoScope(row, effect, points);
    };
    // A second open of the effect shown closes the panel; any other shows it.
    c.onRowEffectOpened = [this](Row row, std::int64_t index) { rightPanel().openRowEffect(row, index); };
    // An empty function withdraws the registration. Otherwise the refresh is stored under the
    // editor's lifetime token, and each row is refreshed once so the panels get their first
    // content.
    c.registerRowFxRefresh = [this](std::function<void(Row)> refresh) {
        auto& registered = stateObjects.fxPanelRegistrations->rowFxRefresh;
        if (! refresh)
        {
            registered.clear();
            return;
        }
        registered.set(std::move(refresh), lifetime.token());
        // Waits one frame, so the first refresh does not call back into the timeline while it is
        // still registering.
        async::FrameScheduler::current().callAfterNextFrame([this, alive = lifetime.token()] {
            // The token comes first: once it is cancelled, this may no longer exist and isShown
            // must not be called on it.
            if (alive.isCancelled() || ! isShown())
                return;
            // The row count is read when the frame comes, so rows added or removed since the
            // registration are taken into account.
            for (std::int64_t row = 0; row < editorRows.rowCount(); ++row)
                stateObjects.fxPanelRegistrations->rowFxRefresh(row);
        });
    };
    c.undoHistoryStepCount = [this] { return undoHistory.manager().historyStepCount(); };
    // The on-device plug-ins of the pickers, their favourite mark and the manager.
    c.desktopPluginsForPicker = [this] { return stateObjects.desktopPlugins->cachedDesktopPlugins(); };
    c.onToggleDesktopPluginFavorite = [this](const std::string& id) {
        startLogged(stateObjects.desktopPlugins->toggleDesktopPluginFavorite(id), "plug-in favourite");
    };
    c.onShowPluginManager = [this] { startLogged(stateObjects.desktopPlugins->showDesktopPluginManagerDialog(), "plug-in manager"); };
    // The timeline guards its own registration; the editor's lifetime withdraws it with the editor.
    c.registerRowFxPlaybackRefresh = [this](std::function<void(Row)> refresh) {
        // Stored and withdrawn like rowFxRefresh, but with no first round over the rows.
        if (refresh)
            stateObjects.fxPanelRegistrations->rowFxPlaybackRefresh.set(std::move(refresh), lifetime.token());
        else
            stateObjects.fxPanelRegistrations->rowFxPlaybackRefresh.clear();
    };
    c.loadRowEffectParameters = [](Row row, std::int64_t effect) {
        return TrameloEngine::getTrackPluginParameters(row, effect).then(
            [](const std::vector<embedding::EncodableMap>& parameters) { return effectParameterDescriptionsJson(parameters); });
    };

    // ---- Row effect chain edits, each one undo step (effects/)
    auto& edits = *stateObjects.effectChainEdits;
    // This and the following chain callbacks capture the edits object by reference and not this.
    // stateObjects must therefore keep the same object for as long as the timeline holds these
    // callbacks.
    c.rowProjectEffectSlots = [&edits](Row row) { return slotsJson(edits.rowProjectEffectSlots(row)); };
    c.onRemoveUnavailableRowEffect = [&edits](Row row, const Json& slot) {
        // Decoding the slot can throw before there is a task, where startLogged could not catch
        // it. The catch keeps that exception out of the timeline and leaves the chain unchanged.
        try
        {
            startLogged(edits.removeUnavailableRowEffect(row, EffectSnapshot::fromJson(slot)), "remove unavailable effect");
        }
        catch (const std::exception&)
        {
            debugPrint("[AudioEditor] unavailable effect slot does not decode");
        }
    };
    c.onReorderRowProjectEffectSlots = [&edits](Row row, std::int64_t from, std::int64_t to) {
        startLogged(edits.reorderRowProjectEffectSlots(row, from, to), "reorder project effects");
    };
    // The chain edits from here to the preset commit return their result to the timeline, while
    // copy, paste and clear below are started and only logged.
    c.onInsertRowEffect = [&edits](Row row, const std::string& effect) { return edits.insertRowEffect(row, effect); };
    c.onRemoveRowEffect = [&edits](Row row, std::int64_t index, const std::string& name, bool engineOnly) {
        return edits.removeRowEffect(row, index, name, engineOnly);
    };
    c.onReorderRowEffects = [&edits](Row row, std::int64_t from, std::int64_t to) { return edits.reorderRowEffects(row, from, to); };
    c.onBypassRowEffect = [&edits](Row row, std::int64_t index, bool bypassed) { return edits.bypassRowEffect(row, index, bypassed); };
    c.onRowEffectParamLive = [&edits](Row row, std::int64_t index, const std::string& id, const embedding::EncodableValue& value) {
        return edits.rowEffectParamLive(row, index, id, value);
    };
    c.onRowEffectParamCommitted = [&edits](Row row, std::int64_t index, const std::string& id,
                                           const embedding::EncodableValue& before, const embedding::EncodableValue& after) {
        return edits.rowEffectParamCommitted(row, index, id, before, after);
    };
    c.onRowEffectParamsCommitted = [&edits](Row row, std::int64_t index, std::vector<EffectParamChange> changes, std::string description) {
        // Both arguments arrive by value and are moved on, so the list of changes is not copied a
        // second time.
        return edits.rowEffectParamsCommitted(row, index, std::move(changes), std::move(description));
    };
    c.onRowPresetLoaded = [&edits](const RowEffectsSnapshot& before, const RowEffectsSnapshot& after) {
        return edits.rowPresetCommitted(before, after);
    };
    // Must run before addressRowsAsShown at the end, which passes over callbacks that are still
    // unset; a preset callback bound later would receive row numbers that were never translated.
    bindRowEffectPresetHost(c, edits, *stateObjects.effectChains);
    c.onCopyRowEffects = [&edits](Row row) { startLogged(edits.copyRowEffects(row), "copy row effects"); };
    c.onPasteRowEffects = [&edits](Row row) { startLogged(edits.pasteRowEffects(row), "paste row effects"); };
    c.onClearRowEffects = [&edits](Row row) { startLogged(edits.clearRowEffects(row), "clear row effects"); };
    // Set only where the platform can show a plug-in's own editor; elsewhere it stays unset and no
    // control appears.
    if (stateObjects.platformCapabilities.nativePluginEditor)
        c.onOpenRowEffectEditor = [this](Row row, std::int64_t index) -> async::Task<bool> {
            // False tells the timeline that no editor was opened. Opening one counts as a change
            // to the project, since the plug-in's settings can be altered there.
            if (! allowProjectMutation())
                return async::Task<bool>::completed(false);
            return TrameloEngine::openTrackPluginEditor(row, index);
        };

    // ---- Clips bound to their operations
    // The timeline names clips by their place in this build's list. A command
    // may arrive after the list changed under it (a delete stroke runs ahead
    // of the view; an undo changes the list before its rebuild): each clip is
    // found again by object, never by a place that now holds its neighbour.
    const auto shownClips = std::make_shared<const std::vector<EditorClip>>(openProject.clips);
    // Turns places in the drawn list into places in the present one. With three clips drawn and
    // clip 1 deleted, 0 and 2 become 0 and 1. Clips that are gone are left out and the order is
    // kept, so the result can be shorter than the input. The lambdas share the recorded list
    // through a shared_ptr, so copying them does not copy the clips.
    const auto currentPlaces = [this, shownClips](const Rows& shown) {
        Rows now;
        for (const auto index : shown)
        {
            // The timeline may pass a negative number, such as a primary clip of -1 for none. It
            // is skipped here and so ends up as no clip.
            if (index < 0 || static_cast<std::size_t>(index) >= shownClips->size())
                continue;
            const auto place = static_cast<std::size_t>(index);
            const auto& object = (*shownClips)[place];
            // Mostly the list is as it was shown: the clip is still there,
            // with no walk of the list for every clip a box selects.
            if (place < openProject.clips.size() && openProject.clips[place].isSameObject(object))
                now.push_back(index);
            else if (const auto found = indexOfClip(openProject.clips, object))
                now.push_back(static_cast<std::int64_t>(*found));
        }
        return now;
    };
    // The current place of one shown clip, none when it is gone.
    const auto currentPlace = [currentPlaces](std::int64_t shown) -> std::optional<std::int64_t> {
        // Reuses the lookup for lists with one entry, so single clips and groups follow the same
        // rule.
        const auto now = currentPlaces({ shown });
        return now.empty() ? std::nullopt : std::optional<std::int64_t>(now.front());
    };
    c.onWaveformDetailViewport = [this](const WaveformDetailViewport& viewport) {
        startLogged(editorClips.handleWaveformDetailViewport(viewport), "waveform detail");
    };
    // A group moves whole or not at all: with one of its clips gone, the
    // gesture ends with nothing moved, as a single move of a gone clip does.
    c.onMoveClips = [this, currentPlace](const std::vector<TimelineClipMoveRequest>& requests) {
        std::vector<TimelineClipMoveRequest> now;
        // Each request is copied by the loop, so its clip number can be replaced while the
        // timeline's own list stays as it was.
        for (auto request : requests)
        {
            const auto at = currentPlace(request.clipIndex);
            if (! at.has_value())
                return async::Task<>::completed();
            // Only the clip number is replaced here. The row number is already current, because
            // the wrapper from addressRowsAsShown runs before this callback.
            request.clipIndex = *at;
            now.push_back(request);
        }
        return now.empty() ? async::Task<>::completed() : editorClips.handleMoveClips(std::move(now));
    };
    c.onMoveClip = [this, currentPlace](std::int64_t clip, double startMs, Row row) -> async::Task<> {
        const auto at = currentPlace(clip);
        if (! allowProjectMutation() || ! at.has_value())
            return async::Task<>::completed();
        // A single move goes through as a group of one, so handleMoveClips is the one place that
        // carries out moves.
        return editorClips.handleMoveClips({ TimelineClipMoveRequest { *at, startMs, row } });
    };
    // The drag changes only the view; the commit records the trim and tells the engine.
    c.onTrimClipLive = [this, currentPlace](std::int64_t shown, double trimStartMs, double trimEndMs,
                                            std::optional<double> newStartMs) -> async::Task<> {
        const auto index = currentPlace(shown);
        // Values that are not finite are turned away before anything changes: they have no defined
        // rounding in wholeMilliseconds and would leave the clip with an unusable start.
        if (! allowProjectMutation() || ! index.has_value() || ! std::isfinite(trimStartMs) || ! std::isfinite(trimEndMs)
            || (newStartMs.has_value() && ! std::isfinite(*newStartMs)))
            return async::Task<>::completed();
        // A copy of the handle, not of the clip: the changes below land on the object in the
        // project, and the same handle is passed on for the duration.
        const auto clip = openProject.clips[static_cast<std::size_t>(*index)];
        refreshAudioEditorView([&] {
            clip->trimStartRequested = wholeMilliseconds(trimStartMs);
            clip->trimEndRequested = wholeMilliseconds(trimEndMs);
            // The start is kept in seconds while the timeline speaks in milliseconds, so 2500
            // becomes 2.5. Without a new start the clip stays where it is and only its trim
            // changes.
            if (newStartMs.has_value())
                clip->offset = *newStartMs / 1000.0;
        });
        // A longer clip can reach past the present end of the project, so the overall length is
        // brought up to date during the drag as well.
        editorClips.updateOverallDurationIfNeeded({ clip });
        return async::Task<>::completed();
    };
    c.onTrimClipCommitted = [this, currentPlace](std::int64_t shown, double trimStartMs, double trimEndMs, double trimStartBeforeMs,
                                                 double trimEndBeforeMs, double clipStartBeforeMs, std::optional<double> newStartMs) {
        // The values from before the drag come from the timeline, because onTrimClipLive has
        // already overwritten those in the clip. If the clip is gone, there is nothing to record.
        const auto clip = currentPlace(shown);
        if (! clip.has_value())
            return;
        startLogged(editorClips.commitTimelineClipTrim(*clip, trimStartMs, trimEndMs, trimStartBeforeMs, trimEndBeforeMs,
                                                       clipStartBeforeMs, newStartMs),
                    "trim commit");
    };
    c.onStretchClipResize = [this, currentPlace](std::int64_t clip, double lengthMs, std::optional<double> newStartMs) {
        if (const auto at = currentPlace(clip))
            editorClips.handleStretchClipResize(*at, lengthMs, newStartMs);
    };
    // Gets only the clip and no length, so the resize calls before it must have left the final
    // length behind. The task is returned, so the timeline can wait for it.
    c.onStretchClipResizeCommitted = [this, currentPlace](std::int64_t clip) {
        const auto at = currentPlace(clip);
        return at.has_value() ? editorClips.handleStretchClipResizeCommit(*at) : async::Task<>::completed();
    };
    // Held by reference in the callbacks below, so the right panel must keep this same inspector
    // while the timeline can still call them. In each of them a clip that is gone makes the call
    // do nothing.
    auto& inspector = rightPanel().clipInspector();
    c.onDisableClipTempoFollow = [&inspector, currentPlace](std::int64_t clip) {
        if (const auto at = currentPlace(clip))
            startLogged(inspector.handleDisableClipTempoFollow(*at), "tempo follow off");
    };
    c.onAdjustClipToTempo = [&inspector, currentPlace](std::int64_t clip) {
        if (const auto at = currentPlace(clip))
            startLogged(inspector.handleAdjustClipToTempo(*at), "tempo follow");
    };
    c.onStretchClipToTempoPreservePitch = [&inspector, currentPlace](std::int64_t clip) {
        if (const auto at = currentPlace(clip))
            startLogged(inspector.handleStretchClipToTempoPreservePitch(*at), "tempo stretch");
    };
    c.onOpenClipOptions = [&inspector, currentPlace](std::int64_t clip) {
        if (const auto at = currentPlace(clip))
            inspector.openTabletAudioClipOptions(*at);
    };
    c.onSetClipReversed = [&inspector, currentPlace](std::int64_t clip, bool reversed) {
        if (const auto at = currentPlace(clip))
            startLogged(inspector.setAudioClipReversedFromPanel(*at, reversed), "clip reverse");
    };
    c.onClipGainLive = [&inspector, currentPlace](std::int64_t clip, double gain) {
        if (const auto at = currentPlace(clip))
            startLogged(inspector.setClipGainLive(*at, gain), "clip gain");
    };
    c.onClipPitchLive = [&inspector, currentPlace](std::int64_t clip, double semitones) {
        if (const auto at = currentPlace(clip))
            startLogged(inspector.setClipPitchLive(*at, semitones), "clip pitch");
    };
    c.onToggleClipNormalize = [this, &inspector, currentPlace](std::int64_t clip) {
        // The present setting is read at the clip's current place when the call comes, not when
        // the view was built. Two quick toggles therefore switch it on and off again, even with no
        // rebuild between them.
        if (const auto at = currentPlace(clip))
            startLogged(inspector.handleToggleClipNormalize(*at, ! openProject.clips[static_cast<std::size_t>(*at)]->normalizeVolume),
                        "clip normalize");
    };
    c.onDetectClipTempo = [this, currentPlace](std::int64_t clip) {
        const auto at = currentPlace(clip);
        return at.has_value() ? editorTempoDetection.handleDetectClipTempoAndSetProjectTempo(*at) : async::Task<>::completed();
    };
    c.onCopyClip = [this, currentPlace](std::int64_t clip) {
        if (const auto at = currentPlace(clip))
            editorClips.handleCopyClip(*at);
    };
    // Clips that are gone are left out and the rest are copied, unlike a group move, which is
    // dropped as a whole.
    c.onCopyClips = [this, currentPlaces](const Rows& clips) { editorClips.handleCopyClips(currentPlaces(clips)); };
    c.onClearCopiedClip = [this] { editorClips.clearCopiedClip(); };
    c.canPasteCopiedClipAtRow = [this](Row row) { return editorClips.canPasteCopiedClipAtRow(row); };
    c.onPasteClipAt = [this](Row row, double ms) { return editorClips.handlePasteClipAt(row, ms); };
    // The timeline is passed as a weak pointer, so an open paint stroke does not keep a closed
    // timeline alive.
    c.onPaintStrokeStarted = [this](std::weak_ptr<const void> timeline) { editorClips.beginPaintStroke(std::move(timeline)); };
    c.onPaintStrokeEnded = [this] { editorClips.endPaintStroke(); };
    c.onStepDuplicateClips = [this, currentPlaces](const Rows& clips, double startMs) {
        return editorClips.handleStepDuplicateClips(currentPlaces(clips), startMs);
    };
    c.onDeleteClip = [this, currentPlace](std::int64_t clip) {
        const auto at = currentPlace(clip);
        return at.has_value() ? editorClips.handleDeleteClip(*at) : async::Task<>::completed();
    };
    c.onDeleteClips = [this, currentPlaces](const Rows& clips) {
        // Deletes what is left of the selection. If all its clips are already gone, for instance
        // after a fast delete stroke, the call ends without reaching the delete operation.
        const auto now = currentPlaces(clips);
        return now.empty() ? async::Task<>::completed() : editorClips.handleDeleteClips(now);
    };
    c.onCutClipAt = [this, currentPlace](std::int64_t clip, double ms) {
        if (const auto at = currentPlace(clip))
            startLogged(editorClips.handleCutClipAt(*at, ms), "cut clip");
    };
    c.onGlueClips = [this, currentPlaces](const Rows& clips) { return editorClips.handleGlueClips(currentPlaces(clips)); };
    // The preview is started through a returned task, while seeking and stopping are only started
    // and logged. Stopping takes no clip, so it still works after the previewed clip has been
    // deleted.
    c.onStartClipLoopPreview = [this, currentPlace](std::int64_t clip, double ms) {
        const auto at = currentPlace(clip);
        return at.has_value() ? editorClips.loopPreview().startClipLoopPreview(*at, ms) : async::Task<>::completed();
    };
    c.onSeekClipLoopPreview = [this, currentPlace](std::int64_t clip, double ms) {
        if (const auto at = currentPlace(clip))
            startLogged(editorClips.loopPreview().seekClipLoopPreview(*at, ms), "loop preview seek");
    };
    c.onStopClipLoopPreview = [this] { startLogged(editorClips.loopPreview().stopClipLoopPreview(), "loop preview stop"); };
    c.onClipLoopPreviewClipsJoined = [this] {
        startLogged(editorClips.loopPreview().muteJoinedClips(), "loop preview mutes");
    };
    // The selection is the timeline's, named by this build's places: each
    // clip is taken at its place now, a gone one left out (a gone primary
    // leaves none). The row follows the primary clip when that names a row.
    c.onSelectionChanged = [this, &inspector, currentPlaces, currentPlace](const Rows& shown, std::int64_t shownPrimary,
                                                                          TimelineSelectionChangeOrigin origin) {
        const auto clips = currentPlaces(shown);
        // -1 stands for no primary clip. isValidClipIndex then refuses it below, so the selected
        // row stays as it was, while the open editors are still told.
        const auto primary = currentPlace(shownPrimary).value_or(-1);
        auto& selection = stateFields.selection;
        selection.selectedClipIndices = clips;
        selection.primarySelectedClipIndex = primary;
        // Records which state of the clip list these numbers belong to. Once clipTopologyRevision
        // has moved on, a reader can tell that the stored places may name other clips.
        selection.selectedClipsListRevision = stateFields.clips.clipTopologyRevision;
        if (editorClips.isValidClipIndex(primary))
        {
            const auto row = openProject.clips[static_cast<std::size_t>(primary)]->rowIndex;
            // A clip that points at no valid row leaves the row selection alone, so
            // selectedRowIndex does not take over an index outside the table.
            if (editorRows.isValidRowIndex(row))
                selection.selectedRowIndex = row;
        }
        // The open editors follow only after the whole selection is stored, so one that reads it
        // back finds the new state and not half of the old one.
        inspector.retargetOpenClipInspectorToSelection(primary, origin);
        editorClips.retargetOpenMidiClipEditorToSelection(primary);
        editorClips.retargetOpenPitchLabEditorToSelection(primary);
        startLogged(editorClips.syncLiveMidiInputTargetClip(), "live MIDI target");
    };

    // ---- Automation
    c.automationClipsForTarget = [](Row, const std::string&) { return std::vector<Json> {}; };
    // The JSON passed by the timeline is not used: syncNativeAutomationForRow is given only the
    // row and works from what the editor holds for it.
    c.onSyncRowAutomation = [this](Row row, const Json&) -> async::Task<> {
        if (! allowProjectMutation())
            return async::Task<>::completed();
        return editorRows.syncNativeAutomationForRow(row);
    };

    // ---- Transport, loop and grid. The loop is the listener's too: no
    // gate, but once the exit has written the project it would leave unsaved.
    c.onScrubTransport = [this](double ms) { editorTransport.scrubProjectTransport(ms); };
    // Shared by the two loop callbacks and asked before either changes anything. When it answers
    // true, the loop settings, the engine and the autosave are all left untouched.
    const auto loopClosedForExit = [this] { return refusesSettingAfterExitSave(stateFields, [this] { refreshAudioEditorView(); }); };
    c.onLoopRegionChanged = [this, loopClosedForExit](std::int64_t startMs, std::int64_t endMs) {
        if (loopClosedForExit())
            return;
        // The settings are stored first because syncNativeLoopRegion takes no arguments and has to
        // find the new region in the project. The autosave comes last, so it is scheduled with the
        // new values in place.
        refreshAudioEditorView([this, startMs, endMs] {
            openProject.settings.loopStartMs = startMs;
            openProject.settings.loopEndMs = endMs;
        });
        startLogged(editorLoad.syncNativeLoopRegion(), "loop sync");
        editorSave.scheduleProjectAutosave();
    };
    c.onLoopEnabledChanged = [this, loopClosedForExit](bool enabled) {
        if (loopClosedForExit())
            return;
        refreshAudioEditorView([this, enabled] { openProject.settings.loopEnabled = enabled; });
        startLogged(editorLoad.syncNativeLoopRegion(), "loop sync");
        editorSave.scheduleProjectAutosave();
    };
    c.onSnapSettingsChanged = [this](bool snap, TimelineGridMode mode, std::int64_t divisions) {
        auto& popups = stateFields.popups;
        // A call that repeats the present snap, mode and divisions stops here, which saves
        // rebuilding the view for nothing.
        if (! allowProjectMutation()
            || (popups.timelineSnapEnabled == snap && popups.timelineGridMode == mode && popups.timelineGridDivisions == divisions))
            return;
        refreshAudioEditorView([&popups, snap, mode, divisions] {
            popups.timelineSnapEnabled = snap;
            popups.timelineGridMode = mode;
            popups.timelineGridDivisions = divisions;
        });
    };

    // ---- Drops
    c.onDropSampleOnRow = [this](const SampleDragData& sample, Row row, double ms) -> async::Task<> {
        // The drop sets both the row and the time, so the sample lands where it was released. The
        // row has already been translated by the wrapper from addressRowsAsShown.
        EditorAudioImport::InsertOptions options;
        options.row = row;
        options.timeMs = ms;
        options.uploadMethod = "dragdrop";
        options.showLoadingOverlay = false;
        // The import answers with a bool, but this callback returns a task without a value, so the
        // empty continuation drops the answer.
        return editorClips.audioImport().insertAudioFileAtTimeline(sample.path, options).then([](bool) {});
    };
    // The band under the last row offers a new row: the row is made for the sample, and goes again when it is not taken.
    c.onDropSampleOnNewRow = [this](const SampleDragData& sample, double ms) -> async::Task<> {
        return editorClips.audioImport().insertSampleOnNewRow(sample.path, ms).then([](bool) {});
    };
    // Set to a function that does nothing and not left unset, so calling it without a test has no
    // effect.
    c.externalDropHook = [] {};
    // Has to stay the last step: it wraps the callbacks already set, and one assigned after it
    // would get row numbers as drawn, not as they are now. noteRowsShown runs once here, while the
    // capture is made, so the mark belongs to this build; every later call compares against that
    // mark. Row numbers are thus translated in the outer layer and clip numbers in the inner one.
    addressRowsAsShown(c, [this, shown = editorRows.noteRowsShown()](std::int64_t row) {
        return editorRows.indexNowOfShown(shown, row);
    });
    return c;
}

} // namespace tramelo
