#include "embedding/debug_output.h"
#include "embedding/method_result_functions.h"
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
void callThroughTheHandler(benchmark::State& state)
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    (void) juceInitialiser;
    const auto previous = tramelo::setDebugOutputTarget({ &quiet, nullptr });
    {
        TrameloEnginePlugin plugin(juceEngineReadinessSource());
        // The bridge's own cost, whatever sound hardware the machine has.
        tramelo::testing::requestVirtualAudioDevice();
        JuceEngine::getInstance().initialiseEngine();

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
    }
    tramelo::setDebugOutputTarget(previous);
}

BENCHMARK(callThroughTheHandler)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace tramelo_engine
