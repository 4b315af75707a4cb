#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "bench/app/screens/audio_editor/fake_engine_session.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "bench/support/editor_services_as_shipped.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/tempo_detection/beat_overview.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;

enum class TempoWork
{
    projectVote,
    clipDecode
};

// 30 s of 16 kHz mono with a click on every beat at 120 BPM.
std::vector<float> decodedClickTrack()
{
    std::vector<float> samples(480000, 0.0f);
    for (std::size_t beat = 0; beat < samples.size(); beat += 8000)
        for (std::size_t i = 0; i < 96 && beat + i < samples.size(); ++i)
            samples[beat + i] = 0.8f * std::exp(-static_cast<float>(i) / 16.0f) * (i % 2 == 0 ? 1.0f : -1.0f);
    return samples;
}

// Runs the task to its end as the message loop would, one round of queued
// turns and channel replies at a time; the most CPU time one round took.
template <typename T>
double longestRoundCpuMs(bench::FakeEngineSession& session, const async::Task<T>& task)
{
    double longest = 0.0;
    while (! task.isDone())
    {
        const double started = bench::messageThreadCpuMs();
        session.scheduler.runPending();
        bench::drainJuceQueue();
        longest = std::max(longest, bench::messageThreadCpuMs() - started);
        if (! task.isDone() && ! session.scheduler.hasPendingTurns())
            session.scheduler.waitForWork(std::chrono::milliseconds(1));
    }
    if (! task.outcome().succeeded())
        throw std::runtime_error("the tempo detection failed");
    return longest;
}

// The editor's tempo detection against a fake engine on the real channel:
// a project vote over 24 clips with overviews, or one clip's detection from
// its decoded audio (the reply a 30 s typed float list, as the engine's).
// The analyses run on workers; what is measured is the message thread.
// Reports the longest loop round's CPU time. Goal: under 16 ms, one frame.
void TempoDetectionLoopTurns(benchmark::State& state)
{
    const auto work = static_cast<TempoWork>(state.range(0));
    bench::FakeEngineSession session;
    const auto decoded = decodedClickTrack();
    session.handleEngineCalls([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
        if (call.method() == "decodeAudioMono16k")
            result->success(work == TempoWork::clipDecode ? embedding::EncodableValue(decoded) : embedding::EncodableValue(embedding::EncodableList {}));
        else if (call.method() == "getTrackDuration")
            result->success(embedding::EncodableValue(8.0));
        else
            result->success(embedding::EncodableValue(0));
    });
    AudioEditorScreenState2 editor(bench::editorServicesAsShipped(), testing::unansweredDialogs());
    const auto run = [&](const async::Task<>& task) { longestRoundCpuMs(session, task); };
    run(Access::applyRowsToEditorState(editor, { testing::testRow(1) }, false, true));
    Access::waveforms(editor).replaceDecodersForTesting(
        [](const std::string& file, int points, double) { return testing::beatOverview(points, 100.0 + static_cast<double>(file.size() % 3)); },
        [](const WaveformDetailTileRequest&) { return std::optional<WaveformDetailTile> {}; });
    for (int i = 0; i < (work == TempoWork::projectVote ? 24 : 1); ++i)
    {
        Access::AudioClipAdd add;
        add.file = "/media/take" + std::to_string(i) + ".wav";
        add.rowIndex = 0;
        add.startMs = i * 9000.0;
        add.trimStart = std::chrono::milliseconds(0);
        add.trimEnd = std::chrono::milliseconds(8000);
        add.startWaveform = false;
        run(Access::addAudioTrackFromProjectFile(editor, std::move(add)));
        run(Access::waveforms(editor).startWaveformExtraction(editor.project().clips.back()));
    }

    double longest = 0.0;
    for (auto _ : state)
    {
        if (work == TempoWork::projectVote)
            longest = std::max(longest, longestRoundCpuMs(session, editor.tempoDetection().detectAndSetProjectTempo()));
        else
            longest = std::max(longest, longestRoundCpuMs(session, editor.tempoDetection().detectClipTempoBpm(editor.project().clips.back())));
    }
    state.counters["longest_turn_cpu_ms"] = longest;
    editor.dispose();
}
BENCHMARK(TempoDetectionLoopTurns)
    ->ArgName("work")
    ->Arg(static_cast<int>(TempoWork::projectVote))
    ->Arg(static_cast<int>(TempoWork::clipDecode))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
} // namespace tramelo
