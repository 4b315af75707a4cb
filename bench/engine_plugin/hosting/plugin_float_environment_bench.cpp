#include "engine_plugin/hosting/plugin_float_environment.h"

#include <benchmark/benchmark.h>

namespace tramelo_engine
{
namespace
{
// What keeping the floating-point environment around a call into a hosted
// plug-in adds to it, in ns: once per hosted plug-in and block, against the
// 5.3 ms a 256-sample block at 48 kHz lasts.
void pluginFloatEnvironmentPerCall(benchmark::State& state)
{
    float value = 1.0f;
    for (auto _ : state)
    {
        const ScopedPluginFloatEnvironment environment;
        benchmark::DoNotOptimize(value);
    }
}

BENCHMARK(pluginFloatEnvironmentPerCall)->Unit(benchmark::kNanosecond);
} // namespace
} // namespace tramelo_engine
