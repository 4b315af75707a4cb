#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{

// The enhancement preset a phone-recording cleanup set on audio clips: each
// clip's preset before (empty: none), by clip id in the cleanup's order, and
// the one preset after. Applying sets all the named clips or none.
class PhoneMicCleanupMetadataAction final : public EditorUndoAction
{
public:
    using Presets = std::vector<std::pair<std::string, std::string>>;   // clip id, preset
    using Apply = std::function<async::Task<>(Presets presets)>;

    PhoneMicCleanupMetadataAction(Presets beforePresets, std::string preset, Apply applyPresets)
        : before(std::move(beforePresets)), preset(std::move(preset)), applyPresets(std::move(applyPresets))
    {
    }

    async::Task<> redo() override { return applyPresets(afterPresets()); }
    async::Task<> undo() override { return applyPresets(before); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return "Set phone-recording cleanup metadata"; }
    std::optional<Json> toPersistedUndoCommand() const override;

    // Every cleaned clip with the applied preset, in the order of the before map.
    Presets afterPresets() const
    {
        Presets after;
        for (const auto& entry : before)
            after.emplace_back(entry.first, preset);
        return after;
    }

private:
    Presets before;
    std::string preset;
    Apply applyPresets;
};

} // namespace tramelo
