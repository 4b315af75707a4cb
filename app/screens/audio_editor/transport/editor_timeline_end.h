#pragma once

#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/editor_clip.h"

#include <cstdint>
#include <vector>

namespace tramelo
{

// Where the clips end for the transport: the last clip end rounded up to
// whole milliseconds, clips without a positive length left out.
std::int64_t editorTimelineEndMs(const std::vector<EditorClip>& clips, const ClipTempoContext& context);

} // namespace tramelo
