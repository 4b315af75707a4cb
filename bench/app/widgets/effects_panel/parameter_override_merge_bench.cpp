// The read-back path of a row effect page during playback: the pending
// overrides put over an EQ Parametric read (16 parameters, 4 overrides) and
// the comparison that skips an unchanged rebuild. Goal: under 20 us together.
#include "app/widgets/effects_panel/effect_param_values.h"

#include "embedding/async/fake_scheduler.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// The parameters differ only in id, name and value, and the id is the name itself. Values climb by
// 100 from 1, so HPF Frequency holds 1, Band 1 Gain 301 and LPF Frequency 1501; none equals the
// 12345 put over four of them later.
std::vector<ParameterDescription> eqParametricRead()
{
    const char* names[] = { "HPF Frequency", "HPF Slope", "Band 1 Frequency", "Band 1 Gain", "Band 1 Q", "Band 2 Frequency",
                            "Band 2 Gain", "Band 2 Q", "Band 3 Frequency", "Band 3 Gain", "Band 3 Q", "Band 4 Frequency",
                            "Band 4 Gain", "Band 4 Q", "LPF Slope", "LPF Frequency" };
    std::vector<ParameterDescription> read;
    double value = 1.0;
    for (const auto* name : names)
    {
        ParameterDescription d;
        d[EncodableValue("id")] = EncodableValue(std::string(name));
        d[EncodableValue("name")] = EncodableValue(std::string(name));
        d[EncodableValue("type")] = EncodableValue("float");
        d[EncodableValue("min")] = EncodableValue(0.0);
        d[EncodableValue("max")] = EncodableValue(20000.0);
        d[EncodableValue("unit")] = EncodableValue("Hz");
        d[EncodableValue("value")] = EncodableValue(value);
        value += 100.0;
        read.push_back(std::move(d));
    }
    return read;
}

void ParameterOverrideMerge(benchmark::State& state)
{
    // Declared before values, so it is destroyed after it. Nothing here advances this scheduler,
    // so its clock stands still during the run.
    async::FakeScheduler scheduler;
    EffectParamValues::Services services;
    services.canMutateProject = [] { return true; };
    services.onEffectParamLive = [](std::int64_t, std::int64_t, const std::string&, const EncodableValue&) -> async::Task<> { co_return; };
    services.onEffectParamCommitted = [](std::int64_t, std::int64_t, const std::string&, const EncodableValue&,
                                         const EncodableValue&) -> async::Task<> { co_return; };
    services.refetchAll = [] {};
    services.refetchForPlayback = [] {};
    EffectParamValues values(services, scheduler);
    // Remembering and merging must use the same keys and the same 1, the place of EQ Parametric#1
    // counted from zero, for the overrides to meet this read.
    const std::vector<std::string> keys { "Reverb#1", "EQ Parametric#1" };
    const auto read = eqParametricRead();
    const char* edited[] = { "Band 1 Gain", "Band 2 Frequency", "Band 3 Q", "LPF Frequency" };
    for (const auto* name : edited)
        values.rememberPendingOverride(keys, 1, name, EncodableValue(12345.0));
    // Made from the same read and overrides as the timed merges, so the comparison meets equal
    // lists and finds no early difference to stop at.
    const auto shown = values.mergePendingOverrides(keys, 1, read);
    for (auto _ : state)
    {
        auto merged = values.mergePendingOverrides(keys, 1, read);
        benchmark::DoNotOptimize(sameDisplayedParams(merged, shown));
    }
}
BENCHMARK(ParameterOverrideMerge)->Unit(benchmark::kMicrosecond);

} // namespace
