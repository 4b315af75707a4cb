#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/row_mix_state.h"
#include "bench/app/screens/audio_editor/fake_engine_session.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "bench/support/editor_services_as_shipped.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace tramelo
{
namespace
{

constexpr int automationPointCount = 10'000;
constexpr int automationRowCount = 8;

Json automationCurve(double phase)
{
    auto points = Json::array();
    for (int p = 0; p < automationPointCount; ++p)
        points.push_back({ { "x", p * 10.0 }, { "volume", 0.5 + 0.5 * std::sin(p * 0.01 + phase) } });
    return points;
}

// Undo and redo of one edit of an effect parameter's automation lane with
// 10,000 points, rebuilt from its saved command: the copies into the row's
// lane, the row's and the master's curves sent to a fake engine over the
// real channel, and the parameter's value at the playhead. Reported per
// step (one undo or one redo). Goal: under 16 ms, one frame.
void AutomationUndoStep(benchmark::State& state)
{
    bench::FakeEngineSession session;
    session.handleEngineCalls([](const embedding::MethodCall&, std::unique_ptr<embedding::MethodResult> result) {
        result->success({});
    });

    auto editor = std::make_unique<AudioEditorScreenState2>(bench::editorServicesAsShipped(), testing::unansweredDialogs());
    for (int i = 0; i < automationRowCount; ++i)
    {
        TimelineRow row;
        row.rowId = 100 + i;
        editor->project().rows.push_back(row);
    }
    editor->project().rowStates.resize(automationRowCount);
    AutomationTargetLane lane;
    lane.lane.targetId = "fx:1:mix";
    lane.lane.effectIndex = 1;
    lane.lane.paramId = "mix";
    lane.lane.max = 100.0;
    editor->project().rowStates[3].targetLanes.push_back(lane);
    editor->fields().transport.transportPosition = std::chrono::seconds(42);

    const Json command { { "type", "targetAutomation" }, { "row", 3 }, { "stableRowId", 103 }, { "targetId", "fx:1:mix" },
                         { "oldPoints", automationCurve(0.0) }, { "newPoints", automationCurve(1.0) } };
    const auto step = editor->undo().actionFromPersistedCommand(command);
    if (step == nullptr)
    {
        state.SkipWithError("the command did not rebuild");
        return;
    }
    const auto runToEnd = [&](const auto& task) {
        while (! task.isDone() || session.scheduler.hasPendingTurns())
        {
            session.scheduler.runPending();
            bench::drainJuceQueue();
        }
    };
    auto starting = TrameloEngine::initialise();
    runToEnd(starting);

    bool forward = false;
    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        auto applying = forward ? step->redo() : step->undo();
        runToEnd(applying);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (! applying.outcome().succeeded()
            || editor->project().rowStates[3].targetLanes[0].lane.points.size() != static_cast<std::size_t>(automationPointCount))
            state.SkipWithError("the step did not apply");
        forward = ! forward;
    }
    state.counters["points"] = automationPointCount;
    editor.reset();
}
BENCHMARK(AutomationUndoStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace tramelo
