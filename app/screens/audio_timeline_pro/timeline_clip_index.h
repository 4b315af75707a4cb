#pragma once

// The per-row clip indexes of the timeline over the view's clip list, kept
// up to date lazily: a reader brings them up to date before it asks. The
// view's queue of single-clip layout changes patches only the rows those
// clips left or entered; anything the queue cannot explain (a structural
// change, a gap in the queue, a clip that moved in the list) rebuilds them
// from all clips. Row indexes are immutable and shared, so a patch copies
// the map and replaces only the touched rows. Message thread only.

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/screens/audio_timeline_pro/timeline_clip_row_spatial_index.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tramelo
{

class TimelineClipIndex
{
public:
    using RowIndex = std::shared_ptr<const TimelineClipRowSpatialIndex>;

    // The entry of clip i of the view, none for a clip that can never be hit.
    static std::optional<TimelineClipSpatialEntry> spatialEntryForClip(const AudioCanvasTimeline& view, const EditorClip& clip,
                                                                       int clipIndex);

    // While a trim or stretch runs, queries keep the layout from before the
    // gesture as long as the clip count and topology stay.
    void ensureClipSpatialIndex(const AudioCanvasTimeline& view, bool trimOrStretchRunning);

    // Null for a row without indexable clips.
    const TimelineClipRowSpatialIndex* rowIndex(int row) const noexcept;
    const std::unordered_map<int, RowIndex>& clipSpatialIndexByRow() const noexcept { return byRow; }
    // The clip's position at the last full rebuild.
    std::optional<int> clipIndexAtLastRebuild(const AudioTrack* clip) const;
    const TimelineClipSpatialEntry* spatialEntry(const AudioTrack* clip) const;

private:
    // False asks for a full rebuild.
    bool applyClipSpatialIndexMutations(const AudioCanvasTimeline& view);
    void rebuild(const AudioCanvasTimeline& view);
    void rebuildPositions();
    // The clip's position in indexedClips, -1 when it is not there.
    int positionAtLastRebuild(const AudioTrack* clip) const noexcept;

    std::unordered_map<int, RowIndex> byRow;
    // Holds the clips the tables name, so no address is reused while it is a key.
    std::vector<EditorClip> indexedClips;
    // The entry of indexedClips[i], if it has one. Flat tables, written over
    // by the next rebuild, so a rebuild allocates nothing a clip.
    std::vector<std::optional<TimelineClipSpatialEntry>> entryAt;
    // Open addressing from a clip's address to its position (-1 empty): a
    // power of two at least twice the clips, probed linearly.
    std::vector<int> positionSlots;
    // While rebuilding: which row list each position's entry goes to.
    std::vector<int> listOfPosition;
    // Built for nothing yet: no view matches these.
    std::int64_t topologyRevision = -1;
    std::int64_t layoutRevision = -1;
    std::int64_t clipCount = -1;
};

} // namespace tramelo
