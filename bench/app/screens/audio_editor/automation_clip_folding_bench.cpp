#include "app/screens/audio_editor/automation_clip_folding.h"

#include <benchmark/benchmark.h>

#include <string>

namespace tramelo
{
namespace
{

// 32,000 volume clips on one row of a ten-minute project, each overlapping
// the next few hundred, on four lanes, with three points each: what a load
// folds before the project goes to the engine. Goal: the fold under 250 ms,
// far from the tens of seconds a scan of every clip at every sample took.
ProjectModel stackedClipProject()
{
    ProjectModel project;
    project.rows.resize(2);
    project.rowStates.resize(2);
    project.projectDuration = std::chrono::minutes(10);
    std::vector<AutomationClipSnapshot> clips;
    for (int i = 0; i < 32000; ++i)
    {
        AutomationClipSnapshot clip;
        clip.id = "clip" + std::to_string(i);
        clip.targetId = "volume";
        clip.startMs = i * 18.0;
        clip.lengthMs = 4000.0 + (i % 7) * 250.0;
        clip.lane = i % 4;
        clip.points = { { 0.0, 0.2 }, { clip.lengthMs / 2, 0.9 }, { clip.lengthMs, 0.4 } };
        clips.push_back(std::move(clip));
    }
    project.rowStates[0].automationClips = { { "volume", std::move(clips) } };
    return project;
}

void AutomationClipFolding(benchmark::State& state)
{
    const auto stacked = stackedClipProject();
    const auto& clips = stacked.rowStates[0].automationClips.front().second;
    std::size_t points = 0;
    for (auto _ : state)
    {
        auto project = stacked;
        restoreAutomationClipsForRow(project, 0, clips);
        points = project.rowStates[0].volumeAutomation.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["clips"] = static_cast<double>(clips.size());
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(AutomationClipFolding)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
