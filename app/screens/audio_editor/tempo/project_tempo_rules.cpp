/*
 * Holds the arithmetic of the project's time base, with no engine or view calls. Small functions
 * bound, compare and label tempo, metre and key, and convert between wheel items and BPM. A tempo
 * change rescales the project's timed values in place by old / new tempo and returns the loop's
 * unrounded bounds, which the caller hands back at the next change. Undo goes another way: a
 * snapshot captured beforehand is written back value by value, and only the clips kept aside at
 * load are rescaled by ratio.
 */
#include "app/screens/audio_editor/tempo/project_tempo_rules.h"

#include "app/helpers/timeline/timeline_tempo_mapping.h"
#include "app/models/automation_lane_snapshot.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/project_reading_rules.h"
#include "embedding/common/checked_clamp.h"
#include "embedding/common/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace tramelo
{

double clampProjectTempo(double bpm) noexcept
{
    // NaN is caught first because std::clamp would hand it back unchanged: its comparisons with
    // NaN are all false.
    if (std::isnan(bpm))
        return project_tempo::maxBpm;
    return std::clamp(bpm, project_tempo::minBpm, project_tempo::maxBpm);
}

bool sameProjectTempo(double a, double b) noexcept
{
    // Both sides are bounded before they are compared, so two tempos beyond the same end, such as
    // 1200 and 5000, count as equal.
    return std::abs(clampProjectTempo(a) - clampProjectTempo(b)) < project_tempo::sameTempoTolerance;
}

std::string formatTempoBpm(double bpm)
{
    const double tempo = clampProjectTempo(bpm);
    // A tempo within the tolerance of a whole number loses its decimal: 120.00004 reads 120, while
    // 120.5 keeps one place.
    const bool whole = std::abs(tempo - std::round(tempo)) < project_tempo::sameTempoTolerance;
    return fixedDecimalsText(tempo, whole ? 0 : 1);
}

std::string timeSignatureLabel(std::int64_t numerator, std::int64_t denominator)
{
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

int tempoPickerItemFor(double bpm) noexcept
{
    // The wheel runs from fast to slow: item 0 is 999 BPM, and 120.4 rounds to 120 and gives item
    // 879.
    return 999 - static_cast<int>(std::round(clampProjectTempo(bpm)));
}

double tempoPickerBpmForItem(int item) noexcept
{
    // The inverse for whole tempos: item 879 gives 120 again. An item outside the wheel is taken
    // as its nearest end.
    return 999.0 - static_cast<double>(std::clamp(item, 0, project_tempo::pickerItemCount - 1));
}

double beatDurationMsForTempo(double bpm) noexcept
{
    // 120 BPM gives 500 ms. The two fallbacks, 120 BPM and 500 ms, describe the same beat.
    return finiteClamp(60000.0 / finiteClamp(bpm, 1.0, 400.0, 120.0), 1.0, 60000.0, 500.0);
}

double barDurationMsForTempo(double bpm) noexcept
{
    // Takes only the tempo, so the bar is four beats long whatever the metre: 2000 ms at 120 BPM.
    return 4.0 * beatDurationMsForTempo(bpm);
}

const std::vector<std::string>& projectKeyOptions()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Twelve roots add a major and a minor key apiece, 24 after the leading entry.
    static const std::vector<std::string> options = [] {
        constexpr std::array<const char*, 12> roots { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
        std::vector<std::string> keys { "" };
        for (const auto* root : roots)
        {
            keys.push_back(std::string(root) + " major");
            keys.push_back(std::string(root) + " minor");
        }
        return keys;
    }();
    return options;
}

namespace
{

// The root and whether the key is minor; none for no key.
std::optional<std::pair<std::string, bool>> keyParts(std::string_view key)
{
    const auto canonical = normalizeProjectKey(key);
    if (canonical.empty())
        return std::nullopt;
    // "C# minor" splits into "C#" and true. A text without a space would be taken whole as the
    // root, and one that does not end in "minor" counts as major.
    const auto space = canonical.find(' ');
    return std::pair { canonical.substr(0, space), canonical.ends_with("minor") };
}

} // namespace

std::string projectKeyDisplayLabel(std::string_view key)
{
    const auto parts = keyParts(key);
    return parts ? parts->first + (parts->second ? " Minor" : " Major") : std::string("No key");
}

std::string projectKeyShortLabel(std::string_view key)
{
    const auto parts = keyParts(key);
    return parts ? parts->first + (parts->second ? " Min" : " Maj") : std::string("Key --");
}

namespace
{

// In place: a tempo change of a large project touches every point once and copies nothing.
struct TempoRemap
{
    // The new tempo comes first, as in the helper called below; swapping the two in an initialiser
    // would move times the wrong way. Going from 120 to 60, a time of 1000 becomes 2000.
    double newBpm;
    double oldBpm;

    double operator()(double time) const { return remapTimelineMillisecondsForTempoChange(time, newBpm, oldBpm); }
    void points(AutomationPoints& list) const
    {
        for (auto& point : list)
            point.x = (*this)(point.x);
    }
};

// Bounds read from a document can be any 64-bit count, which a slower tempo
// carries past the range: llround has no answer there (it gave the lowest
// count, and the loop collapsed onto its start), so they hold at its top.
std::int64_t roundedLoopMs(double ms)
{
    // Negated so that NaN goes to 0 together with zero and negative times.
    if (! (ms > 0.0))
        return 0;
    const double rounded = std::round(ms);
    // As a double this literal is 2^63, one above the largest count, so the test catches exactly
    // the positive values the cast below could not hold.
    if (rounded >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

// A clip the load kept aside is written back as saved, but its start and
// curve keep their beat like every other clip's, so it opens in its place
// once its media is back.
void remapPreservedTracks(ProjectModel& project, const TempoRemap& remap)
{
    // Rewrites the number in place as a double and leaves a value of another type as it was saved.
    const auto remapNumber = [&remap](Json& value) {
        if (value.is_number())
            value = remap(value.get<double>());
    };
    for (auto& [key, track] : project.preservedTracks)
    {
        // The entry is raw JSON, where a field may be absent or of another type, so every level is
        // checked before it is read; a part that does not fit is skipped and the rest still moves.
        auto& entry = track.entry;
        if (! entry.is_object())
            continue;
        if (const auto offset = entry.find("offset"); offset != entry.end())
            remapNumber(*offset);
        if (const auto points = entry.find("automation"); points != entry.end() && points->is_array())
            for (auto& point : *points)
                if (point.is_object())
                    if (const auto x = point.find("x"); x != point.end())
                        remapNumber(*x);
    }
}

} // namespace

std::optional<UnroundedLoop> rescaleProjectForTempoChange(ProjectModel& project, double newBpm, double oldBpm,
                                                          const std::optional<UnroundedLoop>& previous)
{
    // The loop is scaled by this factor directly, because its bounds are needed as fractions
    // before they are rounded.
    const double scale = timelineTempoScale(newBpm, oldBpm);
    const TempoRemap remap { newBpm, oldBpm };
    project.tempo = newBpm;
    for (auto& clip : project.clips)
    {
        clip->offset = remap(clip->offset);
        remap.points(clip->volumeAutomation);
    }
    for (auto& row : project.rowStates)
    {
        remap.points(row.volumeAutomation);
        for (auto& target : row.targetLanes)
            remap.points(target.lane.points);
        for (auto& [targetId, clips] : row.automationClips)
            for (auto& clip : clips)
            {
                // Start and length both scale, so the clip's end keeps its beat as well as its
                // start.
                clip.startMs = remap(clip.startMs);
                clip.lengthMs = remap(clip.lengthMs);
                remap.points(clip.points);
            }
    }
    remapPreservedTracks(project, remap);
    auto& settings = project.settings;
    if (! settings.loopEnabled)
        return std::nullopt;
    // The remembered fractions count only while the loop still stands where the last change put
    // it; a loop edited since, or another tempo, starts from the stored whole bounds. For example,
    // a start of 1001 going from 120 to 240 BPM becomes 500.5 and is stored as 501. Going back to
    // 120, the fraction gives 1001 again, where the stored 501 would give 1002.
    const bool standsThere = previous.has_value() && previous->tempo == oldBpm
                             && previous->roundedStartMs == settings.loopStartMs
                             && previous->roundedEndMs == settings.loopEndMs;
    UnroundedLoop loop;
    loop.tempo = newBpm;
    loop.startMs = (standsThere ? previous->startMs : static_cast<double>(settings.loopStartMs)) * scale;
    loop.endMs = (standsThere ? previous->endMs : static_cast<double>(settings.loopEndMs)) * scale;
    settings.loopStartMs = roundedLoopMs(loop.startMs);
    // An end that lies before the start is raised to it, so the loop's length cannot come out
    // negative.
    settings.loopEndMs = std::max(settings.loopStartMs, roundedLoopMs(loop.endMs));
    // Kept beside the fractions so that the next change can tell whether the loop has been moved
    // in between.
    loop.roundedStartMs = settings.loopStartMs;
    loop.roundedEndMs = settings.loopEndMs;
    return loop;
}

ProjectTempoSnapshot captureProjectTempoSnapshot(const ProjectModel& project)
{
    ProjectTempoSnapshot snapshot;
    snapshot.tempo = clampProjectTempo(project.tempo);
    snapshot.timeSignatureNumerator = project.timeSignatureNumerator;
    snapshot.timeSignatureDenominator = project.timeSignatureDenominator;
    // The three clip lists run in parallel: one index names the same clip in each, and the lookup
    // on restore relies on that.
    snapshot.clipOffsetsSec.reserve(project.clips.size());
    snapshot.clipIds.reserve(project.clips.size());
    snapshot.clipVolumeAutomation.reserve(project.clips.size());
    for (const auto& clip : project.clips)
    {
        snapshot.clipOffsetsSec.push_back(clip->offset);
        snapshot.clipIds.push_back(clip->clipId);
        snapshot.clipVolumeAutomation.push_back(clip->volumeAutomation);
    }
    for (std::size_t i = 0; i < project.rowStates.size(); ++i)
    {
        const auto& row = project.rowStates[i];
        const auto at = static_cast<std::int64_t>(i);
        snapshot.rowVolumeAutomation.push_back(row.volumeAutomation);
        // The outer map gains an entry only for a row that has lanes, so a missing row means no
        // lane points when the snapshot is applied.
        for (const auto& target : row.targetLanes)
            snapshot.rowPluginAutomation[at][target.lane.targetId] = target.lane.points;
        for (const auto& [targetId, clips] : row.automationClips)
            snapshot.rowAutomationClips[at][targetId] = clips;
    }
    const auto& settings = project.settings;
    snapshot.loopEnabled = settings.loopEnabled;
    snapshot.loopStartMs = settings.loopStartMs;
    snapshot.loopEndMs = settings.loopEndMs;
    return snapshot;
}

namespace
{

// For each current clip, the snapshot entry that holds its values, or none.
// Other steps re-append and re-order clips, so a position alone can name
// another clip by the time an older tempo step is undone.
std::vector<std::optional<std::size_t>> snapshotEntriesForClips(const ProjectModel& project,
                                                                const ProjectTempoSnapshot& snapshot)
{
    const auto& clips = project.clips;
    std::vector<std::optional<std::size_t>> entries(clips.size());
    // One list reaching this far is enough; the caller checks the index against each list again
    // before it reads.
    const auto byPosition = [&snapshot](std::size_t i) -> std::optional<std::size_t> {
        if (i < snapshot.clipOffsetsSec.size() || i < snapshot.clipVolumeAutomation.size())
            return i;
        return std::nullopt;
    };
    // With no ids to match by, position is all there is to go on.
    if (snapshot.clipIds.empty())
    {
        for (std::size_t i = 0; i < clips.size(); ++i)
            entries[i] = byPosition(i);
        return entries;
    }
    std::unordered_map<std::string, std::size_t> positionOfId;
    // emplace keeps the first position when an id occurs twice. Clips without an id are left out,
    // as they could not be told apart.
    for (std::size_t j = 0; j < snapshot.clipIds.size(); ++j)
        if (! snapshot.clipIds[j].empty())
            positionOfId.emplace(snapshot.clipIds[j], j);
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        const auto& id = clips[i]->clipId;
        if (id.empty())
        {
            entries[i] = byPosition(i);
            continue;
        }
        // With A and B captured in that order and the project now holding B and A, clip 0 gets
        // entry 1. An id the snapshot lacks leaves the entry empty.
        if (const auto found = positionOfId.find(id); found != positionOfId.end())
            entries[i] = found->second;
    }
    return entries;
}

} // namespace

void applyProjectTempoSnapshotValues(ProjectModel& project, const ProjectTempoSnapshot& snapshot)
{
    // The snapshot holds no kept-aside clips: they go back by the tempo's own ratio.
    const double current = clampProjectTempo(project.tempo);
    project.tempo = clampProjectTempo(snapshot.tempo);
    // The ratio needs the tempo from before the assignment above, which is why it was read first.
    // Going from 60 back to 120 halves the kept-aside times; at an unchanged tempo they are not
    // touched.
    if (! sameProjectTempo(project.tempo, current))
        remapPreservedTracks(project, TempoRemap { project.tempo, current });
    project.timeSignatureNumerator = snapshot.timeSignatureNumerator;
    project.timeSignatureDenominator = snapshot.timeSignatureDenominator;

    const auto entries = snapshotEntriesForClips(project, snapshot);
    for (std::size_t i = 0; i < project.clips.size(); ++i)
    {
        // A clip the snapshot does not know keeps its present start and curve.
        if (! entries[i].has_value())
            continue;
        const auto j = *entries[i];
        auto& clip = *project.clips[i];
        if (j < snapshot.clipOffsetsSec.size())
            clip.offset = snapshot.clipOffsetsSec[j];
        if (j < snapshot.clipVolumeAutomation.size())
            clip.volumeAutomation = snapshot.clipVolumeAutomation[j];
    }

    for (std::size_t i = 0; i < project.rowStates.size(); ++i)
    {
        auto& row = project.rowStates[i];
        const auto at = static_cast<std::int64_t>(i);
        // Rows are matched by position, unlike clips; one past the end of the saved curves keeps
        // its own volume curve.
        if (i < snapshot.rowVolumeAutomation.size())
            row.volumeAutomation = snapshot.rowVolumeAutomation[i];

        // The lanes' points are the row's plug-in automation map: a target
        // the snapshot does not hold has none.
        const auto lanes = snapshot.rowPluginAutomation.find(at);
        for (auto& target : row.targetLanes)
        {
            // Emptied before the lookup, so points drawn since the capture do not survive in a
            // lane the snapshot has nothing for.
            target.lane.points.clear();
            if (lanes == snapshot.rowPluginAutomation.end())
                continue;
            if (const auto points = lanes->second.find(target.lane.targetId); points != lanes->second.end())
                target.lane.points = points->second;
        }
        if (lanes != snapshot.rowPluginAutomation.end())
            for (const auto& [targetId, points] : lanes->second)
            {
                // Lanes already present were filled by the loop above, and the row's volume curve
                // was restored from its own list, so neither may be added a second time.
                const bool known = std::any_of(row.targetLanes.begin(), row.targetLanes.end(),
                                               [&](const AutomationTargetLane& t) { return t.lane.targetId == targetId; });
                if (known || targetId == "volume")
                    continue;
                // Described by its id like any lane brought back, so the
                // engine push finds its effect and a gain lane keeps 0..3.
                AutomationTargetLane created;
                created.lane = automationLaneForTargetId(targetId);
                created.lane.points = points;
                row.targetLanes.push_back(std::move(created));
            }

        // Cleared even when the lookup finds nothing: capture writes no entry for a row without
        // automation clips, and such a row must end up with none.
        row.automationClips.clear();
        if (const auto clips = snapshot.rowAutomationClips.find(at); clips != snapshot.rowAutomationClips.end())
            for (const auto& [targetId, list] : clips->second)
                row.automationClips.emplace_back(targetId, list);
    }

    auto& settings = project.settings;
    // The saved whole bounds go back as they were, without scaling, so undo adds no rounding of
    // its own.
    settings.loopEnabled = snapshot.loopEnabled;
    settings.loopStartMs = snapshot.loopStartMs;
    settings.loopEndMs = snapshot.loopEndMs;
}

} // namespace tramelo
