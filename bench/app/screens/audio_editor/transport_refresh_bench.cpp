/*
 * Measures the message thread's CPU time for playback by driving a real EditorTransport through a
 * simulated second per iteration. The fake scheduler's clock is the one source of time: the
 * engine's replies, the transport's stopwatch and its microsecond count are read from it, so they
 * agree and move on only when the loop advances it. Playback is started once before the timed
 * loop. Each frame then advances the clock, fires the frame source and settles the resulting
 * replies before the next frame begins.
 */
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"
#include "app/screens/audio_editor/transport/editor_transport.h"
#include "bench/app/screens/audio_editor/large_editor_project.h"
#include "embedding/async/cancellation_source.h"
#include "bench/app/screens/audio_editor/fake_engine_session.h"
#include "embedding/async/fake_scheduler.h"
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "tramelo_engine/tramelo_engine.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <ctime>
#include <string>

namespace tramelo
{
namespace
{
using namespace std::chrono;

// One simulated second of playback in a session of 64 rows and 200 clips a
// row: 60 display frames with the playhead's listener (a position text), the
// engine polls they lead to over the real channel to a fake engine, and the
// 90 ms fader refresh with 8 expanded automated rows. Reports the share of
// one core the second costs (core_percent). Goal: under 0.3 %.
void TransportRefreshLoad(benchmark::State& state)
{
    // Declared outside the inner block, so the transport and the objects it uses are destroyed
    // while the scheduler still exists.
    bench::FakeEngineSession session;
    auto& scheduler = session.scheduler;
    {
        int polls = 0;
        session.handleEngineCalls([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
                if (call.method() == "getTransportSeconds")
                {
                    ++polls;
                    // The position is the fake clock in seconds, so a poll after 500 simulated ms
                    // more reads 0.5 higher.
                    result->success(embedding::EncodableValue(duration<double>(scheduler.now()).count()));
                    return;
                }
                result->success(embedding::EncodableValue(true));
            });

        auto project = largeEditorProject(64 * 200);
        EditorStateFields fields;
        EditorRowTable rows(project, fields.selection.selectedRowIndex, [](std::size_t) {}, [](auto) {});
        rows.syncRowLocalStateToRowCount();
        // Picks every eighth row, 0, 8 and so on to 56 of the 64.
        for (std::size_t r = 0; r < 8; ++r)
        {
            rows.localState(r * 8).expanded = true;
            for (const char* id : { "mix:gain", "mix:pan" })
            {
                AutomationTargetLane lane;
                lane.lane.targetId = id;
                lane.lane.max = 1.0;
                // Points sit 250 apart from 0 to 15,750, and their values climb from 0.0 to 0.9
                // and drop back every ten points, within the lane's maximum of 1.0.
                for (int p = 0; p < 64; ++p)
                    lane.lane.points.push_back({ p * 250.0, (p % 10) / 10.0 });
                project.rowStates[r * 8].targetLanes.push_back(lane);
            }
        }
        ui::ValueNotifier<microseconds> playhead { microseconds(0) };
        std::string positionText;
        // Integer division drops the part below a millisecond: 33,999 microseconds reads "33 ms".
        auto listening = playhead.listen([&] { positionText = std::to_string(playhead.value().count() / 1000) + " ms"; });
        ui::ManualFrameSource frames;
        async::CancellationSource lifetime;
        EditorFxPanelRegistrations fxPanels;
        EditorTransport::Services services;
        services.isMounted = [] { return true; };
        services.refreshAudioEditorView = [] {};
        services.showSmallNotice = [](const std::string&) {};
        services.rejectTransportStartWhileProjectLoading = [] { return false; };
        services.rejectTransportStartWhileRendering = [] { return false; };
        services.quiesceEditorAutoPreparation = [] {};
        services.scheduleEditorAutoSave = [] {};
        services.stopwatch = [&] { return microseconds(scheduler.now()); };
        services.nowMicros = [&] { return microseconds(scheduler.now()).count(); };
        services.frames = &frames;
        services.refreshRate = [] { return 60.0; };
        services.captureException = [](std::exception_ptr) {};
        services.validatePlaybackV2 = [] { return async::Task<bool>::completed(false); };
        services.recordingTakeEpoch = [] { return std::int64_t { 0 }; };
        services.engineShutdownInProgress = [] { return false; };
        services.syncNativeLoopRegion = [] { return async::Task<>::completed(); };
        // The editor's clip index keeps the last clip's end as clips change.
        ClipOperationIndex clipIndex { project.clips, fields.clips,
                                       { [](const AudioTrack& clip) { return clip.rowId; },
                                         [&](const AudioTrack& clip) { return clipEndMs(clip, { project.tempo, false }); } } };
        services.timelineEndPoint = [&] { return clipIndex.lastClipEndMs(); };
        services.stopRecording = [] { return async::Task<>::completed(); };
        services.scheduleProjectAutosave = [](milliseconds) {};
        services.stopMeterPolling = [] {};
        services.snapTimelineFollowPlayhead = [] {};
        services.ensureTimelinePlayheadVisible = [] {};
        services.isEditorTextEntryActive = [] { return false; };
        services.syncMeterPollingForVisibility = [] {};
        // Reuses three callbacks assigned above, so this must come after them and before services
        // is moved into the transport.
        services.bar = { services.isMounted, [] { return true; },
                         [](const std::function<void()>& change) { change(); },
                         [](const std::string&, const std::string&, const std::string&, bool) {},
                         services.syncNativeLoopRegion, [] {},
                         [](std::string) { return async::Task<bool>::completed(true); }, [] { return false; },
                         services.showSmallNotice };
        // Declared after the objects its callbacks capture by reference, so it is destroyed before
        // them.
        EditorTransport transport({ project, fields, rows, playhead, lifetime.token(), fxPanels }, std::move(services));

        // Until the poll a frame started has its reply and nothing is queued.
        const auto settle = [&] {
            // At least one round runs before the test. The in-flight flag keeps the loop going
            // while a reply is still on its way and the scheduler itself has nothing queued.
            do
            {
                scheduler.runPending();
                bench::drainJuceQueue();
            } while (fields.transport.transportPollInFlight || scheduler.hasPendingTurns());
        };
        const auto threadCpu = [] { return bench::messageThreadCpuMs() / 1000.0; };
        auto start = transport.togglePlayPauseAudio();
        // One settle may end before the start task does, so it repeats until the task is done and
        // startup stays out of the measured time.
        while (! start.isDone())
            settle();

        double busySeconds = 0.0;
        for (auto _ : state)
        {
            polls = 0;
            const double started = threadCpu();
            for (int frame = 0; frame < 60; ++frame)
            {
                // Three frames take 17 + 17 + 16 = 50 ms, so 60 frames make exactly 1,000 ms.
                scheduler.advance(milliseconds(frame % 3 == 2 ? 16 : 17));
                frames.frame();
                settle();
            }
            // The channel, the fake engine and the transport all run on this thread.
            busySeconds = threadCpu() - started;
            benchmark::DoNotOptimize(positionText.data());
            // The iteration covers one simulated second, so busy seconds times 100 is the
            // percentage: 0.003 s gives 0.3. Each iteration overwrites the counters, leaving the
            // last one's values in the report.
            state.counters["core_percent"] = busySeconds * 100.0;
            state.counters["polls"] = polls;
        }
    }
}
// The five iterations continue one playback, covering five simulated seconds in a row.
BENCHMARK(TransportRefreshLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace tramelo
