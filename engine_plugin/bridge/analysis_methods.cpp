// Diagnostics, debug dumps, the stress test and the audio analysis methods.
// Whole-file decodes and analyses run on the asset thread and the stress test
// on a thread of its own, each answered when done, so the message loop never
// waits for a file or a long render; the reads take no engine lock.
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/asset_job.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/engine_stress_test.h"
#include "engine_plugin/engine/juce_engine.h"

#include <algorithm>

namespace tramelo_engine::methods
{
namespace
{
// The arguments of one "analyzeAudioForPrompt" call, owned by its job.
struct PromptAnalysisRequest
{
    juce::File file;
    double trimStartMs = 0.0;
    double trimEndMs = -1.0;
};

// Runs work on a pool and answers the named values it returns.
void answerNamedValuesWhenDone(MethodContext& context, juce::ThreadPool& pool, const char* name,
                               std::function<juce::NamedValueSet()> work, AssetJob::OnRestart onRestart)
{
    AssetJob::PendingResult pending(std::move(context.result));
    AssetJob::submit(
        pool, name, context.plugin.getEngineEpoch(), std::move(pending),
        [work = std::move(work)]() -> AssetJob::Completion {
            auto values = work();
            return [values = std::move(values)](tramelo::embedding::MethodResult& result) {
                result.success(namedValuesToEncodableMap(values));
            };
        },
        onRestart);
}

juce::File analysisPathArgument(const MethodContext& context)
{
    return fileFromUtf8Path(readStringArgument(context.arguments, "path", {}));
}
} // namespace

void getEngineDiagnostics(MethodContext& context)
{
    context.result->success(namedValuesToEncodableMap(callOnMessageThread([] { return engine().getEngineDiagnostics(); })));
}

void resetRealtimePerformanceStats(MethodContext& context)
{
    callOnMessageThread([] { engine().resetRealtimePerformanceStats(); });
    context.result->success();
}

void runEngineStressTest(MethodContext& context)
{
    const auto* arguments = context.arguments;
    const int clips = readIntArgument(arguments, "clipCount", 256);
    const int blocks = readIntArgument(arguments, "blockCount", 1024);
    const int blockSize = readIntArgument(arguments, "blockSize", 512);
    const double sampleRate = readDoubleArgument(arguments, "sampleRate", 48000.0);
    // Made here and freed with the answer, both on the message thread: pitched
    // clips hold parameter trees whose timers belong to it. Only the render
    // runs on the stress thread.
    auto rig = callOnMessageThread([=] { return engine().prepareEngineStressTest(clips, blocks, blockSize, sampleRate); });
    if (rig == nullptr)
    {
        context.result->success(EncodableValue(EncodableMap {})); // the message thread was unreachable
        return;
    }
    AssetJob::PendingResult pending(std::move(context.result));
    AssetJob::submit(
        context.plugin.getStressTestPool(), "runEngineStressTest", context.plugin.getEngineEpoch(), std::move(pending),
        [rig = std::move(rig)]() mutable -> AssetJob::Completion {
            auto values = rig->run();
            return [values = std::move(values), rig = std::move(rig)](tramelo::embedding::MethodResult& result) {
                result.success(namedValuesToEncodableMap(values));
            };
        },
        AssetJob::OnRestart::answer);
}

void debugPrintGraph(MethodContext& context)
{
    const auto title = toJuceString(readStringArgument(context.arguments, "title", "(no title)"));
    callOnMessageThread([&title] { engine().debugPrintGraph(title); });
    context.result->success();
}

void debugPrintGraphStructure(MethodContext& context)
{
    callOnMessageThread([] { engine().debugPrintGraphStructure(); });
    context.result->success();
}

void decodeAudioMono16k(MethodContext& context)
{
    const auto file = analysisPathArgument(context);
    // Without "maxSamples" (or with one below 1) the whole file is decoded;
    // "startSample" (16 kHz samples) skips what lies before it.
    const auto maxSamples = readIntArgument(context.arguments, "maxSamples", -1);
    const auto startSample = std::max(0, readIntArgument(context.arguments, "startSample", 0));
    AssetJob::PendingResult pending(std::move(context.result));
    AssetJob::submit(
        context.plugin.getAssetJobPool(), "decodeAudioMono16k", context.plugin.getEngineEpoch(), std::move(pending),
        [file, maxSamples, startSample]() -> AssetJob::Completion {
            auto samples = engine().analysis().decodeAudioMono16k(file, maxSamples, startSample);
            // A typed float list: half a million samples as boxed values took
            // the message thread tens of milliseconds to encode and decode.
            return [samples = std::move(samples)](tramelo::embedding::MethodResult& result) mutable {
                result.success(tramelo::embedding::EncodableValue(std::move(samples)));
            };
        },
        AssetJob::OnRestart::answer);
}

void analyzeAudioStereo16k(MethodContext& context)
{
    const auto file = analysisPathArgument(context);
    answerNamedValuesWhenDone(
        context, context.plugin.getAssetJobPool(), "analyzeAudioStereo16k",
        [file] { return engine().analysis().analyzeAudioStereo16k(file); }, AssetJob::OnRestart::answer);
}

void analyzeAudioForPrompt(MethodContext& context)
{
    const auto* arguments = context.arguments;
    PromptAnalysisRequest request { analysisPathArgument(context), readDoubleArgument(arguments, "trimStartMs", 0.0),
                                    readDoubleArgument(arguments, "trimEndMs", -1.0) };
    answerNamedValuesWhenDone(
        context, context.plugin.getAssetJobPool(), "analyzeAudioForPrompt",
        [request] { return engine().analysis().analyzeAudioForPrompt(request.file, request.trimStartMs, request.trimEndMs); },
        AssetJob::OnRestart::cancel);
}

} // namespace tramelo_engine::methods
