#pragma once

#include "app/models/timeline_row.h"
#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/editor_clip.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// What the engine's offline render of a chosen set of clips needs to know
// of the project besides its clips.
struct GlueExportSnapshotContext
{
    const std::vector<TimelineRow>& rows;
    ClipTempoContext tempo;
    std::string_view crossfadeMode;
    bool supportsLiveMidiClipPlayback = false;
    // MIDI clips whose hosted plug-in instrument cannot play now (unset: none).
    std::function<bool(const AudioTrack& midiClip)> hostedInstrumentUnplayable {};
    // The engine's id and playback parameters of an instrument (unset: as the clip holds them).
    std::function<std::string(const std::string& instrumentId)> liveMidiEngineInstrumentId {};
    std::function<Json(const std::string& instrumentId, const ParameterMap& parameters)>
        normalizedInstrumentParamsForPlayback {};
};

// The clip snapshot text of an offline render of only the chosen clips (by
// index into the clip list): every clip the engine holds is listed, so the
// render sees all of them, but only the chosen ones are live, placed
// relative to the window start, and faded by the overlaps among themselves.
// A clip without a row to play on is left out.
std::string buildGlueExportClipSnapshotJson(const std::vector<EditorClip>& clips, const std::set<std::int64_t>& chosen,
                                            double windowStartSec, const GlueExportSnapshotContext& context);

} // namespace tramelo
