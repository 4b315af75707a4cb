/*
 * Measures what a value costs on its way between the application and a handler. Four benchmarks
 * take it through the standard codec and straight back without a messenger: two pass a value made
 * beforehand to encodeAndDecode, while the two fade batches rebuild theirs in each pass, so their
 * times compare two layouts of the same records. The last sends a call over a MessengerLink and
 * pumps the message loop until the reply arrives, so posting and dispatch are in its time too.
 */
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "embedding/method_result_functions.h"
#include "embedding/record_columns.h"
#include "embedding/standard_message_codec.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace tramelo::embedding;

const StandardMessageCodec& codec = StandardMessageCodec::getInstance();

void encodeAndDecode(benchmark::State& state, const EncodableValue& value)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        const std::vector<uint8_t> encoded = codec.encodeMessage(value);
        benchmark::DoNotOptimize(codec.decodeMessage(encoded));
        // Counts the encoded size once a pass, though the bytes are both written and read;
        // SetBytesProcessed wants the total over all passes.
        bytes += encoded.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// A meter or waveform frame: 2,048 floats sent as a typed list.
void floatListEncodeDecode(benchmark::State& state)
{
    std::vector<float> samples(2048);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i) / 2048.0f;
    // The vector becomes an EncodableValue once, for this call, so that conversion stays outside
    // the timed loop.
    encodeAndDecode(state, samples);
}
BENCHMARK(floatListEncodeDecode)->Unit(benchmark::kMicrosecond);

// A diagnostics-sized reply: 200 string keys with mixed values.
void mapEncodeDecode(benchmark::State& state)
{
    EncodableMap map;
    for (int i = 0; i < 200; ++i)
    {
        const std::string key = "realtimeKey" + std::to_string(i);
        // Gives 67 doubles, 67 integers and 66 strings: realtimeKey3 holds 1.5, realtimeKey4 holds
        // 4 and realtimeKey5 holds "value 5".
        if (i % 3 == 0)
            map.emplace(key, static_cast<double>(i) * 0.5);
        else if (i % 3 == 1)
            map.emplace(key, int32_t { i });
        else
            map.emplace(key, "value " + std::to_string(i));
    }
    encodeAndDecode(state, map);
}
BENCHMARK(mapEncodeDecode)->Unit(benchmark::kMicrosecond);

// A clip fade batch as a large drop re-sends it, 12,800 entries of four small
// values, built, encoded and decoded: as a list of maps with text keys, and
// as record columns.
constexpr int fadeBatchEntries = 12'800;

void clipBatchAsMaps(benchmark::State& state)
{
    for (auto _ : state)
    {
        EncodableList updates;
        for (int i = 0; i < fadeBatchEntries; ++i)
            updates.emplace_back(EncodableMap { { EncodableValue("clip"), EncodableValue(int32_t { i }) },
                                                { EncodableValue("fadeInSec"), EncodableValue(0.0) },
                                                { EncodableValue("fadeOutSec"), EncodableValue(i % 3 == 0 ? 0.25 : 0.0) },
                                                { EncodableValue("fadeCurve"), EncodableValue(int32_t { 0 }) } });
        const auto encoded = codec.encodeMessage(EncodableMap { { EncodableValue("updates"), EncodableValue(std::move(updates)) } });
        benchmark::DoNotOptimize(codec.decodeMessage(encoded));
    }
}
BENCHMARK(clipBatchAsMaps)->Unit(benchmark::kMillisecond);

void clipBatchAsColumns(benchmark::State& state)
{
    for (auto _ : state)
    {
        RecordColumns updates;
        // All four references are filled after the last column is asked for, so adding a column
        // must not move the earlier ones.
        auto& clip = updates.integers("clip");
        auto& fadeIn = updates.reals("fadeInSec");
        auto& fadeOut = updates.reals("fadeOutSec");
        auto& curve = updates.integers("fadeCurve");
        for (int i = 0; i < fadeBatchEntries; ++i)
        {
            // One push to each column per pass keeps their lengths equal, since a record is what
            // stands at one index: entry 3 is 3, 0.0, 0.25 and 0.
            clip.push_back(i);
            fadeIn.push_back(0.0);
            fadeOut.push_back(i % 3 == 0 ? 0.25 : 0.0);
            curve.push_back(0);
        }
        const auto encoded = codec.encodeMessage(EncodableMap { { EncodableValue("updateColumns"), EncodableValue(updates.columns()) } });
        benchmark::DoNotOptimize(codec.decodeMessage(encoded));
    }
}
BENCHMARK(clipBatchAsColumns)->Unit(benchmark::kMillisecond);

// One call from the application to a handler and its reply back, each hop a
// posted message on the JUCE message loop.
void methodCallRoundTrip(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();
    {
        MessengerLink link;
        // This channel object ends with the statement, so the handler has to live on in the link.
        // Both ends must use the same channel name to meet.
        MethodChannel(link.platform(), "tramelo_engine").setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            result->success(call.arguments());
        });
        const MethodChannel client(link.application(), "tramelo_engine");
        const EncodableValue arguments = EncodableMap { { "row", int32_t { 3 } }, { "gain", 1.5 } };

        for (auto _ : state)
        {
            // The callback holds this flag by reference, so the pass must not end before the
            // reply. Only a success sets it, which is the handler's one answer.
            bool answered = false;
            client.invokeMethod("setRowGain", arguments,
                                std::make_unique<MethodResultFunctions>([&](const EncodableValue&) { answered = true; }, nullptr, nullptr));
            while (! answered)
                messageManager->runDispatchLoopUntil(0);
        }
    }
    // Runs after the link is gone but before the initialiser ends, so that messages still posted
    // get a turn while the message loop exists.
    messageManager->runDispatchLoopUntil(1);
}
BENCHMARK(methodCallRoundTrip)->Unit(benchmark::kMicrosecond);
} // namespace
