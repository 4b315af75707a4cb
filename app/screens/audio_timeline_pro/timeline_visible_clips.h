#pragma once

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tramelo
{

// The clips the painter considers this frame: those on a laid-out row that
// reach into the visible time window, the dragged clip and every selected
// clip. Ascending, without repeats.
std::vector<int> timelineVisibleClipIndices(const AudioCanvasTimeline& view, const std::vector<TimelineVisibleRowLayout>& rows,
                                            double scrollMs, double pixelsPerMs, double width, std::optional<std::int64_t> dragClipIndex,
                                            const std::vector<std::int64_t>& selectedClipIndices, std::int64_t primarySelectedClipIndex);

} // namespace tramelo
