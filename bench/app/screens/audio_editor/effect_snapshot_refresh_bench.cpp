/*
 * Runs the editor's effect snapshot refresh against a scripted engine and reports how long each
 * pass takes. The handler works out its replies from the row and effect numbers in a call, so
 * every pass reads the same chains. The handler is installed and the engine client started before
 * the first pass. The refresh is a task that moves on only while this thread pumps the fake
 * scheduler and the JUCE queue, so the measured time includes that pumping.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "bench/app/screens/audio_editor/fake_engine_session.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "bench/support/editor_services_as_shipped.h"
#include "embedding/async/error_hook.h"
#include "tramelo_engine/reply_values.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace tramelo
{
namespace
{

constexpr int refreshRows = 64;
constexpr int refreshEffectsPerRow = 8;
// One name for each slot before the hosted one: slots 0 to 6 take these in order and slot 7 is the
// plug-in.
const char* const refreshBuiltIns[] = { "EQ 3-Band", "Compressor", "Reverb", "Delay", "Limiter", "Chorus", "Distortion" };

// Builds one of a row's three parallel lists, in which the same index means the same effect. Row
// 3, slot 7 gives the name "Hosted", the id "VST3:Hosted" and the instance "fx3_7"; a built-in
// slot has its name as its id too.
embedding::EncodableList chainTexts(int row, const char* kind)
{
    embedding::EncodableList list;
    for (int i = 0; i < refreshEffectsPerRow; ++i)
    {
        const bool hosted = i == refreshEffectsPerRow - 1;
        if (std::string(kind) == "instance")
            list.emplace_back("fx" + std::to_string(row) + "_" + std::to_string(i));
        else if (hosted)
            list.emplace_back(std::string(kind) == "id" ? "VST3:Hosted" : "Hosted");
        else
            list.emplace_back(refreshBuiltIns[i % 7]);
    }
    return list;
}

// The full refresh of the saved chains before a save: 64 rows of 8 effects
// (seven built in, one hosted plug-in with a 64 KB state block), read from a
// fake engine over the real channel one call after another. Goal: under 250 ms.
void EffectSnapshotRefresh(benchmark::State& state)
{
    bench::FakeEngineSession session;
    // Held outside the handler, which captures it by reference, so it has to live until the last
    // call is answered.
    const std::string hostedState(64 * 1024, 'A');
    // Every branch answers at once, and a method not named here gets an empty success, so no call
    // is left waiting for a reply.
    session.handleEngineCalls([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
        const auto& method = call.method();
        const auto* map = call.arguments().getIf<embedding::EncodableMap>();
        // Arguments that are not a map give an empty value, and row and effect then fall back to
        // 0.
        const auto entry = [map](const char* key) {
            return map == nullptr ? embedding::EncodableValue() : reply::entry(*map, key);
        };
        const auto row = static_cast<int>(reply::integerOr(entry("row"), 0));
        const auto effect = static_cast<int>(reply::integerOr(entry("effect"), 0));
        if (method == "getTrackEffectsForRow" || method == "getMasterEffects")
            result->success(embedding::EncodableValue(chainTexts(row, "name")));
        else if (method == "getTrackEffectIdsForRow" || method == "getMasterEffectIds")
            result->success(embedding::EncodableValue(chainTexts(row, "id")));
        else if (method == "getTrackEffectInstanceIdsForRow" || method == "getMasterEffectInstanceIds")
            result->success(embedding::EncodableValue(chainTexts(row, "instance")));
        else if (method == "getTrackPluginParameters" || method == "getMasterPluginParameters")
        {
            // Each effect reports the same twelve parameters. The first six share the name "Mix"
            // and differ only by id (p0 to p5), so names alone do not tell them apart.
            embedding::EncodableList parameters;
            for (int p = 0; p < 12; ++p)
                parameters.emplace_back(embedding::EncodableMap {
                    { embedding::EncodableValue("id"), embedding::EncodableValue("p" + std::to_string(p)) },
                    { embedding::EncodableValue("name"), embedding::EncodableValue(p < 6 ? std::string("Mix") : "P" + std::to_string(p)) },
                    { embedding::EncodableValue("value"), embedding::EncodableValue(0.25 * p) } });
            result->success(embedding::EncodableValue(std::move(parameters)));
        }
        else if (method == "getTrackEffectState" || method == "getMasterEffectState")
            result->success(embedding::EncodableValue(effect == refreshEffectsPerRow - 1 ? hostedState : std::string("c3RhdGU=")));
        else if (method == "getRowEffectBypassState" || method == "getMasterEffectBypassState")
            result->success(embedding::EncodableValue(false));
        else
            result->success({});
    });

    auto editor = std::make_unique<AudioEditorScreenState2>(bench::editorServicesAsShipped(), testing::unansweredDialogs());
    for (int i = 0; i < refreshRows; ++i)
    {
        TimelineRow row;
        row.rowId = 100 + i;
        editor->project().rows.push_back(row);
    }
    // Alternates scheduler turns with JUCE messages, since a reply may need both to reach the
    // waiting task. It also runs the turns still queued once the task is done, so they do not
    // spill into the next pass's time.
    const auto runToEnd = [&](const auto& task) {
        while (! task.isDone() || session.scheduler.hasPendingTurns())
        {
            session.scheduler.runPending();
            bench::drainJuceQueue();
        }
    };
    // Started once, outside the timed loop. Its outcome is not checked here; the message for a
    // wrong effect count tells whether the engine was running.
    auto starting = TrameloEngine::initialise();
    runToEnd(starting);

    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        auto refreshing = editor->objects().effectChains->refreshAllPersistedEffectSnapshots();
        runToEnd(refreshing);
        // Taken before the checks below, which therefore do not count towards the time.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        // A refresh that finishes without capturing the chains would look fast, so the first row
        // (id 100) must hold all 8 effects for the figure to stand.
        if (! refreshing.outcome().succeeded())
            state.SkipWithError(async::describeError(refreshing.outcome().error()).c_str());
        else if (editor->project().rowEffects.at(100).size() != refreshEffectsPerRow)
            state.SkipWithError(("the refresh captured " + std::to_string(editor->project().rowEffects.at(100).size())
                                 + " effects, running " + std::to_string(TrameloEngine::isEngineRunning())).c_str());
    }
    state.counters["rows"] = refreshRows;
    state.counters["effects"] = refreshRows * refreshEffectsPerRow;
    editor.reset();
}
BENCHMARK(EffectSnapshotRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace tramelo
