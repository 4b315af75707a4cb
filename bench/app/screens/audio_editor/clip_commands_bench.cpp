#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "bench/app/screens/audio_editor/large_editor_project.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "embedding/async/fake_scheduler.h"
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "bench/support/editor_services_as_shipped.h"
#include "tramelo_engine/tramelo_engine.h"
#include "tests/support/clip_batch_records.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>

namespace tramelo
{
namespace
{
using namespace std::chrono;

// An editor over a session of 64 rows with 200 audio clips each, every clip
// loaded in an engine that answers on the real channel (batches and unloads as
// wholly applied) on this thread, in the "cut" crossfade mode.
class LargeClipSession
{
public:
    LargeClipSession()
    {
        previous = async::Scheduler::install(&scheduler);
        TrameloEngine::attach(link.application());
        embedding::MethodChannel(link.platform(), "tramelo_engine")
            .setMethodCallHandler([](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
                if (call.method() == "updateClipTimelineBatch" || call.method() == "updateClipFadesBatch")
                {
                    // Counted where they are: a copy of the message would be the harness's cost.
                    const auto count = testing::clipBatchRecordCount(call.arguments());
                    result->success(embedding::EncodableValue(static_cast<std::int64_t>(count)));
                    return;
                }
                if (call.method() == "unloadClips")
                {
                    result->success(embedding::EncodableValue(static_cast<std::int64_t>(unloadedCount(call.arguments()))));
                    return;
                }
                result->success(embedding::EncodableValue(true));
            });
        editor = std::make_unique<AudioEditorScreenState2>(bench::editorServicesAsShipped(), testing::unansweredDialogs());
        auto model = largeEditorProject(64 * 200, true);
        AudioEditorScreenState2TestAccess::installRowList(*editor, model.rows, true);
        editor->project().clips = model.clips;
        for (std::size_t i = 0; i < editor->project().clips.size(); ++i)
            editor->project().clips[i]->engineClipId = static_cast<std::int64_t>(i);
        editor->project().settings.crossfadeMode = "cut";
        editor->clips().updateOverallDurationIfNeeded({}, {}, true);
    }

    ~LargeClipSession()
    {
        editor.reset();
        TrameloEngine::attach({});
        async::Scheduler::install(previous);
    }

    static std::size_t unloadedCount(const embedding::EncodableValue& arguments)
    {
        const auto* map = arguments.getIf<embedding::EncodableMap>();
        const auto found = map != nullptr ? map->find(embedding::EncodableValue("clips")) : decltype(map->end()) {};
        const auto* ids = map != nullptr && found != map->end() ? found->second.getIf<embedding::EncodableList>() : nullptr;
        return ids != nullptr ? ids->size() : 0;
    }

    // Runs the loop until the task is done and nothing more is queued; the
    // clock moves on while the task waits (a rebuild after a delay).
    template <typename T>
    void finishWithClock(const async::Task<T>& task)
    {
        while (! task.isDone())
        {
            scheduler.runPending();
            bench::drainJuceQueue();
            scheduler.advance(milliseconds(60));
        }
        finish(task);
    }

    // Runs the loop until the task is done and nothing more is queued.
    template <typename T>
    void finish(const async::Task<T>& task)
    {
        do
        {
            scheduler.runPending();
            bench::drainJuceQueue();
        } while (! task.isDone() || scheduler.hasPendingTurns());
    }

    async::FakeScheduler scheduler;
    async::Scheduler* previous = nullptr;
    embedding::MessengerLink link;
    std::unique_ptr<AudioEditorScreenState2> editor;
};

// A drop of 100 selected clips, each landing 2 s before the next clip of
// its row, so every drop also trims 100 clips: one undo step and one engine
// batch. The undo between drops is not timed. Goal: under 16 ms a move.
void moveHundredClipsInCutMode(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    {
        LargeClipSession session;
        auto& clips = session.editor->project().clips;
        std::vector<TimelineClipMoveRequest> requests;
        // Every second clip of a row from the start (clip i + 64 follows
        // clip i on its row), so that no moved clip is another's neighbour.
        for (std::int64_t i = 0; i < 100; ++i)
        {
            const auto index = i % 64 + 128 * (i / 64);
            const auto& clip = *clips[static_cast<std::size_t>(index)];
            requests.push_back({ index, clip.offset * 1000.0 + 64 * 370.0 - 2000.0, clip.rowIndex });
        }
        for (auto _ : state)
        {
            auto moving = session.editor->clips().handleMoveClips(requests);
            session.finish(moving);
            state.PauseTiming();
            if (! moving.outcome().succeeded() || session.editor->undoManager().undoDepth() != 1
                || session.editor->undoManager().lastAction()->description() != "Move clips with cut"
                || session.editor->project().clips[64]->trimStartRequested != milliseconds(2000))
                state.SkipWithError("the drop was not recorded");
            auto undoing = session.editor->undoManager().undo();
            session.finish(undoing);
            session.editor->undoManager().clear();
            state.ResumeTiming();
        }
        state.counters["moved"] = 100;
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}
BENCHMARK(moveHundredClipsInCutMode)->Unit(benchmark::kMillisecond);

// One live update of a stretch drag (the engine is not told). Goal: under 100 µs.
void liveStretchUpdate(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    {
        LargeClipSession session;
        const std::int64_t index = 6400;
        bool longer = false;
        for (auto _ : state)
        {
            longer = ! longer;
            session.editor->clips().handleStretchClipResize(index, longer ? 5000.0 : 3000.0);
        }
        benchmark::DoNotOptimize(session.editor->project().clips[index]->sourceTempoBpm);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}
BENCHMARK(liveStretchUpdate)->Unit(benchmark::kMicrosecond);

// Everything selected: all 12,800 clips deleted in one step, and all moved 1 s
// later in another; putting them back between runs is not timed. Goal: each well under
// 100 ms, so that the edit of a whole large project keeps the editor responsive.
void editEveryClip(benchmark::State& state)
{
    const bool deletes = state.range(0) == 0;
    juce::ScopedJuceInitialiser_GUI juce;
    {
        LargeClipSession session;
        session.editor->project().settings.crossfadeMode = "overlap";
        const auto& clips = session.editor->project().clips;
        const auto original = clips;
        const auto count = static_cast<std::int64_t>(clips.size());
        std::vector<std::int64_t> every;
        std::vector<TimelineClipMoveRequest> later;
        for (std::int64_t i = 0; i < count; ++i)
        {
            const auto& clip = *clips[static_cast<std::size_t>(i)];
            every.push_back(i);
            later.push_back({ i, clip.offset * 1000.0 + 1000.0, clip.rowIndex });
        }
        for (auto _ : state)
        {
            auto editing = deletes ? session.editor->clips().handleDeleteClips(every)
                                   : session.editor->clips().handleMoveClips(later);
            session.finishWithClock(editing);
            state.PauseTiming();
            const bool done = deletes ? clips.empty() : clips.back()->offset * 1000.0 == later.back().startMs;
            if (! editing.outcome().succeeded() || ! done || session.editor->undoManager().undoDepth() != 1)
                state.SkipWithError("the edit was not applied");
            // The clips' files do not exist: the deletion's undo could not load them again.
            if (deletes)
                session.editor->project().clips = original;
            else
            {
                auto undoing = session.editor->undoManager().undo();
                session.finishWithClock(undoing);
            }
            session.editor->undoManager().clear();
            state.ResumeTiming();
        }
        state.counters["clips"] = static_cast<double>(count);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}
BENCHMARK(editEveryClip)->ArgName("move")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
