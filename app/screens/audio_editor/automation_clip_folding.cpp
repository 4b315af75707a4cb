#include "app/screens/audio_editor/automation_clip_folding.h"

#include "app/core/text_units.h"
#include "app/models/automation_point_sanitizer.h"
#include "app/models/automation_target_id.h"
#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <set>
#include <unordered_map>

namespace tramelo
{

namespace
{

// How far the folded lanes reach: the project's length, or further where a
// clip ends later, since a document without audio clips has no length yet.
double foldLengthMs(const ProjectModel& project, const std::vector<AutomationClipSnapshot>& clips)
{
    double lengthMs = static_cast<double>(project.projectDuration.count() / 1000);
    for (const auto& clip : clips)
        lengthMs = std::max(lengthMs, sanitizeAutomationTimeMs(clip.startMs) + sanitizeAutomationLengthMs(clip.lengthMs));
    // An end that overflows stays a time: a point at infinity would be read back as one at 0.
    return checkedClamp(lengthMs, 1.0, std::numeric_limits<double>::max());
}

// Where the row holds no points for a target, it rests at its mix value as
// set (the row's or the master's gain and pan), else at the target's default.
double restingAutomationValue(const ProjectModel& project, const RowMixState& mix, std::string_view targetId)
{
    const auto parsed = parseAutomationTargetId(targetId);
    if (parsed.kind == "mix")
    {
        const bool master = parsed.scope == "master";
        const auto parameter = lowerAscii(trimmed(parsed.mixParam));
        if (parameter == "gain")
            return finiteClamp((master ? project.masterGain : mix.gain) / 3.0, 0.0, 1.0, 2.0 / 3.0);
        if (parameter == "pan")
            return finiteClamp(master ? project.masterPan : mix.pan, 0.0, 1.0, 0.5);
    }
    return defaultAutomationValue(targetId);
}

std::string randomUuid()
{
    static thread_local std::mt19937_64 generator { std::random_device {}() };
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char b[16];
    for (auto& value : b)
        value = static_cast<unsigned char>(byte(generator));
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

AutomationTargetLane* targetLane(RowMixState& mix, const std::string& targetId)
{
    for (auto& target : mix.targetLanes)
        if (target.lane.targetId == targetId)
            return &target;
    return nullptr;
}

// The curve's value at a time. Points known to be sorted by time (as the
// sanitisers leave them) are searched by bisection: between the first and
// the last point, the first segment that reaches the time ends at the first
// point at or after it, the one the scan in list order finds.
double evaluatePointsAtMs(const AutomationPoints& points, double timeMs, double fallback, bool sortedByTime)
{
    if (points.empty())
        return fallback;
    if (timeMs <= points.front().x)
        return points.front().value;
    if (timeMs >= points.back().x)
        return points.back().value;
    auto next = points.begin() + 1;
    if (sortedByTime)
        next = std::lower_bound(next, points.end(), timeMs, [](const AutomationPoint& point, double t) { return point.x < t; });
    else
        while (next != points.end() && ! ((next - 1)->x <= timeMs && timeMs <= next->x))
            ++next;
    if (next == points.end())
        return points.back().value;
    const auto& a = *(next - 1);
    const auto& b = *next;
    const double span = b.x - a.x;
    if (std::fabs(span) < 1e-6)
        return b.value;
    const double f = checkedClamp((timeMs - a.x) / span, 0.0, 1.0);
    return a.value + (b.value - a.value) * f;
}

// activeAutomationClipAtTime for every sample time of a fold, in ascending
// order, without scanning every clip at each: a clip joins the covering set
// once the times reach its start and leaves it once they pass its end, and
// the winner is worked out again only when that set changed.
//
// The scan's tie-break tolerates 1e-6 ms between starts, so it is no strict
// order, but on clips in start order it behaves as this: only the highest
// lane counts; a clip starting more than 1e-6 ms after the one it follows
// in start order beats every clip before it; among the rest, only the
// greatest clip of each start (row, then id, the earlier on a tie) can
// decide. The winner is therefore found by running the tie-break over the
// greatest clips of the highest lane's last run of starts that lie within
// 1e-6 ms of each other: one start, unless starts differ by less.
class DecidingClipSweep
{
public:
    // The clips as sanitised: sorted by start, then id.
    explicit DecidingClipSweep(const std::vector<AutomationClipSnapshot>& clips) : clips(clips)
    {
        for (const auto& clip : clips)
            if (! clip.muted)
                byEnd.push_back(&clip);
        std::stable_sort(byEnd.begin(), byEnd.end(),
                         [](const auto* a, const auto* b) { return a->startMs + a->lengthMs < b->startMs + b->lengthMs; });
    }

    // Times must not decrease from one call to the next.
    const AutomationClipSnapshot* at(double timeMs)
    {
        // The same covering test as the scan's, which both sides keep true
        // for ever once it holds (the start side) or fails (the end side).
        for (; nextStart < clips.size() && timeMs + 1e-6 >= clips[nextStart].startMs; ++nextStart)
            if (! clips[nextStart].muted)
                changed = covering.insert(&clips[nextStart]).second || changed;
        for (; nextEnd < byEnd.size() && ! (timeMs - 1e-6 <= byEnd[nextEnd]->startMs + byEnd[nextEnd]->lengthMs); ++nextEnd)
            changed = covering.erase(byEnd[nextEnd]) > 0 || changed;
        if (changed)
            decided = decide();
        changed = false;
        return decided;
    }

private:
    struct StartOf
    {
        std::int64_t lane;
        double startMs;
    };

    // By lane, start, row and id; clips alike in all four, earliest last, so
    // that the last clip of a start is the one the scan keeps.
    struct Order
    {
        using is_transparent = void;
        bool operator()(const AutomationClipSnapshot* a, const AutomationClipSnapshot* b) const
        {
            if (a->lane != b->lane)
                return a->lane < b->lane;
            if (a->startMs != b->startMs)
                return a->startMs < b->startMs;
            if (a->row != b->row)
                return a->row < b->row;
            if (const int order = compareUtf16(a->id, b->id); order != 0)
                return order < 0;
            return a > b;
        }
        bool operator()(const AutomationClipSnapshot* a, const StartOf& b) const
        {
            return a->lane != b.lane ? a->lane < b.lane : a->startMs < b.startMs;
        }
        bool operator()(const StartOf& a, const AutomationClipSnapshot* b) const
        {
            return a.lane != b->lane ? a.lane < b->lane : a.startMs < b->startMs;
        }
    };

    const AutomationClipSnapshot* decide() const
    {
        if (covering.empty())
            return nullptr;
        std::vector<const AutomationClipSnapshot*> greatestOfStarts { *covering.rbegin() };
        const auto lane = greatestOfStarts.back()->lane;
        for (auto first = covering.lower_bound(StartOf { lane, greatestOfStarts.back()->startMs }); first != covering.begin();)
        {
            const auto* before = *std::prev(first);
            if (before->lane != lane || std::fabs(greatestOfStarts.back()->startMs - before->startMs) > 1e-6)
                break;
            greatestOfStarts.push_back(before);
            first = covering.lower_bound(StartOf { lane, before->startMs });
        }
        const AutomationClipSnapshot* winner = nullptr;
        for (auto clip = greatestOfStarts.rbegin(); clip != greatestOfStarts.rend(); ++clip)
            if (automationClipWins(**clip, winner))
                winner = *clip;
        return winner;
    }

    const std::vector<AutomationClipSnapshot>& clips;
    std::vector<const AutomationClipSnapshot*> byEnd;
    std::size_t nextStart = 0;
    std::size_t nextEnd = 0;
    std::set<const AutomationClipSnapshot*, Order> covering;
    bool changed = false;
    const AutomationClipSnapshot* decided = nullptr;
};

} // namespace

AutomationPoints sanitizeAutomationPointsForTarget(const ProjectModel& project, const RowMixState& mix,
                                                   std::string_view targetId, const AutomationPoints& points)
{
    auto sanitized = sanitizeAutomationPointsPreservingFutureTimes(points);
    if (sanitized.empty())
        sanitized = { { 0.0, restingAutomationValue(project, mix, targetId) } };
    return sanitized;
}

double evaluateAutomationAtMs(const AutomationPoints& points, double timeMs, double fallback)
{
    return evaluatePointsAtMs(points, timeMs, fallback, false);
}

bool automationClipWins(const AutomationClipSnapshot& candidate, const AutomationClipSnapshot* current)
{
    if (current == nullptr)
        return true;
    if (candidate.lane != current->lane)
        return candidate.lane > current->lane;
    if (std::fabs(candidate.startMs - current->startMs) > 1e-6)
        return candidate.startMs > current->startMs;
    if (candidate.row != current->row)
        return candidate.row > current->row;
    return compareUtf16(candidate.id, current->id) > 0;
}

const AutomationClipSnapshot* activeAutomationClipAtTime(const std::vector<AutomationClipSnapshot>& clips,
                                                         double timeMs)
{
    const AutomationClipSnapshot* winner = nullptr;
    for (const auto& clip : clips)
    {
        const bool covers = timeMs + 1e-6 >= clip.startMs && timeMs - 1e-6 <= clip.startMs + clip.lengthMs;
        if (! clip.muted && covers && automationClipWins(clip, winner))
            winner = &clip;
    }
    return winner;
}

AutomationPoints sanitizeAutomationClipPointsRelative(const AutomationPoints& points, double lengthMs,
                                                      double defaultValue)
{
    const double end = std::max(lengthMs, 50.0);
    AutomationPoints out;
    for (const auto& point : points)
        out.push_back({ checkedClamp(std::isfinite(point.x) ? point.x : 0.0, 0.0, end),
                        checkedClamp(std::isfinite(point.value) ? point.value : defaultValue, 0.0, 1.0) });
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    if (out.empty())
        out.push_back({ 0.0, checkedClamp(defaultValue, 0.0, 1.0) });
    return out;
}

std::vector<AutomationClipSnapshot> sanitizeAutomationClipsForTarget(std::size_t row, const std::string& targetId,
                                                                     const std::vector<AutomationClipSnapshot>& clips,
                                                                     std::size_t rowCount,
                                                                     const std::string& fallbackLabel)
{
    const double defaultValue = defaultAutomationValue(targetId);
    std::set<std::string> seen;
    std::vector<AutomationClipSnapshot> out;
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        auto clip = clips[i];
        clip.lengthMs = sanitizeAutomationLengthMs(clip.lengthMs);
        clip.startMs = sanitizeAutomationTimeMs(clip.startMs);
        clip.row = rowCount < 2 ? 0 : std::clamp<std::int64_t>(clip.row, 0, static_cast<std::int64_t>(rowCount) - 1);
        clip.id = trimmed(clip.id);
        if (clip.id.empty() || seen.contains(clip.id))
            clip.id = "ac_" + std::to_string(row) + "_" + targetId + "_" + std::to_string(i) + "_" + randomUuid();
        seen.insert(clip.id);
        clip.targetId = targetId;
        clip.lane = std::max<std::int64_t>(clip.lane, 0);
        clip.label = clip.label.has_value() && ! isBlank(*clip.label) ? trimmed(*clip.label) : fallbackLabel;
        clip.points = sanitizeAutomationClipPointsRelative(clip.points, clip.lengthMs, defaultValue);
        out.push_back(std::move(clip));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.startMs != b.startMs)
            return a.startMs < b.startMs;
        return compareUtf16(a.id, b.id) < 0;
    });
    return out;
}

AutomationPoints flattenAutomationClipsIntoLanePoints(const std::vector<AutomationClipSnapshot>& clips,
                                                      const AutomationPoints& base, std::size_t row,
                                                      const std::string& targetId, double projectLengthMs,
                                                      std::size_t rowCount)
{
    const auto sanitized = sanitizeAutomationClipsForTarget(row, targetId, clips, rowCount, targetId);
    const auto baseLane = sanitizeAutomationPointsOrDefault(base, targetId);
    if (sanitized.empty())
        return baseLane;

    const double length = projectLengthMs;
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

    const double fallback = defaultAutomationValue(targetId);
    DecidingClipSweep deciding(sanitized);
    AutomationPoints emitted;
    for (const double time : times)
    {
        const double x = clampTime(time);
        if (! emitted.empty() && std::fabs(x - emitted.back().x) < 1e-7)
            continue;
        double v = evaluatePointsAtMs(baseLane, x, fallback, true);
        if (const auto* clip = deciding.at(x))
            v = evaluatePointsAtMs(clip->points, checkedClamp(x - clip->startMs, 0.0, clip->lengthMs), v, true);
        v = checkedClamp(v, 0.0, 1.0);
        if (! emitted.empty() && std::fabs(v - emitted.back().value) < 1e-7 && std::fabs(x - emitted.back().x) < 5e-4)
            continue;
        emitted.push_back({ x, v });
    }
    return sanitizeAutomationPointsOrDefault(emitted, targetId);
}

void restoreAutomationClipsForRow(ProjectModel& project, std::size_t row,
                                  const std::vector<AutomationClipSnapshot>& clips)
{
    if (row >= project.rows.size())
        return;
    if (project.rowStates.size() < project.rows.size())
        project.rowStates.resize(project.rows.size());
    auto& mix = project.rowStates[row];

    std::vector<std::pair<std::string, std::vector<AutomationClipSnapshot>>> groups;
    std::unordered_map<std::string, std::size_t> groupOfTarget;
    for (const auto& clip : clips)
    {
        const auto target = isBlank(clip.targetId) ? std::string("volume") : clip.targetId;
        const auto [found, added] = groupOfTarget.try_emplace(target, groups.size());
        if (added)
            groups.push_back({ target, {} });
        auto& group = groups[found->second].second;
        group.push_back(clip);
        group.back().targetId = target;
    }

    const double lengthMs = foldLengthMs(project, clips);
    for (const auto& [target, group] : groups)
    {
        auto* lane = target == "volume" ? nullptr : targetLane(mix, target);
        const auto base = sanitizeAutomationPointsForTarget(project, mix, target,
                                                            target == "volume" ? mix.volumeAutomation
                                                            : lane != nullptr   ? lane->lane.points
                                                                                : AutomationPoints {});
        auto points = flattenAutomationClipsIntoLanePoints(group, base, row, target, lengthMs, project.rows.size());
        if (target == "volume")
        {
            mix.volumeAutomation = std::move(points);
            continue;
        }
        if (lane == nullptr)
        {
            // A target known only from its clips gets a description built from its id.
            mix.targetLanes.push_back({ automationLaneForTargetId(target), false });
            lane = &mix.targetLanes.back();
        }
        lane->lane.points = std::move(points);
    }
    mix.automationClips.clear();
}

} // namespace tramelo
