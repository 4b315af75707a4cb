#pragma once

// The editor's undo history: an undo stack of at most 30 steps and a redo
// stack, both of (action, record) entries; a capture that collects the
// actions a piece of editor work executes and rolls them back when it fails;
// and a mutation gate that can park refused edits for a later replay.
// Everything runs on the message thread and interleaves only at awaits; the
// manager notifies its listeners synchronously, in registration order, after
// each change of the history.

#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/screens/audio_editor/project_undo_snapshot_record.h"
#include "app/ui/change_notifier.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/completer.h"
#include "embedding/async/context_key.h"
#include "embedding/async/task.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

class EditorUndoManager : public ui::ChangeNotifier
{
public:
    static constexpr std::size_t stackLimit = 30;
    // Longer commands (UTF-8 JSON text) are not persisted; the step stays undoable.
    static constexpr std::size_t maxPersistedCommandBytes = 262144;

    using Decoder = std::function<EditorUndoActionPtr(const ProjectUndoSnapshotRecord&)>;

    // nowMicros: microseconds since the epoch (unset: the wall clock).
    explicit EditorUndoManager(std::function<std::int64_t()> nowMicros = {});
    ~EditorUndoManager() override;

    EditorUndoManager(const EditorUndoManager&) = delete;
    EditorUndoManager& operator=(const EditorUndoManager&) = delete;

    // The editor's gate, asked before an edit runs; a refusal can park the edit.
    std::function<bool(const EditorUndoActionPtr&)> mutationGate;
    // Whether the project may change at all; only an explicit false blocks.
    std::function<std::optional<bool>()> canMutate;

    // Runs the action's redo and records it (or feeds a running capture).
    async::Task<> execute(EditorUndoActionPtr action);
    // Records an action whose change the editor has already applied, in its
    // turn after the undos, redos and jumps under way. One made after edits
    // that were begun before it and may still wait for the engine (a tempo
    // run whose first tick ended a held stretch) also waits for those, as
    // addAfterChange does, so that it lands above their steps.
    enum class AddTurn
    {
        afterHistorySteps,
        afterEarlierEdits,
    };
    async::Task<> addWithoutExecute(EditorUndoActionPtr action, AddTurn turn = AddTurn::afterHistorySteps);
    // Runs the action's redo without a record (a running capture still gets
    // it), in turn with the undos and redos as a recorded edit runs.
    async::Task<> executeWithoutAdd(EditorUndoActionPtr action);

    // An edit whose step comes out of its own work (a row edit snapshots the
    // rows around its engine calls). Like a run of execute it takes its turn
    // after the undos, redos and jumps begun before it, one begun meanwhile
    // waits for it, and it is refused before it begins, not once changed,
    // during a capture it is no work of. The work answers the step to
    // record, none when it changed nothing.
    async::Task<> addStepMadeBy(std::function<async::Task<EditorUndoActionPtr>()> change);

    // An edit that makes its change itself and then pushes it on (a tempo
    // change sent to the engine). It takes its turn as an edit to record,
    // after the edits and the undos, redos and jumps begun before it; then
    // the change applies itself at once and gives the steps to record, oldest
    // first, and the rest of its work. The steps are recorded before that
    // rest is awaited, so an edit begun during it lands above them, while an
    // undo, a redo, a jump or another such change begun meanwhile waits for
    // the rest to end.
    struct ChangeMade
    {
        std::vector<EditorUndoActionPtr> steps;
        async::Task<> rest;
    };
    using ChangeToRecord = std::function<ChangeMade()>;
    async::Task<> addAfterChange(ChangeToRecord change);

    // One step back or forward; none when nothing ran. A failing step has
    // already left its stack and is lost from the history.
    async::Task<EditorUndoActionPtr> undo();
    async::Task<EditorUndoActionPtr> redo();
    async::Task<> undoSteps(int count);
    // Undoes down to and including the step of that record (by id).
    async::Task<EditorUndoActionPtr> undoToRecord(ProjectUndoSnapshotRecord record);
    // Redoes up to and including the step of that record (by id).
    async::Task<EditorUndoActionPtr> redoToRecord(ProjectUndoSnapshotRecord record);

    // Runs the body as a capture: the actions it executes (through work it
    // starts, across its awaits) are collected instead of recorded, each
    // once at the place of its latest run. When the body fails they are
    // undone newest first and its error surfaces (or
    // EditorUndoCaptureRollbackException when a rollback step failed too).
    async::Task<std::vector<EditorUndoActionPtr>> captureActions(std::function<async::Task<>()> body);

    // A step held back to merge a burst of edits (the tempo's, a header's wheel
    // gain) registers the commit that records it at once; every such commit
    // runs before another step is recorded outside a capture, so the held step
    // stays below the edits that came after it, and before an undo, a redo or
    // a jump, which take back the newest steps. Registered while the
    // subscription lives.
    [[nodiscard]] ui::ChangeNotifier::Subscription holdPendingStep(std::function<void()> commitNow)
    {
        return pendingStepCommits.listen(std::move(commitNow));
    }
    // Records the held steps now (outside a capture): also before the
    // history is saved for the last time, which would otherwise leave them out.
    void commitHeldSteps();

    std::vector<EditorUndoActionPtr> takePendingGatedActions();
    void dropPendingGatedActions() { pendingGatedActions.clear(); }

    void clear();

    bool canUndo() const;
    bool canRedo() const;
    int undoDepth() const noexcept { return static_cast<int>(undoStack.size()); }
    int redoDepth() const noexcept { return static_cast<int>(redoStack.size()); }
    bool isCapturing() const noexcept { return activeCapture.has_value(); }
    // Whether the current task is work of the running capture's body.
    bool runsInsideCapture() const;
    // The action most recently recorded, undone or redone; none after a restore.
    const EditorUndoActionPtr& lastAction() const noexcept { return lastActionTaken; }
    // How many undos and redos have begun: a value a view sent before the
    // count moved may have been put back by the history since.
    std::uint64_t historyStepCount() const noexcept { return historySteps; }

    std::vector<ProjectUndoSnapshotRecord> undoHistoryNewestFirst() const;
    std::vector<ProjectUndoSnapshotRecord> redoHistoryNewestFirst() const;
    // The record of the newest entry of that stack holding this very action; none when it holds none.
    std::optional<ProjectUndoSnapshotRecord> undoRecordOf(const EditorUndoActionPtr& action) const;
    std::optional<ProjectUndoSnapshotRecord> redoRecordOf(const EditorUndoActionPtr& action) const;

    // The unbroken runs of newest records that carry a command, oldest first.
    // The records are shared, never copied: a record does not change once
    // made (a step whose redo changes its command gets a new record under the
    // same id), so a write takes them in one short step and reads them on a worker.
    using SharedRecords = std::vector<std::shared_ptr<const ProjectUndoSnapshotRecord>>;
    SharedRecords persistableUndoRecords() const;
    SharedRecords persistableRedoRecords() const;

    // Replaces both stacks with the records the decoder rebuilds: of each
    // list, the unbroken run next to the current state (a record without a
    // command, or one the decoder gives none for, ends the run).
    // Notifies nobody. An error of the decoder propagates.
    // The records are taken over (a history's commands can be megabytes).
    void restoreCommandHistory(const Decoder& decoder, std::vector<ProjectUndoSnapshotRecord> redoRecords,
                               std::vector<ProjectUndoSnapshotRecord> undoRecords);
    // With a decoder for each list, each asked from the record next to the
    // current state outwards, so it can follow what the steps it rebuilt
    // change on the way (the undo list is asked first).
    void restoreCommandHistory(const Decoder& undoDecoder, const Decoder& redoDecoder,
                               std::vector<ProjectUndoSnapshotRecord> redoRecords,
                               std::vector<ProjectUndoSnapshotRecord> undoRecords);

    // The project audio files that some step may bring back: a step of either
    // stack, of the running capture, one a capture handed to its caller (while
    // the caller holds it), or one under way between them.
    std::set<std::string> restorableAudioFileNames() const;

    // Whether an edit, an undo, a redo or a jump runs or waits its turn, or a
    // capture runs: until it ends, the project and the history lack its change.
    bool anyStepUnderWay() const noexcept;
    // Whether an undo, a redo or a jump runs or waits its turn. Every edit
    // to record asked for meanwhile waits for it, so nothing it waits for
    // (its row changes, an edit to record begun before it) may wait for such
    // an edit in turn.
    bool historyStepUnderWay() const noexcept { return ! historyStepsRunning.empty(); }
    // Completes once none is (one begun meanwhile is waited for too). It
    // holds nothing up.
    async::Task<> afterStepsUnderWay();
    // Completes once no undo, redo or jump is under way, as afterStepsUnderWay.
    async::Task<> afterHistorySteps();

    // An undo, a redo or a jump of the editor's commands, from the moment the
    // command has asked the effect work before it to end until the command
    // has ended: an effect edit asked meanwhile waits for it outside its
    // chain's turns, as one whose turn began before the step would wait for
    // the step inside the turn the step's rebuild of that chain needs.
    class HistoryStepAsk
    {
    public:
        HistoryStepAsk(HistoryStepAsk&& other) noexcept;
        HistoryStepAsk(const HistoryStepAsk&) = delete;
        HistoryStepAsk& operator=(const HistoryStepAsk&) = delete;
        HistoryStepAsk& operator=(HistoryStepAsk&&) = delete;
        ~HistoryStepAsk();

    private:
        friend class EditorUndoManager;
        HistoryStepAsk(EditorUndoManager& manager, std::uint64_t number);
        EditorUndoManager* manager;
        std::uint64_t number;
        async::CancellationToken alive;
    };
    [[nodiscard]] HistoryStepAsk askHistoryStep();
    // How many have been asked so far: an edit's mark as it is asked.
    std::uint64_t historyStepsAsked() const noexcept { return historyAsks; }
    // Whether one asked by the mark has not ended, or an undo, a redo or a jump runs.
    bool historyStepAskedBy(std::uint64_t mark) const noexcept;
    // Completes once historyStepAskedBy is false.
    async::Task<> afterHistoryStepsAskedBy(std::uint64_t mark);
    // Whether a capture runs that the current task is not work of: it
    // refuses the steps this task would execute or record.
    bool capturesFromOutside() const;
    // Throws when it does, for an edit that changes the project before it
    // records its step.
    void requireActiveCaptureOwner() const;
    // Completes once no such capture runs. It holds nothing up; like every
    // wait it resumes in a later turn, so callers wait only when one runs,
    // and look again after it: another capture may have begun meanwhile.
    async::Task<> afterCaptureFromOutside();

private:
    struct StackEntry
    {
        EditorUndoActionPtr action;
        std::shared_ptr<const ProjectUndoSnapshotRecord> record;
    };
    using Stack = std::vector<std::shared_ptr<const StackEntry>>;

    bool canMutateNow() const;
    bool allowMutation(const EditorUndoActionPtr& action, bool parkWhenRefused);
    void captureAction(const EditorUndoActionPtr& action);
    ProjectUndoSnapshotRecord recordForAction(const EditorUndoAction& action);
    // The action's command as a record keeps it: none when too long or not writable.
    static std::optional<Json> persistedCommandOf(const EditorUndoAction& action);
    void recordStep(const EditorUndoActionPtr& action);
    static std::optional<std::size_t> indexForRecord(const Stack& stack, const ProjectUndoSnapshotRecord& record);
    static std::vector<ProjectUndoSnapshotRecord> snapshotRecords(const Stack& stack);
    static std::optional<ProjectUndoSnapshotRecord> recordOf(const Stack& stack, const EditorUndoActionPtr& action);
    static SharedRecords persistableTail(const Stack& stack);
    std::int64_t nextRecordMicros();
    // "undo_<micros>", apart from every id in taken.
    std::string freshRecordId(const std::set<std::string>& taken);
    void noteRestoredRecordId(const std::string& id);
    // Wakes the waits for the steps under way, which look again.
    void signalStepEnded();

    // The bodies take the manager's lifetime token, so a task left waiting
    // ends (Cancelled) instead of resuming into a destroyed manager.
    // Commits the held steps, as commitHeldSteps does, and ends once those it
    // listed for recording (a tempo run still waiting for an earlier edit)
    // are recorded: a step made after them waits for it to land above them.
    // An empty task when none was listed.
    async::Task<> commitHeldStepsAhead();
    async::Task<> executeImpl(EditorUndoActionPtr action, bool record, async::CancellationToken alive);
    async::Task<> addImpl(EditorUndoActionPtr action, AddTurn turn, async::CancellationToken alive);
    async::Task<> addAfterChangeImpl(ChangeToRecord change, async::CancellationToken alive);
    async::Task<> addStepMadeByImpl(std::function<async::Task<EditorUndoActionPtr>()> change,
                                    async::CancellationToken alive);
    // Into the capture when the current task is its work, else onto the stack when record is set.
    void recordOrCapture(const EditorUndoActionPtr& action, bool record = true);
    // ordered: the step waits for the edits under way first and holds back
    // edits begun meanwhile (a jump does that once for all its steps).
    async::Task<EditorUndoActionPtr> stepImpl(bool backwards, async::CancellationToken alive, bool ordered = true);
    async::Task<> undoStepsImpl(int count, async::CancellationToken alive);
    async::Task<EditorUndoActionPtr> stepToRecordImpl(bool backwards, ProjectUndoSnapshotRecord record,
                                                      async::CancellationToken alive);
    async::Task<std::vector<EditorUndoActionPtr>> captureImpl(std::function<async::Task<>()> body,
                                                              async::CancellationToken alive);
    // Waits for ends of steps until underWay says none is left.
    async::Task<> afterStepsImpl(std::function<bool()> underWay, async::CancellationToken alive);

    std::function<std::int64_t()> clockMicros;
    std::int64_t lastRecordMicros = 0;
    Stack undoStack;
    Stack redoStack;
    const async::ContextKey<std::shared_ptr<const int>> captureKey;
    std::optional<std::vector<EditorUndoActionPtr>> activeCapture;
    std::shared_ptr<const int> activeCaptureToken;
    std::vector<EditorUndoActionPtr> pendingGatedActions;
    ui::ChangeNotifier pendingStepCommits;
    // Steps running their first redo, or undone or redone: off every stack
    // until they end, yet able to bring clips back.
    std::vector<EditorUndoActionPtr> stepsUnderWay;
    // What captures handed over: the caller verifies, records or rolls the
    // steps back after waits of its own, and meanwhile no stack names them.
    // Held weakly, so steps the caller drops stop naming their files.
    std::vector<std::weak_ptr<EditorUndoAction>> handedOverSteps;
    // Overlapping history operations end as if they ran one after another:
    // an undo, a redo or a jump first waits for the edits to record that
    // began before it (each is the newest step once recorded), and an edit
    // to record first waits for the undos, redos and jumps under way. An
    // unrecorded run takes its turn the same way.
    using OrderedOperations = std::list<async::Completer<>>;
    OrderedOperations editsToRecord;
    OrderedOperations historyStepsRunning;
    EditorUndoActionPtr lastActionTaken;
    std::uint64_t historySteps = 0;
    // The history steps asked and not ended, by number.
    std::set<std::uint64_t> historyStepsAskedNow;
    std::uint64_t historyAsks = 0;
    // Settled at every end of a step, an ordered operation or a capture.
    async::Completer<> stepEnded { "undo steps under way" };
    const std::function<void()> onStepEnded = [this] { signalStepEnded(); };
    async::CancellationSource lifetime;
};

} // namespace tramelo
