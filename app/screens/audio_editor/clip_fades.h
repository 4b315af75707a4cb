#pragma once

#include "app/models/timeline_row.h"
#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "embedding/async/task.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

namespace tramelo
{

// Crossfades are never stored: they are resolved from the layout of a row
// whenever it changes and sent to the engine, which fades each loaded clip.
struct ResolvedClipFades
{
    std::int64_t fadeCurve = 0;   // 0 linear, 1 equal power, 2 S-curve
    double fadeInSec = 0.0;
    double fadeOutSec = 0.0;
    bool operator==(const ResolvedClipFades&) const = default;
};

using ResolvedClipFadeMap = std::map<std::int64_t, ResolvedClipFades>;   // by engine clip id

// "s_curve" 2, "equal_power" 1, anything else 0.
std::int64_t projectCrossfadeCurveCode(std::string_view mode);

// Every loaded clip of the set gets an entry (no fades without an overlap).
// Audio clips of one row that overlap their next neighbour in start order
// crossfade over the overlap, limited to the shorter clip; overlaps of 1 ms
// or less do not count. "off" and "cut" give no fades at all.
ResolvedClipFadeMap resolveClipFades(const std::vector<EditorClip>& clips, const std::vector<TimelineRow>& rows,
                                     std::string_view crossfadeMode, const ClipTempoContext& context);

// Clips per batch message to the engine while a project loads. Encoding,
// carrying and applying a large project's clips in one message would hold
// the message thread for a long stretch; the load's clip-load bracket still
// publishes them together. Elsewhere one message keeps a change to many
// clips one step for playback.
inline constexpr std::size_t engineClipBatchSize = 128;

// "updateClipFadesBatch" calls of at most entriesPerMessage entries each, in
// engine id order, one after another (the client falls back to one call per
// clip); nothing for an empty map.
async::Task<> applyClipFadesToEngine(ResolvedClipFadeMap fades,
                                     std::size_t entriesPerMessage = std::numeric_limits<std::size_t>::max());

} // namespace tramelo
