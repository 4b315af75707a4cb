/*
 * Tests two steps the editor takes after a project load: waiting for automation targets to
 * resolve, and adding a row below a last row that kept automation clips. The editor's services are
 * lambdas over one shared struct of fakes, so a test sets its fields, starts a step as a task,
 * runs the scheduler until the task is done and reads what was recorded. Calls to the engine are
 * answered and logged by the fake engine fixture.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "embedding/async/waits.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/reply_values.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tramelo
{

namespace
{

using namespace std::chrono_literals;
using Access = AudioEditorScreenState2TestAccess;

// Stand-ins for the subsystems the load's automation steps lean on: the
// write gate and the plug-in target discovery.
struct FakeEditorSubsystems
{
    bool canChangeProject = true;
    ProjectModel* project = nullptr;

    std::optional<std::size_t> pendingRow;             // a row whose target is unresolved
    std::optional<int> refreshesUntilResolved;          // none: it stays orphaned
    std::chrono::milliseconds refreshTime = 30ms;
    // One entry for each refresh that finished: the length counts the rounds and the values keep
    // the flag passed to each.
    std::vector<bool> refreshSyncFlags;
};

// Waits before it records, so a refresh cut off in its delay leaves no entry. With
// refreshesUntilResolved at 3, the first two calls leave pendingRow set and the third clears it.
async::Task<> fakeRefresh(FakeEditorSubsystems& fakes, bool syncNativeWhenDone)
{
    co_await async::delay(fakes.refreshTime);
    fakes.refreshSyncFlags.push_back(syncNativeWhenDone);
    if (fakes.refreshesUntilResolved.has_value()
        && static_cast<int>(fakes.refreshSyncFlags.size()) >= *fakes.refreshesUntilResolved)
        fakes.pendingRow.reset();
}

// The lambdas hold the fakes by reference, so the struct must outlive the editor. In return, a
// test can assign new values to it and the existing editor sees them at once.
AudioEditorScreenState2::Services servicesOver(FakeEditorSubsystems& fakes)
{
    auto services = testing::editorServiceDoubles();
    services.nowMicros = [] { return std::int64_t { 1700000001000000 }; };
    services.canMutateProject = [&fakes] { return fakes.canChangeProject; };
    // An empty pendingRow equals no row number, so with nothing pending the answer is false for
    // every row.
    services.hasPendingAutomationTargetRemap = [&fakes](std::size_t row) { return fakes.pendingRow == row; };
    services.refreshAutomationTargetsForAllRows = [&fakes](bool sync) { return fakeRefresh(fakes, sync); };
    return services;
}

// Appends rows with ids counted from 1 but sizes rowStates to count alone, so the two match only
// if the project had no rows before the call.
void giveRows(ProjectModel& project, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        TimelineRow row;
        row.rowId = static_cast<std::int64_t>(i + 1);
        row.name = "Row " + std::to_string(i + 1);
        project.rows.push_back(row);
    }
    project.rowStates.resize(count);
}

AutomationClipSnapshot volumeClip()
{
    AutomationClipSnapshot clip;
    clip.id = "clip_volume_0";
    clip.targetId = "volume";
    clip.points = { { 0.0, 0.5 } };
    return clip;
}

class AudioEditorScreenState2LoadTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        // The scripted reply is 100, clear of the row ids 1 and 2 that giveRows hands out.
        answers["addRow"] = success(reply::wireInteger(100));
        state = std::make_unique<AudioEditorScreenState2>(servicesOver(fakes), testing::unansweredDialogs());
        fakes.project = &state->project();
    }

    void TearDown() override
    {
        state.reset();
        FakeEngineTest::TearDown();
    }

    // The names of the rows the engine was asked to add.
    std::vector<std::string> createdRows() const
    {
        std::vector<std::string> names;
        for (const auto& call : calls)
            if (call.method == "addRow")
                names.push_back(call.arguments.as<EncodableMap>().at(EncodableValue("name")).as<std::string>());
        return names;
    }

    FakeEditorSubsystems fakes;
    std::unique_ptr<AudioEditorScreenState2> state;
};

// A round takes 150 ms in all, of which the fake refresh accounts for 30. Resolving in the third
// round thus ends at 450 ms, and a target that never resolves ends at 600 ms after four rounds,
// still as a success. With two rows only indexes 0 and 1 are asked about, so a pending row 2 costs
// no time.
TEST_F(AudioEditorScreenState2LoadTest, AutomationTargetsGetFourRoundsToResolve)
{
    struct Case
    {
        const char* name;
        std::optional<std::size_t> pendingRow;
        std::optional<int> refreshesUntilResolved;
        std::size_t expectedRefreshes;
        std::chrono::milliseconds expectedEnd;
    };
    const Case cases[] = {
        { "nothing pending", std::nullopt, std::nullopt, 0, 0ms },
        { "a row past the end is never asked", 2, std::nullopt, 0, 0ms },
        { "resolved by the first refresh", 1, 1, 1, 150ms },
        { "resolved by the third refresh", 0, 3, 3, 450ms },
        { "stays orphaned", 1, std::nullopt, 4, 600ms },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Overwrites the struct in place because the editor's services refer to it. The values
        // follow the order in which the fields are declared.
        fakes = FakeEditorSubsystems { true, &state->project(), c.pendingRow, c.refreshesUntilResolved, 30ms, {} };
        state->project().rows.clear();
        giveRows(state->project(), 2);
        const auto start = scheduler.now();

        const auto task = Access::stabilizeAutomationTargetsAfterProjectLoad(*state);
        ASSERT_TRUE(runUntil([&task] { return task.isDone(); }, 10s));

        EXPECT_TRUE(task.outcome().succeeded());
        EXPECT_EQ(scheduler.now() - start, c.expectedEnd);
        // Parentheses give that many copies of true, so this checks the number of rounds and that
        // each one asked for the native sync.
        EXPECT_EQ(fakes.refreshSyncFlags, std::vector<bool>(c.expectedRefreshes, true));
    }
}

TEST_F(AudioEditorScreenState2LoadTest, StabilizationLeftWaitingEndsWhenTheEditorGoes)
{
    giveRows(state->project(), 1);
    fakes.pendingRow = 0;

    const auto task = Access::stabilizeAutomationTargetsAfterProjectLoad(*state);
    // Lets the step run up to its first wait, so that the editor is destroyed while the step is
    // suspended. It must then end as cancelled, with no refresh finished.
    ASSERT_TRUE(settle());
    state.reset();
    ASSERT_TRUE(runUntil([&task] { return task.isDone(); }, 10s));

    EXPECT_TRUE(task.outcome().wasCancelled());
    EXPECT_TRUE(fakes.refreshSyncFlags.empty());
}

// A row is added only if the project may be changed and the last row's own state holds at least
// one list that is not empty. With two rows this creates "Track 3" and leaves three rows.
TEST_F(AudioEditorScreenState2LoadTest, ARowIsAddedBelowALastRowThatKeptAutomationClips)
{
    using ClipMap = decltype(RowMixState::automationClips);
    struct Case
    {
        const char* name;
        std::size_t rows;
        std::size_t rowStates;
        std::optional<std::size_t> clipRow;
        ClipMap clips;
        bool canChange;
        std::vector<std::string> expectedCreated;
    };
    // Mixes an empty list with a filled one: a single filled list is enough, while the keys alone,
    // as in the next map, are not.
    const ClipMap kept { { "fxid:eq:gain", {} }, { "volume", { volumeClip() } } };
    const ClipMap onlyEmptyLists { { "volume", {} }, { "fxid:eq:gain", {} } };
    const Case cases[] = {
        { "last row kept clips", 2, 2, 1, kept, true, { "Track 3" } },
        { "no rows", 0, 0, std::nullopt, {}, true, {} },
        { "only empty lists", 2, 2, 1, onlyEmptyLists, true, {} },
        { "clips on an earlier row", 2, 2, 0, kept, true, {} },
        { "last row has no state", 2, 1, 0, kept, true, {} },
        { "project cannot be changed", 2, 2, 1, kept, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fakes = FakeEditorSubsystems { c.canChange, &state->project(), {}, {}, 30ms, {} };
        calls.clear();
        auto& project = state->project();
        // giveRows appends, and the case before may have added a row of its own, so both lists are
        // emptied first.
        project.rows.clear();
        project.rowStates.clear();
        giveRows(project, c.rows);
        // Cuts the states down after giveRows has matched them to the rows. With two rows and one
        // state, the clips sit in the last state but not on the last row, so nothing may be added.
        project.rowStates.resize(c.rowStates);
        if (c.clipRow.has_value())
            project.rowStates[*c.clipRow].automationClips = c.clips;

        const auto task = Access::ensureLoadedAutomationDisplayRowsExist(*state);
        ASSERT_TRUE(runUntil([&task] { return task.isDone(); }, 1s));

        EXPECT_TRUE(task.outcome().succeeded());
        EXPECT_EQ(createdRows(), c.expectedCreated);
        EXPECT_EQ(project.rows.size(), c.rows + c.expectedCreated.size());
    }
}

TEST_F(AudioEditorScreenState2LoadTest, RowStatesRestoredByTheLoadLeaveNoRowToAdd)
{
    // The document places a clip on the second of its two rows, yet after a real read no row is to
    // be added, unlike the table above, where the clips were put straight into the model. The
    // context's check accepts any path, so no files are needed.
    const auto loaded = readProjectDocumentText(
        R"({"version":6,"rows":[{"rowId":1,"name":"A"},{"rowId":2,"name":"B"}],"tracks":[],)"
        R"("rowStates":[{"row":1,"rowId":2,"automationClips":[{"id":"c1","targetId":"volume","row":1,)"
        R"("startMs":0,"lengthMs":1000,"points":[{"x":0.0,"volume":0.25}]}]}]})",
        ProjectReadContext([](const std::filesystem::path&) { return true; }));
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    state->project() = loaded.value().project;
    ASSERT_EQ(state->project().rows.size(), 2u);

    const auto task = Access::ensureLoadedAutomationDisplayRowsExist(*state);
    ASSERT_TRUE(runUntil([&task] { return task.isDone(); }, 1s));

    EXPECT_TRUE(createdRows().empty());
    EXPECT_EQ(state->project().rows.size(), 2u);
}

} // namespace
} // namespace tramelo
