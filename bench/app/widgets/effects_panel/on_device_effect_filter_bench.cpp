/*
 * Times filteredOnDeviceEffects on generated plug-in records, built before the loop so that their
 * making is not measured, with and without a search text.
 */
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
using tramelo::Json;

// A large scanned library: what the on-device picker filters and sorts on every key press.
std::vector<Json> pluginList(int count)
{
    static const char* const makers[] = { "Ｓｏｎｉｃ Ｗｏｒｋｓ", "Éditions Audio", "Studio Кит", "Acme DSP" };
    std::vector<Json> plugins;
    // Multiplying by 7919 or 31, which share no factor with 500 or 2000, scatters the ids and the
    // name numbers without duplicates: of 500, entry 1 gets vst3:419 and Compressor 31. The ids
    // thus cover 0 to count - 1, so the three favourites are in the list.
    for (int i = 0; i < count; ++i)
        plugins.push_back(Json { { "id", "vst3:" + std::to_string(i * 7919 % count) },
                                 { "name", (i % 3 == 0 ? "Écho " : i % 3 == 1 ? "Compressor " : "Дилей ") + std::to_string(i * 31 % count) },
                                 { "format", "VST3" },
                                 { "manufacturer", makers[i % 4] } });
    return plugins;
}

void onDeviceEffectsFilteredAndSorted(benchmark::State& state)
{
    const auto plugins = pluginList(static_cast<int>(state.range(0)));
    const std::vector<std::string> favourites { "vst3:1", "vst3:2", "vst3:3" };
    const std::string search = state.range(1) == 0 ? "" : "é";
    for (auto _ : state)
        benchmark::DoNotOptimize(tramelo::widgets::filteredOnDeviceEffects(plugins, search, favourites));
}
BENCHMARK(onDeviceEffectsFilteredAndSorted)->Args({ 500, 0 })->Args({ 500, 1 })->Args({ 2000, 0 })->Unit(benchmark::kMicrosecond);
} // namespace
