#include "app/screens/audio_editor/editor_undo_manager.h"

#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "embedding/async/when_all.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tramelo
{

namespace
{

std::int64_t undoWallClockMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const std::string undoRecordIdPrefix = "undo_";

// Lists a step among those under way while it runs. A manager gone
// meanwhile (its token cancelled) is not touched when the step's task ends.
class StepUnderWay
{
public:
    StepUnderWay(std::vector<EditorUndoActionPtr>& running, EditorUndoActionPtr step, const std::function<void()>& ended,
                 async::CancellationToken alive)
        : running(running), step(std::move(step)), ended(ended), alive(std::move(alive))
    {
        running.push_back(this->step);
    }
    ~StepUnderWay()
    {
        if (alive.isCancelled())
            return;
        if (const auto found = std::find(running.begin(), running.end(), step); found != running.end())
            running.erase(found);
        ended();
    }
    StepUnderWay(const StepUnderWay&) = delete;
    StepUnderWay& operator=(const StepUnderWay&) = delete;

private:
    std::vector<EditorUndoActionPtr>& running;
    EditorUndoActionPtr step;
    const std::function<void()>& ended;
    async::CancellationToken alive;
};

// Lists an operation among those others wait for while it runs; its waiters
// are released however it ends. A manager gone meanwhile is not touched.
class OrderedOperation
{
public:
    using Operations = std::list<async::Completer<>>;

    OrderedOperation(Operations& running, const std::function<void()>& ended, async::CancellationToken alive)
        : running(running), listed(running.emplace(running.end())), done(*listed), ended(ended), alive(std::move(alive))
    {
    }
    ~OrderedOperation()
    {
        done.complete();
        if (alive.isCancelled())
            return;
        running.erase(listed);
        ended();
    }
    OrderedOperation(const OrderedOperation&) = delete;
    OrderedOperation& operator=(const OrderedOperation&) = delete;

private:
    Operations& running;
    Operations::iterator listed;
    async::Completer<> done;
    const std::function<void()>& ended;
    async::CancellationToken alive;
};

// Ends once every operation listed now has ended (a later one is not waited
// for); an empty task when none is listed, as even a finished wait would
// cost the caller a turn of the loop.
async::Task<> allEnded(const std::list<async::Completer<>>& operations)
{
    if (operations.empty())
        return {};
    std::vector<async::Task<>> ending;
    for (const auto& operation : operations)
        ending.push_back(operation.task());
    return async::whenAll(std::move(ending));
}

} // namespace

EditorUndoManager::EditorUndoManager(std::function<std::int64_t()> nowMicros)
    : clockMicros(nowMicros ? std::move(nowMicros) : std::function<std::int64_t()>(undoWallClockMicros))
{
}

EditorUndoManager::~EditorUndoManager()
{
    lifetime.cancel();
}

async::Task<> EditorUndoManager::execute(EditorUndoActionPtr action)
{
    return executeImpl(std::move(action), true, lifetime.token());
}

async::Task<> EditorUndoManager::executeWithoutAdd(EditorUndoActionPtr action)
{
    return executeImpl(std::move(action), false, lifetime.token());
}

async::Task<> EditorUndoManager::addWithoutExecute(EditorUndoActionPtr action, AddTurn turn)
{
    return addImpl(std::move(action), turn, lifetime.token());
}

async::Task<> EditorUndoManager::addAfterChange(ChangeToRecord change)
{
    return addAfterChangeImpl(std::move(change), lifetime.token());
}

async::Task<> EditorUndoManager::addStepMadeBy(std::function<async::Task<EditorUndoActionPtr>()> change)
{
    return addStepMadeByImpl(std::move(change), lifetime.token());
}

async::Task<EditorUndoActionPtr> EditorUndoManager::undo()
{
    commitHeldSteps();
    return stepImpl(true, lifetime.token());
}

async::Task<EditorUndoActionPtr> EditorUndoManager::redo()
{
    commitHeldSteps();
    return stepImpl(false, lifetime.token());
}

async::Task<> EditorUndoManager::undoSteps(int count)
{
    commitHeldSteps();
    return undoStepsImpl(count, lifetime.token());
}

async::Task<EditorUndoActionPtr> EditorUndoManager::undoToRecord(ProjectUndoSnapshotRecord record)
{
    commitHeldSteps();
    return stepToRecordImpl(true, std::move(record), lifetime.token());
}

async::Task<EditorUndoActionPtr> EditorUndoManager::redoToRecord(ProjectUndoSnapshotRecord record)
{
    commitHeldSteps();
    return stepToRecordImpl(false, std::move(record), lifetime.token());
}

void EditorUndoManager::commitHeldSteps()
{
    // Inside a capture nothing is recorded: a held step waits for its own end.
    if (! activeCapture.has_value())
        pendingStepCommits.notifyListeners();
}

async::Task<> EditorUndoManager::commitHeldStepsAhead()
{
    std::vector<const async::Completer<>*> listedBefore;
    for (const auto& operation : editsToRecord)
        listedBefore.push_back(&operation);
    commitHeldSteps();
    std::vector<async::Task<>> ending;
    for (const auto& operation : editsToRecord)
        if (std::find(listedBefore.begin(), listedBefore.end(), &operation) == listedBefore.end())
            ending.push_back(operation.task());
    if (ending.empty())
        return {};
    return async::whenAll(std::move(ending));
}

async::Task<std::vector<EditorUndoActionPtr>> EditorUndoManager::captureActions(std::function<async::Task<>()> body)
{
    return captureImpl(std::move(body), lifetime.token());
}

bool EditorUndoManager::canMutateNow() const
{
    if (! canMutate)
        return true;
    const auto allowed = canMutate();
    return ! (allowed.has_value() && ! *allowed);
}

bool EditorUndoManager::allowMutation(const EditorUndoActionPtr& action, bool parkWhenRefused)
{
    if (! canMutateNow())
        return false;
    if (! mutationGate || mutationGate(action))
        return true;
    if (parkWhenRefused && std::find(pendingGatedActions.begin(), pendingGatedActions.end(), action) == pendingGatedActions.end())
        pendingGatedActions.push_back(action);
    return false;
}

bool EditorUndoManager::runsInsideCapture() const
{
    if (! activeCapture.has_value())
        return false;
    // Identity, not equality: only work started by this capture's body carries its token.
    const auto token = captureKey.current();
    return token.has_value() && token->get() == activeCaptureToken.get();
}

bool EditorUndoManager::capturesFromOutside() const
{
    return activeCapture.has_value() && ! runsInsideCapture();
}

void EditorUndoManager::requireActiveCaptureOwner() const
{
    if (capturesFromOutside())
        throw EditorStateError("undo_action_capture_external_mutation");
}

void EditorUndoManager::captureAction(const EditorUndoActionPtr& action)
{
    if (! activeCapture.has_value() || ! action->didChange())
        return;
    auto& captured = *activeCapture;
    if (const auto* compound = dynamic_cast<const CompoundUndoAction*>(action.get()))
    {
        // A compound absorbs its members that were captured on their own.
        const auto& members = compound->actions();
        std::erase_if(captured, [&members](const EditorUndoActionPtr& existing) {
            return std::find(members.begin(), members.end(), existing) != members.end();
        });
    }
    else if (const auto found = std::find(captured.begin(), captured.end(), action); found != captured.end())
    {
        captured.erase(found);
    }
    captured.push_back(action);
}

std::int64_t EditorUndoManager::nextRecordMicros()
{
    // Two steps in one microsecond would share an id, and a jump by id would
    // pick the wrong one: ids move on by a microsecond when the clock has not.
    const auto now = clockMicros();
    // A restored id may be anything: the count stops at the top instead of overflowing.
    if (now > lastRecordMicros)
        lastRecordMicros = now;
    else if (lastRecordMicros < std::numeric_limits<std::int64_t>::max())
        ++lastRecordMicros;
    return lastRecordMicros;
}

std::string EditorUndoManager::freshRecordId(const std::set<std::string>& taken)
{
    // The clock stops at the top of its count (a restored id may stand
    // there): a suffix keeps the id apart from the others all the same.
    const auto base = undoRecordIdPrefix + std::to_string(nextRecordMicros());
    auto id = base;
    for (std::size_t n = 1; taken.contains(id); ++n)
        id = base + "-" + std::to_string(n);
    return id;
}

void EditorUndoManager::noteRestoredRecordId(const std::string& id)
{
    if (! id.starts_with(undoRecordIdPrefix))
        return;
    std::int64_t micros = 0;
    const auto* first = id.data() + undoRecordIdPrefix.size();
    const auto* last = id.data() + id.size();
    const auto parsed = std::from_chars(first, last, micros);
    if (parsed.ec == std::errc() && parsed.ptr == last)
        lastRecordMicros = std::max(lastRecordMicros, micros);
}

std::optional<Json> EditorUndoManager::persistedCommandOf(const EditorUndoAction& action)
{
    auto command = action.toPersistedUndoCommand();
    if (command.has_value())
    {
        try
        {
            if (writeJsonText(*command).size() > maxPersistedCommandBytes)
                command.reset();
        }
        catch (const std::invalid_argument&)
        {
            // A value without a JSON form (NaN, an infinity) could never be
            // saved; the step stays undoable while the editor is open.
            command.reset();
        }
    }
    return command;
}

ProjectUndoSnapshotRecord EditorUndoManager::recordForAction(const EditorUndoAction& action)
{
    ProjectUndoSnapshotRecord record;
    record.command = persistedCommandOf(action);
    std::set<std::string> taken;
    for (const auto* stack : { &undoStack, &redoStack })
        for (const auto& entry : *stack)
            taken.insert(entry->record->id);
    record.id = freshRecordId(taken);
    record.description = action.description();
    record.timestampMs = undoMillisFromMicros(clockMicros());
    return record;
}

void EditorUndoManager::recordStep(const EditorUndoActionPtr& action)
{
    undoStack.push_back(std::make_shared<const StackEntry>(StackEntry { action, std::make_shared<const ProjectUndoSnapshotRecord>(recordForAction(*action)) }));
    if (undoStack.size() > stackLimit)
        undoStack.erase(undoStack.begin());
    redoStack.clear();
    lastActionTaken = action;
    notifyListeners();
}

async::Task<> EditorUndoManager::executeImpl(EditorUndoActionPtr action, bool record, async::CancellationToken alive)
{
    requireActiveCaptureOwner();
    if (! allowMutation(action, true))
        co_return;
    // A held step this edit commits (a tempo run still waiting for a stretch
    // it ended) was made first, so it is recorded first.
    auto committedAhead = record ? commitHeldStepsAhead() : async::Task<> {};
    // Run after the undo under way, not into its half-restored project, and
    // an undo begun meanwhile waits for this run; so does a run recorded
    // later (a paint stroke's copy, a preset's effect), which would otherwise
    // add its clip or effect while the undo takes clips or effects away.
    const OrderedOperation ordered(editsToRecord, onStepEnded, alive);
    if (auto stepsEnded = allEnded(historyStepsRunning); stepsEnded.isValid())
        co_await stepsEnded;
    {
        const StepUnderWay running(stepsUnderWay, action, onStepEnded, alive);
        co_await action->redo();
    }
    if (committedAhead.isValid())
        co_await committedAhead;
    if (action->didChange())
        recordOrCapture(action, record);
}

async::Task<> EditorUndoManager::addImpl(EditorUndoActionPtr action, AddTurn turn, async::CancellationToken alive)
{
    requireActiveCaptureOwner();
    if (! allowMutation(action, false) || ! action->didChange())
        co_return;
    auto committedAhead = commitHeldStepsAhead();
    // Recorded after the undo under way, which would otherwise land on the
    // redo stack the new step has just emptied. Only the edits begun before
    // it: one begun later waits for this step. A held step it committed was
    // made first, so it is recorded first.
    auto editsAhead = turn == AddTurn::afterEarlierEdits ? allEnded(editsToRecord) : std::move(committedAhead);
    auto stepsAhead = allEnded(historyStepsRunning);
    if (editsAhead.isValid() || stepsAhead.isValid())
    {
        const OrderedOperation recording(editsToRecord, onStepEnded, alive);
        if (editsAhead.isValid())
            co_await editsAhead;
        if (stepsAhead.isValid())
            co_await stepsAhead;
    }
    // A capture begun meanwhile does not refuse it: its change is made.
    recordOrCapture(action);
}

async::Task<> EditorUndoManager::addAfterChangeImpl(ChangeToRecord change, async::CancellationToken alive)
{
    requireActiveCaptureOwner();
    commitHeldSteps();
    // Only what was begun before it: one begun later waits for this edit.
    auto editsAhead = allEnded(editsToRecord);
    auto stepsAhead = allEnded(historyStepsRunning);
    const OrderedOperation ordered(editsToRecord, onStepEnded, alive);
    if (editsAhead.isValid())
        co_await editsAhead;
    if (stepsAhead.isValid())
        co_await stepsAhead;
    // A capture begun while this waited refuses it before anything changes.
    requireActiveCaptureOwner();
    auto made = change();
    for (const auto& action : made.steps)
        if (action != nullptr && allowMutation(action, false) && action->didChange())
            recordOrCapture(action);
    if (made.rest.isValid())
        co_await made.rest;
}

async::Task<> EditorUndoManager::addStepMadeByImpl(std::function<async::Task<EditorUndoActionPtr>()> change,
                                                   async::CancellationToken alive)
{
    requireActiveCaptureOwner();
    auto committedAhead = commitHeldStepsAhead();
    // As a run of execute: an undo begun meanwhile waits for this step,
    // which so must not wait for it in turn (the undo's own work may queue
    // behind this change's).
    auto stepsAhead = allEnded(historyStepsRunning);
    const OrderedOperation ordered(editsToRecord, onStepEnded, alive);
    if (stepsAhead.isValid())
        co_await stepsAhead;
    auto making = change();
    const auto action = co_await making;
    if (committedAhead.isValid())
        co_await committedAhead;
    if (action != nullptr && allowMutation(action, false) && action->didChange())
        recordOrCapture(action);
}

void EditorUndoManager::recordOrCapture(const EditorUndoActionPtr& action, bool record)
{
    // Work begun before a capture (a held step's commit) is none of it: it
    // is recorded below the capture's step.
    if (runsInsideCapture())
        captureAction(action);
    else if (record)
        recordStep(action);
}

async::Task<EditorUndoActionPtr> EditorUndoManager::stepImpl(bool backwards, async::CancellationToken alive, bool ordered)
{
    if (! canMutateNow() || activeCapture.has_value())
        co_return nullptr;
    std::optional<OrderedOperation> stepping;
    if (ordered)
    {
        stepping.emplace(historyStepsRunning, onStepEnded, alive);
        if (auto editsEnded = allEnded(editsToRecord); editsEnded.isValid())
        {
            co_await editsEnded;
            if (! canMutateNow() || activeCapture.has_value())
                co_return nullptr;
        }
    }
    auto& from = backwards ? undoStack : redoStack;
    if (from.empty())
        co_return nullptr;

    // Off its stack before it runs: a failing step is lost from the history.
    const auto entry = from.back();
    from.pop_back();
    ++historySteps;
    {
        const StepUnderWay running(stepsUnderWay, entry->action, onStepEnded, alive);
        auto step = backwards ? entry->action->undo() : entry->action->redo();
        co_await step;
    }

    // A record is never changed in place (a write may be reading it): a step
    // whose redo changed its command gets a new one, under the same id.
    auto done = entry;
    if (! backwards && entry->action->commandFollowsRedo())
    {
        auto record = *entry->record;
        record.command = persistedCommandOf(*entry->action);
        done = std::make_shared<const StackEntry>(
            StackEntry { entry->action, std::make_shared<const ProjectUndoSnapshotRecord>(std::move(record)) });
    }
    (backwards ? redoStack : undoStack).push_back(std::move(done));
    lastActionTaken = entry->action;
    notifyListeners();
    co_return entry->action;
}

async::Task<> EditorUndoManager::undoStepsImpl(int count, async::CancellationToken alive)
{
    if (activeCapture.has_value())
        co_return;
    const OrderedOperation stepping(historyStepsRunning, onStepEnded, alive);
    if (auto editsEnded = allEnded(editsToRecord); editsEnded.isValid())
        co_await editsEnded;
    for (int step = 0; step < count && ! undoStack.empty(); ++step)
        co_await stepImpl(true, alive, false);
}

async::Task<EditorUndoActionPtr> EditorUndoManager::stepToRecordImpl(bool backwards, ProjectUndoSnapshotRecord record,
                                                                     async::CancellationToken alive)
{
    if (activeCapture.has_value())
        co_return nullptr;
    // The chosen step is counted from the bottom once the edits under way are on the stack.
    const OrderedOperation stepping(historyStepsRunning, onStepEnded, alive);
    if (auto editsEnded = allEnded(editsToRecord); editsEnded.isValid())
        co_await editsEnded;
    const auto& stack = backwards ? undoStack : redoStack;
    const auto index = indexForRecord(stack, record);
    if (! index.has_value())
        co_return nullptr;

    EditorUndoActionPtr last;
    const auto steps = stack.size() - *index;
    for (std::size_t step = 0; step < steps && ! stack.empty(); ++step)
        last = co_await stepImpl(backwards, alive, false);
    co_return last;
}

async::Task<std::vector<EditorUndoActionPtr>> EditorUndoManager::captureImpl(std::function<async::Task<>()> body,
                                                                             async::CancellationToken alive)
{
    if (! canMutateNow())
        co_return std::vector<EditorUndoActionPtr> {};
    if (activeCapture.has_value())
        throw EditorStateError("undo_action_capture_already_active");

    // A held step (a wheel run) is older than the capture: recorded below
    // it, its snapshots hold the project from before the capture changed it.
    commitHeldSteps();
    activeCapture.emplace();
    activeCaptureToken = std::make_shared<const int>(0);

    std::exception_ptr bodyFailure;
    try
    {
        async::Task<> running;
        {
            // The body and everything it starts carry the token across their awaits.
            const auto inCapture = captureKey.bind(activeCaptureToken);
            running = body();
        }
        co_await running;
    }
    catch (...)
    {
        bodyFailure = std::current_exception();
    }
    if (alive.isCancelled())
        throw async::Cancelled();

    if (bodyFailure == nullptr)
    {
        auto captured = std::move(*activeCapture);
        std::erase_if(handedOverSteps, [](const auto& step) { return step.expired(); });
        handedOverSteps.insert(handedOverSteps.end(), captured.begin(), captured.end());
        activeCapture.reset();
        activeCaptureToken.reset();
        signalStepEnded();
        co_return captured;
    }

    // Still capturing while the rollback runs, so other edits stay refused.
    bool rollbackFailed = false;
    try
    {
        auto rollback = undoEditorActionsInReverse(*activeCapture, false);
        co_await rollback;
    }
    catch (...)
    {
        rollbackFailed = true;
    }
    if (alive.isCancelled())
        throw async::Cancelled();

    activeCapture.reset();
    activeCaptureToken.reset();
    signalStepEnded();
    if (rollbackFailed)
        throw EditorUndoCaptureRollbackException();
    std::rethrow_exception(bodyFailure);
}

bool EditorUndoManager::anyStepUnderWay() const noexcept
{
    return ! stepsUnderWay.empty() || ! editsToRecord.empty() || ! historyStepsRunning.empty() || activeCapture.has_value();
}

void EditorUndoManager::signalStepEnded()
{
    const auto settled = std::exchange(stepEnded, async::Completer<> { "undo steps under way" });
    settled.complete();
}

async::Task<> EditorUndoManager::afterStepsUnderWay()
{
    return afterStepsImpl([this] { return anyStepUnderWay(); }, lifetime.token());
}

async::Task<> EditorUndoManager::afterStepsImpl(std::function<bool()> underWay,
                                                [[maybe_unused]] async::CancellationToken alive)
{
    while (underWay())
    {
        auto waiting = stepEnded.task();
        co_await waiting;
    }
}

async::Task<> EditorUndoManager::afterHistorySteps()
{
    return afterStepsImpl([this] { return historyStepUnderWay(); }, lifetime.token());
}

EditorUndoManager::HistoryStepAsk::HistoryStepAsk(EditorUndoManager& owner, std::uint64_t asked)
    : manager(&owner), number(asked), alive(owner.lifetime.token())
{
}

EditorUndoManager::HistoryStepAsk::HistoryStepAsk(HistoryStepAsk&& other) noexcept
    : manager(std::exchange(other.manager, nullptr)), number(other.number), alive(other.alive)
{
}

EditorUndoManager::HistoryStepAsk::~HistoryStepAsk()
{
    if (manager == nullptr || alive.isCancelled())
        return;
    manager->historyStepsAskedNow.erase(number);
    manager->signalStepEnded();
}

EditorUndoManager::HistoryStepAsk EditorUndoManager::askHistoryStep()
{
    historyStepsAskedNow.insert(++historyAsks);
    return HistoryStepAsk(*this, historyAsks);
}

bool EditorUndoManager::historyStepAskedBy(std::uint64_t mark) const noexcept
{
    return historyStepUnderWay() || (! historyStepsAskedNow.empty() && *historyStepsAskedNow.begin() <= mark);
}

async::Task<> EditorUndoManager::afterHistoryStepsAskedBy(std::uint64_t mark)
{
    return afterStepsImpl([this, mark] { return historyStepAskedBy(mark); }, lifetime.token());
}

async::Task<> EditorUndoManager::afterCaptureFromOutside()
{
    return afterStepsImpl([this] { return capturesFromOutside(); }, lifetime.token());
}

std::vector<EditorUndoActionPtr> EditorUndoManager::takePendingGatedActions()
{
    return std::exchange(pendingGatedActions, {});
}

void EditorUndoManager::clear()
{
    if (undoStack.empty() && redoStack.empty())
        return;
    undoStack.clear();
    redoStack.clear();
    notifyListeners();
}

bool EditorUndoManager::canUndo() const
{
    return canMutateNow() && ! activeCapture.has_value() && ! undoStack.empty();
}

bool EditorUndoManager::canRedo() const
{
    return canMutateNow() && ! activeCapture.has_value() && ! redoStack.empty();
}

std::optional<std::size_t> EditorUndoManager::indexForRecord(const Stack& stack, const ProjectUndoSnapshotRecord& record)
{
    for (std::size_t index = 0; index < stack.size(); ++index)
        if (stack[index]->record->id == record.id)
            return index;
    return std::nullopt;
}

std::vector<ProjectUndoSnapshotRecord> EditorUndoManager::snapshotRecords(const Stack& stack)
{
    std::vector<ProjectUndoSnapshotRecord> records;
    records.reserve(stack.size());
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        records.push_back(*(*it)->record);
    return records;
}

std::vector<ProjectUndoSnapshotRecord> EditorUndoManager::undoHistoryNewestFirst() const
{
    return snapshotRecords(undoStack);
}

std::vector<ProjectUndoSnapshotRecord> EditorUndoManager::redoHistoryNewestFirst() const
{
    return snapshotRecords(redoStack);
}

std::optional<ProjectUndoSnapshotRecord> EditorUndoManager::recordOf(const Stack& stack, const EditorUndoActionPtr& action)
{
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if ((*it)->action == action)
            return *(*it)->record;
    return std::nullopt;
}

std::optional<ProjectUndoSnapshotRecord> EditorUndoManager::undoRecordOf(const EditorUndoActionPtr& action) const
{
    return recordOf(undoStack, action);
}

std::optional<ProjectUndoSnapshotRecord> EditorUndoManager::redoRecordOf(const EditorUndoActionPtr& action) const
{
    return recordOf(redoStack, action);
}

EditorUndoManager::SharedRecords EditorUndoManager::persistableTail(const Stack& stack)
{
    // A step without a command cuts itself and everything older out.
    auto start = stack.end();
    while (start != stack.begin() && (*(start - 1))->record->command.has_value())
        --start;
    SharedRecords records;
    for (auto it = start; it != stack.end(); ++it)
        records.push_back((*it)->record);
    return records;
}

EditorUndoManager::SharedRecords EditorUndoManager::persistableUndoRecords() const
{
    return persistableTail(undoStack);
}

EditorUndoManager::SharedRecords EditorUndoManager::persistableRedoRecords() const
{
    return persistableTail(redoStack);
}

void EditorUndoManager::restoreCommandHistory(const Decoder& decoder, std::vector<ProjectUndoSnapshotRecord> redoRecords,
                                              std::vector<ProjectUndoSnapshotRecord> undoRecords)
{
    restoreCommandHistory(decoder, decoder, std::move(redoRecords), std::move(undoRecords));
}

void EditorUndoManager::restoreCommandHistory(const Decoder& undoDecoder, const Decoder& redoDecoder,
                                              std::vector<ProjectUndoSnapshotRecord> redoRecords,
                                              std::vector<ProjectUndoSnapshotRecord> undoRecords)
{
    // Both stacks are built before either is installed: a decoder that
    // throws leaves the history as it was, never a part of the saved one.
    // Each list ends with the step next to the project as it opens, and is
    // rebuilt from there. A step that cannot be rebuilt drops itself and
    // every step listed before it (further from the project): skipping it
    // alone would replay those steps onto a project still holding its
    // change, states the user never had.
    const auto rebuild = [](const Decoder& decoder, std::vector<ProjectUndoSnapshotRecord>& records) {
        Stack stack;
        for (auto record = records.rbegin(); record != records.rend(); ++record)
        {
            auto action = record->command.has_value() ? decoder(*record) : nullptr;
            if (action == nullptr)
                break;
            // The restored record is kept as read, so its id and time survive.
            stack.push_back(std::make_shared<const StackEntry>(
                StackEntry { std::move(action), std::make_shared<const ProjectUndoSnapshotRecord>(std::move(*record)) }));
        }
        std::reverse(stack.begin(), stack.end());
        return stack;
    };
    auto undone = rebuild(undoDecoder, undoRecords);
    auto redone = rebuild(redoDecoder, redoRecords);
    undoStack = std::move(undone);
    redoStack = std::move(redone);
    for (const auto* stack : { &undoStack, &redoStack })
        for (const auto& entry : *stack)
            noteRestoredRecordId(entry->record->id);
    // A jump finds its step by id: a history written elsewhere or by hand
    // may repeat one (or leave them all empty), and a jump to the next step
    // would then go down to the oldest of its namesakes. A repeated id gets
    // a fresh one; the first of each keeps its own.
    std::set<std::string> seen;
    for (auto* stack : { &undoStack, &redoStack })
        for (auto& entry : *stack)
            if (entry->record->id.empty() || ! seen.insert(entry->record->id).second)
            {
                auto record = *entry->record;
                record.id = freshRecordId(seen);
                seen.insert(record.id);
                entry = std::make_shared<const StackEntry>(
                    StackEntry { entry->action, std::make_shared<const ProjectUndoSnapshotRecord>(std::move(record)) });
            }
    lastActionTaken.reset();
}

std::set<std::string> EditorUndoManager::restorableAudioFileNames() const
{
    std::set<std::string> names;
    const auto add = [&names](const EditorUndoActionPtr& action) {
        for (auto& name : action->restorableAudioFileNames())
            names.insert(std::move(name));
    };
    for (const auto* stack : { &undoStack, &redoStack })
        for (const auto& entry : *stack)
            add(entry->action);
    for (const auto& action : stepsUnderWay)
        add(action);
    for (const auto& handedOver : handedOverSteps)
        if (const auto action = handedOver.lock())
            add(action);
    if (activeCapture.has_value())
        for (const auto& action : *activeCapture)
            add(action);
    return names;
}

} // namespace tramelo
