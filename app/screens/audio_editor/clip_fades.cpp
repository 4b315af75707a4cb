/*
 * Derives crossfades from the layout of the clips and hands them to the engine. Resolving first
 * gives each clip with an engine id a zero entry, so that sending the map also clears fades whose
 * overlap has gone. It then groups audio clips by row, sorts them by start and compares each with
 * its next neighbour, writing a fade-out to the earlier and a fade-in to the later. The sending
 * step works from that map alone and never looks at the clips again.
 */
#include "app/screens/audio_editor/clip_fades.h"

#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/project_reading_rules.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>

namespace tramelo
{
namespace
{
// An overlap of 1 ms or less does not crossfade; the nanosecond margin keeps
// starts written as decimal seconds (3.999) on the side they were meant for.
constexpr double minimumCrossfadeSec = 0.001 + 1e-9;
}

std::int64_t projectCrossfadeCurveCode(std::string_view mode)
{
    const auto normalized = normalizeProjectCrossfadeMode(mode);
    if (normalized == "s_curve")
        return 2;
    if (normalized == "equal_power")
        return 1;
    return 0;
}

ResolvedClipFadeMap resolveClipFades(const std::vector<EditorClip>& clips, const std::vector<TimelineRow>& rows,
                                     std::string_view crossfadeMode, const ClipTempoContext& context)
{
    ResolvedClipFadeMap resolved;
    for (const auto& clip : clips)
        if (clip->engineClipId >= 0)
            resolved[clip->engineClipId] = {};

    const auto mode = normalizeProjectCrossfadeMode(crossfadeMode);
    if (mode == "off" || mode == "cut")
        return resolved;
    const auto curve = projectCrossfadeCurveCode(mode);

    std::map<std::int64_t, std::vector<EditorClip>> byRow;
    for (const auto& clip : clips)
    {
        if (clip->engineClipId < 0 || clip->isMidi())
            continue;
        // A clip that carries a row id is grouped by it directly; the search through the rows
        // serves only clips without one. The key stays negative when there are no rows, and the
        // clip then keeps its zero entry.
        const auto key = clip->rowId >= 0 ? clip->rowId : clipRowIdForFadeSync(*clip, rows);
        if (key >= 0)
            byRow[key].push_back(clip);
    }

    for (auto& [rowId, group] : byRow)
    {
        // Equal starts are ordered by engine id, so which of two clips fades out does not depend
        // on their order in the list.
        std::stable_sort(group.begin(), group.end(), [](const EditorClip& a, const EditorClip& b) {
            return a->offset != b->offset ? a->offset < b->offset : a->engineClipId < b->engineClipId;
        });
        for (std::size_t i = 0; i + 1 < group.size(); ++i)
        {
            const auto& earlier = *group[i];
            const auto& later = *group[i + 1];
            const auto a = clipTimelineDurationSec(earlier, context);
            const auto b = clipTimelineDurationSec(later, context);
            auto overlap = earlier.offset + a - later.offset;
            // Written as a negated comparison so that an overlap that is not a number is skipped
            // too.
            if (! (overlap > minimumCrossfadeSec))
                continue;
            // A clip lying inside its neighbour would otherwise fade for longer than it lasts:
            // with one at 0 s for 10 s and the next at 4 s for 2 s, the raw overlap is 6 s and the
            // fade becomes 2 s.
            overlap = std::min({ overlap, a, b });
            if (! (overlap > minimumCrossfadeSec))
                continue;
            auto& out = resolved[earlier.engineClipId];
            auto& in = resolved[later.engineClipId];
            out.fadeOutSec = std::max(out.fadeOutSec, overlap);
            in.fadeInSec = std::max(in.fadeInSec, overlap);
            out.fadeCurve = curve;
            in.fadeCurve = curve;
        }
    }
    return resolved;
}

async::Task<> applyClipFadesToEngine(ResolvedClipFadeMap fades, std::size_t entriesPerMessage)
{
    if (fades.empty())
        co_return;
    // At least one entry per message: with zero the inner loop would never advance and the outer
    // one would never end.
    const auto perMessage = std::max<std::size_t>(1, entriesPerMessage);
    for (auto next = fades.begin(); next != fades.end();)
    {
        embedding::RecordColumns updates;
        auto& clip = updates.integers("clip");
        auto& fadeIn = updates.reals("fadeInSec");
        auto& fadeOut = updates.reals("fadeOutSec");
        auto& curve = updates.integers("fadeCurve");
        // The four columns grow together, as the same position in each describes one clip. With
        // 300 fades and 128 per message, the batches hold 128, 128 and 44.
        for (; next != fades.end() && clip.size() < perMessage; ++next)
        {
            clip.push_back(next->first);
            fadeIn.push_back(next->second.fadeInSec);
            fadeOut.push_back(next->second.fadeOutSec);
            curve.push_back(next->second.fadeCurve);
        }
        co_await TrameloEngine::updateClipFadesBatch(std::move(updates));
    }
}

} // namespace tramelo
