/*
 * Hands the shared end-point helper a way to read a clip's offset and its duration under the tempo
 * context; the helper's result is returned unchanged.
 */
#include "app/screens/audio_editor/transport/editor_timeline_end.h"

#include "app/helpers/transport/transport_end_points.h"

namespace tramelo
{

std::int64_t editorTimelineEndMs(const std::vector<EditorClip>& clips, const ClipTempoContext& context)
{
    return audioEditorTimelineEndPoint(clips, [&context](const EditorClip& clip) {
        return ClipExtentSeconds { clip->offset, clipTimelineDurationSec(*clip, context) };
    });
}

} // namespace tramelo
