#pragma once

#include "app/screens/audio_editor/editor_clip.h"

#include <chrono>
#include <cstdint>

namespace tramelo
{

// The clip clipboard holds the clips themselves: a paste takes each clip's
// file and settings as they are when it runs, and only the trims as they were
// at copy time.
struct CopiedClip
{
    EditorClip clip;
    std::chrono::microseconds trimStart { 0 };
    std::chrono::microseconds trimEnd { 0 };
};

// One clip of a group copy, placed against the group's anchor (its first
// clip by start, row and index).
struct CopiedClipGroupEntry
{
    EditorClip clip;
    std::chrono::microseconds trimStart { 0 };
    std::chrono::microseconds trimEnd { 0 };
    double relativeStartMs = 0.0;   // 0 or more
    std::int64_t rowOffset = 0;     // may be negative
};

} // namespace tramelo
