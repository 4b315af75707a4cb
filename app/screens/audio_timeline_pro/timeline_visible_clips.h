#pragma once

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/screens/audio_timeline_pro/timeline_clip_index.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace tramelo
{

// The clips a frame must consider: on each laid-out row in layout order, from
// the row's clip index (up to date), those reaching into the visible window
// widened by 96 px each side (on the left past the header column) and by 2 s
// at the end while recording; then the clip of the gesture in progress and
// every selected clip. Each once, in the order first found. The rows folded
// into a collapsed group follow their lead row: its summary box spans their
// clips too.
std::vector<int> timelineVisibleClipIndices(const AudioCanvasTimeline& view, const TimelineClipIndex& clipIndex,
                                            const std::vector<TimelineVisibleRowLayout>& rows, const std::set<int>& hiddenRows, double scrollMs, double pixelsPerMs,
                                            double leftExtent, double width, std::optional<std::int64_t> gestureClipIndex,
                                            const std::vector<std::int64_t>& selectedClipIndices);

} // namespace tramelo
