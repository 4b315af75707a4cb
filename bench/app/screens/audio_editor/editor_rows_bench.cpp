#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "bench/support/editor_services_as_shipped.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace tramelo
{
namespace
{

// Installing a row list in a large project: 200 rows of 1,000 volume
// automation points each, the order reversed on every application so every
// row's state moves. The waits of an application (group sync, view refresh)
// come after these steps and send nothing here. Goal: under 10 ms.
void applyRowListOf200AutomatedRows(benchmark::State& state)
{
    AudioEditorScreenState2 editor(bench::editorServicesAsShipped(), testing::unansweredDialogs());
    std::vector<TimelineRow> rows;
    for (int i = 0; i < 200; ++i)
    {
        TimelineRow row;
        row.rowId = i + 1;
        row.name = "Track " + std::to_string(i + 1);
        rows.push_back(row);
    }
    AudioEditorScreenState2TestAccess::installRowList(editor, rows, true);
    for (auto& mix : editor.project().rowStates)
    {
        mix.volumeAutomation.clear();
        for (int p = 0; p < 1000; ++p)
            mix.volumeAutomation.push_back({ p * 10.0, (p % 100) / 100.0 });
    }
    for (auto _ : state)
    {
        std::reverse(rows.begin(), rows.end());
        AudioEditorScreenState2TestAccess::installRowList(editor, rows, true);
        benchmark::DoNotOptimize(editor.project().rowStates.data());
    }
    state.counters["rows"] = 200;
}
BENCHMARK(applyRowListOf200AutomatedRows)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo
