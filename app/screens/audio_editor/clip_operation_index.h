#pragma once

#include "app/models/timeline_row.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "app/screens/audio_editor/editor_state_fields.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tramelo
{

// One single-clip layout change as the timeline applies it to its spatial
// index instead of rebuilding: the layout revision it took and the clip.
struct TimelineClipLayoutMutation
{
    std::int64_t sequence = 0;
    EditorClip clip;
};

// The row id a clip's fades are resolved under: its own row id when that row
// exists, else the id of the row at its row index limited to the row range;
// -1 without rows.
std::int64_t clipRowIdForFadeSync(const AudioTrack& clip, const std::vector<TimelineRow>& rows);

// Derived indexes over the editor's clip list, built lazily and then kept up
// to date clip by clip, so per-row questions, the project length and engine
// id lookups never scan the list. Also hands out engine clip ids and keeps
// the revision counters the timeline reads. Clips are keyed by object
// identity. The counters and id pools live in the editor's fields; the
// identity maps live here. Message thread only.
class ClipOperationIndex
{
public:
    static constexpr std::int64_t revisionModulus = std::int64_t { 1 } << 30;
    static constexpr std::size_t maxPendingMutations = 128;
    static constexpr std::int64_t maxEngineClipId = 2147483647;

    struct Inputs
    {
        std::function<std::int64_t(const AudioTrack&)> rowIdForClip;   // the fade-sync row id
        std::function<std::int64_t(const AudioTrack&)> clipEndMs;
    };

    ClipOperationIndex(const std::vector<EditorClip>& clips, EditorClipFields& fields, Inputs inputs);

    bool isCurrent() const noexcept;
    void ensure();
    void rebuild();
    void indexClip(const EditorClip& clip, bool markMutation = true);
    void removeClip(const EditorClip& clip, bool markMutation = true);
    // A project load: the indexes are rebuilt on next use; the engine id
    // pools and counter last as long as the editor.
    void invalidate();

    void markVisualMutation(bool layout = false, const EditorClip* layoutClip = nullptr, bool topology = false);

    // -1 when every id up to 2^31 - 1 is taken.
    std::int64_t allocateEngineClipId();
    void releaseReservedEngineClipId(std::int64_t id, bool reusable);

    // The clips filed under a row id (ensures the indexes first).
    std::vector<EditorClip> clipsOnRow(std::int64_t rowId);
    bool rowHasClips(std::int64_t rowId);
    // The end of the last clip in milliseconds, 0 without clips.
    std::int64_t lastClipEndMs();
    std::optional<EditorClip> clipForEngineId(std::int64_t engineClipId);

    const std::deque<TimelineClipLayoutMutation>& pendingLayoutMutations() const noexcept { return pending; }

private:
    struct Filed
    {
        EditorClip clip;
        std::int64_t rowId = -1;
        std::int64_t rowIndex = 0;
        double offset = 0.0;
        std::int64_t endMs = 0;
    };

    // Files a clip known to be in the list.
    void file(const EditorClip& clip, bool markMutation);
    bool listed(const EditorClip& clip) const;
    // Unfiles without marking; answers whether anything was removed.
    bool unfile(const EditorClip& clip);
    void incrementEndCount(std::int64_t endMs);
    void decrementEndCount(std::int64_t endMs);
    bool isLive(std::int64_t id) const { return trackByEngineClipId.count(id) != 0; }
    static std::int64_t advance(std::int64_t revision) noexcept { return (revision + 1) % revisionModulus; }

    const std::vector<EditorClip>& clips;
    EditorClipFields& fields;
    Inputs inputs;
    std::unordered_map<const AudioTrack*, Filed> filed;
    std::unordered_map<std::int64_t, std::unordered_map<const AudioTrack*, EditorClip>> clipsByRowId;
    std::unordered_map<std::int64_t, EditorClip> trackByEngineClipId;
    std::deque<TimelineClipLayoutMutation> pending;
};

} // namespace tramelo
