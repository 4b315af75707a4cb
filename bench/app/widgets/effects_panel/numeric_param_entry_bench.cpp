// The typed entry's reading of what the field holds, for a paste of a whole
// document (1.2 million characters, the number at its end). Goal: under
// 100 ms, so that Set on such a paste answers at once.
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

void NumericEntryReadsALongPaste(benchmark::State& state)
{
    ParameterDescription hz;
    hz[embedding::EncodableValue("unit")] = embedding::EncodableValue("Hz");
    const auto text = juce::String::repeatedString("lorem ipsum_", 100000) + " 2,5 kHz";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseNumericParamInput(text, hz));
}
BENCHMARK(NumericEntryReadsALongPaste)->Unit(benchmark::kMillisecond);

} // namespace
