#include "app/screens/audio_editor/undo/editor_undo_commands.h"

#include "app/core/debug_log.h"
#include "embedding/common/required_services.h"
#include "app/core/start_without_waiting.h"
#include "app/core/text_units.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/undo_audio_file.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/undo/undo_history_sheet.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/task_context.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace tramelo
{
namespace
{

constexpr std::string_view undoTempoPrefix = "Project tempo set to ";
constexpr std::string_view undoTempoSuffix = " BPM.";
constexpr std::string_view undoDeleteRowsPrefix = "Delete ";
constexpr std::string_view undoDeleteRowsSuffix = " rows";
constexpr std::string_view undoAddPrefix = "Add ";

// The digits between the prefix and the suffix ("Project tempo set to <digits>
// BPM.", "Delete <digits> rows"), matched case-sensitively.
std::optional<std::string_view> digitsBetween(std::string_view text, std::string_view prefix, std::string_view suffix)
{
    if (text.size() <= prefix.size() + suffix.size() || ! text.starts_with(prefix) || ! text.ends_with(suffix))
        return std::nullopt;
    const auto digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    if (! std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return digits;
}

// Whether the step, or a member of it, makes an effect snapshot stale.
bool touchesEffectCaches(const UndoEffectCacheTable& table, const EditorUndoAction& action)
{
    if (const auto* compound = dynamic_cast<const CompoundUndoAction*>(&action))
        return std::any_of(compound->actions().begin(), compound->actions().end(),
                           [&table](const auto& member) { return member != nullptr && touchesEffectCaches(table, *member); });
    return table.refreshFor(action).has_value();
}

std::string undoIdentityNumber(const EditorUndoActionPtr& action)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(action.get()));
}

} // namespace

std::string undoVerbObjectPhrase(std::string_view languageCode, const std::string& verb, const std::string& object)
{
    if (languageCode == "ko")
        return object + " " + verb;
    if (languageCode == "ja")
        return object + verb;
    if (languageCode == "zh")
        return verb + object;
    return verb + " " + object;
}

EditorUndoCommands::EditorUndoCommands(Session s, Services v) : session(s), services(std::move(v))
{
    requireServices("The editor's undo commands", {
        { static_cast<bool>(services.allowProjectMutation), "allowProjectMutation" },
        { static_cast<bool>(services.aiPlanExecuting), "aiPlanExecuting" },
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.canReadHistory), "canReadHistory" },
        { static_cast<bool>(services.holdStepForExit), "holdStepForExit" },
        { static_cast<bool>(services.commitPendingProjectTempoUndo), "commitPendingProjectTempoUndo" },
        { static_cast<bool>(services.commitPendingEffectSteps), "commitPendingEffectSteps" },
        { static_cast<bool>(services.updateOverallDurationForced), "updateOverallDurationForced" },
        { static_cast<bool>(services.reconcileLiveMidiArmForSelectedRow), "reconcileLiveMidiArmForSelectedRow" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.scheduleProjectAutosave), "scheduleProjectAutosave" },
        { static_cast<bool>(services.recordUndoRedo), "recordUndoRedo" },
        { static_cast<bool>(services.captureUndoOutcome), "captureUndoOutcome" },
        { static_cast<bool>(services.refreshPersistedMasterEffectSnapshot), "refreshPersistedMasterEffectSnapshot" },
        { static_cast<bool>(services.refreshPersistedEffectSnapshotForRow), "refreshPersistedEffectSnapshotForRow" },
        { static_cast<bool>(services.refreshAllPersistedEffectSnapshots), "refreshAllPersistedEffectSnapshots" },
        { static_cast<bool>(services.chainTurnsSettled), "chainTurnsSettled" },
        { static_cast<bool>(services.showBottomSheet), "showBottomSheet" },
    });
}

EditorUndoCommands::~EditorUndoCommands() = default;

std::string EditorUndoCommands::translated(std::string_view text) const { return session.notices.translated(text); }

// ---- The commands ------------------------------------------------------------

async::Task<> EditorUndoCommands::performEditorUndo()
{
    return queueStep([this] { return performStep(true, session.alive); });
}

async::Task<> EditorUndoCommands::performEditorRedo()
{
    return queueStep([this] { return performStep(false, session.alive); });
}

// One step at a time, and every press counts: a step taken while the one
// before still waits on the engine would take the next entry and apply it to
// a project half restored, so each waits its turn. A press queued behind
// another acts on the history as it stands at its turn (after an edit, the
// next undo takes that edit back); once the editor has closed, the queued
// ones end without running.
async::Task<> EditorUndoCommands::queueStep(std::function<async::Task<>()> step)
{
    if (! services.allowProjectMutation() || services.aiPlanExecuting())
        return async::Task<>::completed();
    return stepTurns.enqueue<void>(std::move(step), session.alive);
}

async::Task<> EditorUndoCommands::performStep(bool undo, Alive alive)
{
    if (! services.allowProjectMutation() || services.aiPlanExecuting())
        co_return;
    const auto held = services.holdStepForExit();
    if (! held.has_value())
        co_return;
    // A tempo edit still inside its window, and an effect edit not yet
    // recorded, become steps of their own first.
    auto committingEffects = services.commitPendingEffectSteps();
    // Once the pending effect work (a held slider's commit among it) is
    // queued, an effect edit asked waits outside its chain's turns until the
    // step has ended: one whose turn began before the step would wait for it
    // inside that turn, which the step's rebuild of the chain needs.
    const auto asked = session.undo.manager().askHistoryStep();
    co_await committingEffects;
    auto committing = services.commitPendingProjectTempoUndo();
    co_await committing;

    auto& manager = session.undo.manager();
    EditorUndoActionPtr action;
    std::exception_ptr failure;
    try
    {
        auto stepping = undo ? manager.undo() : manager.redo();
        action = co_await stepping;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure != nullptr)
    {
        // The step has left its stack: the history is written without it, and
        // the failure is the user's to see, never a failure of a key's callback.
        if (! services.isShown())
            co_return;
        auto rereading = rereadAllChains(alive);
        co_await rereading;
        if (! services.isShown())
            co_return;
        auto persisting = session.undo.persist(alive);
        co_await persisting;
        showFailure(undo, failure);
        services.refreshAudioEditorView();
        co_return;
    }
    if (action == nullptr)
        co_return;

    services.recordUndoRedo(action->description(), undo, undoIdentityNumber(action));
    if (const auto record = undo ? manager.redoRecordOf(action) : manager.undoRecordOf(action))
        services.captureUndoOutcome(record->id, undo);
    services.updateOverallDurationForced();

    if (! services.isShown())
        co_return;
    auto refreshing = refreshEffectCaches(action, alive);
    co_await refreshing;
    auto reconciling = services.reconcileLiveMidiArmForSelectedRow();
    co_await reconciling;

    if (! services.isShown())
        co_return;
    const auto text = translated(undo ? "Undo" : "Redo") + ": " + localizedUndoHistoryDescription(action->description());
    auto persisting = session.undo.persist(alive);
    co_await persisting;

    if (! services.isShown())
        co_return;
    session.notices.showTranslatedSnackBar(text, confirmationMs);
    services.refreshAudioEditorView();
}

// ---- The history listener and the effect caches -----------------------------

void EditorUndoCommands::handleUndoHistoryChanged()
{
    const auto& last = session.undo.manager().lastAction();
    if (last == nullptr)
    {
        services.scheduleProjectAutosave();
        return;
    }
    // Nobody waits for this refresh, so it must not run as part of the work
    // that changed the history: inside an edit's turn of a chain it would go
    // on reading that chain after the turn ended. Started apart, it takes a
    // turn of its own behind the edit.
    const async::TaskContext::Scope apart(async::TaskContext::Values {});
    startWithoutWaiting(refreshAutosaveCachesForUndoAction(last), "Autosave cache refresh");
}

async::Task<> EditorUndoCommands::refreshAutosaveCachesForUndoAction(EditorUndoActionPtr action)
{
    // A step that touches no effects schedules the autosave at once, in the
    // same turn as the change.
    if (action == nullptr || ! touchesEffectCaches(effectCacheTable, *action))
    {
        services.scheduleProjectAutosave();
        co_return;
    }
    try
    {
        auto refreshing = refreshEffectCaches(std::move(action), session.alive);
        co_await refreshing;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        debugPrint("Autosave cache refresh failed: " + async::describeError(std::current_exception()));
    }
    services.scheduleProjectAutosave();
}

async::Task<> EditorUndoCommands::refreshEffectCachesForUndoAction(EditorUndoActionPtr action)
{
    return refreshEffectCaches(std::move(action), session.alive);
}

async::Task<> EditorUndoCommands::refreshEffectCaches(EditorUndoActionPtr action, Alive alive)
{
    if (action == nullptr)
        co_return;
    if (const auto* compound = dynamic_cast<const CompoundUndoAction*>(action.get()))
    {
        // The members in order, each finished before the next.
        for (const auto& member : compound->actions())
            if (member != nullptr && touchesEffectCaches(effectCacheTable, *member))
            {
                auto refreshing = refreshEffectCaches(member, alive);
                co_await refreshing;
            }
        co_return;
    }
    const auto refresh = effectCacheTable.refreshFor(*action);
    if (! refresh.has_value())
        co_return;
    using Scope = UndoEffectCacheRefresh::Scope;
    auto refreshing = refresh->scope == Scope::master ? services.refreshPersistedMasterEffectSnapshot()
                      : refresh->scope == Scope::row  ? services.refreshPersistedEffectSnapshotForRow(refresh->row)
                                                      : services.refreshAllPersistedEffectSnapshots();
    co_await refreshing;
}

// A step that fails part way leaves the engine's chains as far as it got
// (an effect brought back at the end of a chain, say), and no step is left
// to name them: all are read again, or the autosave would write chains that
// no longer play. The reads already under way end first, as one begun
// during a row change may still write what it read to the wrong row.
async::Task<> EditorUndoCommands::rereadAllChains(Alive)
{
    try
    {
        auto settling = services.chainTurnsSettled();
        co_await settling;
        auto refreshing = services.refreshAllPersistedEffectSnapshots();
        co_await refreshing;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        debugPrint("Effect chains not read again after a history step: " + async::describeError(std::current_exception()));
    }
}

// ---- Step names ----------------------------------------------------------------

std::string EditorUndoCommands::localizedUndoHistoryDescription(std::string_view description) const
{
    const auto text = trimmed(description);
    if (text.empty())
        return text;
    if (auto own = translated(text); own != text)
        return own;
    if (const auto digits = digitsBetween(text, undoTempoPrefix, undoTempoSuffix))
        return translated("Project tempo set to") + " " + std::string(*digits) + std::string(undoTempoSuffix);
    // A multi-row deletion is stored with its count written in, as the history has always read it.
    if (const auto count = digitsBetween(text, undoDeleteRowsPrefix, undoDeleteRowsSuffix))
        return L10n::translateWithParams(session.notices.l10nContext(), "Delete {count} rows", { { "count", std::string(*count) } });
    if (text.size() > undoAddPrefix.size() && text.starts_with(undoAddPrefix))
        return localizedUndoVerbObjectPhrase(std::string_view(text).substr(undoAddPrefix.size()));
    return text;
}

std::string EditorUndoCommands::localizedUndoVerbObjectPhrase(std::string_view object) const
{
    const auto language = L10n::getDeviceLocale(session.notices.l10nContext()).languageCode;
    return undoVerbObjectPhrase(language, translated("Add"), translated(trimmed(object)));
}

// ---- The history sheet ---------------------------------------------------------

std::string EditorUndoCommands::formatUndoHistorySubtitle(std::size_t position, bool undoSide, std::int64_t timestampMs) const
{
    std::string text = position == 0 ? translated(undoSide ? "Next undo" : "Next redo")
                                     : std::to_string(position + 1) + " " + translated(undoSide ? "steps back" : "steps forward");
    return text + " \u00B7 " + L10n::timeOfDay(session.notices.l10nContext(), timestampMs);
}

void EditorUndoCommands::showUndoRedoHistorySheet(bool undoSide)
{
    if (! services.canReadHistory())
        return;
    const auto& manager = session.undo.manager();
    // The list as it is now: the sheet does not follow later changes.
    auto records = undoSide ? manager.undoHistoryNewestFirst() : manager.redoHistoryNewestFirst();
    if (records.empty())
        return;
    std::vector<UndoHistorySheet::Row> rows;
    rows.reserve(records.size());
    for (std::size_t position = 0; position < records.size(); ++position)
        rows.push_back({ juce::String::fromUTF8(localizedUndoHistoryDescription(records[position].description).c_str()),
                         juce::String::fromUTF8(formatUndoHistorySubtitle(position, undoSide, records[position].timestampMs).c_str()) });
    const auto title = juce::String::fromUTF8(translated(undoSide ? "Undo History" : "Redo History").c_str());
    auto close = std::make_shared<std::function<void()>>();
    auto choose = [this, close, undoSide, records = std::move(records), alive = session.alive](std::size_t position) {
        if (alive.isCancelled() || position >= records.size())
            return;
        const auto record = records[position];
        // Closing destroys the sheet and this callback with it.
        const auto closeSheet = *close;
        if (closeSheet)
            closeSheet();
        startWithoutWaiting(undoSide ? selectUndoHistoryEntry(record) : selectRedoHistoryEntry(record),
                            undoSide ? "Undo history jump" : "Redo history jump");
    };
    *close = services.showBottomSheet(std::make_unique<UndoHistorySheet>(title, std::move(rows), std::move(choose)),
                                      sheetBarrierOpacity);
}

// A jump takes its turn behind the presses; it finds its step by id, so a
// step gone meanwhile makes it do nothing.
async::Task<> EditorUndoCommands::selectUndoHistoryEntry(ProjectUndoSnapshotRecord record)
{
    return stepTurns.enqueue<void>([this, record = std::move(record)] { return selectHistoryEntry(true, record, session.alive); },
                                   session.alive);
}

async::Task<> EditorUndoCommands::selectRedoHistoryEntry(ProjectUndoSnapshotRecord record)
{
    return stepTurns.enqueue<void>([this, record = std::move(record)] { return selectHistoryEntry(false, record, session.alive); },
                                   session.alive);
}

async::Task<> EditorUndoCommands::selectHistoryEntry(bool undo, ProjectUndoSnapshotRecord record, Alive alive)
{
    const auto held = services.holdStepForExit();
    if (! held.has_value())
        co_return;
    std::exception_ptr failure;
    std::optional<EditorUndoManager::HistoryStepAsk> asked;
    try
    {
        auto committingEffects = services.commitPendingEffectSteps();
        asked.emplace(session.undo.manager().askHistoryStep());   // as an undo does
        co_await committingEffects;
        auto committing = services.commitPendingProjectTempoUndo();
        co_await committing;
        auto& manager = session.undo.manager();
        auto jumping = undo ? manager.undoToRecord(std::move(record)) : manager.redoToRecord(std::move(record));
        co_await jumping;
        // Each step's snapshot refresh starts as the step ends, unawaited, and
        // reads the chains by row index while the next step may be adding or
        // removing rows in the engine: a row's saved chain could be another's.
        auto rereading = rereadAllChains(alive);
        co_await rereading;
        services.scheduleProjectAutosave();
        auto persisting = session.undo.persist(alive);
        co_await persisting;
        if (services.isShown())
            services.refreshAudioEditorView();
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure == nullptr || ! services.isShown())
        co_return;
    auto rereading = rereadAllChains(alive);
    co_await rereading;
    if (services.isShown())
        showFailure(undo, failure);
}

void EditorUndoCommands::showFailure(bool undo, const std::exception_ptr& error)
{
    // A file gone from the audio folder is the user's to put back: they read
    // which one in their language. Other failures show their own text.
    std::string reason;
    try
    {
        std::rethrow_exception(error);
    }
    catch (const MissingUndoAudioFileError& missing)
    {
        reason = L10n::translateWithParams(session.notices.l10nContext(), "Missing audio file for undo history: {name}",
                                           { { "name", missing.fileName() } });
    }
    catch (...)
    {
        reason = session.notices.failureDetail(error);
    }
    session.notices.showTranslatedSnackBar(translated(undo ? "Undo failed" : "Redo failed") + ": " + reason, 4000);
}

} // namespace tramelo
