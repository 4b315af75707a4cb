/*
 * Measures how long parseJsonText takes on three shapes of generated JSON: a long array of empty
 * objects, one object with many keys, and a project-like document. Each benchmark builds its text
 * from the size argument and hands it to a shared timing loop, so building the input is not timed.
 */
#include "app/core/json_text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace tramelo
{
namespace
{

// Inputs that were quadratic to read: long lists of objects and objects
// with many keys. Each reports the time of one whole parseJsonText.

std::string listOfEmptyObjects(std::int64_t count)
{
    // A count of 3 gives [{},{},{}] and 0 gives an empty array.
    std::string text = "[";
    for (std::int64_t i = 0; i < count; ++i)
        text += i == 0 ? "{}" : ",{}";
    return text + "]";
}

std::string objectWithKeys(std::int64_t count)
{
    Json object = Json::object();
    for (std::int64_t i = 0; i < count; ++i)
        object["key_" + std::to_string(i)] = i;
    return writeJsonText(object);
}

// A library-sized project document: 8 rows and compact clip objects.
std::string documentWithClips(std::int64_t clips)
{
    Json rows = Json::array();
    for (int r = 0; r < 8; ++r)
        rows.push_back({ { "rowId", r }, { "name", "Track " + std::to_string(r + 1) }, { "kind", "audio" } });
    Json tracks = Json::array();
    // Clips start 250 ms apart across 8 rows, so those on one row are 2 seconds apart and, being 2
    // seconds long, just touch. The 64-bit index matters: at 40000 clips startUs nears 10 billion.
    for (std::int64_t i = 0; i < clips; ++i)
        tracks.push_back({ { "clipId", "clip_" + std::to_string(i) },
                           { "fileName", "take_" + std::to_string(i) + ".wav" },
                           { "rowIndex", i % 8 },
                           { "startUs", i * 250000 },
                           { "durationUs", 2000000 },
                           { "gain", 0.8 },
                           { "fades", { { "inUs", 1000 }, { "outUs", 2000 } } } });
    return writeJsonText(Json { { "version", 6 }, { "name", "Bench" }, { "rows", std::move(rows) },
                                { "tracks", std::move(tracks) } });
}

void parse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
    {
        // The result is destroyed at the end of each pass, so freeing it is timed too.
        auto parsed = parseJsonText(text);
        if (! parsed.ok())
            state.SkipWithError(parsed.error().c_str());
        // Keeps the optimiser from discarding a result nobody reads.
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}

void parseListOfObjects(benchmark::State& state) { parse(state, listOfEmptyObjects(state.range(0))); }
BENCHMARK(parseListOfObjects)->Arg(80000)->Unit(benchmark::kMillisecond);

void parseObjectWithManyKeys(benchmark::State& state) { parse(state, objectWithKeys(state.range(0))); }
BENCHMARK(parseObjectWithManyKeys)->Arg(40000)->Unit(benchmark::kMillisecond);

void parseProjectDocument(benchmark::State& state)
{
    const auto text = documentWithClips(state.range(0));
    parse(state, text);
    state.counters["clips"] = static_cast<double>(state.range(0));
}
// Each size doubles the last, so linear parsing roughly doubles the time and quadratic parsing
// would quadruple it.
BENCHMARK(parseProjectDocument)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
