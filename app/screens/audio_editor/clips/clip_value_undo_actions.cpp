/*
 * Puts one value on one clip, and serves redo and undo alike, since both pass through the same
 * apply. An apply looks its clip up afresh, gives up if there is none it can change, then writes
 * the value to the model through applyToClip and, except for a label, awaits the engine too. The
 * order of those two steps differs between the actions and matters if the engine call throws.
 */
#include "app/screens/audio_editor/clips/clip_value_undo_actions.h"

#include "app/core/text_units.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>

namespace tramelo
{

ClipValueUndoAction::ClipValueUndoAction(std::vector<EditorClip>& clipList, async::CancellationToken editorAlive,
                                         std::int64_t index, std::optional<std::string> id)
    : clips(clipList), alive(std::move(editorAlive)), clipIndex(index)
{
    // The id is read while the index still names the intended clip; later edits may shift the
    // list.
    if (id.has_value())
        clipId = trimmed(*id);
    else if (index >= 0 && index < static_cast<std::int64_t>(clips.size()))
        clipId = trimmed(clips[static_cast<std::size_t>(index)]->clipId);
}

std::optional<EditorClip> ClipValueUndoAction::resolve() const
{
    return resolveClipWhileAlive(alive, clips, clipIndex, clipId);
}

std::optional<EditorClip> ClipValueUndoAction::resolveLoaded() const
{
    auto clip = resolve();
    if (clip.has_value() && (*clip)->engineClipId < 0)
        return std::nullopt;
    return clip;
}

Json ClipValueUndoAction::commandHead(const char* type) const
{
    Json command = Json::object();
    command["type"] = type;
    command["clipIndex"] = clipIndex;
    command["clipId"] = clipId;
    return command;
}

async::Task<> SetClipGainAction::apply(double gain)
{
    const auto clip = resolveLoaded();
    if (! clip.has_value())
        co_return;
    // The model holds the gain before the engine call is awaited. Pitch and reversal go the other
    // way round: a throw from the engine there leaves the model unchanged.
    applyToClip(*clip, gain);
    co_await TrameloEngine::setClipGain((*clip)->engineClipId, gain);
}

async::Task<> SetClipPitchAction::apply(double semitones)
{
    const auto clip = resolveLoaded();
    if (! clip.has_value())
        co_return;
    co_await TrameloEngine::setClipPitch((*clip)->engineClipId, semitones);
    applyToClip(*clip, semitones);
}

async::Task<> SetClipReverseAction::apply(bool reversed)
{
    const auto clip = resolveLoaded();
    if (! clip.has_value() || (*clip)->isMidi())
        co_return;
    co_await TrameloEngine::setClipReversed((*clip)->engineClipId, reversed);
    applyToClip(*clip, reversed);
}

async::Task<> SetClipLabelAction::apply(std::string label)
{
    if (const auto clip = resolve(); clip.has_value())
        applyToClip(*clip, label);
    return async::Task<>::completed();
}

async::Task<> SetClipNormalizeAction::apply(ClipNormalizeSnapshot snapshot)
{
    const auto clip = resolveLoaded();
    if (! clip.has_value() || (*clip)->isMidi())
        co_return;
    // Must come before the engine call, which reads the gain back from the clip, not from the
    // snapshot.
    applyToClip(*clip, snapshot);
    // What the clip now holds, bounded: a saved history may carry any gain.
    const auto& applied = **clip;
    co_await TrameloEngine::setClipExtraGainLinear(applied.engineClipId,
                                                   applied.normalizeVolume ? applied.normalizeGain : 1.0);
}

Json SetClipNormalizeAction::savedFields(const ClipNormalizeSnapshot& snapshot) const
{
    // Bounded as the inspector bounds it on a clip in the timeline.
    return Json { { "normalizeVolume", snapshot.normalizeVolume }, { "normalizeGain", std::clamp(snapshot.normalizeGain, 0.0, 64.0) } };
}

} // namespace tramelo
