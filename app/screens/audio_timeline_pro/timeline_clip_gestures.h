#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace tramelo
{

// The clip selection and the clip gestures of the canvas.
struct TimelineClipGestures
{
    std::int64_t primarySelectedClip = -1;
    std::set<std::int64_t> selectedClips;
    bool dropPreviewShown = false;
    bool sampleDragInProgress = false;
    std::vector<std::pair<std::int64_t, double>> pendingPaintPastes; // row, time ms

    void adoptSelection(const std::vector<std::int64_t>& indices, std::int64_t primary)
    {
        selectedClips = std::set<std::int64_t>(indices.begin(), indices.end());
        primarySelectedClip = primary;
    }
};

} // namespace tramelo
