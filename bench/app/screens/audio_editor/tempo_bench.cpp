#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/tempo/project_tempo_rules.h"
#include "bench/app/screens/audio_editor/large_editor_project.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "embedding/async/fake_scheduler.h"
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "bench/support/editor_services_as_shipped.h"
#include "tramelo_engine/reply_values.h"
#include "tramelo_engine/tramelo_engine.h"
#include "tests/support/clip_batch_records.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <stdexcept>

namespace tramelo
{
namespace
{

// Every row with 50 volume and 50 plug-in points, every clip with 50.
void addAutomation(ProjectModel& project)
{
    for (auto& mix : project.rowStates)
    {
        mix.volumeAutomation.clear();
        AutomationTargetLane lane;
        lane.lane.targetId = "fx:0:cutoff";
        for (int p = 0; p < 50; ++p)
        {
            mix.volumeAutomation.push_back({ p * 250.0, (p % 10) / 10.0 });
            lane.lane.points.push_back({ p * 250.0, (p % 7) / 7.0 });
        }
        mix.targetLanes.push_back(lane);
    }
    for (auto& clip : project.clips)
    {
        clip->volumeAutomation.clear();
        for (int p = 0; p < 50; ++p)
            clip->volumeAutomation.push_back({ p * 80.0, 1.0 });
    }
}

// A tempo change of a large project, as the tempo wheel makes it: 5,000 clips
// and 64 rows with 50 automation points each rescaled in one state change,
// then the metronome and one clip-timeline batch for every clip, answered by
// a fake engine on the real channel. Alternates 120 and 121 BPM.
// Goal: under 16 ms.
void TempoChangeOf5000Clips(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    async::FakeScheduler scheduler;
    auto* previous = async::Scheduler::install(&scheduler);
    {
        embedding::MessengerLink link;
        TrameloEngine::attach(link.application());
        std::int64_t batches = 0;
        embedding::MethodChannel(link.platform(), "tramelo_engine")
            .setMethodCallHandler([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
                if (call.method() == "updateClipTimelineBatch" || call.method() == "updateClipFadesBatch")
                {
                    batches += call.method() == "updateClipTimelineBatch" ? 1 : 0;
                    result->success(reply::wireInteger(static_cast<std::int64_t>(testing::clipBatchRecordCount(call.arguments()))));
                    return;
                }
                result->success(embedding::EncodableValue(true));
            });

        AudioEditorScreenState2 editor(bench::editorServicesAsShipped(), testing::unansweredDialogs());
        editor.project() = largeEditorProject(5000, true);
        for (std::size_t i = 0; i < editor.project().clips.size(); ++i)
            editor.project().clips[i]->engineClipId = static_cast<std::int64_t>(i);
        addAutomation(editor.project());

        double bpm = 120.0;
        for (auto _ : state)
        {
            bpm = bpm == 120.0 ? 121.0 : 120.0;
            auto change = editor.tempo().applyProjectTempoChange(bpm);
            while (! change.isDone())
            {
                scheduler.runPending();
                bench::drainJuceQueue();
            }
            if (editor.project().tempo != bpm)
                throw std::logic_error("the tempo did not change");
        }
        state.counters["batches_per_change"] = benchmark::Counter(static_cast<double>(batches) / static_cast<double>(state.iterations()));
        TrameloEngine::attach({});
    }
    async::Scheduler::install(previous);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}
BENCHMARK(TempoChangeOf5000Clips)->Unit(benchmark::kMillisecond);

// The undo step's snapshot of 2,000 clips of 50 points each taken and written
// back, as a tempo step's undo does. Goal: under 8 ms.
void TempoSnapshotCaptureApply(benchmark::State& state)
{
    auto project = largeEditorProject(2000, true);
    addAutomation(project);
    for (auto _ : state)
    {
        const auto snapshot = captureProjectTempoSnapshot(project);
        applyProjectTempoSnapshotValues(project, snapshot);
        benchmark::DoNotOptimize(project.clips.data());
    }
}
BENCHMARK(TempoSnapshotCaptureApply)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
