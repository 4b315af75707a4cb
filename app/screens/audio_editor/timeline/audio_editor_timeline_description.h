#pragma once

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"

namespace tramelo
{

class AudioEditorScreenState2;
struct EditorChromeFields;
struct EditorFrameLayout;

// The timeline's description of one build: the editor's values copied in,
// the clip measures bound to the project's tempo, and the callbacks the
// editor gives (their own issue binds each to its operation).
AudioCanvasTimeline buildAudioEditorTimelineDescription(AudioEditorScreenState2& state, const EditorChromeFields& chrome,
                                                        const EditorFrameLayout& layout, TimelineCallbacks callbacks);

} // namespace tramelo
