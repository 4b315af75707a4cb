#include "app/screens/audio_editor/automation_clip_folding.h"

#include "app/models/automation_point_sanitizer.h"
#include "embedding/common/checked_clamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <ostream>
#include <random>
#include <set>

namespace tramelo
{

inline void PrintTo(const AutomationPoint& point, std::ostream* out)
{
    *out << std::setprecision(17) << "(" << point.x << ", " << point.value << ")";
}

namespace
{

// The fold as first written, asking activeAutomationClipAtTime and
// evaluateAutomationAtMs afresh at every sample time: the reference the
// faster fold must match point for point.
AutomationPoints foldByScanningEveryClip(const std::vector<AutomationClipSnapshot>& clips, const AutomationPoints& base,
                                         const std::string& targetId, double length, std::size_t rowCount)
{
    const auto sanitized = sanitizeAutomationClipsForTarget(0, targetId, clips, rowCount, targetId);
    const auto baseLane = sanitizeAutomationPointsOrDefault(base, targetId);
    if (sanitized.empty())
        return baseLane;
    const auto clampTime = [length](double t) { return checkedClamp(t, 0.0, length); };
    std::set<double> times { 0.0, length };
    for (const auto& point : baseLane)
        times.insert(clampTime(point.x));
    for (const auto& clip : sanitized)
    {
        const double s = clampTime(clip.startMs);
        const double e = clampTime(clip.startMs + clip.lengthMs);
        if (! (s < e))
            continue;
        times.insert({ s, e, clampTime(s - 0.001), clampTime(e + 0.001) });
        for (const auto& point : clip.points)
            times.insert(checkedClamp(point.x + clip.startMs, s, e));
    }
    AutomationPoints emitted;
    for (const double x : times)
    {
        if (! emitted.empty() && std::fabs(x - emitted.back().x) < 1e-7)
            continue;
        double v = evaluateAutomationAtMs(baseLane, x, defaultAutomationValue(targetId));
        if (const auto* clip = activeAutomationClipAtTime(sanitized, x))
            v = evaluateAutomationAtMs(clip->points, checkedClamp(x - clip->startMs, 0.0, clip->lengthMs), v);
        v = checkedClamp(v, 0.0, 1.0);
        if (! emitted.empty() && std::fabs(v - emitted.back().value) < 1e-7 && std::fabs(x - emitted.back().x) < 5e-4)
            continue;
        emitted.push_back({ x, v });
    }
    return sanitizeAutomationPointsOrDefault(emitted, targetId);
}

struct Clip
{
    const char* id;
    double startMs;
    double lengthMs;
    std::int64_t lane = 0;
    std::int64_t row = 0;
    bool muted = false;
};

// Each clip holds a ramp of its own, so the folded lane shows which clip
// decided every sample.
std::vector<AutomationClipSnapshot> snapshots(const std::vector<Clip>& clips)
{
    std::vector<AutomationClipSnapshot> out;
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        AutomationClipSnapshot clip;
        clip.id = clips[i].id;
        clip.targetId = "volume";
        clip.startMs = clips[i].startMs;
        clip.lengthMs = clips[i].lengthMs;
        clip.lane = clips[i].lane;
        clip.row = clips[i].row;
        clip.muted = clips[i].muted;
        const double level = 0.05 + 0.9 * static_cast<double>(i + 1) / static_cast<double>(clips.size() + 1);
        clip.points = { { 0.0, level }, { clips[i].lengthMs / 2, level + 0.02 }, { clips[i].lengthMs, level - 0.03 } };
        out.push_back(std::move(clip));
    }
    return out;
}

TEST(AutomationClipFoldingTest, FoldsStackedClipsAsTheScanOfEveryClipDoes)
{
    const AutomationPoints base { { 0, 0.5 }, { 2500, 0.3 }, { 2500, 0.6 }, { 7000, 0.4 }, { 12000, 0.9 } };
    struct Case
    {
        const char* name;
        std::vector<Clip> clips;
    };
    const Case cases[] = {
        { "overlapping, later start decides", { { "a", 1000, 2000 }, { "b", 1500, 2000 }, { "c", 1200, 500 } } },
        { "overlapping, higher lane decides", { { "a", 1000, 2000, 1 }, { "b", 1500, 2000 }, { "c", 2500, 300, 2 } } },
        { "touching", { { "a", 1000, 1000 }, { "b", 2000, 1000 }, { "c", 3000, 500, 1 }, { "d", 3500, 500 } } },
        { "nested", { { "outer", 1000, 4000 }, { "inner", 2000, 1000 }, { "deeper", 2200, 200 } } },
        { "nested under a higher lane", { { "outer", 1000, 4000, 1 }, { "inner", 2000, 1000 }, { "top", 2500, 100, 2 } } },
        { "identical, the higher row then the greater id",
          { { "c", 1000, 1000, 0, 0 }, { "a", 1000, 1000, 0, 2 }, { "b", 1000, 1000, 0, 2 }, { "d", 1000, 1000 } } },
        { "identical with one ending first", { { "a", 1000, 2000 }, { "b", 1000, 1000, 0, 1 }, { "c", 1000, 3000 } } },
        // Starts closer than the tie tolerance chain: b ties a and wins on its
        // row, c ties b and loses on its row, though it starts later than a.
        { "starts within the tolerance",
          { { "a", 1000, 1000, 0, 0 }, { "b", 1000.0000006, 1000, 0, 2 }, { "c", 1000.0000012, 1000, 0, 1 },
            { "d", 1500.0000012, 200, 0, 0 }, { "e", 1500, 200, 0, 3 } } },
        { "muted clips never decide",
          { { "m", 0, 20000, 3, 0, true }, { "a", 1000, 1000 }, { "n", 1200, 300, 0, 0, true }, { "b", 1800, 400 } } },
        { "clips at and past the end",
          { { "a", 9000, 5000 }, { "end", 10000, 100, 1 }, { "near", 9999.9999995, 100, 2 }, { "late", 12000, 100, 3 } } },
        { "clip edges on base points", { { "a", 2500, 4500 }, { "b", 0, 2500, 1 } } },
    };
    for (const auto& c : cases)
    {
        const auto clips = snapshots(c.clips);
        EXPECT_EQ(flattenAutomationClipsIntoLanePoints(clips, base, 0, "volume", 10000, 4),
                  foldByScanningEveryClip(clips, base, "volume", 10000, 4))
            << c.name;
    }
}

// The tolerance case on its own terms: inside the three chained clips the
// one on the higher row decides.
TEST(AutomationClipFoldingTest, TheClipThatTiesOnItsStartAndWinsOnItsRowDecidesAChain)
{
    const auto clips = snapshots({ { "a", 1000, 1000, 0, 0 }, { "b", 1000.0000006, 1000, 0, 2 }, { "c", 1000.0000012, 1000, 0, 1 } });
    const auto folded = flattenAutomationClipsIntoLanePoints(clips, { { 0, 0.5 } }, 0, "volume", 10000, 4);
    EXPECT_NEAR(evaluateAutomationAtMs(folded, 1500.5, 0), clips[1].points[1].value, 1e-3);
}

// Many clips on a coarse grid, so starts, ends and edges coincide often, on
// three lanes and four rows, some muted, a few nudged by less than the tie
// tolerance.
TEST(AutomationClipFoldingTest, FoldsAThickStackAsTheScanOfEveryClipDoes)
{
    std::mt19937 generator(7);
    const auto pick = [&generator](int below) { return static_cast<int>(generator() % static_cast<unsigned>(below)); };
    std::vector<std::string> ids;
    std::vector<Clip> clips;
    for (int i = 0; i < 400; ++i)
        ids.push_back("clip" + std::to_string(pick(1000000)) + "_" + std::to_string(i));
    for (int i = 0; i < 400; ++i)
    {
        double start = 50.0 * pick(200);
        if (pick(8) == 0)
            start += 4e-7 * pick(5);
        clips.push_back({ ids[static_cast<std::size_t>(i)].c_str(), start, 50.0 * (1 + pick(30)), pick(3), pick(4), pick(7) == 0 });
    }
    const auto snapshotsOfClips = snapshots(clips);
    const AutomationPoints base { { 0, 0.2 }, { 3333, 0.7 }, { 6000, 0.1 } };
    const auto folded = flattenAutomationClipsIntoLanePoints(snapshotsOfClips, base, 0, "volume", 10000, 4);
    EXPECT_EQ(folded, foldByScanningEveryClip(snapshotsOfClips, base, "volume", 10000, 4));
    EXPECT_GT(folded.size(), 400u);
}

} // namespace
} // namespace tramelo
