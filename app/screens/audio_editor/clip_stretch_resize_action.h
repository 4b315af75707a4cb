#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"
#include "embedding/common/required_services.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tramelo
{

// A clip's tempo state and the project flags that go with it.
struct ClipStretchSnapshot
{
    double startSec = 0.0;
    double sourceTempoBpm = 0.0;
    bool stretchToProjectTempo = false;
    bool preservePitch = false;
    std::string warpMode = "complex";
    std::optional<bool> tempoStretchEnabled;
    std::optional<bool> preservePitchDefault;

    // Starts within 1e-5 s, tempos within 1e-4 BPM, everything else equal
    // (warp modes normalised).
    bool approximatelyEquals(const ClipStretchSnapshot& other) const;
};

// A change of one clip's tempo state: redo applies the after snapshot, undo
// the before one, both to the clip found by its id (by index without one).
class StretchClipResizeAction final : public EditorUndoAction
{
public:
    using Apply = std::function<async::Task<>(std::int64_t clipIndex, const std::string& clipId, ClipStretchSnapshot snapshot)>;

    StretchClipResizeAction(std::string description, std::int64_t clipIndex, std::string clipId, ClipStretchSnapshot before,
                            ClipStretchSnapshot after, Apply apply)
        : text(std::move(description)), clipIndex(clipIndex), clipId(std::move(clipId)), before(std::move(before)),
          after(std::move(after)), apply(std::move(apply))
    {
        requireServices("StretchClipResizeAction", { { static_cast<bool>(this->apply), "apply" } });
    }

    async::Task<> redo() override { return apply(clipIndex, clipId, after); }
    async::Task<> undo() override { return apply(clipIndex, clipId, before); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return text; }
    std::optional<Json> toPersistedUndoCommand() const override;

private:
    std::string text;
    std::int64_t clipIndex;
    std::string clipId;
    ClipStretchSnapshot before;
    ClipStretchSnapshot after;
    Apply apply;
};

// The project's stretch switch and default with every audio clip's tempo
// state, by clip index.
struct TempoStretchUiModeSnapshot
{
    bool enabled = false;
    bool preservePitchDefault = false;
    std::map<std::int64_t, ClipStretchSnapshot> clipSnapshots;
};

// "Change stretch mode": recorded after the change was applied; redo and
// undo apply the whole snapshot.
class TempoStretchUiModeAction final : public EditorUndoAction
{
public:
    using Apply = std::function<async::Task<>(TempoStretchUiModeSnapshot snapshot)>;

    TempoStretchUiModeAction(TempoStretchUiModeSnapshot before, TempoStretchUiModeSnapshot after, Apply apply)
        : before(std::move(before)), after(std::move(after)), apply(std::move(apply))
    {
        requireServices("TempoStretchUiModeAction", { { static_cast<bool>(this->apply), "apply" } });
    }

    async::Task<> redo() override { return apply(after); }
    async::Task<> undo() override { return apply(before); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return "Change stretch mode"; }
    std::optional<Json> toPersistedUndoCommand() const override;

private:
    TempoStretchUiModeSnapshot before;
    TempoStretchUiModeSnapshot after;
    Apply apply;
};

} // namespace tramelo
