#pragma once

// Undo steps that change one value of one existing clip: its gain, pitch,
// reversal, label or normalisation. Each finds its clip again at every apply
// (by its id, by index only without one); a clip the load kept aside because
// its media went missing takes the value into its saved entry, and a clip
// that is gone altogether leaves nothing to change. An apply that begins
// after the editor closed ends Cancelled. The steps that reach the engine
// also do nothing for a clip the engine has not loaded, model included.

#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/preserved_project_track.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/common/required_services.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tramelo
{

class ClipValueUndoAction : public EditorUndoAction
{
public:
    // Writes saved clip fields into the entry kept aside under the clip id;
    // false when no one entry carries it.
    using WriteSetAside = PreservedTrackFieldsWriter;

    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    const std::string& targetClipId() const noexcept { return clipId; }

protected:
    // The clip id defaults to the trimmed id of the clip at the index, or ""
    // when the index is outside the list; a given id is trimmed too. alive is
    // the editor's lifetime, which the list shares.
    ClipValueUndoAction(std::vector<EditorClip>& clips, async::CancellationToken alive, std::int64_t clipIndex,
                        std::optional<std::string> clipId);

    std::optional<EditorClip> resolve() const;
    // A clip the engine has loaded, else none.
    std::optional<EditorClip> resolveLoaded() const;
    // {"type", "clipIndex", "clipId"}.
    Json commandHead(const char* type) const;

private:
    std::vector<EditorClip>& clips;
    async::CancellationToken alive;
    std::int64_t clipIndex;
    std::string clipId;
};

// Writes a value into the clip and redraws it.
template <typename T>
using ApplyClipValue = std::function<void(const EditorClip& clip, const T& value)>;

// Redo applies the new value, undo the old one, the same way.
template <typename T>
class ClipValueChangeAction : public ClipValueUndoAction
{
public:
    ClipValueChangeAction(std::vector<EditorClip>& clips, async::CancellationToken alive, std::int64_t clipIndex, T oldValue,
                          T newValue, ApplyClipValue<T> applyToClip, WriteSetAside writeSetAside,
                          std::optional<std::string> clipId = std::nullopt)
        : ClipValueUndoAction(clips, std::move(alive), clipIndex, std::move(clipId)), oldValue(std::move(oldValue)),
          newValue(std::move(newValue)), applyToClip(std::move(applyToClip)), writeSetAside(std::move(writeSetAside))
    {
        requireServices("ClipValueChangeAction", { { static_cast<bool>(this->applyToClip), "applyToClip" },
                                                   { static_cast<bool>(this->writeSetAside), "writeSetAside" } });
    }
    async::Task<> redo() override { return applyOrSetAside(newValue); }
    async::Task<> undo() override { return applyOrSetAside(oldValue); }

protected:
    virtual async::Task<> apply(T value) = 0;
    // The value as the project file saves it on the clip.
    virtual Json savedFields(const T& value) const = 0;
    // The head with "old" + key and "new" + key.
    Json valueCommand(const char* type, const std::string& key) const
    {
        auto command = commandHead(type);
        command["old" + key] = encode(oldValue);
        command["new" + key] = encode(newValue);
        return command;
    }

    T oldValue, newValue;
    ApplyClipValue<T> applyToClip;
    WriteSetAside writeSetAside;

private:
    async::Task<> applyOrSetAside(T value)
    {
        if (! resolve().has_value())
        {
            if (! targetClipId().empty())
                writeSetAside(targetClipId(), savedFields(value));
            return async::Task<>::completed();
        }
        return apply(std::move(value));
    }

    static Json encode(const T& value)
    {
        if constexpr (std::is_same_v<T, ClipNormalizeSnapshot>)
            return value.toJson();
        else
            return value;
    }
};

class SetClipGainAction final : public ClipValueChangeAction<double>
{
public:
    using ClipValueChangeAction::ClipValueChangeAction;
    std::string description() const override { return "Change clip gain"; }
    std::optional<Json> toPersistedUndoCommand() const override { return valueCommand("clipGain", "Gain"); }

private:
    async::Task<> apply(double gain) override;
    Json savedFields(const double& gain) const override { return Json { { "gain", gain } }; }
};

class SetClipPitchAction final : public ClipValueChangeAction<double>
{
public:
    using ClipValueChangeAction::ClipValueChangeAction;
    std::string description() const override { return "Change clip pitch"; }
    std::optional<Json> toPersistedUndoCommand() const override { return valueCommand("clipPitch", "Pitch"); }

private:
    async::Task<> apply(double semitones) override;
    Json savedFields(const double& semitones) const override { return Json { { "pitchSemitones", semitones } }; }
};

class SetClipReverseAction final : public ClipValueChangeAction<bool>
{
public:
    using ClipValueChangeAction::ClipValueChangeAction;
    std::string description() const override { return "Reverse clip"; }
    std::optional<Json> toPersistedUndoCommand() const override { return valueCommand("clipReverse", "Reversed"); }

private:
    async::Task<> apply(bool reversed) override;
    Json savedFields(const bool& reversed) const override { return Json { { "isReversed", reversed } }; }
};

// Looks at no engine id: a label is the model's only.
class SetClipLabelAction final : public ClipValueChangeAction<std::string>
{
public:
    using ClipValueChangeAction::ClipValueChangeAction;
    std::string description() const override { return "Rename clip"; }
    std::optional<Json> toPersistedUndoCommand() const override { return valueCommand("clipLabel", "Label"); }

private:
    async::Task<> apply(std::string label) override;
    Json savedFields(const std::string& label) const override { return Json { { "label", label } }; }
};

// The engine hears the snapshot's gain while it normalises, else 1.0.
class SetClipNormalizeAction final : public ClipValueChangeAction<ClipNormalizeSnapshot>
{
public:
    using ClipValueChangeAction::ClipValueChangeAction;
    std::string description() const override { return "Normalize clip volume"; }
    std::optional<Json> toPersistedUndoCommand() const override { return valueCommand("clipNormalize", "Snapshot"); }

private:
    async::Task<> apply(ClipNormalizeSnapshot snapshot) override;
    Json savedFields(const ClipNormalizeSnapshot& snapshot) const override;
};

} // namespace tramelo
