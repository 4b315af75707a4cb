#pragma once

#include "app/screens/audio_editor/editor_clip.h"
#include "app/screens/audio_editor/editor_undo_action.h"
#include "embedding/async/cancellation_token.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// Moving one clip in time and between rows. The clip is found again at every
// apply by its id (by index only without one); a clip with an id that the
// list no longer holds goes to placeAside, which moves the saved entry of a
// clip the load kept aside. The alignment offset changes only when a side
// gives one. alive is the editor's lifetime, which the list shares: an apply
// that begins after the editor closed ends Cancelled.
class MoveClipAction final : public EditorUndoAction
{
public:
    struct Place
    {
        double startSec = 0.0;
        std::int64_t rowIndex = 0;
        std::optional<double> alignmentOffsetMs;
    };
    // Runs after every apply with the clip and its index in the list.
    using Changed = std::function<async::Task<>(const EditorClip& clip, std::int64_t clipIndex)>;
    using PlaceAside = std::function<void(const std::string& clipId, const Place& place)>;

    // The clip id defaults to the trimmed id of the clip at the index.
    MoveClipAction(std::vector<EditorClip>& clips, async::CancellationToken alive, std::int64_t clipIndex, Place before,
                   Place after, Changed onChanged, PlaceAside placeAside, std::optional<std::string> clipId = std::nullopt);

    async::Task<> redo() override { return apply(after); }
    async::Task<> undo() override { return apply(before); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return "Move audio clip"; }
    // "moveClip" with both places; the alignment offsets only when set.
    std::optional<Json> toPersistedUndoCommand() const override;

private:
    async::Task<> apply(Place place);

    std::vector<EditorClip>& clips;
    async::CancellationToken alive;
    std::int64_t clipIndex;
    std::string clipId;
    Place before;
    Place after;
    Changed onChanged;
    PlaceAside placeAside;
};

} // namespace tramelo
