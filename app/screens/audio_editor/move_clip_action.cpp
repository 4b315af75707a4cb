/*
 * Puts one clip at a given place and reports it through onChanged. The clip is looked up again on
 * each apply, since the list is held by reference and may have changed since construction.
 */
#include "app/screens/audio_editor/move_clip_action.h"

#include "app/core/text_units.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "embedding/common/required_services.h"

namespace tramelo
{

MoveClipAction::MoveClipAction(std::vector<EditorClip>& clipList, async::CancellationToken editorAlive, std::int64_t index,
                               Place beforePlace, Place afterPlace, Changed changed, PlaceAside aside,
                               std::optional<std::string> id)
    : clips(clipList), alive(std::move(editorAlive)), clipIndex(index), before(std::move(beforePlace)), after(std::move(afterPlace)),
      onChanged(std::move(changed)), placeAside(std::move(aside))
{
    requireServices("MoveClipAction", { { static_cast<bool>(onChanged), "onChanged" },
                                        { static_cast<bool>(placeAside), "placeAside" } });
    // A given id wins over the index. With no id and an index out of range, clipId stays empty.
    if (id.has_value())
        clipId = trimmed(*id);
    else if (index >= 0 && index < static_cast<std::int64_t>(clips.size()))
        clipId = trimmed(clips[static_cast<std::size_t>(index)]->clipId);
}

async::Task<> MoveClipAction::apply(Place place)
{
    const auto found = resolveClipWhileAlive(alive, clips, clipIndex, clipId);
    if (! found.has_value())
    {
        // Without an id there is nothing to set the place aside under, so the call ends without
        // effect.
        if (! clipId.empty())
            placeAside(clipId, place);
        co_return;
    }
    const auto clip = *found;
    clip->offset = place.startSec;
    clip->rowIndex = place.rowIndex;
    // A place without an alignment offset leaves the clip's own as it is.
    if (place.alignmentOffsetMs.has_value())
        clip->alignmentOffsetMs = *place.alignmentOffsetMs;
    auto index = clipIndex;
    // The stored index counts only if this same clip still stands there; otherwise the position is
    // looked up by id. The range tests must come first, as they guard the element access.
    if (index < 0 || index >= static_cast<std::int64_t>(clips.size()) || ! clips[static_cast<std::size_t>(index)].isSameObject(clip))
        index = clipIndexForPersistentId(clips, clipId);
    auto changing = onChanged(clip, index);
    co_await changing;
}

} // namespace tramelo
