#include "embedding/debug_output.h"
#include "embedding/method_result_functions.h"
#include "embedding/record_columns.h"
#include "embedding/standard_method_codec.h"
#include "engine_plugin/bridge/engine_readiness_source.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "engine_plugin/engine/juce_engine.h"
#include "tests/support/virtual_audio_request.h"

#include <benchmark/benchmark.h>

#include <string_view>

namespace tramelo_engine
{
namespace
{
using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;
using tramelo::embedding::MethodCall;
using tramelo::embedding::MethodReply;
using tramelo::embedding::MethodResultFunctions;

void quiet(void*, std::string_view) {}

// Arg 0 polls a row meter, arg 1 lists the rows. The display-rate polls go through the handler many times a second: this is
// the bridge's own cost per call (lookup, readers, wrapper, reply), in
// microseconds, without the channel's encoding.
// The plug-in over an initialised engine on the virtual device, for the body.
template <typename Body>
void withPlugin(Body&& body)
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    (void) juceInitialiser;
    const auto previous = tramelo::setDebugOutputTarget({ &quiet, nullptr });
    {
        TrameloEnginePlugin plugin(juceEngineReadinessSource());
        // The bridge's own cost, whatever sound hardware the machine has.
        tramelo::testing::requestVirtualAudioDevice();
        JuceEngine::getInstance().initialiseEngine();
        body(plugin);
    }
    tramelo::setDebugOutputTarget(previous);
}

void callThroughTheHandler(benchmark::State& state)
{
    withPlugin([&state](TrameloEnginePlugin& plugin) {
        EncodableMap arguments;
        arguments[EncodableValue("row")] = EncodableValue(0);
        const MethodCall call(state.range(0) == 0 ? "getRowMeterValues" : "getRows", EncodableValue(arguments));
        size_t answered = 0;
        for (auto _ : state)
        {
            plugin.handleMethodCall(call, MethodResultFunctions::forReply([&answered](MethodReply reply) {
                answered += reply.kind == MethodReply::Kind::success ? 1 : 0;
            }));
        }
        benchmark::DoNotOptimize(answered);
    });
}

BENCHMARK(callThroughTheHandler)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A large drop's fade batch (12,800 entries) as the engine receives it:
// decoding the message and reading it in the handler, in ms. Arg 0 sends
// the entries as a list of maps, arg 1 as record columns. No clip is loaded,
// so this is the bridge's reading, not the slots' update.
void clipFadeBatchThroughTheHandler(benchmark::State& state)
{
    withPlugin([&state](TrameloEnginePlugin& plugin) {
        constexpr int entries = 12'800;
        EncodableMap arguments;
        if (state.range(0) == 0)
        {
            tramelo::embedding::EncodableList updates;
            for (int i = 0; i < entries; ++i)
                updates.emplace_back(EncodableMap { { EncodableValue("clip"), EncodableValue(i) },
                                                    { EncodableValue("fadeInSec"), EncodableValue(0.0) },
                                                    { EncodableValue("fadeOutSec"), EncodableValue(0.25) },
                                                    { EncodableValue("fadeCurve"), EncodableValue(0) } });
            arguments[EncodableValue("updates")] = EncodableValue(std::move(updates));
        }
        else
        {
            tramelo::embedding::RecordColumns updates;
            for (int i = 0; i < entries; ++i)
            {
                updates.integers("clip").push_back(i);
                updates.reals("fadeInSec").push_back(0.0);
                updates.reals("fadeOutSec").push_back(0.25);
                updates.integers("fadeCurve").push_back(0);
            }
            arguments[EncodableValue("updateColumns")] = EncodableValue(updates.columns());
        }
        const auto& codec = tramelo::embedding::StandardMethodCodec::getInstance();
        const auto message = codec.encodeMethodCall(MethodCall("updateClipFadesBatch", EncodableValue(std::move(arguments))));
        size_t answered = 0;
        for (auto _ : state)
        {
            plugin.handleMethodCall(codec.decodeMethodCall(message), MethodResultFunctions::forReply([&answered](MethodReply reply) {
                answered += reply.kind == MethodReply::Kind::success ? 1 : 0;
            }));
        }
        benchmark::DoNotOptimize(answered);
    });
}

BENCHMARK(clipFadeBatchThroughTheHandler)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace tramelo_engine
