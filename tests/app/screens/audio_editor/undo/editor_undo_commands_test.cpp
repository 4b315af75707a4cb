// The editor's undo and redo commands on scripted steps and fake time: the
// gates, the reports and the confirmation around a step, a failing step,
// the effect caches by class, the autosave after every change, the step
// names in the user's language, and the history sheet with its jumps.
#include "app/screens/audio_editor/undo/editor_undo_commands.h"

#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_folder_renders.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/undo/undo_history_sheet.h"
#include "app/screens/audio_editor/undo_audio_file.h"
#include "app/ui/kit_text.h"
#include "app/ui/typeface_setup.h"
#include "embedding/async/completer.h"
#include "tests/app/screens/audio_editor/golden_backdrop.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/debug_capture.h"
#include "tests/support/offscreen_render.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <memory>
#include <stdexcept>

namespace tramelo
{
namespace
{

using testing::ScriptedUndoAction;
using Strings = std::vector<std::string>;

// Effect steps as the effect areas make them: told apart by class alone.
struct RowFxStep : ScriptedUndoAction
{
    // The row is kept because a refresh is chosen by class and then by row: the tests register a
    // lambda that reads it, so a step on row 2 asks for "row 2" alone.
    RowFxStep(std::int64_t r, const Log& log) : ScriptedUndoAction("Set effect parameter", log), row(r) {}
    std::int64_t row;
};
struct MasterFxStep : ScriptedUndoAction
{
    // It has no row to carry, so registering the class with addMasterStep needs no lambda.
    explicit MasterFxStep(const Log& log) : ScriptedUndoAction("Set master effect parameter", log) {}
};
struct AllRowsFxStep : ScriptedUndoAction
{
    explicit AllRowsFxStep(const Log& log) : ScriptedUndoAction("Change row automation", log) {}
};

// 9:05 local time on a fixed day, whatever the machine's zone.
std::int64_t nineOhFive()
{
    // juce::Time counts months from 0, so 11 is the last month of the year. The final true reads
    // the fields as local time, which keeps the clock at 9:05 in the sheet's subtitles on a
    // machine in any zone.
    return juce::Time(2026, 11, 19, 9, 5, 0, 0, true).toMilliseconds();
}

// Drives EditorUndoCommands on a real undo history and real notices, while each service is a
// lambda that records its call or reads a flag of the fixture. The lambdas capture this, so a test
// can flip a flag or swap a pending task after SetUp and the next call sees it.
class EditorUndoCommandsTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        commands = std::make_unique<EditorUndoCommands>(EditorUndoCommands::Session { history, notices, lifetime.token() },
                                                        services());
        // Each change of the history reaches the commands through this subscription. The autosaves
        // and snapshot refreshes that follow a plain execute in these tests come from here, not
        // from an undo or redo command.
        listening = history.manager().listen([this] { commands->handleUndoHistoryChanged(); });
    }

    void TearDown() override
    {
        // The order matters: cancelling ends commands still waiting, and the subscription goes
        // before the commands because its callback dereferences that pointer.
        lifetime.cancel();
        listening = {};
        commands.reset();
        FakeTimeTest::TearDown();
    }

    // Builds a new set on every call, so a test can null one service in its copy and leave the
    // fixture's commands as they are. The names pushed to calls let a test compare the whole order
    // of work around a step.
    EditorUndoCommands::Services services()
    {
        EditorUndoCommands::Services s;
        s.allowProjectMutation = [this] { return canChange; };
        s.aiPlanExecuting = [this] { return planRunning; };
        s.isShown = [] { return true; };
        s.canReadHistory = [this] { return readsHistory; };
        // An empty optional refuses the step. Otherwise the hold is counted in renders until the
        // command lets go of it, which is what renders.anyUnderWay() shows to the exit tests.
        s.holdStepForExit = [this]() -> std::optional<ProjectFolderRenders::ImportHold> {
            if (exitBegun)
                return std::nullopt;
            return renders.holdImport();
        };
        s.commitPendingProjectTempoUndo = [this] {
            calls.push_back("commit tempo");
            return async::Task<>::completed();
        };
        s.commitPendingEffectSteps = [this] {
            calls.push_back("commit effects");
            // Completes at once unless a test has set effectsPending, in which case the command
            // stays at this commit until the test completes the task.
            return effectsPending.value_or(async::Task<>::completed());
        };
        s.updateOverallDurationForced = [this] { calls.push_back("duration"); };
        s.reconcileLiveMidiArmForSelectedRow = [this] {
            calls.push_back("midi arm");
            return async::Task<>::completed();
        };
        s.refreshAudioEditorView = [this] { ++rebuilds; };
        s.scheduleProjectAutosave = [this] { ++autosaves; };
        // The description and direction go into calls, but the id is only checked for being
        // filled. The record's id is compared through captureUndoOutcome below.
        s.recordUndoRedo = [this](const std::string& description, bool undo, const std::string& id) {
            calls.push_back(std::string("producer ") + (undo ? "undo " : "redo ") + description);
            EXPECT_FALSE(id.empty());
        };
        s.captureUndoOutcome = [this](const std::string& recordId, bool undo) {
            calls.push_back(std::string("comment ") + (undo ? "undo " : "redo ") + recordId);
        };
        s.refreshPersistedMasterEffectSnapshot = [this] { return refreshed("master"); };
        s.refreshPersistedEffectSnapshotForRow = [this](std::int64_t row) { return refreshed("row " + std::to_string(row)); };
        s.refreshAllPersistedEffectSnapshots = [this] { return refreshed("all rows"); };
        s.chainTurnsSettled = [] { return async::Task<>::completed(); };
        // The fixture takes ownership of the sheet, and the returned closing function only counts.
        // A sheet therefore stays alive after it has been closed, and a reference from lastSheet()
        // can still be used.
        s.showBottomSheet = [this](std::unique_ptr<juce::Component> sheet, float barrier) {
            sheets.push_back(std::move(sheet));
            barriers.push_back(barrier);
            return std::function<void()>([this] { ++sheetCloses; });
        };
        return s;
    }

    // Runs fake time until the task ends and hands back its outcome instead of throwing, so a test
    // can tell success, failure and cancellation apart.
    template <typename T>
    async::Outcome<T> finish(const async::Task<T>& task)
    {
        EXPECT_TRUE(runUntil([&] { return task.isDone(); })) << "the task did not finish";
        return task.outcome();
    }

    // Notes the request before choosing the result, so a refresh that fails or is still waiting
    // shows up in refreshes too. A failure comes back as a failed task, not as an exception thrown
    // from the call.
    async::Task<> refreshed(const std::string& what)
    {
        refreshes.push_back(what);
        if (failRefresh)
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("snapshot_read_failed")));
        return refreshPending.value_or(async::Task<>::completed());
    }

    // Moves the history's clock on by 1000 microseconds, or 1 ms, so successive steps get
    // different times while a handful of them still reads 9:05. Executing runs the step's redo,
    // which is why logs begin with "redo ..." entries unless the test clears them.
    EditorUndoActionPtr executeStep(EditorUndoActionPtr step)
    {
        clockMicros += 1000;
        EXPECT_TRUE(finish(history.manager().execute(step)).succeeded());
        return step;
    }

    // Numbers start at 1 and rise, so after executeSteps(4) the next undo is "step 4" and the
    // oldest entry is "step 1".
    void executeSteps(int count)
    {
        for (int i = 1; i <= count; ++i)
            executeStep(std::make_shared<ScriptedUndoAction>("step " + std::to_string(i), log));
    }

    // Notices and step names read the locale when they are made, so this takes effect from the
    // next one and leaves text already shown as it was.
    void inLanguage(const char* language) { locale = Locale::parse(language); }

    std::string shownText() const { return host.currentText().toStdString(); }

    // Throws where a test would use ASSERT, because gtest's fatal assertions need a function
    // returning void and this one returns a reference. The cast also catches a bottom sheet of
    // some other kind.
    UndoHistorySheet& lastSheet()
    {
        auto* sheet = sheets.empty() ? nullptr : dynamic_cast<UndoHistorySheet*>(sheets.back().get());
        if (sheet == nullptr)
            throw std::logic_error("no sheet was shown");
        // Laid out as the route lays it out in a 640-wide window.
        sheet->setSize(640, juce::roundToInt(sheet->getPreferredHeight(640.0f)));
        return *sheet;
    }

    // Positions count from 0 at the top of the list. The press and the release are handed straight
    // to the row at its centre, so no window or real pointer is needed. Being void, it can use
    // ASSERT_NE to stop on a missing row.
    static void tapRow(UndoHistorySheet& sheet, std::size_t position)
    {
        auto* row = sheet.rowView(position);
        ASSERT_NE(row, nullptr);
        const auto at = row->getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // Down and up share one event, with the same point and time, a click count of 1 and no
        // drag, so the row sees a plain click.
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0, row, row, now, at,
                                 now, 1, false);
        row->mouseDown(e);
        row->mouseUp(e);
    }

    // The history's clock runs in microseconds while nineOhFive() gives milliseconds, hence the
    // factor of 1000. formatUndoHistorySubtitle takes milliseconds, so its test passes
    // nineOhFive() unscaled.
    std::int64_t clockMicros = nineOhFive() * 1000;
    // canChange is read in two places, by the commands' allowProjectMutation and by the history
    // itself. A test that needs steps in the history records them while it is still true.
    bool canChange = true, planRunning = false, readsHistory = true, failRefresh = false, exitBegun = false;
    // What the exit's save waits for.
    ProjectFolderRenders renders;
    // Left empty, both kinds of wait are over at once. Setting one to the task of a Completer
    // stops a command at that point until the test completes it.
    std::optional<async::Task<>> effectsPending, refreshPending;
    std::optional<Locale> locale = Locale::parse("en");
    testing::RecordingNoticeHost host;
    async::CancellationSource lifetime;
    // The context is built afresh from the locale on each request, which is what lets inLanguage()
    // switch a notice's language in the middle of a test.
    EditorNotices notices { { [this] { return &host; }, [] { return true; },
                              [this] { return L10nContext { locale, nullptr }; }, {}, [] { return false; } } };
    // Asking for the project folder throws, so a step here that tried to reach files on disk would
    // show itself. Writes handed to the history run immediately in the caller's turn.
    EditorUndoHistory history { { [this] { return clockMicros; }, [this] { return canChange; },
                                  []() -> std::filesystem::path { throw std::logic_error("no project folder"); },
                                  [] { return std::function<void()>([] {}); }, [] {}, [](std::int64_t) { return true; },
                                  [] { return std::vector<std::int64_t> {}; },
                                  [](std::function<async::Task<>()> write) { return write(); },
                                  [] { return std::string(); } } };
    // Declared after the history, notices and renders it works with, so it is destroyed before
    // them even if TearDown did not get to reset it.
    std::unique_ptr<EditorUndoCommands> commands;
    ui::ChangeNotifier::Subscription listening;
    // Shared with every step made from it. Tests clear the vector instead of replacing the
    // pointer, since steps already in the history go on writing to the same one.
    ScriptedUndoAction::Log log = std::make_shared<Strings>();
    Strings calls, refreshes;
    int rebuilds = 0, autosaves = 0, sheetCloses = 0;
    std::vector<std::unique_ptr<juce::Component>> sheets;
    std::vector<float> barriers;
};

TEST_F(EditorUndoCommandsTest, EveryServiceIsRequired)
{
    using Remove = void (*)(EditorUndoCommands::Services&);
    // Each lambda captures nothing and so converts to the plain function pointer Remove, with
    // auto& taken as Services&. A service added to the commands needs an entry here for its check
    // to be covered.
    const Remove removals[] = {
        [](auto& s) { s.allowProjectMutation = nullptr; }, [](auto& s) { s.aiPlanExecuting = nullptr; },
        [](auto& s) { s.isShown = nullptr; }, [](auto& s) { s.canReadHistory = nullptr; },
        [](auto& s) { s.holdStepForExit = nullptr; },
        [](auto& s) { s.commitPendingProjectTempoUndo = nullptr; }, [](auto& s) { s.commitPendingEffectSteps = nullptr; },
        [](auto& s) { s.updateOverallDurationForced = nullptr; },
        [](auto& s) { s.reconcileLiveMidiArmForSelectedRow = nullptr; }, [](auto& s) { s.refreshAudioEditorView = nullptr; },
        [](auto& s) { s.scheduleProjectAutosave = nullptr; }, [](auto& s) { s.recordUndoRedo = nullptr; },
        [](auto& s) { s.captureUndoOutcome = nullptr; }, [](auto& s) { s.refreshPersistedMasterEffectSnapshot = nullptr; },
        [](auto& s) { s.refreshPersistedEffectSnapshotForRow = nullptr; },
        [](auto& s) { s.refreshAllPersistedEffectSnapshots = nullptr; }, [](auto& s) { s.chainTurnsSettled = nullptr; },
        [](auto& s) { s.showBottomSheet = nullptr; },
    };
    // Starting from a full set each round leaves exactly one service empty, so the exception can
    // only come from that one. It is the constructor that must throw, before any command is used.
    for (const auto remove : removals)
    {
        auto s = services();
        remove(s);
        EXPECT_THROW(EditorUndoCommands({ history, notices, lifetime.token() }, std::move(s)), std::invalid_argument);
    }
}

// ---- The commands

TEST_F(EditorUndoCommandsTest, AStepRunsInOrderReportsItsOutcomeAndConfirmsFor1200Ms)
{
    executeStep(std::make_shared<ScriptedUndoAction>("Move audio clip", log));
    // Taken before the undo, while the record is still on the undo stack, to be compared with the
    // id that the outcome is reported under.
    const auto id = history.manager().undoHistoryNewestFirst().front().id;

    ASSERT_TRUE(finish(commands->performEditorUndo()).succeeded());
    // The first entry is the redo run by execute itself; only the second belongs to the command.
    EXPECT_EQ(*log, (Strings { "redo Move audio clip", "undo Move audio clip" }));
    // The outcome's record is found on the redo stack, where the step went.
    EXPECT_EQ(calls, (Strings { "commit effects", "commit tempo", "producer undo Move audio clip", "comment undo " + id, "duration", "midi arm" }));
    EXPECT_EQ(shownText(), "Undo: Move audio clip");
    ASSERT_FALSE(host.durations.empty());
    EXPECT_EQ(host.durations.back(), 1200);
    EXPECT_GE(host.hides, 1) << "the notice before it goes first";
    // One rebuild for the whole command, although the history changes inside it as well.
    EXPECT_EQ(rebuilds, 1);

    calls.clear();
    ASSERT_TRUE(finish(commands->performEditorRedo()).succeeded());
    // Redo finds the same record on the undo stack.
    EXPECT_EQ(calls, (Strings { "commit effects", "commit tempo", "producer redo Move audio clip", "comment redo " + id, "duration", "midi arm" }));
    EXPECT_EQ(shownText(), "Redo: Move audio clip");
    // The redo has put the step back on the undo stack, which also gives the Korean undo below
    // something to take.
    EXPECT_EQ(history.manager().undoDepth(), 1);

    inLanguage("ko");
    ASSERT_TRUE(finish(commands->performEditorUndo()).succeeded());
    EXPECT_EQ(shownText(), "실행 취소: 오디오 클립 이동");
}

// Quick presses each count, one after another in the order pressed.
TEST_F(EditorUndoCommandsTest, QuickPressesEachTakeTheirOwnStepInOrder)
{
    // undoneFirst steps are undone before the presses, out of the 4 executed. For "undo, undo,
    // redo" the depth goes 4, 3, 2, 3 and the redo brings back step 3, the last one undone.
    const struct
    {
        const char* name;
        int undoneFirst;
        Strings presses;
        Strings ran;
        int depth;
    } cases[] = {
        { "four undos", 0, { "undo", "undo", "undo", "undo" }, { "undo step 4", "undo step 3", "undo step 2", "undo step 1" }, 0 },
        { "four redos", 4, { "redo", "redo", "redo", "redo" }, { "redo step 1", "redo step 2", "redo step 3", "redo step 4" }, 4 },
        { "undo, undo, redo", 0, { "undo", "undo", "redo" }, { "undo step 4", "undo step 3", "redo step 3" }, 3 },
        { "more undos than steps", 2, { "undo", "undo", "undo" }, { "undo step 2", "undo step 1" }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case begins with an empty history, as steps left over from the last one would
        // change both the depth and the next entry.
        history.manager().clear();
        executeSteps(4);
        // Goes through the manager and not the commands, so preparing a case shows no notices and
        // commits nothing.
        for (int i = 0; i < c.undoneFirst; ++i)
            ASSERT_TRUE(finish(history.manager().undo()).succeeded());
        log->clear();
        std::vector<async::Task<>> pressed;
        // All presses are made before any is waited for, so each later one arrives while earlier
        // ones are still unfinished. Finishing each before the next press would not test the
        // queue.
        for (const auto& press : c.presses)
            pressed.push_back(press == "undo" ? commands->performEditorUndo() : commands->performEditorRedo());
        // A press that finds nothing left still succeeds: in the last case the third undo meets an
        // empty stack and runs no step.
        for (const auto& task : pressed)
            ASSERT_TRUE(finish(task).succeeded());
        EXPECT_EQ(*log, c.ran);
        EXPECT_EQ(history.manager().undoDepth(), c.depth);
    }
}

// Rows as the project holds them; a step finds its row before it waits on
// the engine, as real steps find their clip.
struct AddRowStep : ScriptedUndoAction
{
    AddRowStep(std::string name, const Log& log, std::shared_ptr<Strings> projectRows)
        : ScriptedUndoAction(std::move(name), log), rows(std::move(projectRows))
    {
    }
    // The row appears only after the awaited part is over, so a held step leaves the project
    // visibly unfinished for as long as it waits.
    async::Task<> redo() override
    {
        auto redoing = ScriptedUndoAction::redo();
        co_await redoing;
        rows->push_back(name);
    }
    async::Task<> undo() override
    {
        // Decided before the wait, on the rows as the step finds them. If undo A started while B
        // was still being undone, the last row would be "B", newest would be false, and the extra
        // log entry would break the comparison with ran.
        const bool newest = ! rows->empty() && rows->back() == name;
        auto undoing = ScriptedUndoAction::undo();
        co_await undoing;
        if (! newest)
            log->push_back(name + " undone on a project half restored");
        std::erase(*rows, name);
    }
    // Shared by the steps of one case and the test, which reads what is left after the last press.
    std::shared_ptr<Strings> rows;
};

// A press while a step waits on the engine waits its turn, then takes the
// next entry of the history as it stands then, on the project as restored.
TEST_F(EditorUndoCommandsTest, APressDuringASlowStepWaitsAndActsOnTheHistoryAsItStandsAtItsTurn)
{
    // Every case presses undo, undo, redo while B is held, and differs in what happens before B is
    // released. With C executed in between, B's undo ends first, C is recorded, the second press
    // undoes C and the third redoes it, so row A is not touched.
    const struct
    {
        const char* name;
        std::function<async::Task<>()> between;
        Strings ran;
        Strings rowsLeft;
    } cases[] = {
        // The third press redoes the step the second took back.
        { "nothing between", [] { return async::Task<>::completed(); }, { "undo B", "undo A", "redo A" }, { "A" } },
        // The edit records once B is back, and is the next entry of the queued undo.
        { "an edit between", [this] { return history.manager().execute(std::make_shared<ScriptedUndoAction>("C", log)); },
          { "undo B", "redo C", "undo C", "redo C" }, { "A" } },
        { "the exit begun between",
          [this] {
              // The first undo already has its hold and finishes. The two queued presses ask for
              // theirs only at their turn, get none and leave A in place.
              exitBegun = true;
              return async::Task<>::completed();
          },
          { "undo B" }, { "A" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        exitBegun = false;
        history.manager().clear();
        auto rows = std::make_shared<Strings>();
        executeStep(std::make_shared<AddRowStep>("A", log, rows));
        auto slow = std::make_shared<AddRowStep>("B", log, rows);
        executeStep(slow);
        async::Completer<> engine("held step");
        // Set after B has been executed, so that its first redo runs freely and only the undo
        // waits on the engine.
        slow->hold = engine.task();
        log->clear();

        auto first = commands->performEditorUndo();
        auto second = commands->performEditorUndo();
        auto third = commands->performEditorRedo();
        // Gives all three commands the chance to run as far as they can, so the empty log shows
        // that they are waiting and not merely unstarted.
        settle();
        EXPECT_TRUE(log->empty()) << "nothing has run past the held step";
        // Started while B is still held; the edit's task is not awaited until the engine is
        // released, because it cannot finish before B does.
        const auto between = c.between();
        engine.complete();
        ASSERT_TRUE(finish(between).succeeded());
        ASSERT_TRUE(finish(first).succeeded());
        ASSERT_TRUE(finish(second).succeeded());
        ASSERT_TRUE(finish(third).succeeded());
        EXPECT_EQ(*log, c.ran);
        EXPECT_EQ(*rows, c.rowsLeft);
    }
}

// Closing the editor with presses queued: none of them runs afterwards.
TEST_F(EditorUndoCommandsTest, PressesQueuedWhenTheEditorClosesDoNothingAfter)
{
    executeSteps(2);
    auto slow = std::make_shared<ScriptedUndoAction>("step 3", log);
    executeStep(slow);
    async::Completer<> engine("held step");
    slow->hold = engine.task();
    log->clear();
    calls.clear();

    auto first = commands->performEditorUndo();
    // The jump aims at the oldest record, "step 1", so if it ran after closing it would empty the
    // history and show in both the log and the depth.
    const std::vector<async::Task<>> queued { commands->performEditorUndo(), commands->performEditorRedo(),
                                              commands->selectUndoHistoryEntry(history.manager().undoHistoryNewestFirst().back()) };
    settle();
    // Cancelled while step 3 is still held, so the first command is caught in the middle of its
    // step and the others before theirs.
    lifetime.cancel();
    engine.complete();
    // The command counts as cancelled although its step ran to the end: the engine's work is
    // completed, but nothing that follows it, such as the notice, is done.
    EXPECT_TRUE(finish(first).wasCancelled());
    for (const auto& task : queued)
        EXPECT_TRUE(finish(task).wasCancelled());
    settle();
    EXPECT_EQ(*log, (Strings { "undo step 3" })) << "only the step under way when it closed";
    // Step 3 has left the undo stack and the queued undo took nothing more, so 2 of the 3 steps
    // remain.
    EXPECT_EQ(history.manager().undoDepth(), 2);
    EXPECT_EQ(host.shown, 0);
}

// An undo, a redo or a jump is waited for by the exit's save from its first
// commit to its last refresh of the effect snapshots that save writes; once
// the exit has begun none is taken, as it would change a project already saved.
TEST_F(EditorUndoCommandsTest, TheExitWaitsForAStepUnderWayAndNoStepBeginsOnceTheExitHasBegun)
{
    // Without this registration the step would count as a plain one, and the command would have no
    // snapshot refresh to be held at.
    commands->effectCaches().addRowStep<RowFxStep>([](const RowFxStep& step) { return step.row; });
    using Command = std::function<async::Task<>(EditorUndoCommands&, EditorUndoManager&)>;
    const struct
    {
        const char* name;
        bool undoneFirst;
        // Takes the manager so that the jump looks up its record when it is called. Each command
        // runs twice per case, first refused and then allowed.
        Command command;
        const char* ran;
        bool refreshes;   // the command itself refreshes the step's snapshot
    } steps[] = {
        { "undo", false, [](EditorUndoCommands& c, EditorUndoManager&) { return c.performEditorUndo(); }, "undo", true },
        { "redo", true, [](EditorUndoCommands& c, EditorUndoManager&) { return c.performEditorRedo(); }, "redo", true },
        { "a jump back", false,
          [](EditorUndoCommands& c, EditorUndoManager& m) { return c.selectUndoHistoryEntry(m.undoHistoryNewestFirst().front()); },
          "undo", true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        history.manager().clear();
        executeStep(std::make_shared<RowFxStep>(2, log));
        if (step.undoneFirst)
            ASSERT_TRUE(finish(history.manager().undo()).succeeded());
        // Lets the refreshes started by the setup's own history changes end, so those seen later
        // belong to the command.
        settle();
        const auto depth = history.manager().undoDepth();

        exitBegun = true;
        log->clear();
        calls.clear();
        // A refused command still succeeds, and the empty calls show that it is turned away before
        // pending edits are committed, not just before the step.
        ASSERT_TRUE(finish(step.command(*commands, history.manager())).succeeded());
        EXPECT_TRUE(log->empty()) << "no step is taken once the exit has begun";
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(history.manager().undoDepth(), depth);
        EXPECT_FALSE(renders.anyUnderWay());

        exitBegun = false;
        // Two gates split the command into its commit, the step with its refresh, and the end, so
        // the hold can be checked in each stretch.
        async::Completer<> effects("effect edits settling");
        async::Completer<> refresh("snapshot refresh");
        effectsPending = effects.task();
        refreshPending = refresh.task();
        const auto running = step.command(*commands, history.manager());
        settle();
        EXPECT_TRUE(renders.anyUnderWay()) << "counted while its pending effect edits settle";
        EXPECT_TRUE(log->empty());
        // The running command waits on its own copy of the task, so emptying the optional does not
        // release it. It only makes later calls complete at once.
        effectsPending.reset();
        effects.complete();
        settle();
        EXPECT_EQ(*log, (Strings { std::string(step.ran) + " Set effect parameter" }));
        EXPECT_EQ(renders.anyUnderWay(), step.refreshes) << "counted while its snapshot refresh runs";
        refreshPending.reset();
        refresh.complete();
        ASSERT_TRUE(finish(running).succeeded());
        EXPECT_FALSE(renders.anyUnderWay()) << "once it has ended";
    }
}

TEST_F(EditorUndoCommandsTest, NothingToUndoAViewerOrARunningPlanDoesNothingAndShowsNothing)
{
    struct Case
    {
        const char* name;
        int steps;
        bool canChange, planRunning;
    };
    const Case cases[] = {
        { "nothing to undo", 0, true, false },
        { "a viewer", 1, false, false },
        { "a plan running", 1, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both flags are opened again before the steps are executed, as the history reads
        // canChange too. The case's own values are set once its steps are in place.
        canChange = true;
        planRunning = false;
        history.manager().clear();
        executeSteps(c.steps);
        canChange = c.canChange;
        planRunning = c.planRunning;
        calls.clear();
        // The host counts over the whole test, so each case compares with the count at its start.
        const int shownBefore = host.shown;
        ASSERT_TRUE(finish(commands->performEditorUndo()).succeeded());
        ASSERT_TRUE(finish(commands->performEditorRedo()).succeeded());
        EXPECT_EQ(history.manager().undoDepth(), c.steps);
        EXPECT_EQ(host.shown, shownBefore);
        // Pending edits are committed even with an empty history, since a commit may record the
        // very step to undo. The pair appears twice, for the undo and the redo. A viewer or a
        // running plan is stopped before the commits, so calls stays empty.
        const Strings expected = c.steps == 0 ? Strings { "commit effects", "commit tempo", "commit effects", "commit tempo" } : Strings {};
        EXPECT_EQ(calls, expected) << "with nothing to undo only the pending steps are asked";
    }
}

// The step has left its stack when it fails: the command shows the failure
// and the editor goes on instead of failing a key's callback.
TEST_F(EditorUndoCommandsTest, AFailingUndoShowsItsErrorAndTheEditorGoesOn)
{
    // Lies under the failing step, so the second undo has something to reach once the failing one
    // is gone.
    executeStep(std::make_shared<ScriptedUndoAction>("step 1", log));
    struct FailingStep : ScriptedUndoAction
    {
        using ScriptedUndoAction::ScriptedUndoAction;
        // Only undo fails. The inherited redo succeeds, which is needed for execute to record the
        // step at all.
        async::Task<> undo() override
        {
            return async::Task<>::failed(std::make_exception_ptr(EditorStateError("clip_restore_identity_collision")));
        }
    };
    executeStep(std::make_shared<FailingStep>("Delete audio clip", log));

    const auto undoing = finish(commands->performEditorUndo());
    // The failure is turned into a notice and the task itself ends well. The view is still rebuilt
    // once, as a step may have changed part of the project before failing.
    EXPECT_TRUE(undoing.succeeded());
    EXPECT_EQ(shownText(), "Undo failed: clip_restore_identity_collision");
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(history.manager().undoDepth(), 1) << "the failed step is gone from the history";

    ASSERT_TRUE(finish(commands->performEditorUndo()).succeeded());
    EXPECT_EQ(shownText(), "Undo: step 1");
    // No error escaped into the background either; the notice is the one place where it is
    // reported.
    EXPECT_TRUE(asyncErrors.empty());
}

// ---- The effect caches and the autosave

TEST_F(EditorUndoCommandsTest, EffectStepsRefreshTheSnapshotsOfTheirClassMemberByMember)
{
    // The lambda tells which row a step of this class belongs to. The other two registrations need
    // none, as their refreshes are not tied to a row.
    commands->effectCaches().addRowStep<RowFxStep>([](const RowFxStep& step) { return step.row; });
    commands->effectCaches().addMasterStep<MasterFxStep>();
    commands->effectCaches().addAllRowsStep<AllRowsFxStep>();

    executeStep(std::make_shared<RowFxStep>(2, log));
    // Checked before settle(), so the request is made within the execute itself.
    EXPECT_EQ(refreshes, (Strings { "row 2" })) << "the listener, at the step's record";
    settle();
    refreshes.clear();
    ASSERT_TRUE(finish(commands->performEditorUndo()).succeeded());
    // Once from the listener inside the manager, once from the command.
    EXPECT_EQ(refreshes, (Strings { "row 2", "row 2" })) << "row 2 only";

    refreshes.clear();
    // The compound is looked into member by member, in the order given: the master step, the plain
    // one that adds nothing, row 1, then all rows. Each kind asks for its own refresh, so the one
    // for all rows does not replace the one for row 1.
    executeStep(std::make_shared<CompoundUndoAction>(
        "Apply mix", std::vector<EditorUndoActionPtr> { std::make_shared<MasterFxStep>(log), std::make_shared<ScriptedUndoAction>("plain", log),
                                                        std::make_shared<RowFxStep>(1, log), std::make_shared<AllRowsFxStep>(log) }));
    settle();
    EXPECT_EQ(refreshes, (Strings { "master", "row 1", "all rows" }));

    // A step is never taken for an effect step by its name.
    refreshes.clear();
    // Has the same name as RowFxStep but the plain class, so a lookup by description would wrongly
    // ask for a refresh here.
    executeStep(std::make_shared<ScriptedUndoAction>("Set effect parameter", log));
    settle();
    EXPECT_TRUE(refreshes.empty());
}

TEST_F(EditorUndoCommandsTest, EveryHistoryChangeSchedulesTheAutosaveAlsoAfterAFailedRefresh)
{
    commands->effectCaches().addRowStep<RowFxStep>([](const RowFxStep& step) { return step.row; });
    executeSteps(1);
    // No settling comes first: without snapshots to refresh there is nothing to wait for.
    EXPECT_EQ(autosaves, 1) << "a step without effects, in the same turn";

    // In place before the refresh fails, so that the message is caught when it is written.
    testing::DebugCapture debug;
    failRefresh = true;
    executeStep(std::make_shared<RowFxStep>(3, log));
    settle();
    // The autosave comes after the refresh and is not skipped when that fails, so an edit is still
    // saved if its effect snapshot could not be read.
    EXPECT_EQ(autosaves, 2);
    EXPECT_NE(debug.text().find("Autosave cache refresh failed: snapshot_read_failed"), std::string::npos) << debug.text();

    // After a restore there is no last action: a change schedules the autosave alone.
    ProjectUndoSnapshotRecord restored { "undo_1", "restored", 1, Json::object(), Json::object(), Json { { "type", "x" } } };
    // The lambda rebuilds an action from a stored record, standing in for the editor's own steps.
    history.manager().restoreCommandHistory(
        [this](const ProjectUndoSnapshotRecord&) { return std::make_shared<ScriptedUndoAction>("restored", log); }, {}, { restored });
    refreshes.clear();
    history.manager().clear();
    // The restore and the clear add one autosave between them, from 2 to 3. failRefresh is still
    // set, so the empty refreshes below show that no refresh was even asked for.
    EXPECT_EQ(autosaves, 3);
    EXPECT_TRUE(refreshes.empty());
}

// ---- Step names

TEST_F(EditorUndoCommandsTest, StepNamesShowInTheUsersLanguage)
{
    struct Case
    {
        const char* language;
        const char* description;
        std::string shown;
    };
    // A whole-name translation wins over the split into verb and object, which would give "row"
    // its own wording. Object names without a translation are kept, as in "Shimmer Pad追加".
    // Templates match strictly: 128 fits but 128.5 does not, nor does a lower-case "project" or a
    // count written as a word. Spaces around a name are dropped.
    const Case cases[] = {
        { "ja", "Add Reverb", "リバーブ追加" },
        { "ko", "Add Reverb", "리버브 추가" },
        { "en", "Add Reverb", "Add Reverb" },
        { "ja", "  Add Reverb ", "リバーブ追加" },
        { "ko", "Add row", "트랙 추가" }, // its own translation first
        { "ja", "Add Shimmer Pad", "Shimmer Pad追加" },
        { "ko", "Project tempo set to 128 BPM.", "프로젝트 템포 설정: 128 BPM." },
        { "ja", "Project tempo set to 128.5 BPM.", "Project tempo set to 128.5 BPM." },
        { "ja", "project tempo set to 128 BPM.", "project tempo set to 128 BPM." },
        { "ja", "Move audio clip ", "オーディオクリップを移動" },
        // A multi-row deletion is stored with its count and shown through its template.
        { "ko", "Delete 3 rows", "트랙 3개 삭제" },
        { "ja", "Delete 12 rows", "トラックを12件削除" },
        { "en", "Delete 3 rows", "Delete 3 rows" },
        { "ko", "Delete three rows", "Delete three rows" },
        { "ko", "Delete  rows", "Delete  rows" },
        { "ja", "Nudge region", "Nudge region" }, // no translation: the name as it is
        { "ja", "   ", "" },
    };
    for (const auto& c : cases)
    {
        inLanguage(c.language);
        EXPECT_EQ(commands->localizedUndoHistoryDescription(c.description), c.shown) << c.language << ": " << c.description;
    }

    // Languages beyond the tables: the order alone.
    EXPECT_EQ(undoVerbObjectPhrase("zh", "添加", "混响"), "添加混响");
    // Verb and object are joined with a space here, while the Chinese pair above is joined without
    // one.
    EXPECT_EQ(undoVerbObjectPhrase("fr", "Ajouter", "Reverb"), "Ajouter Reverb");
}

// ---- The history sheet

TEST_F(EditorUndoCommandsTest, SubtitlesCountTheStepsOfTheJumpAndTellTheTime)
{
    const auto at = nineOhFive();
    EXPECT_EQ(commands->formatUndoHistorySubtitle(0, true, at), "Next undo \u00B7 9:05 AM");
    // The first argument is the position in the list, counted from 0, and a jump includes the
    // entry chosen. Position 2 therefore means 3 steps, while position 0 is worded as the next
    // one.
    EXPECT_EQ(commands->formatUndoHistorySubtitle(2, true, at), "3 steps back \u00B7 9:05 AM");
    EXPECT_EQ(commands->formatUndoHistorySubtitle(0, false, at), "Next redo \u00B7 9:05 AM");
    // 8 * 3600 * 1000 is eight hours in milliseconds, which takes 9:05 to 17:05 and shows the
    // change to PM.
    EXPECT_EQ(commands->formatUndoHistorySubtitle(1, false, at + 8 * 3600 * 1000), "2 steps forward \u00B7 5:05 PM");
    inLanguage("ko");
    // Both the wording and the time follow the language: Korean puts the half of the day before
    // the hour, and the Japanese form below has no such mark.
    EXPECT_EQ(commands->formatUndoHistorySubtitle(0, true, at), "다음 실행 취소 \u00B7 오전 9:05");
    inLanguage("ja");
    EXPECT_EQ(commands->formatUndoHistorySubtitle(2, true, at), "3 ステップ戻る \u00B7 9:05");
}

TEST_F(EditorUndoCommandsTest, TheSheetOpensOnlyWithHistoryRightsAndSteps)
{
    commands->showUndoHistorySheet();
    EXPECT_TRUE(sheets.empty()) << "an empty list opens nothing";
    executeSteps(2);
    commands->showRedoHistorySheet();
    EXPECT_TRUE(sheets.empty()) << "nothing to redo";
    // Two steps are in the history by now, so only the missing right can keep the sheet from
    // opening.
    readsHistory = false;
    commands->showUndoHistorySheet();
    EXPECT_TRUE(sheets.empty()) << "a shared project without history rights";

    readsHistory = true;
    commands->showUndoHistorySheet();
    // Exactly one sheet over the whole test, so none of the three earlier calls opened one late.
    ASSERT_EQ(sheets.size(), 1U);
    EXPECT_FLOAT_EQ(barriers.back(), 0.38f);
}

TEST_F(EditorUndoCommandsTest, TheSheetKeepsTheListItOpenedWithAndTheThirdRowUndoesThreeSteps)
{
    executeSteps(5);
    commands->showUndoHistorySheet();
    auto& sheet = lastSheet();
    // Five steps fill positions 0 to 4; rowView gives null for the position after the last.
    ASSERT_NE(sheet.rowView(4), nullptr);
    EXPECT_EQ(sheet.rowView(5), nullptr);
    EXPECT_EQ(sheet.rowView(0)->getTitle(), "step 5");
    EXPECT_EQ(sheet.rowView(0)->getDescription(), juce::String::fromUTF8("Next undo \u00B7 9:05 AM"));
    EXPECT_EQ(sheet.rowView(2)->getDescription(), juce::String::fromUTF8("3 steps back \u00B7 9:05 AM"));

    tapRow(sheet, 2);
    EXPECT_EQ(sheetCloses, 1) << "the sheet closes before the jump";
    // A tap returns no task to wait for, so the test watches for the result: depth 5 less 3 undone
    // is 2. The rebuild count of 1 shows that the view is rebuilt once per jump and not once per
    // step.
    ASSERT_TRUE(runUntil([this] { return history.manager().undoDepth() == 2 && rebuilds == 1; }));
    EXPECT_EQ(*log, (Strings { "redo step 1", "redo step 2", "redo step 3", "redo step 4", "redo step 5", "undo step 5",
                               "undo step 4", "undo step 3" }));
    EXPECT_EQ(host.shown, 0) << "a jump shows no confirmation";

    // The redo side; a change after the sheet opened does not reach it.
    commands->showRedoHistorySheet();
    auto& redo = lastSheet();
    executeSteps(1);
    ASSERT_NE(redo.rowView(2), nullptr) << "the three steps it opened with";
    // The redo list starts with the step that the next redo would take. Steps 5, 4 and 3 were
    // undone in that order, so step 3 comes first.
    EXPECT_EQ(redo.rowView(0)->getTitle(), "step 3");
    EXPECT_EQ(redo.rowView(1)->getDescription(), juce::String::fromUTF8("2 steps forward \u00B7 9:05 AM"));
}

// A clip that cannot come back because its file is gone: the failure names
// the file in the user's language.
TEST_F(EditorUndoCommandsTest, AStepWhoseClipFileIsGoneNamesItInTheUsersLanguage)
{
    // Fails bringing its clip back: an undone deletion, or a redone add.
    struct FileGoneStep : ScriptedUndoAction
    {
        FileGoneStep(std::string stepName, const Log& log, std::string gone, bool deletes)
            : ScriptedUndoAction(std::move(stepName), log), file(std::move(gone)), deletion(deletes)
        {
        }
        // A deletion needs its file when it is undone, as that is when the clip returns. An add is
        // undone without it.
        async::Task<> undo() override { return deletion ? failed() : ScriptedUndoAction::undo(); }
        // The first redo is the execute that records the step: std::exchange returns false, the
        // step runs, and executed becomes true. The second redo, after an undo, gets true and
        // fails. A deletion skips the exchange and redoes normally.
        async::Task<> redo() override { return ! deletion && std::exchange(executed, true) ? failed() : ScriptedUndoAction::redo(); }
        async::Task<> failed() const { return async::Task<>::failed(std::make_exception_ptr(missingUndoAudioFile(file))); }
        std::string file;
        bool deletion;
        bool executed = false;
    };
    struct Case
    {
        const char* language;
        const char* undoText;
        const char* redoText;
    };
    // The file names are in Korean and Japanese in every case, so each sentence holds a name from
    // another script. The name must come through unchanged while the words around it are
    // translated.
    for (const auto& c : { Case { "en", "Undo failed: Missing audio file for undo history: 킥 드럼.wav",
                                  "Redo failed: Missing audio file for undo history: スネア.wav" },
                           Case { "ko", "실행 취소 실패: 실행 취소 기록의 오디오 파일이 없습니다: 킥 드럼.wav",
                                  "다시 실행 실패: 실행 취소 기록의 오디오 파일이 없습니다: スネア.wav" },
                           Case { "ja", "元に戻せませんでした: 履歴のオーディオファイルが見つかりません: 킥 드럼.wav",
                                  "やり直せませんでした: 履歴のオーディオファイルが見つかりません: スネア.wav" } })
    {
        SCOPED_TRACE(c.language);
        inLanguage(c.language);
        history.manager().clear();
        executeStep(std::make_shared<FileGoneStep>("Delete audio clip", log, "킥 드럼.wav", true));
        ASSERT_TRUE(finish(commands->performEditorUndo()).succeeded());
        EXPECT_EQ(shownText(), c.undoText);

        executeStep(std::make_shared<FileGoneStep>("Add audio clip", log, "スネア.wav", false));
        // Undone through the manager, which shows no notice, so the text checked afterwards can
        // only come from the redo.
        ASSERT_TRUE(finish(history.manager().undo()).succeeded());
        const auto records = history.manager().redoHistoryNewestFirst();
        // The deletion whose undo failed has not moved to the redo stack, so the add is the only
        // entry there.
        ASSERT_EQ(records.size(), 1u);
        // A jump through the redo list reports its failure in the same words as a single redo
        // would.
        ASSERT_TRUE(finish(commands->selectRedoHistoryEntry(records[0])).succeeded());
        EXPECT_EQ(shownText(), c.redoText);
    }
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(EditorUndoCommandsTest, AJumpThatFailsShowsItsError)
{
    struct FailingStep : ScriptedUndoAction
    {
        using ScriptedUndoAction::ScriptedUndoAction;
        async::Task<> undo() override
        {
            return async::Task<>::failed(std::make_exception_ptr(EditorStateError("row_restore_failed")));
        }
    };
    executeStep(std::make_shared<FailingStep>("Delete row", log));
    // Lies above the failing step, so the jump has a step that succeeds before it reaches the one
    // that fails.
    executeSteps(1);
    const auto records = history.manager().undoHistoryNewestFirst();
    // Records are newest first: 0 is "step 1" and 1 is "Delete row". The jump undoes step 1, then
    // fails, and still ends as a success because the error goes to the notice.
    ASSERT_TRUE(finish(commands->selectUndoHistoryEntry(records[1])).succeeded());
    EXPECT_EQ(shownText(), "Undo failed: row_restore_failed");
    // Both entries are gone, step 1 because it was undone and the other because a failed step is
    // not put back.
    EXPECT_EQ(history.manager().undoDepth(), 0);
    EXPECT_TRUE(asyncErrors.empty());
}

// Offscreen, compared with tests/golden/editor/undo_history_sheet_<side>_<language>.png.
// Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='EditorUndoCommandsTest.Looks*'
TEST_F(EditorUndoCommandsTest, LooksLikeItsGoldensInEveryLanguage)
{
    // Done before the first sheet is made, so that its text is measured and drawn with the
    // installed typefaces.
    ui::TypefaceSetup::install();
    const char* names[] = { "Move audio clip", "Add Reverb", "Project tempo set to 128 BPM.", "Delete row", "Change track gain" };
    for (const auto* name : names)
        executeStep(std::make_shared<ScriptedUndoAction>(name, log));
    // The undo side has to come first: its pass ends with all five steps undone, which fills the
    // redo sheet, and the redo pass brings them back for the next language.
    for (const auto* language : { "en", "ko", "ja" })
        for (const bool undoSide : { true, false })
        {
            SCOPED_TRACE(language);
            inLanguage(language);
            commands->showUndoRedoHistorySheet(undoSide);
            auto& sheet = lastSheet();
            testing::GoldenBackdrop backdrop(sheet);
            const auto name = juce::String("editor/undo_history_sheet_") + (undoSide ? "undo_" : "redo_") + language;
            // The picture is 40 larger than the sheet in both directions, 680 against its width of
            // 640, so the backdrop shows around it.
            const auto problem = testing::compareWithGolden(testing::renderOffscreen(backdrop, 680, sheet.getHeight() + 40), name);
            EXPECT_TRUE(problem.isEmpty()) << problem;
            // All five to the other side.
            auto& manager = history.manager();
            // The last entry of either list is the farthest from the present, so one jump to it
            // moves all five steps across. Only the chosen branch is evaluated, so back() is not
            // called on the side that is empty.
            ASSERT_TRUE(finish(undoSide ? manager.undoToRecord(manager.undoHistoryNewestFirst().back())
                                        : manager.redoToRecord(manager.redoHistoryNewestFirst().back()))
                            .succeeded());
        }
}

// ---- On the editor, against the fake engine

class EditorUndoCommandsOnTheEditorTest : public testing::FakeEngineTest
{
protected:
    // Builds a whole editor on service doubles and replaces only the notice host, so the undo
    // commands run with the editor's own wiring and not the lambdas of the fixture above.
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        auto services = testing::editorServiceDoubles();
        services.noticeHost = [this]() -> EditorNoticeHost* { return &host; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
    }

    void TearDown() override
    {
        // The editor goes before the base fixture takes down the fake engine it runs on.
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Declared before the state, which holds a lambda returning its address, so the host outlives
    // the editor.
    testing::RecordingNoticeHost host;
    std::unique_ptr<AudioEditorScreenState2> state;
};

TEST_F(EditorUndoCommandsOnTheEditorTest, ATempoEditInsideItsWindowIsCommittedFirstSoUndoRevertsExactlyIt)
{
    auto log = std::make_shared<Strings>();
    ASSERT_TRUE(finish(state->undoManager().execute(std::make_shared<ScriptedUndoAction>("Move audio clip", log))).succeeded());
    // Changes the numerator from 4 to 3. The edit is not yet a step in the history, so an undo
    // that went straight to the stack would take the clip move instead.
    state->tempo().setProjectTimeSignatureFromUi(3, 4);
    ASSERT_TRUE(state->tempo().hasPendingProjectTempoUndo()) << "still inside its 450 ms";

    auto& commands = *state->objects().undoCommands;
    // The command first commits the waiting edit as a step of its own and then undoes that step,
    // which brings the numerator back to 4.
    ASSERT_TRUE(finish(commands.performEditorUndo()).succeeded());
    EXPECT_EQ(state->project().timeSignatureNumerator, 4);
    EXPECT_EQ(*log, (Strings { "redo Move audio clip" })) << "the step before it stays";
    EXPECT_EQ(host.currentText(), "Undo: Change tempo settings");
    // Only the tempo step has crossed over, which confirms that the commit and the undo dealt with
    // a single entry.
    EXPECT_EQ(state->undoManager().redoDepth(), 1);

    ASSERT_TRUE(finish(commands.performEditorUndo()).succeeded());
    EXPECT_EQ(host.currentText(), "Undo: Move audio clip");
    // Redo takes the step undone last, the clip move. The tempo change, undone before it, stays
    // behind on the redo stack.
    ASSERT_TRUE(finish(commands.performEditorRedo()).succeeded());
    EXPECT_EQ(host.currentText(), "Redo: Move audio clip");
    EXPECT_EQ(*log, (Strings { "redo Move audio clip", "undo Move audio clip", "redo Move audio clip" }));
}

} // namespace
} // namespace tramelo
